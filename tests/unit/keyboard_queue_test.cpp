// The keyboard buffer, the key-hit ring and the wait for a key: what a key
// press queues for each modifier, a full buffer, the ring's overflow, and
// which presses end wait_for_key.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <utility>
#include <vector>

#include "calculator/statement_frame.h"
#include "console/image.h"
#include "errors/errors.h"
#include "keyboard/key_codes.h"
#include "keyboard/key_intake.h"
#include "keyboard/key_queue.h"
#include "platform/platform.h"
#include "runtime/threads.h"
#include "wait_until.h"

namespace {

int fake_modifiers = 0;  // what the window layer reports (Shift 1, Ctrl 2, Alt 4)
int report_modifiers() { return fake_modifiers; }

class key_queue_test : public ::testing::Test {
 protected:
  void SetUp() override {
    conventional_memory_startup();
    event_tables_startup();
    keyboard_startup();
    key_hit_ring_startup();
    keyboard_buffer_startup();
    fake_modifiers = 0;
    window_modifiers = report_modifiers;
    platform::use_key_state_source([](int) -> int16_t { return 0; });
    new_error.store(0);
    stop_program.store(0);
    program_paused.store(0);
    event_pending.store(0);
    exit_requested.store(0);
    wait_interrupt.store(0);
  }

  static std::vector<std::pair<int, int>> drain() {
    std::vector<std::pair<int, int>> keys;
    uint8_t c = 0, s = 0;
    while (keyboard_buffer_take(c, s)) keys.emplace_back(c, s);
    return keys;
  }
};

struct queued_case {
  const char* name;
  std::vector<int32_t> held;  // keys pressed first and kept down
  int window_modifiers;       // as the window layer reports them
  bool via_character_key;     // delivered as the window layer delivers it
  int32_t key;
  std::vector<std::pair<int, int>> expected;
};

TEST_F(key_queue_test, what_one_press_queues) {
  const queued_case cases[] = {
      {"a", {}, 0, true, 'a', {{97, 0x1E}}},
      {"Shift+a arrives as A", {key::left_shift}, 1, true, 'A', {{65, 0x1E}}},
      {"Ctrl+a arrives as 1", {key::left_ctrl}, 2, true, 1, {{1, 0x1E}}},
      {"Ctrl+C arrives as 3", {key::right_ctrl}, 2, true, 3, {{3, 0x2E}}},
      {"Alt+a", {key::left_alt}, 4, true, 'a', {{0, 0x1E}}},
      {"Up", {}, 0, false, key::up, {{0, 0x48}}},
      {"Shift+F1", {key::right_shift}, 1, false, key::f1, {{0, 0x54}}},
      {"Backspace", {}, 0, true, 8, {{8, 0x0E}}},
      {"Enter", {}, 0, true, 13, {{13, 0x1C}}},
      {"Ctrl+Enter", {key::left_ctrl}, 2, false, 13, {{10, 0x1C}}},
      {"Delete key", {}, 0, true, 127, {{0, 0x53}}},
      {"character without an entry", {}, 0, true, 200, {{200, 0}}},
      {"Ctrl+! gives nothing", {key::left_ctrl}, 2, true, '!', {}},
      {"Alt+Tab gives nothing", {key::left_alt}, 4, true, 9, {}},
      {"Shift+Tab is back-tab", {key::left_shift}, 1, true, 9, {{0, 0x0F}}},
      {"Ctrl+2 is extended", {key::left_ctrl}, 2, true, '2', {{0, 0x03}}},
      {"F11", {}, 0, false, key::f11, {{0, 0x85}}},
      {"Alt+F12", {key::left_alt}, 4, false, key::f12, {{0, 0x8C}}},
      {"keypad 7 with Num Lock", {key::num_lock}, 0, false, key::keypad_0 + 7, {{55, 0x47}}},
      {"keypad 7 with Num Lock and Shift",
       {key::num_lock, key::left_shift},
       1,
       false,
       key::keypad_0 + 7,
       {{0, 0x47}}},
      {"keypad Home without Num Lock", {}, 0, false, key::keypad_off_ins + 7, {{0, 0x47}}},
      {"keypad / with Alt", {key::left_alt}, 4, false, key::keypad_slash, {{0, 0xA4}}},
      {"keypad Enter", {}, 0, false, key::keypad_enter, {{13, 0x1C}}},
      {"character 0", {}, 0, true, 0, {{0, 0}}},
      {"Shift alone", {}, 1, false, key::left_shift, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    for (int32_t k : c.held) key_down_event(k);
    fake_modifiers = c.window_modifiers;
    if (c.via_character_key)
      character_key(c.key, 1);
    else
      key_down_event(c.key);
    EXPECT_EQ(drain(), c.expected);
  }
}

TEST_F(key_queue_test, sixteenth_unread_key_is_dropped) {
  const char typed[] = "abcdefghijklmnop";  // 16 keys
  for (int i = 0; i < 16; ++i) {
    character_key(typed[i], 1);
    character_key(typed[i], 0);
  }
  EXPECT_EQ(keyboard_buffer_pending(), 15);
  std::vector<std::pair<int, int>> keys = drain();
  ASSERT_EQ(keys.size(), 15u);
  for (int i = 0; i < 15; ++i) EXPECT_EQ(keys[i].first, typed[i]);
  // The ring of offsets wraps: keep it going round a few times.
  for (int round = 0; round < 40; ++round) {
    character_key('x', 1);
    character_key('y', 1);
    std::vector<std::pair<int, int>> two = drain();
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0].first, 'x');
    EXPECT_EQ(two[1].first, 'y');
  }
  EXPECT_EQ(conventional_memory[keyboard_head_offset + 1], 0);
  EXPECT_EQ(conventional_memory[keyboard_tail_offset + 1], 0);
}

TEST_F(key_queue_test, ring_keeps_the_newest_8191_entries_with_the_keypad_flag) {
  for (int32_t i = 1; i <= 8192; ++i) key_hit_append(i, 0);
  ASSERT_EQ(key_hit_ring_count(), 8191);
  EXPECT_EQ(key_hit_ring_entry(0), 2);
  EXPECT_EQ(key_hit_ring_entry(8190), 8192);

  key_hit_ring_startup();
  key_down_event(key::keypad_0 + 5);
  key_up_event(key::keypad_0 + 5);
  key_down_event(key::keypad_off_ins + 8);  // Up on the keypad
  ASSERT_EQ(key_hit_ring_count(), 3);
  EXPECT_EQ(key_hit_ring_entry(0), (int64_t{1} << 32) | '5');
  EXPECT_EQ(key_hit_ring_entry(1), (int64_t{1} << 32) | static_cast<uint32_t>(-'5'));
  EXPECT_EQ(key_hit_ring_entry(2), (int64_t{1} << 32) | 0x4800);
}

// wait_for_key(0) on its own thread. A test sends its key only once the
// wait has begun and gone round its loop: a key sent before that finds no
// wait to end. The passes are counted through the wait's pass hook.
std::atomic<uint32_t> wait_passes{0};
void count_wait_pass() { wait_passes.fetch_add(1); }

class waiter {
 public:
  waiter() {
    const uint32_t waits_before = key_waits_begun();
    wait_passes.store(0);
    key_wait_pass_hook = count_wait_pass;
    done_ = std::async(std::launch::async, [] { wait_for_key(0, 0); });
    // Generous: the wait is there within a millisecond on an idle machine.
    began_ = wait_until([&] { return key_waits_begun() != waits_before && wait_passes.load() > 0; },
                        30000);
  }
  // The wait has begun and made its first pass.
  bool began() const { return began_; }
  // Still waiting after `passes` more rounds of its loop, each of which
  // saw whatever the test did before the call.
  bool still_waiting_after(uint32_t passes) {
    const uint32_t target = wait_passes.load() + passes;
    wait_until([&] { return wait_passes.load() >= target || ended_within(0); }, 30000);
    return !ended_within(0);
  }
  bool ended_within(int ms) {
    return done_.wait_for(std::chrono::milliseconds(ms)) == std::future_status::ready;
  }
  ~waiter() {
    if (!ended_within(0)) {
      key_down_event('z');  // let it end before the test state goes
      done_.wait();
    }
    key_wait_pass_hook = nullptr;
  }

 private:
  std::future<void> done_;
  bool began_ = false;
};

TEST_F(key_queue_test, wait_for_key_ends_with_a_new_press_only) {
  character_key('1', 1);
  character_key('1', 0);
  waiter w;
  ASSERT_TRUE(w.began()) << "wait_for_key did not begin its wait within 30 s";
  EXPECT_TRUE(w.still_waiting_after(3)) << "a key typed before the wait ended it";
  special_key(112, 1);  // Shift alone
  EXPECT_TRUE(w.ended_within(30000)) << "a new press did not end the wait within 30 s";
  // The key that ended the wait stays unread; Shift queued nothing.
  EXPECT_EQ(drain(), (std::vector<std::pair<int, int>>{{'1', 0x02}}));
}

TEST_F(key_queue_test, caps_lock_turned_on_ends_a_wait) {
  std::atomic<int16_t> caps{0};
  platform::use_key_state_source(
      [&caps](int vk) -> int16_t { return vk == platform::VK_CAPITAL ? caps.load() : 0; });
  sync_lock_keys();
  {
    waiter w;
    ASSERT_TRUE(w.began()) << "wait_for_key did not begin its wait within 30 s";
    sync_lock_keys();  // nothing changed: the wait goes on
    EXPECT_TRUE(w.still_waiting_after(3)) << "an unchanged Caps Lock ended the wait";
    caps.store(1);
    sync_lock_keys();
    EXPECT_TRUE(w.ended_within(30000)) << "Caps Lock turned on did not end the wait within 30 s";
  }
  EXPECT_EQ(key_is_down(key::caps_lock), 1);
  EXPECT_EQ(conventional_memory[0x417] & 0x40, 0x40);
  caps.store(0);
  sync_lock_keys();
  EXPECT_EQ(key_is_down(key::caps_lock), 0);
  EXPECT_EQ(conventional_memory[0x417] & 0x40, 0);
  ASSERT_EQ(key_hit_ring_count(), 2);
  EXPECT_EQ(static_cast<int32_t>(key_hit_ring_entry(1)), -key::caps_lock);
  EXPECT_EQ(keyboard_buffer_pending(), 0);
  platform::use_key_state_source([](int) -> int16_t { return 0; });
}

TEST_F(key_queue_test, wait_for_key_with_seconds_ends_on_time) {
  auto start = std::chrono::steady_clock::now();
  wait_for_key(0.05, 1);
  auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_GE(elapsed, std::chrono::milliseconds(45));
  // A loaded machine may run the thread late; a wait that misread its
  // limit would take seconds or never end.
  EXPECT_LT(elapsed, std::chrono::milliseconds(5000));

  new_error.store(5);  // a pending error: the wait does nothing
  start = std::chrono::steady_clock::now();
  wait_for_key(10, 1);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(5000));
  new_error.store(0);
}

}  // namespace
