// The pace of a paste: pasted keys go in one at a time through the real key
// intake, the next once the program has taken the one before or has begun
// to wait for a key; the user's own keys go in between; Escape stops it;
// keys the user holds neither change nor refuse a pasted key.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <utility>
#include <vector>

#include "calculator/statement_frame.h"
#include "console/image.h"
#include "display/renderer.h"
#include "keyboard/key_codes.h"
#include "keyboard/key_intake.h"
#include "keyboard/key_queue.h"
#include "keyboard/paste.h"
#include "platform/platform.h"
#include "runtime/threads.h"
#include "wait_until.h"

namespace {

std::vector<int32_t> typed;  // what the sink was handed, in order
void sink(int32_t key) {
  typed.push_back(key);
  type_key_alone(key);
}

int cancels = 0;
void count_cancel() { ++cancels; }

class paste_pace : public ::testing::Test {
 protected:
  void SetUp() override {
    conventional_memory_startup();
    event_tables_startup();
    keyboard_startup();
    key_hit_ring_startup();
    keyboard_buffer_startup();
    window_modifiers = [] { return 0; };
    platform::use_key_state_source([](int) -> int16_t { return 0; });
    stop_program.store(0);
    program_paused.store(0);
    exit_requested.store(0);
    paste_startup();
    typed.clear();
    cancels = 0;
  }
  void TearDown() override { paste_startup(); }

  // The characters in the keyboard buffer, taken out.
  static std::string taken() {
    std::string text;
    uint8_t c = 0, s = 0;
    while (keyboard_buffer_take(c, s)) text += static_cast<char>(c);
    return text;
  }
  // The program takes every key as soon as it is there, for up to n feeds.
  static std::string typed_by_feeds(int n) {
    std::string text;
    for (int i = 0; i < n; ++i) {
      paste_feed(sink);
      text += taken();
    }
    return text;
  }
};

TEST_F(paste_pace, AKeyGoesInOnlyOnceTheOneBeforeIsTaken) {
  paste_text("123");
  paste_feed(sink);
  EXPECT_EQ(keyboard_buffer_pending(), 1);
  // Not taken yet: the next feeds wait, however many.
  for (int i = 0; i < 5; ++i) paste_feed(sink);
  EXPECT_EQ(typed, std::vector<int32_t>{'1'});
  EXPECT_EQ(taken(), "1");
  EXPECT_EQ(typed_by_feeds(5), "23");
  EXPECT_EQ(paste_keys_waiting(), 0u);
}

TEST_F(paste_pace, TheUsersKeysGoInBetweenThePastedOnes) {
  paste_text("123");
  paste_feed(sink);
  character_key('9', 1);  // typed by the user while '1' waits
  character_key('9', 0);
  paste_feed(sink);  // the buffer still holds keys: nothing pasted
  EXPECT_EQ(taken(), "19");
  EXPECT_EQ(typed_by_feeds(3), "23");
}

TEST_F(paste_pace, AKeyWaitThatBeganGetsTheNextKeyThoughTheBufferHoldsOne) {
  paste_text("12");
  paste_feed(sink);  // '1' stays in the buffer, which the wait does not read
  const uint32_t before = key_waits_begun();
  auto wait = std::async(std::launch::async, [] { wait_for_key(0, 0); });
  ASSERT_TRUE(wait_until([&] { return key_waits_begun() != before; }, 30000));
  paste_feed(sink);
  EXPECT_EQ(typed, (std::vector<int32_t>{'1', '2'}));
  // The pasted key is a new press: it ends the wait.
  EXPECT_EQ(wait.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(taken(), "12");
}

TEST_F(paste_pace, EscapeStopsAPasteAndIsNotTyped) {
  paste_text("1234");
  paste_feed(sink);
  EXPECT_TRUE(paste_stop_key(27, true, count_cancel));
  EXPECT_TRUE(paste_stop_key(27, false, count_cancel));  // its release too
  EXPECT_EQ(cancels, 1);
  EXPECT_EQ(paste_keys_waiting(), 0u);
  EXPECT_EQ(taken(), "1");
  EXPECT_EQ(typed_by_feeds(3), "");
  // With no paste typing, Escape is the user's key (and still stops a
  // paste asked for whose text has not come).
  EXPECT_FALSE(paste_stop_key(27, true, count_cancel));
  EXPECT_FALSE(paste_stop_key(27, false, count_cancel));
  EXPECT_EQ(cancels, 2);
  // Other keys never stop it.
  paste_text("56");
  EXPECT_FALSE(paste_stop_key('5', true, count_cancel));
  EXPECT_EQ(paste_keys_waiting(), 2u);
}

// However many pastes come, the keys waiting stay under the cap, and a
// paste that does not fit whole types nothing rather than a part.
TEST_F(paste_pace, AStormOfPastesIsCappedAndNoPasteIsCutInPart) {
  const std::string full(paste_character_limit, '1');
  for (int i = 0; i < 1000; ++i) paste_text(full);
  EXPECT_EQ(paste_keys_waiting(), paste_queue_limit);
  paste_text("2");
  EXPECT_EQ(paste_keys_waiting(), paste_queue_limit);
  EXPECT_EQ(typed_by_feeds(1), "1");
  paste_text("23");  // one place is free: two keys do not fit
  EXPECT_EQ(paste_keys_waiting(), paste_queue_limit - 1);
  paste_text("2");
  EXPECT_EQ(paste_keys_waiting(), paste_queue_limit);
  // What was queued is typed in order, the last paste last.
  std::string rest = typed_by_feeds(static_cast<int>(paste_queue_limit) + 1);
  ASSERT_EQ(rest.size(), paste_queue_limit);
  EXPECT_EQ(rest.find_first_not_of('1'), paste_queue_limit - 1);
  EXPECT_EQ(rest.back(), '2');
}

TEST_F(paste_pace, HeldKeysNeitherChangeNorRefuseAPastedKeyAndStayHeld) {
  struct held_case {
    const char* name;
    int32_t key;
  };
  const held_case cases[] = {{"Alt", key::left_alt},
                             {"AltGr as right Alt", key::right_alt},
                             {"Ctrl", key::left_ctrl},
                             {"Shift", key::left_shift},
                             {"right Ctrl", key::right_ctrl}};
  for (const held_case& c : cases) {
    SCOPED_TRACE(c.name);
    key_down_event(c.key);
    renderer.fullscreen_request = -1;
    paste_text("a1\n");
    EXPECT_EQ(typed_by_feeds(4), "a1\r");
    // A pasted line end is Enter, never Alt+Enter's change of mode.
    EXPECT_EQ(renderer.fullscreen_request, -1);
    EXPECT_EQ(key_is_down(c.key), 1);
    key_up_event(c.key);
    typed.clear();
  }
  // The held Alt still counts for the user's own next key: Alt+F4 ends.
  exit_requested.store(0);
  key_down_event(key::left_alt);
  paste_text("5");
  EXPECT_EQ(typed_by_feeds(2), "5");
  key_down_event(key::f4);
  EXPECT_EQ(exit_requested.load(), 1);
}

}  // namespace
