// The input statement on a real start-up screen: fields and commas, quotes
// and whole-line mode, Backspace and take-back redrawn with the same
// wrapping and scrolling, the ignored keys, the line end, the cleared
// variables, and the keys arriving through the real keyboard buffer.
#include "input/input_statement.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "calculator/statement_frame.h"
#include "console/image.h"
#include "console/image_ops.h"
#include "console/print.h"
#include "console/screen_text.h"
#include "display/frame_snapshot.h"
#include "errors/errors.h"
#include "keyboard/key_intake.h"
#include "keyboard/key_queue.h"
#include "platform/platform.h"
#include "screen_fixture.h"
#include "strings/rt_string.h"

namespace {

// Runs input_statement against queued keys, then compares the screen rows, the cursor and the
// variables with what those keys should give. Most tests queue keys in script, and scripted_key
// hands them out because SetUp made it the statement's key reader; two tests put the real reader
// back and press keys from a second thread. A test fills input_types and input_targets from index
// 1 and queues its keys before it starts the statement. It does so directly or through input,
// which prints the prompt first and then checks that the script was used up exactly.
constexpr uint32_t single_code = 0x20000020;
constexpr uint32_t int16_code = 0x10;
constexpr uint32_t string_code = 0x40000000;

// Keys handed to the statement one per look, as next_key_text would give
// them (one byte, or 0 and a scan code).
std::deque<std::string> script;
bool script_ran_dry = false;

// Hands out one whole entry per call, so a two-byte entry stays a single key. An empty script
// answers with Enter and sets the flag, which input turns into a test failure.
rt_string* scripted_key() {
  std::string key;
  if (script.empty()) {
    script_ran_dry = true;
    key = "\r";  // finish rather than wait forever
  } else {
    key = script.front();
    script.pop_front();
  }
  // The length is passed along because an entry may hold a zero byte, as the arrow keys do;
  // measured as a zero-terminated string, such a key would come out empty.
  return string_from_chars(key.data(), static_cast<int32_t>(key.size()));
}

void type(const std::string& characters) {
  for (char c : characters) script.emplace_back(1, c);
}

class input_test : public screen_fixture {
 protected:
  // Tests also call this themselves between table cases, so each case gets a fresh screen and an
  // empty script. Nothing here fills input_types or input_targets: a test must set each slot that
  // its count covers.
  void SetUp() override {
    screen_fixture::SetUp();
    keyboard_startup();
    key_hit_ring_startup();
    keyboard_buffer_startup();
    auto_display.store(1);
    stop_program.store(0);
    script.clear();
    script_ran_dry = false;
    input_poll_delay_ms = 0;
    input_key_reader = scripted_key;
  }
  void TearDown() override {
    input_poll_delay_ms = 10;
    // The reader and the delay are globals that outlive the test, so the real ones go back in.
    input_key_reader = next_key_text;
    stop_program.store(0);
    screen_fixture::TearDown();
  }

  // Prints the prompt as the calculator does, then reads count variables.
  void input(int count, uint8_t line_end = 1) {
    print("? ", false);
    input_statement(count, line_end);
    EXPECT_FALSE(script_ran_dry) << "the statement wanted more keys than the script had";
    EXPECT_TRUE(script.empty()) << script.size() << " keys left unread";
  }
  // Without b, slot 2 keeps whatever it held before, so the statement must then be run with a
  // count of 1.
  void singles(float* a, float* b = nullptr) {
    input_types[1] = single_code;
    input_targets[1] = a;
    if (b) {
      input_types[2] = single_code;
      input_targets[2] = b;
    }
  }
  std::string text(const rt_string* s) const {
    return std::string(s->chars, static_cast<size_t>(s->length));
  }
  // A row of blanks gives npos, and npos + 1 wraps to 0, so the whole string is erased and the
  // result is empty.
  static std::string trimmed(std::string s) { return s.erase(s.find_last_not_of(' ') + 1); }
};

// With two variables, "1,2,3" shows how a surplus comma is handled: the second comma is taken
// back, the 3 joins the 2, and the second variable becomes 23. A lone minus sign stays on the
// screen but stores 0.
TEST_F(input_test, fields_split_at_commas_and_untyped_fields_stay_zero) {
  struct field_case {
    const char* typed;
    int count;
    const char* shown;
    float first, second;
  } cases[] = {
      {"12,5\r", 2, "? 12,5", 12, 5},
      {"12\r", 2, "? 12", 12, 0},
      {"5,\r", 1, "? 5", 5, 0},  // a comma with no field left is taken back
      {"1,2,3\r", 2, "? 1,23", 1, 23},
      {"12,5\b\b\r", 2, "? 12", 12, 0},  // the emptied second field stored 0 again
      {"\r", 2, "?", 0, 0},
      {"1.5,-\r", 2, "? 1.5,-", 1.5f, 0},
      {"\"7\",8\r", 2, "? \"7\",8", 7, 8},  // numbers may be quoted too
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    SetUp();
    // No case expects 99, so a variable that the statement failed to write stands out, also where
    // the expected value is 0.
    float first = 99, second = 99;
    singles(&first, c.count == 2 ? &second : nullptr);
    type(c.typed);
    input(c.count);
    // Trimming also removes the prompt's own blank, which is why an empty answer is expected as
    // "?" alone.
    EXPECT_EQ(trimmed(row(1)), c.shown);
    EXPECT_EQ(first, c.first);
    if (c.count == 2) {
      EXPECT_EQ(second, c.second);
    }
    EXPECT_EQ(page().cursor_row, 2) << "Enter ends the line";
    EXPECT_EQ(page().cursor_column, 1);
  }
}

// In the last case the 5 after a leading 0 is taken back, so Backspace removes the 0 and the 7
// stands alone. Had the 5 been kept, Backspace would have removed only that and left the 0 on the
// line.
TEST_F(input_test, backspace_tab_and_ignored_keys_leave_only_valid_text) {
  struct edit_case {
    const char* name;
    std::vector<std::string> keys;
    const char* shown;
    float stored;
  } cases[] = {
      {"Backspace after 123", {"1", "2", "3", "\b"}, "? 12", 12},
      {"Backspace on an empty line", {"\b", "\b", "4"}, "? 4", 4},
      {"Tab in a numeric field", {"1", "\t", "2"}, "? 12", 12},
      {"control codes", {"1", "\n", "\v", "\f", "\x1c", "\x1d", "\x1e", "\x1f", "2"}, "? 12", 12},
      {"arrows and F-keys",
       {"3", std::string("\0H", 2), std::string("\0K", 2), std::string("\0;", 2),
        std::string("\0\x85", 2), "4"},
       "? 34",
       34},
      {"character 0 and Esc are refused", {"5", std::string(1, '\0'), "\x1b", "6"}, "? 56", 56},
      {"a taken-back key then Backspace", {"0", "5", "\b", "7"}, "? 7", 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    float value = 99;
    singles(&value);
    // Entries are pushed whole here; type would split a zero byte and its scan code into two keys.
    for (const auto& k : c.keys) script.push_back(k);
    type("\r");
    input(1);
    EXPECT_EQ(trimmed(row(1)), c.shown);
    // The second row must stay blank, which shows that the line feed and cursor codes among the
    // keys were not printed.
    EXPECT_EQ(row(2), std::string(80, ' '));
    EXPECT_EQ(value, c.stored);
  }
}

TEST_F(input_test, bell_pauses_and_leaves_the_line) {
  float value = 0;
  singles(&value);
  type("8\a9\r");
  auto start = std::chrono::steady_clock::now();
  input(1);
  // Only a lower bound is checked, so a slow machine cannot fail the test. The steady clock is not
  // moved by changes to the system time.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(240));
  EXPECT_EQ(trimmed(row(1)), "? 89");
  EXPECT_EQ(value, 89);
}

// A character after a closing quote is dropped until the comma, so "a"x,y loses its x. Tab after
// one letter adds seven blanks and brings the field to eight characters. With 0x200 in the type
// code, commas and quotes are plain text and the second variable gets nothing.
TEST_F(input_test, string_fields_quotes_and_whole_line_mode) {
  struct string_case {
    const char* name;
    uint32_t first_code;
    const char* typed;
    const char* shown;
    const char* first;
    const char* second;
  } cases[] = {
      {"plain", string_code, "ab,cd\r", "? ab,cd", "ab", "cd"},
      {"quoted comma", string_code, "\"a,b\",c\r", "? \"a,b\",c", "a,b", "c"},
      {"after the closing quote", string_code, "\"a\"x,y\r", "? \"a\",y", "a", "y"},
      {"quote inside a field", string_code, "a\"b\r", "? a\"b", "a\"b", ""},
      {"blanks and Tab", string_code, "a\tb\r", "? a       b", "a       b", ""},
      {"whole line", string_code | 0x200, "a,\"b\",c\r", "? a,\"b\",c", "a,\"b\",c", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    rt_string* first = string_new(0, 0);
    rt_string* second = string_new(0, 0);
    // The old text must be gone afterwards even in the cases that type nothing for the second
    // variable.
    string_assign(second, string_from_literal("old"));
    input_types[1] = c.first_code;
    input_targets[1] = first;
    input_types[2] = string_code;
    input_targets[2] = second;
    type(c.typed);
    input(2);
    EXPECT_EQ(trimmed(row(1)), c.shown);
    EXPECT_EQ(text(first), c.first);
    EXPECT_EQ(text(second), c.second);
  }
}

// The string covers three of the four bytes, and the last x is a guard. The d does not fit and is
// refused, so two Backspaces leave "a" and Z makes "aZ". Had the d been accepted, the result would
// be "abZ".
TEST_F(input_test, fixed_string_is_padded_and_limited_to_its_length) {
  char field[4] = {'x', 'x', 'x', 'x'};
  rt_string* target = string_fixed(field, 3, 0);
  input_types[1] = string_code;
  input_targets[1] = target;
  type("abcd\b\bZ\r");
  input(1);
  EXPECT_EQ(trimmed(row(1)), "? aZ");
  EXPECT_EQ(std::string(field, 4), "aZ x") << "padded with blanks, nothing written beyond";
}

TEST_F(input_test, variables_are_cleared_at_entry) {
  float single = 5;
  int16_t whole = 77;
  struct {
    int16_t value;
    int16_t guard;
  } packed{77, 123};
  // The guard sits right behind a 16-bit value, so clearing four bytes instead of two would wipe
  // out the 123. The third variable keeps its 77, which also shows that an untyped field writes
  // nothing at the line end.
  input_types[1] = single_code;
  input_targets[1] = &single;
  input_types[2] = int16_code;
  input_targets[2] = &packed.value;
  input_types[3] = int16_code | (1u << 24);  // no raw clearing
  input_targets[3] = &whole;
  type("\r");
  input(3);
  EXPECT_EQ(single, 0.0f);
  EXPECT_EQ(packed.value, 0);
  EXPECT_EQ(packed.guard, 123);
  EXPECT_EQ(whole, 77);
}

TEST_F(input_test, line_end_cursor_and_source_are_restored) {
  float value = 0;
  singles(&value);
  const int32_t source_before = get_source();
  page().cursor_visible = 0;
  type("42\r");
  input(1, 0);
  EXPECT_EQ(page().cursor_row, 1);
  // The prompt takes columns 1 and 2 and "42" takes 3 and 4, which leaves the cursor in column 5.
  EXPECT_EQ(page().cursor_column, 5) << "no line end: the cursor stays behind the line";
  EXPECT_EQ(page().cursor_visible, 0);
  EXPECT_EQ(get_source(), source_before);
  EXPECT_EQ(get_destination(), get_display());

  // A later call starts from scratch and leaves no page copies behind.
  const int32_t images_before = image_count;
  for (int i = 0; i < 5; ++i) {
    type("1\b2\r");
    input_statement(1, 1);
  }
  EXPECT_EQ(image_count, images_before) << "copies are freed and their slots reused";
  EXPECT_EQ(value, 2);
}

TEST_F(input_test, pending_error_does_nothing) {
  float value = 3;
  singles(&value);
  type("1\r");
  raise_error(5);
  input_statement(1, 1);
  EXPECT_EQ(value, 3);
  // Both keys are still queued and the 3 is intact, so the statement returned before reading a key
  // and before clearing its variable. The input helper would fail here on the unread keys.
  EXPECT_EQ(script.size(), 2u);
  EXPECT_EQ(page().cursor_column, 1);
}

TEST_F(input_test, stop_request_returns_while_waiting) {
  float value = 0;
  singles(&value);
  // The stop flag is raised from inside the key look, so the request arrives when the statement is
  // already waiting. The empty string stands for no key.
  input_key_reader = [] {
    stop_program.store(1);
    return string_new(0, 1);
  };
  input_statement(1, 1);
  EXPECT_EQ(page().cursor_visible, 1) << "the process is ending: nothing is cleaned up";
}

// A line or prompt that ends in the last column owes its line end to the
// next character, also after a take-back.
TEST_F(input_test, take_back_at_the_last_column_keeps_the_owed_line_end) {
  struct owed_case {
    const char* name;
    int column;
    const char* typed;
    const char* row1_tail;  // columns 75 to 80
    const char* row2;
    float stored;
  } cases[] = {
      {"line fills the row", 75, "1234x5\r", "? 1234", "5", 12345},
      {"prompt fills the row", 79, "1x\b2\r", "    ? ", "2", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    float value = 0;
    singles(&value);
    move_cursor(1, c.column);
    type(c.typed);
    input(1);
    EXPECT_EQ(row(1).substr(74), c.row1_tail);
    EXPECT_EQ(trimmed(row(2)), c.row2);
    EXPECT_EQ(value, c.stored);
  }
}

// Types the line, then wraps it: one line long enough to wrap and, from row
// 24, to scroll the page; Backspace must give the page that typing the
// shorter line gives.
TEST_F(input_test, backspace_redraws_the_same_wrap_and_scroll) {
  for (int start_row : {1, 24}) {
    SCOPED_TRACE(start_row);
    // Rows and text are returned as copies, because the second run sets up the screen again before
    // the two are compared.
    auto run = [&](const std::string& keys) {
      SetUp();
      mark_rows();
      move_cursor(start_row, 70);
      rt_string* s = string_new(0, 0);
      input_types[1] = string_code;
      input_targets[1] = s;
      type(keys);
      input_statement(1, 1);
      return std::make_pair(screen_rows(page()), text(s));
    };
    const std::string line(95, 'x');
    auto typed_back = run(line + "yz\b\b\r");
    auto typed_straight = run(line + "\r");
    EXPECT_EQ(typed_back.first, typed_straight.first);
    EXPECT_EQ(typed_back.second, line);
    if (start_row == 24) {
      // Two scrolls while typing and one for the line end: the line's
      // first row is now row 21, row 1 was row 4.
      EXPECT_EQ(typed_straight.first[20].substr(69), std::string(11, 'x'));
      // From column 70 the first row holds 11 characters and the second 80, so 95 - 11 - 80 = 4
      // are left for the third.
      EXPECT_EQ(typed_straight.first[22].substr(0, 5), "xxxx ");
      EXPECT_EQ(typed_straight.first[23], std::string(80, ' '));
      EXPECT_EQ(typed_straight.first[0], std::string(80, 'd'));
      EXPECT_EQ(typed_straight.first[24], std::string(80, 'y')) << "row 25 never scrolls";
    }
  }
}

// The keys through the real road: the window layer's callbacks on another
// thread, the keyboard buffer, next_key_text every 10 ms.
TEST_F(input_test, keys_typed_ahead_of_the_reader_are_kept) {
  input_key_reader = next_key_text;
  input_poll_delay_ms = 10;
  float first = 0, second = 0;
  singles(&first, &second);
  std::thread typist([] {
    for (char c : std::string("12,5\b6\r")) {
      character_key(c, 1);
      character_key(c, 0);
    }
  });
  input_statement(2, 1);
  typist.join();
  EXPECT_EQ(first, 12);
  EXPECT_EQ(second, 6);
  EXPECT_EQ(trimmed(row(1)), "12,6");
}

// The 1 both ends wait_for_key and stays in the keyboard buffer, where the statement finds it. If
// the wait used it up, only Enter would be left and the answer would be 0. The first pause gives
// the wait time to begin.
TEST_F(input_test, key_that_ends_a_wait_is_the_first_character_of_the_answer) {
  input_key_reader = next_key_text;
  input_poll_delay_ms = 10;
  float answer = 0;
  singles(&answer);
  std::thread typist([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    character_key('1', 1);
    character_key('1', 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    character_key(13, 1);
    character_key(13, 0);
  });
  wait_for_key(0, 0);
  input_statement(1, 1);
  typist.join();
  EXPECT_EQ(answer, 1);
}

TEST_F(input_test, manual_display_waits_for_one_frame) {
  auto_display.store(0);
  float value = 0;
  singles(&value);
  type("3\r");
  std::atomic<bool> done{false};
  std::thread snapshot([&done] {
    // Stands in for the frame snapshot: it answers a frame request.
    while (!done.load()) {
      // Set again on each round, because a failed exchange overwrites it with the value it found.
      int32_t expected = -1;
      auto_display.compare_exchange_strong(expected, 0);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  input_statement(1, 1);
  // The helper thread loops until this is set, so it must come before the join, and the join
  // before done goes out of scope.
  done.store(true);
  snapshot.join();
  EXPECT_EQ(auto_display.load(), 0);
  EXPECT_EQ(value, 3);
}

}  // namespace
