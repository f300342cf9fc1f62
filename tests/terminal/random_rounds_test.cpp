// Random rounds typed into the real program in --terminal mode, with keys
// the lines take and keys they refuse mixed in; after every key the
// terminal's screen, read through libvterm, must come to equal the page
// as the headless driver shows it for the same keys: characters, colours,
// blinking, the cursor. The headless run is the reference: it reads the
// page's cells themselves, without the terminal's writer in between.
//
// The rounds come from a seed that the test prints; ZW_TEST_SEED=<seed>
// plays the same rounds again.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "headless_run.h"
#include "pty_session.h"

namespace {

const std::string program = ZW_PROGRAM_PATH;
const std::vector<std::string> xterm = {"TERM=xterm-256color", "LANG=C.UTF-8", "NO_COLOR="};

// One key as the terminal sends it and as the headless script names it.
struct key_press {
  std::string terminal;
  std::string script;
};

key_press typed(char c) { return {std::string(1, c), "type " + std::string(1, c)}; }
const key_press enter{"\r", "key Enter"};
const key_press backspace{"\x7f", "key Backspace"};

// Keys no number field takes, whatever it holds.
const std::vector<key_press> always_refused = {
    typed('a'),
    typed('x'),
    typed('Q'),
    typed('#'),
    typed('/'),
    typed('*'),
    {"\xc3\xa4", "type \xe4"},  // a-umlaut: UTF-8 in, code page 1252 on the key
    {"\x1b[D", "key Left"},
    {"\x1b[A", "key Up"},
    {"\x1bOP", "key F1"},
    {"\x1b[H", "key Home"},
    {"\x1b[3~", "key Delete"},
};

class round_maker {
 public:
  explicit round_maker(uint32_t seed) : random_(seed) {}

  // The keys of one field: the text typed, with refused keys and digits
  // typed and taken back in between, then Enter.
  void field(const std::string& text, bool two_values, std::vector<key_press>& keys) {
    std::string part;  // the value being typed: after the comma on a two-value line
    for (char c : text) {
      if (chance(30)) keys.push_back(refused(part, two_values));
      if (chance(15)) {
        keys.push_back(typed(static_cast<char>('0' + pick(0, 9))));
        keys.push_back(backspace);
      }
      keys.push_back(typed(c));
      part = c == ',' ? std::string() : part + c;
    }
    keys.push_back(enter);
  }

  std::string capital() {
    std::string text = std::to_string(pick(0, 50000));
    if (chance(40)) text += "." + std::to_string(pick(0, 99));
    return text;
  }
  std::string rate() {
    std::string text = std::to_string(pick(1, 12));
    if (chance(40)) text += "." + std::to_string(pick(1, 9));
    return text;
  }
  std::string periods() {
    const char* choices[] = {"1", "2", "4", "12"};
    return choices[pick(0, 3)];
  }
  std::string term() { return std::to_string(pick(1, 30)) + "," + std::to_string(pick(0, 11)); }

  bool chance(int percent) { return pick(1, 100) <= percent; }
  int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

  key_press refused(const std::string& part, bool two_values) {
    // What the field holds so far decides a few more.
    std::vector<key_press> choices = always_refused;
    if (part.find('.') != std::string::npos) choices.push_back(typed('.'));
    if (!part.empty()) choices.push_back(typed('-'));
    if (!two_values) choices.push_back(typed(','));
    return choices[static_cast<size_t>(pick(0, static_cast<int>(choices.size()) - 1))];
  }

 private:
  std::mt19937 random_;
};

// All the keys of `rounds` rounds; the last answers 0 and a key ends the
// program.
std::vector<key_press> random_rounds(uint32_t seed, int rounds) {
  round_maker maker(seed);
  std::vector<key_press> keys;
  for (int r = 0; r < rounds; ++r) {
    maker.field(maker.capital(), false, keys);
    maker.field(maker.rate(), false, keys);
    maker.field(maker.periods(), false, keys);
    maker.field(maker.term(), true, keys);
    // A refused key ends the wait after the result as well as a digit does.
    if (maker.chance(50)) keys.push_back(maker.refused("", false));
    maker.field(r + 1 < rounds ? "1" : "0", false, keys);
  }
  keys.push_back(typed('x'));
  return keys;
}

uint32_t test_seed() {
  if (const char* given = std::getenv("ZW_TEST_SEED"); given != nullptr && *given != '\0')
    return static_cast<uint32_t>(std::strtoul(given, nullptr, 10));
  return std::random_device{}();
}

// The terminal's colour number of one of the page's eight colours: the page
// has blue in bit 0 and red in bit 2, the terminal the other way round.
int terminal_colour(int page_colour) {
  return ((page_colour & 1) << 2) | (page_colour & 2) | ((page_colour & 4) >> 2);
}

// Where the terminal differs from the page, in words; empty when it shows it.
std::string difference(const pty_session& s, const headless_screen& page) {
  if (page.rows.size() != 25 || page.attributes.size() != 25 * 80)
    return "the headless screen is incomplete";
  for (int r = 0; r < 25; ++r) {
    for (int c = 0; c < 80; ++c) {
      VTermScreenCell cell = s.cell(r, c);
      const std::string where = "row " + std::to_string(r) + " column " + std::to_string(c);
      const uint32_t expected_char = static_cast<unsigned char>(page.rows[r][c]);
      const uint32_t shown = cell.chars[0] == 0 ? ' ' : cell.chars[0];
      if (shown != expected_char)
        return where + ": character " + std::to_string(shown) + ", page has " +
               std::to_string(expected_char);
      const uint8_t a = page.attributes[static_cast<size_t>(r) * 80 + c];
      const int foreground = terminal_colour(a & 7) + ((a & 8) ? 8 : 0);
      const int background =
          terminal_colour((a >> 4) & 7) + ((!page.blink_enabled && (a & 0x80)) ? 8 : 0);
      const bool blink = page.blink_enabled && (a & 0x80) != 0;
      if (!VTERM_COLOR_IS_INDEXED(&cell.fg) || !VTERM_COLOR_IS_INDEXED(&cell.bg))
        return where + ": colours not by number";
      if (cell.fg.indexed.idx != foreground || cell.bg.indexed.idx != background ||
          (cell.attrs.blink != 0) != blink || cell.attrs.bold != 0)
        return where + ": colours " + std::to_string(cell.fg.indexed.idx) + " on " +
               std::to_string(cell.bg.indexed.idx) + (cell.attrs.blink ? " blinking" : "") +
               (cell.attrs.bold ? " bold" : "") + ", page has attribute " + std::to_string(a);
    }
  }
  if (s.cursor_visible() != (page.cursor_visible != 0))
    return std::string("cursor ") + (s.cursor_visible() ? "shown" : "hidden") + ", page's " +
           (page.cursor_visible ? "shown" : "hidden");
  // The page counts rows and columns from 1.
  if (s.cursor().row != page.cursor_row - 1 || s.cursor().col != page.cursor_column - 1)
    return "cursor at " + std::to_string(s.cursor().row) + "," + std::to_string(s.cursor().col) +
           ", page's at " + std::to_string(page.cursor_row - 1) + "," +
           std::to_string(page.cursor_column - 1);
  return "";
}

std::string page_text(const headless_screen& page) {
  std::string text;
  for (size_t r = 0; r < page.rows.size(); ++r)
    text += std::to_string(r) + "|" + page.row(static_cast<int>(r) + 1) + "\n";
  return text;
}

TEST(terminal_screen, equals_the_page_through_random_rounds) {
  const uint32_t seed = test_seed();
  const std::string replay = "seed " + std::to_string(seed) +
                             " (ZW_TEST_SEED=" + std::to_string(seed) + " plays it again)";
  std::printf("%s\n", replay.c_str());
  std::fflush(stdout);
  const std::vector<key_press> keys = random_rounds(seed, 3);

  // The reference: the page once the program reads keys (its cursor is
  // shown from then on), and after each key but the last, which ends the
  // program.
  std::string script = "wait_for Anfangskapital?\nsync\nscreen\n";
  for (size_t i = 0; i < keys.size(); ++i)
    script += keys[i].script + (i + 1 < keys.size() ? "\nscreen\n" : "\nwait_exit 5000\n");
  headless_run reference = run_headless(script, "", 120000);
  ASSERT_FALSE(reference.process.timed_out) << replay;
  ASSERT_EQ(reference.process.exit_status, 0) << replay << "\n" << reference.process.out;
  ASSERT_EQ(reference.screens.size(), keys.size()) << replay;

  pty_session s({program, "--terminal"}, xterm);
  std::string typed_so_far;
  for (size_t i = 0; i < keys.size(); ++i) {
    const headless_screen& page = reference.screens[i];
    ASSERT_TRUE(s.wait_for([&] { return difference(s, page).empty(); }, 10000))
        << replay << "\nafter " << i << " keys:" << typed_so_far << "\n"
        << difference(s, page) << "\nterminal:\n"
        << s.screen() << "page:\n"
        << page_text(page);
    s.send(keys[i].terminal);
    typed_so_far += " [" + keys[i].script + "]";
  }
  EXPECT_EQ(s.wait_exit(), 0) << replay;
  EXPECT_EQ(s.error_output(), "") << replay;
}

}  // namespace
