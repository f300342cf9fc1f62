// Keyboard intake: the window layer's keys into key codes, held keys and
// their twins, the system keys, the flag bytes, scan codes, event slots and
// the lock keys from the system's key states.
#include <gtest/gtest.h>

#include <vector>

#include "calculator/statement_frame.h"
#include "console/image.h"
#include "display/frame_snapshot.h"
#include "display/renderer.h"
#include "errors/errors.h"
#include "keyboard/key_codes.h"
#include "keyboard/key_intake.h"
#include "keyboard/key_queue.h"
#include "platform/platform.h"
#include "runtime/threads.h"

namespace {

int fake_modifiers = 0;
int report_modifiers() { return fake_modifiers; }

class key_intake_test : public ::testing::Test {
 protected:
  void SetUp() override {
    conventional_memory_startup();
    event_tables_startup();
    keyboard_startup();
    key_hit_ring_startup();
    keyboard_buffer_startup();
    fake_modifiers = 0;
    // The function reads fake_modifiers at the time of the call, so a test changes the modifiers
    // by assigning that variable.
    window_modifiers = report_modifiers;
    platform::use_key_state_source([](int) -> int16_t { return 0; });
    renderer.fullscreen_mode = 0;
    // -1 means that no change of mode is waiting for the renderer; 0 would be a request for
    // windowed mode.
    renderer.fullscreen_request = -1;
    renderer.fullscreen_smooth = 0;
    force_full_redraw.store(0);
    stop_program.store(0);
    program_paused.store(0);
    event_pending.store(0);
    exit_requested.store(0);
    close_requested.store(0);
    wait_interrupt.store(0);
  }
  void TearDown() override {
    // The lock key test installs a source that refers to an array on its own stack. This one
    // captures nothing and so can outlive the test.
    platform::use_key_state_source([](int) -> int16_t { return 0; });
  }

  static void press(int32_t code) {
    key_down_event(code);
    key_up_event(code);
  }
  // Copies the entries in index order. A press holds the key code; a release holds the negated
  // code as an unsigned 32-bit number, so letting go of x (120) reads 4294967176.
  static std::vector<int64_t> ring() {
    std::vector<int64_t> entries;
    for (int i = 0; i < key_hit_ring_count(); ++i) entries.push_back(key_hit_ring_entry(i));
    return entries;
  }
};

// The four typed keys are the three presses of a and the one of Up; Shift types nothing.
// Auto-repeat adds to the buffer but not to the held keys, where a keeps its first place until it
// is released. Code 0 is held under key::null_character.
TEST_F(key_intake_test, keys_down_keeps_press_order_once_each) {
  key_down_event('a');
  key_down_event(key::left_shift);
  key_down_event('a');  // auto-repeat
  key_down_event('a');
  key_down_event(key::up);
  EXPECT_EQ(keys_down_snapshot(), (std::vector<int32_t>{'a', key::left_shift, key::up}));
  EXPECT_EQ(keyboard_buffer_pending(), 4) << "every repeated press is typed";
  key_up_event('a');
  EXPECT_EQ(keys_down_snapshot(), (std::vector<int32_t>{key::left_shift, key::up}));
  key_up_event('q');  // a release never pressed changes nothing
  EXPECT_EQ(keys_down_snapshot(), (std::vector<int32_t>{key::left_shift, key::up}));
  key_down_event(0);
  EXPECT_EQ(key_is_down(key::null_character), 1);
}

TEST_F(key_intake_test, keypad_twins_answer_for_their_keys) {
  struct twin_case {
    int32_t pressed, asked;
  } cases[] = {
      {key::keypad_0 + 7, '7'},
      {key::keypad_enter, 13},
      {key::keypad_star, '*'},
      {key::keypad_point, '.'},
      {key::keypad_off_ins, key::insert},
      {key::keypad_off_ins + 5, 0x4C00},
      {key::keypad_off_ins + 8, key::up},
      {key::keypad_off_ins + 10, key::del},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pressed);
    SetUp();
    // Checked before the press, so that the 1 afterwards can only come from the keypad key.
    EXPECT_EQ(key_is_down(c.asked), 0);
    key_down_event(c.pressed);
    EXPECT_EQ(key_is_down(c.asked), 1);
    EXPECT_EQ(key_is_down(c.pressed), 1);
  }
  SetUp();
  key_down_event(key::up);
  EXPECT_EQ(key_is_down(key::keypad_off_ins + 8), 0) << "twins answer one way only";
}

// Function and cursor keys arrive as numbers of the window layer, and each must be held under its
// own code and let go again. Characters depend on the modifiers: 3 becomes 'c' with modifiers 2
// and 'C' with modifiers 3, and 10 becomes Enter with modifiers 2 but stays 10 without.
TEST_F(key_intake_test, window_layer_keys_map_to_key_codes) {
  struct special_case {
    int32_t special, code;
  } specials[] = {{1, key::f1},          {10, key::f10},         {11, key::f11},
                  {12, key::f12},        {100, key::left},       {101, key::up},
                  {102, key::right},     {103, key::down},       {104, key::page_up},
                  {105, key::page_down}, {106, key::home},       {107, key::end},
                  {108, key::insert},    {112, key::left_shift}, {113, key::right_shift},
                  {114, key::left_ctrl}, {115, key::right_ctrl}, {116, key::left_alt},
                  {117, key::right_alt}};
  for (const auto& c : specials) {
    SCOPED_TRACE(c.special);
    special_key(c.special, 1);
    EXPECT_EQ(key_is_down(c.code), 1);
    special_key(c.special, 0);
    EXPECT_EQ(key_is_down(c.code), 0);
  }
  special_key(109, 1);  // a key this system has no code for
  // Only the insert state that the Ins press turned on is left.
  EXPECT_EQ(keys_down_snapshot(), std::vector<int32_t>{key::insert_on});

  struct character_case {
    int modifiers;
    int32_t delivered, code;
  } characters[] = {{2, 3, 'c'},        {3, 3, 'C'}, {2, 10, 13}, {0, 10, 10},
                    {0, 127, key::del}, {2, 27, 27}, {0, 1, 1}};
  for (const auto& c : characters) {
    SCOPED_TRACE(c.delivered);
    SetUp();
    // Has to follow SetUp, which sets the modifiers back to 0.
    fake_modifiers = c.modifiers;
    character_key(c.delivered, 1);
    EXPECT_EQ(keys_down_snapshot(), std::vector<int32_t>{c.code});
  }
}

TEST_F(key_intake_test, break_and_alt_f4_end_the_program) {
  struct exit_case {
    const char* name;
    std::vector<int32_t> held;
    int32_t key;
    bool ends;
  } cases[] = {
      {"Break", {}, key::brk, true},
      {"Ctrl+Scroll Lock", {key::left_ctrl}, key::scroll_lock, true},
      {"Ctrl+alias", {key::right_ctrl}, key::ctrl_break_alias, true},
      {"Alt+F4", {key::left_alt}, key::f4, true},
      {"F4 alone", {}, key::f4, false},
      {"Ctrl+F4", {key::left_ctrl}, key::f4, false},
      {"Scroll Lock alone", {}, key::scroll_lock, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    // The modifiers go down first, because the combination is judged when the last key is pressed.
    for (int32_t k : c.held) key_down_event(k);
    key_down_event(c.key);
    EXPECT_EQ(exit_requested.load(), c.ends ? 1 : 0);
    EXPECT_EQ(close_requested.load(), 0);
    // Expected in the rows that do not end the program too: a key press interrupts a wait whatever
    // else it does.
    EXPECT_EQ(wait_interrupt.load(), 1);
  }
  SetUp();
  // The hook answers 0 for Break, press and release alike, and -1 for a key it leaves alone.
  EXPECT_EQ(window_event_hook_key(key::brk, 1), 0);
  EXPECT_EQ(exit_requested.load(), 1);
  EXPECT_EQ(window_event_hook_key(key::brk, 0), 0);
  EXPECT_EQ(window_event_hook_key('a', 1), -1);
}

TEST_F(key_intake_test, pause_holds_until_a_key_that_only_resumes) {
  EXPECT_EQ(window_event_hook_key(key::pause, 1), 0);
  EXPECT_EQ(program_paused.load() & 1, 1);
  EXPECT_EQ(event_pending.load(), 1);
  window_event_hook_key(key::pause, 0);
  // Cleared so that the 1 found after the next press must come from x and not from Pause.
  wait_interrupt.store(0);

  character_key('x', 1);
  EXPECT_EQ(program_paused.load() & 1, 0);
  EXPECT_EQ(wait_interrupt.load(), 1);
  EXPECT_EQ(keyboard_buffer_pending(), 0);
  character_key('x', 0);
  // Neither press reached the ring; both releases did.
  EXPECT_EQ(ring(), (std::vector<int64_t>{static_cast<uint32_t>(-key::pause),
                                          static_cast<uint32_t>(-'x')}));
  EXPECT_TRUE(keys_down_snapshot().empty());

  // Ctrl+Num Lock pauses too; the next key is a plain key again.
  SetUp();
  key_down_event(key::left_ctrl);
  key_down_event(key::num_lock);
  EXPECT_EQ(program_paused.load() & 1, 1);
  key_up_event(key::left_ctrl);
  // y ends the pause and is swallowed, and z is typed, which makes one key in the buffer. Had
  // letting go of Ctrl already ended the pause, both letters would be there.
  press('y');
  press('z');
  EXPECT_EQ(program_paused.load() & 1, 0);
  EXPECT_EQ(keyboard_buffer_pending(), 1);
}

// The result is a step from 0 to 4: 0 is windowed, 1 and 2 are mode 1 without and with smoothing,
// 3 and 4 are mode 2 likewise. Permission 1 or 2 allows only that mode, and constraint 1 or -1
// allows only the smooth or only the unsmoothed steps. So from windowed, permission 2 with
// constraint 1 goes straight to step 4.
TEST_F(key_intake_test, alt_enter_cycles_the_full_screen_steps) {
  struct step_case {
    int32_t mode, smooth, permission, constraint;
    int expected;
  } cases[] = {
      {0, 0, 0, 0, 1}, {1, 0, 0, 0, 2},  {1, 1, 0, 0, 3},  {2, 0, 0, 0, 4},  {2, 1, 0, 0, 0},
      {0, 0, 2, 0, 3}, {2, 1, 2, 0, 0},  {0, 0, 1, 0, 1},  {1, 1, 1, 0, 0},  {0, 0, 0, 1, 2},
      {1, 1, 0, 1, 4}, {0, 0, 0, -1, 1}, {1, 0, 0, -1, 3}, {2, 0, 0, -1, 0}, {0, 0, 2, 1, 4},
  };
  for (const auto& c : cases)
    EXPECT_EQ(fullscreen_cycle_next(c.mode, c.smooth, c.permission, c.constraint), c.expected)
        << c.mode << "," << c.smooth << " permission " << c.permission << " constraint "
        << c.constraint;

  // Five presses with the renderer taking each request at once.
  key_down_event(key::right_alt);
  const int modes[5] = {1, 1, 2, 2, 0};
  const int smooths[5] = {0, 1, 0, 1, 0};
  for (int i = 0; i < 5; ++i) {
    // Reset on each round, so each press has to ask for the redraw by itself.
    force_full_redraw.store(0);
    character_key(13, 1);
    character_key(13, 0);
    EXPECT_EQ(renderer.fullscreen_smooth, smooths[i]) << i;
    // The mode that will be in force: the waiting request if there is one, else the current mode.
    int mode =
        renderer.fullscreen_request != -1 ? renderer.fullscreen_request : renderer.fullscreen_mode;
    EXPECT_EQ(mode, modes[i]) << i;
    EXPECT_EQ(force_full_redraw.load(), 1);
    // Plays the renderer's part by taking the request over; the next press then counts from the
    // new mode.
    if (renderer.fullscreen_request != -1) renderer.fullscreen_mode = renderer.fullscreen_request;
    renderer.fullscreen_request = -1;
  }
  EXPECT_EQ(keyboard_buffer_pending(), 0) << "Alt+Enter types nothing";

  // Five presses before the renderer has drawn once: back to windowed,
  // with no stale request left behind.
  SetUp();
  key_down_event(key::left_alt);
  // The renderer never takes a request here, so each press has to count on from the one before it.
  // The fifth arrives at windowed, which is still the actual mode, and the request goes back to
  // -1.
  for (int i = 0; i < 5; ++i) press(13);
  EXPECT_EQ(renderer.fullscreen_request, -1);
  EXPECT_EQ(renderer.fullscreen_smooth, 0);
}

// The byte at 0x417 does not tell left Ctrl or Alt from right; the left ones show in 0x418 and the
// right ones in 0x496, where 0x10 is set in each case. Insert sets 0x80 twice, in 0x417 for the
// toggled state and in 0x418 for the key being held.
TEST_F(key_intake_test, flag_bytes_follow_the_held_keys) {
  struct flag_case {
    std::vector<int32_t> held;
    uint8_t b417, b418, b496;
  } cases[] = {
      {{}, 0x00, 0x00, 0x10},
      {{key::right_shift}, 0x01, 0x00, 0x10},
      {{key::left_shift}, 0x02, 0x00, 0x10},
      {{key::left_ctrl}, 0x04, 0x01, 0x10},
      {{key::right_ctrl}, 0x04, 0x00, 0x11},
      {{key::left_alt}, 0x08, 0x02, 0x10},
      {{key::right_alt}, 0x08, 0x00, 0x12},
      {{key::num_lock}, 0x20, 0x00, 0x10},
      {{key::caps_lock}, 0x40, 0x00, 0x10},
      {{key::scroll_lock}, 0x10, 0x10, 0x10},  // held and now toggled on
      {{key::insert}, 0x80, 0x80, 0x10},
  };
  for (const auto& c : cases) {
    SetUp();
    for (int32_t k : c.held) key_down_event(k);
    update_keyboard_flags();
    EXPECT_EQ(conventional_memory[0x417], c.b417) << (c.held.empty() ? 0 : c.held[0]);
    EXPECT_EQ(conventional_memory[0x418], c.b418) << (c.held.empty() ? 0 : c.held[0]);
    EXPECT_EQ(conventional_memory[0x496], c.b496) << (c.held.empty() ? 0 : c.held[0]);
  }
}

// A toggle has a code of its own among the held keys, insert_on or scroll_lock_on, which outlasts
// the release of the key. That is why 0x80 stays in 0x417 after Ins is let go but leaves 0x418.
TEST_F(key_intake_test, insert_and_scroll_lock_toggle_on_fresh_presses_only) {
  key_down_event(key::insert);
  key_down_event(key::insert);  // auto-repeat does not toggle again
  EXPECT_EQ(key_is_down(key::insert_on), 1);
  key_up_event(key::insert);
  EXPECT_EQ(conventional_memory[0x417] & 0x80, 0x80);
  EXPECT_EQ(conventional_memory[0x418] & 0x80, 0);
  key_down_event(key::left_shift);
  press(key::insert);  // Shift+Ins is not a toggle
  EXPECT_EQ(key_is_down(key::insert_on), 1);
  key_up_event(key::left_shift);
  press(key::insert);
  EXPECT_EQ(key_is_down(key::insert_on), 0);

  press(key::scroll_lock);
  EXPECT_EQ(key_is_down(key::scroll_lock_on), 1);
  // The first of these presses turns the state off. If the repeat counted as well, it would be on
  // again.
  key_down_event(key::scroll_lock);
  key_down_event(key::scroll_lock);
  key_up_event(key::scroll_lock);
  EXPECT_EQ(key_is_down(key::scroll_lock_on), 0);
  EXPECT_EQ(conventional_memory[0x417] & 0x10, 0);
}

// A release is the press byte plus 0x80, so a gives 0x1E and then 0x9E. The repeated press would
// add a second 0x1E in a row and is left out.
TEST_F(key_intake_test, scan_code_buffer_records_presses_and_releases) {
  key_down_event('a');
  key_down_event('a');  // the same byte twice in a row is kept once
  key_up_event('a');
  press(key::up);
  press(key::left_shift);
  press(key::keypad_0 + 5);
  press(0);  // no scan code at all
  EXPECT_EQ(scan_code_buffer_snapshot(),
            (std::vector<uint8_t>{0x1E, 0x9E, 0x48, 0xC8, 42, 42 + 128, 0x4C, 0xCC}));
  SetUp();
  // Each press and release adds two bytes, 400 in all, of which the last 256 remain. The first one
  // kept is byte 144, counted from 0: the press number 72, an even one and therefore b. The last
  // is the release of a.
  for (int i = 0; i < 200; ++i) press(i % 2 ? 'a' : 'b');
  std::vector<uint8_t> codes = scan_code_buffer_snapshot();
  ASSERT_EQ(codes.size(), 256u);
  EXPECT_EQ(codes.back(), 0x9E);
  EXPECT_EQ(codes.front(), 0x30);  // the oldest bytes were dropped
}

// While the slot's state is 1 its key is only counted: two presses give a pending count of 2 and
// leave the buffer and the ring untouched. State 2 still takes the key but stops counting at one.
TEST_F(key_intake_test, a_key_counted_into_an_event_slot_reaches_no_queue) {
  numbered_event_slot& f1 = numbered_event_table[1];
  f1.id = 7;
  f1.state = 1;
  press(key::f1);
  press(key::f1);
  EXPECT_EQ(f1.pending, 2);
  EXPECT_EQ(event_pending.load(), 1);
  EXPECT_EQ(keyboard_buffer_pending(), 0);
  EXPECT_EQ(key_hit_ring_count(), 0) << "neither press nor release is recorded";

  // A slot that is only stopped (state 2) remembers one occurrence.
  f1.state = 2;
  f1.pending = 0;
  press(key::f1);
  press(key::f1);
  EXPECT_EQ(f1.pending, 1);

  // A slot of its own: Shift+A by scan code.
  SetUp();
  numbered_event_slot& own = numbered_event_table[15];
  own.id = 3;
  own.state = 1;
  own.scan_code = 0x1E;
  own.modifiers = 0x01;
  // Same scan code but no Shift, so the slot does not match and the letter is typed. With right
  // Shift held, A matches and is counted instead, which leaves the buffer at one key.
  press('a');
  EXPECT_EQ(own.pending, 0);
  key_down_event(key::right_shift);
  press('A');
  EXPECT_EQ(own.pending, 1);
  EXPECT_EQ(keyboard_buffer_pending(), 1) << "only the plain a was typed";
}

// Function key codes lie 256 apart, so adding 256 to F1 gives F2. The six ring entries are a press
// and a release for each of the three characters.
TEST_F(key_intake_test, soft_key_text_is_typed_in_place_of_its_key) {
  set_soft_key_text(2, "ok\r");
  press(key::f1 + 256);  // F2
  uint8_t c = 0, s = 0;
  std::vector<int> typed;
  while (keyboard_buffer_take(c, s)) typed.push_back(c);
  EXPECT_EQ(typed, (std::vector<int>{'o', 'k', 13}));
  EXPECT_TRUE(keys_down_snapshot().empty());
  EXPECT_EQ(key_hit_ring_count(), 6) << "the characters, not F2";
}

TEST_F(key_intake_test, lock_keys_follow_the_system) {
  int16_t states[256] = {};
  // The array is captured by reference, so later changes to it are seen without installing the
  // source again.
  platform::use_key_state_source([&states](int vk) -> int16_t { return states[vk & 255]; });
  // As in the Windows key state functions, the lowest bit means toggled on and 0x8000 means held
  // down.
  states[platform::VK_SCROLL] = 1;
  states[platform::VK_NUMLOCK] = 1;
  sync_lock_keys();
  EXPECT_EQ(keys_down_snapshot(), (std::vector<int32_t>{key::scroll_lock_on, key::num_lock}));
  // 0x10 for Scroll Lock plus 0x20 for Num Lock.
  EXPECT_EQ(conventional_memory[0x417], 0x30);
  EXPECT_EQ(key_hit_ring_count(), 1) << "Num Lock is a press, Scroll Lock only a state";
  wait_interrupt.store(0);
  sync_lock_keys();
  EXPECT_EQ(wait_interrupt.load(), 0) << "no change, no press";
  states[platform::VK_SCROLL] = 0;
  states[platform::VK_NUMLOCK] = 0;
  sync_lock_keys();
  EXPECT_TRUE(keys_down_snapshot().empty());
  EXPECT_EQ(conventional_memory[0x417], 0x00);

  // Start-up: the toggled Scroll Lock state, then the held keys in a fixed
  // order, then Caps and Num Lock.
  SetUp();
  states[platform::VK_SCROLL] = 1;
  states[platform::VK_RMENU] = static_cast<int16_t>(0x8000);
  states[platform::VK_LSHIFT] = static_cast<int16_t>(0x8000);
  states[platform::VK_CAPITAL] = 1;
  // SetUp has just put the all-zero source back, so this one must be installed again before the
  // states are read.
  platform::use_key_state_source([&states](int vk) -> int16_t { return states[vk & 255]; });
  record_startup_key_states();
  // The order does not follow the key numbers or the assignments above, and Caps Lock comes in as
  // a held key while Scroll Lock is only a state.
  EXPECT_EQ(keys_down_snapshot(), (std::vector<int32_t>{key::scroll_lock_on, key::left_shift,
                                                        key::right_alt, key::caps_lock}));
  // Left Shift, Alt, Scroll Lock and Caps Lock, in the order of the terms. The right Alt shows as
  // 0x02 in 0x496, next to the constant 0x10.
  EXPECT_EQ(conventional_memory[0x417], 0x02 | 0x08 | 0x10 | 0x40);
  EXPECT_EQ(conventional_memory[0x496], 0x12);
}

}  // namespace
