// Random key sequences into the line editor: every control code, extended
// keys, bytes of all kinds, against one or two variables of every type.
// Before each key is handed over, and after Enter, the page and the
// variables must show a valid line:
//   - the page is the screen as it was plus the line from the start cursor;
//   - every prefix of that line parses for the variables;
//   - the variables hold exactly what typing that line cleanly stores.
// FUZZ_SEED and FUZZ_ROUNDS in the environment vary the run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "calculator/statement_frame.h"
#include "console/image.h"
#include "errors/errors.h"
#include "input/input_statement.h"
#include "input/private/line_editing.h"
#include "screen_fixture.h"
#include "strings/rt_string.h"

namespace {

struct variable_kind {
  const char* name;
  uint32_t code;
  int fixed_length;  // strings: 0 variable length, else a fixed field
};

const variable_kind kinds[] = {
    {"single", 0x20000020, 0},
    {"double", 0x20000040, 0},
    {"extended", 0x20000100, 0},
    {"int8", 0x08, 0},
    {"int16", 0x10, 0},
    {"uint16", 0x10000010, 0},
    {"int32", 0x20, 0},
    {"int64", 0x40, 0},
    {"uint64", 0x10000040, 0},
    {"string", 0x40000000, 0},
    {"fixed string", 0x40000000, 5},
};

// One variable of the statement and a scratch twin for the clean replay.
struct variable {
  const variable_kind* kind = nullptr;
  alignas(16) unsigned char number[16] = {};
  rt_string* text = nullptr;
  char fixed_chars[8] = {};

  void make(const variable_kind* k, uint8_t fill) {
    kind = k;
    std::memset(number, fill, sizeof number);
    if (k->code & (1u << 30)) {
      if (k->fixed_length) {
        std::memset(fixed_chars, fill, sizeof fixed_chars);
        text = string_fixed(fixed_chars, k->fixed_length, 0);
      } else {
        text = string_new(0, 0);
        string_assign(text, string_from_literal("stale"));
      }
    }
  }
  void release() {
    if (text) string_free(text);
    text = nullptr;
  }
  void* target() { return text ? static_cast<void*>(text) : number; }
  std::string value() const {
    // An extended variable's value is its first 10 bytes; the rest is
    // padding of no meaning.
    if (!text && (kind->code & 511) == 256)
      return std::string(reinterpret_cast<const char*>(number), 10);
    if (!text) return std::string(reinterpret_cast<const char*>(number), sizeof number);
    if (kind->fixed_length)  // and the bytes behind the field
      return std::string(fixed_chars, sizeof fixed_chars);
    return std::string(text->chars, static_cast<size_t>(text->length));
  }
};

struct fuzz_state {
  std::mt19937 random;
  int count = 1;
  variable real[3];
  variable scratch[3];
  std::vector<std::string> keys;  // the whole sequence, Enter last
  size_t next_key = 0;
  std::vector<uint8_t> clean_page;
  int start_index = 0;  // cell index of the start cursor
  std::string last_shown;
  int bells_left = 3;
  bool failed = false;
};
fuzz_state* fuzz = nullptr;

std::string random_key(fuzz_state& f) {
  std::uniform_int_distribution<int> pick(0, 99);
  const int p = pick(f.random);
  auto one_of = [&f](const std::string& pool) {
    return std::string(1,
                       pool[std::uniform_int_distribution<size_t>(0, pool.size() - 1)(f.random)]);
  };
  if (p < 40) return one_of("0123456789");
  if (p < 62) return one_of("-+.eEdD&HhOoBbFfAa,\" x");
  if (p < 72) return "\b";
  if (p < 84) {
    int code = std::uniform_int_distribution<int>(0, 31)(f.random);
    if (code == 13 && pick(f.random) < 70) code = 8;  // Enter ends the round: keep it rare
    if (code == 7 && f.bells_left-- <= 0) code = 9;   // each bell pauses 250 ms
    return std::string(1, static_cast<char>(code));
  }
  if (p < 90) {
    // An extended key: 0 and a scan code.
    const char scans[] = {0x48, 0x50, 0x4B, 0x4D, 0x3B, 0x44, static_cast<char>(0x85),
                          0x53, 0x52, 0x0F};
    return std::string(1, '\0') + scans[std::uniform_int_distribution<int>(0, 9)(f.random)];
  }
  if (p < 92) return "\x7f";
  return std::string(1, static_cast<char>(std::uniform_int_distribution<int>(32, 255)(f.random)));
}

uint8_t cell(int index) { return destination_image->buffer[2 * index]; }

// Parses every prefix of the line into the scratch variables, as clean
// typing would; false when some prefix does not parse.
bool replay(fuzz_state& f, const std::string& line) {
  void* saved[3];
  for (int i = 1; i <= f.count; ++i) {
    saved[i] = input_targets[i];
    f.scratch[i].release();
    f.scratch[i].make(f.real[i].kind, 0xA5);  // bytes behind a variable must stay alike
    input_targets[i] = f.scratch[i].target();
  }
  // The statement clears before its first parse; so does the replay.
  for (int i = 1; i <= f.count; ++i) {
    variable& s = f.scratch[i];
    if (s.text) {
      if (s.kind->fixed_length)
        std::memset(s.text->chars, ' ', static_cast<size_t>(s.text->length));
      else
        s.text->length = 0;
    } else {
      size_t bytes = (s.kind->code >> 3) & 63;
      if ((s.kind->code & 511) == 256) bytes = sizeof(long double);
      std::memset(s.number, 0, bytes);
    }
  }
  bool valid = true;
  for (size_t n = 0; n <= line.size() && valid; ++n)
    valid = parse_input_line(line.substr(0, n), f.count, false);
  for (int i = 1; i <= f.count; ++i) input_targets[i] = saved[i];
  return valid;
}

// The page and the variables against the line the page shows.
void check_invariants(fuzz_state& f) {
  const image_record& page = *destination_image;
  EXPECT_EQ(page.cursor_visible, 1);
  const int cursor_index = (page.cursor_row - 1) * page.width + (page.cursor_column - 1);
  const int length = cursor_index - f.start_index + (page.held_newline ? 1 : 0);
  ASSERT_GE(length, 0);
  std::string shown;
  for (int i = 0; i < length; ++i) shown += static_cast<char>(cell(f.start_index + i));
  const int cells = page.width * page.height;
  for (int i = 0; i < cells; ++i) {
    if (i >= f.start_index && i < f.start_index + length) continue;
    if (page.buffer[2 * i] != f.clean_page[2 * i] ||
        page.buffer[2 * i + 1] != f.clean_page[2 * i + 1]) {
      ADD_FAILURE() << "cell " << i << " outside the line changed; line \"" << shown << "\"";
      f.failed = true;
      return;
    }
  }
  if (!replay(f, shown)) {
    ADD_FAILURE() << "the page shows a line that does not parse: \"" << shown << "\"";
    f.failed = true;
    return;
  }
  for (int i = 1; i <= f.count; ++i) {
    if (f.real[i].value() != f.scratch[i].value()) {
      ADD_FAILURE() << "variable " << i << " (" << f.real[i].kind->name
                    << ") differs from a clean typing of \"" << shown << "\"";
      f.failed = true;
      return;
    }
  }
  f.last_shown = shown;
}

rt_string* fuzz_key() {
  fuzz_state& f = *fuzz;
  if (!f.failed) check_invariants(f);
  const std::string key = f.next_key < f.keys.size() && !f.failed ? f.keys[f.next_key++] : "\r";
  return string_from_chars(key.data(), static_cast<int32_t>(key.size()));
}

int environment_number(const char* name, int fallback) {
  const char* text = std::getenv(name);
  return text ? std::atoi(text) : fallback;
}

class input_fuzz_test : public screen_fixture {
 protected:
  void TearDown() override {
    input_poll_delay_ms = 10;
    input_key_reader = next_key_text;
    fuzz = nullptr;
    screen_fixture::TearDown();
  }
};

TEST_F(input_fuzz_test, random_keys_always_leave_a_valid_line) {
  const int seed = environment_number("FUZZ_SEED", 20261215);
  const int rounds = environment_number("FUZZ_ROUNDS", 400);
  fuzz_state f;
  f.random.seed(static_cast<unsigned>(seed));
  fuzz = &f;
  input_poll_delay_ms = 0;
  input_key_reader = fuzz_key;
  const int kind_count = static_cast<int>(sizeof kinds / sizeof kinds[0]);

  for (int round = 0; round < rounds && !f.failed; ++round) {
    reset_console_state();
    mark_rows();
    const uint32_t temporaries = temporary_mark();
    f.count = std::uniform_int_distribution<int>(1, 2)(f.random);
    std::string described;
    for (int i = 1; i <= f.count; ++i) {
      const variable_kind* k =
          &kinds[std::uniform_int_distribution<int>(0, kind_count - 1)(f.random)];
      f.real[i].make(k, 0xA5);
      input_types[i] = k->code;
      input_targets[i] = f.real[i].target();
      described += std::string(i > 1 ? ", " : "") + k->name;
    }
    f.keys.clear();
    f.next_key = 0;
    const int key_count = std::uniform_int_distribution<int>(1, 60)(f.random);
    for (int i = 0; i < key_count; ++i) f.keys.push_back(random_key(f));
    f.keys.push_back("\r");
    const int row = std::uniform_int_distribution<int>(1, 12)(f.random);
    const int column = std::uniform_int_distribution<int>(1, 80)(f.random);
    move_cursor(row, column);
    f.start_index = (row - 1) * 80 + (column - 1);
    f.clean_page.assign(destination_image->buffer, destination_image->buffer + 2 * 2000);
    SCOPED_TRACE("round " + std::to_string(round) + " seed " + std::to_string(seed) + ": " +
                 described);

    input_statement(f.count, 1);

    // After Enter: the last line shown stays, the cursor is on the next
    // line, the variables are those of the line, nothing is left behind.
    const std::string line = f.last_shown;
    const int end_index = f.start_index + static_cast<int>(line.size());
    for (size_t i = 0; i < line.size(); ++i)
      EXPECT_EQ(cell(f.start_index + static_cast<int>(i)), static_cast<uint8_t>(line[i]));
    const int last_row = line.empty() ? f.start_index / 80 + 1 : (end_index - 1) / 80 + 1;
    EXPECT_EQ(page().cursor_row, last_row + 1) << "line \"" << line << "\"";
    EXPECT_EQ(page().cursor_column, 1);
    EXPECT_EQ(page().cursor_visible, 0);
    EXPECT_TRUE(replay(f, line));
    for (int i = 1; i <= f.count; ++i)
      EXPECT_EQ(f.real[i].value(), f.scratch[i].value()) << "variable " << i;
    EXPECT_EQ(new_error.load(), 0);
    release_temporaries(temporaries, 0);
    for (int i = 1; i <= f.count; ++i) {
      f.real[i].release();
      f.scratch[i].release();
    }
  }
}

}  // namespace
