// The line editor against a reference of the field and line rules written
// here from the rules themselves (nothing shared with the editor): after
// every key, is the key taken or taken back, and does the page show the
// line the reference expects?
// FUZZ_SEED and FUZZ_ROUNDS in the environment vary the run.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "console/image.h"
#include "input/input_statement.h"
#include "screen_fixture.h"
#include "strings/rt_string.h"

namespace {

// ---- the reference ---------------------------------------------------------

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A text beginning with "&": 0 when no prefixed number, else the kind
// (1 hexadecimal, 2 octal, 3 binary) with its value.
int prefixed(const std::string& t, unsigned __int128& value) {
  value = 0;
  const size_t n = t.size();
  if (n == 0 || t[0] != '&') return 0;
  // A lone "&" is accepted as kind 1 with value 0, because a field is checked after every key and
  // this one may still become a number.
  if (n == 1) return 1;
  int kind = 0;
  switch (t[1]) {
    case 'H':
    case 'h': kind = 1; break;
    case 'O':
    case 'o': kind = 2; break;
    case 'B':
    case 'b': kind = 3; break;
    default: return 0;
  }
  // The length caps, prefix included, keep the value within 64 bits: 16 hexadecimal digits, 64
  // binary ones, or 22 octal ones when the first is 0 or 1 (1 + 21 * 3 = 64 bits).
  if (kind == 1 && n >= 19) return 0;
  if (kind == 2 && (n > 24 || (n == 24 && t[2] != '0' && t[2] != '1'))) return 0;
  if (kind == 3 && n >= 67) return 0;
  const int base = kind == 1 ? 16 : kind == 2 ? 8 : 2;
  for (size_t i = 2; i < n; ++i) {
    const char c = t[i];
    int d = -1;
    if (is_digit(c))
      d = c - '0';
    else if (c >= 'A' && c <= 'F')
      d = c - 'A' + 10;
    else if (c >= 'a' && c <= 'f')
      d = c - 'a' + 10;
    // Refuses characters that are no digit at all as well as digits too large for the base, such
    // as 8 after "&O". A bare "&H" never enters the loop and returns its kind with value 0.
    if (d < 0 || d >= base) return 0;
    value = value * static_cast<unsigned>(base) + static_cast<unsigned>(d);
  }
  return kind;
}

// The significant digits compared with a limit text, at most `digits` of
// them: the first difference decides.
bool above_limit(const std::string& s, const char* limit, size_t digits) {
  // A text that runs out before a difference is not above the limit: "34" passes against
  // "3402823", since only digits actually typed can exceed it.
  for (size_t i = 0; i < digits && i < s.size() && limit[i]; ++i)
    if (s[i] != limit[i]) return s[i] > limit[i];
  return false;
}

// Bounds for one precision, compared with the counts Z, P and S that float_field_valid gathers.
// 3.402823E38 has one digit before the point and exponent 38, so its P is 39, the single max_p,
// and only there are the upper digits consulted; the lower digits serve min_p in the same way.
struct float_limits {
  bool d_letters;
  int max_z, max_p, max_fraction_digits, min_p;
  const char* upper;
  size_t upper_digits;
  const char* lower;
};
const float_limits single_limits{false, 43, 39, 8, -44, "3402823", 7, "1401298"};
const float_limits double_limits{true, 322, 309, 16, -323, "17976931", 8, "4940656"};

// limits null: extended, the syntax alone.
bool float_field_valid(const std::string& t, const float_limits* limits) {
  const size_t n = t.size();
  if (n == 0) return true;
  unsigned __int128 v;
  if (t[0] == '&') return prefixed(t, v) != 0;
  size_t i = 0;
  if (t[i] == '-') ++i;
  if (i == n) return true;
  // A counts digits before the point, B those after it, Z the zeros that open the fraction, and X
  // is the exponent. S collects the digits from the first nonzero one on: "0.05" gives A 0, B 2, Z
  // 1 and S "5".
  long A = 0, B = 0, Z = 0, X = 0;
  std::string S;
  auto exponent_letter = [&](char c) { return c == 'E' || c == 'e' || c == 'D' || c == 'd'; };
  enum { integer, fraction, exponent, end } part = integer;
  // A leading zero must stand alone or be followed by the point, so "05" and "0E5" are refused.
  // Stepping over it keeps it out of A and S.
  if (t[i] == '0') {
    if (i + 1 == n) return true;
    if (t[i + 1] != '.') return false;
    ++i;  // at the point
  }
  while (i < n && part == integer) {
    const char c = t[i];
    if (is_digit(c)) {
      ++A;
      S += c;
      ++i;
    } else if (c == '.') {
      part = fraction;
      ++i;
    } else if (exponent_letter(c)) {
      // An exponent needs a digit before it. The letter is not consumed here; the exponent part
      // below reads it.
      if (A == 0) return false;
      part = exponent;
    } else {
      return false;
    }
  }
  bool all_zero = true;
  while (i < n && part == fraction) {
    const char c = t[i];
    if (is_digit(c)) {
      ++B;
      if (c != '0')
        all_zero = false;
      else if (all_zero)
        ++Z;
      // Zeros are skipped only while no significant digit has been seen: "0.05" gives "5" but
      // "1.05" gives "105".
      if (!S.empty() || c != '0') S += c;
      // After a point the exponent letter needs a significant digit somewhere and a digit directly
      // before it: "1.0E5" is taken, "1.E5" and "0.0E5" are not.
      ++i;
    } else if (exponent_letter(c) && !S.empty() && t[i - 1] != '.') {
      part = exponent;
    } else {
      return false;
    }
  }
  if (i < n && part == exponent) {
    const char letter = t[i++];
    // Only the single limits refuse D as the exponent letter; double and extended fields take both
    // letters.
    if ((letter == 'D' || letter == 'd') && limits && !limits->d_letters) return false;
    bool negative = false;
    if (i < n && (t[i] == '-' || t[i] == '+')) negative = t[i++] == '-';
    // Zero is allowed only as the whole exponent: "1E0" passes, "1E05" does not.
    if (i < n && t[i] == '0' && i + 1 < n) return false;
    for (; i < n; ++i) {
      if (!is_digit(t[i])) return false;
      // X stops growing once it reaches 100000, so a long exponent cannot overflow, while its
      // remaining characters are still checked as digits.
      if (X < 100000) X = X * 10 + (t[i] - '0');
    }
    if (negative) X = -X;
  }
  // One rule beyond the written ones, where the editor is stricter: a number
  // that passes the digit comparisons but still rounds to infinity in its
  // variable's precision (the comparisons look at 7 or 8 digits only) is
  // refused. Extended fields are stored as doubles, so the double bound holds.
  std::string number = t;
  // strtold and strtof do not know D as an exponent letter and would stop there, reading "1D400"
  // as 1.
  for (char& c : number)
    if (c == 'D' || c == 'd') c = 'E';
  const long double value = std::fabs(std::strtold(number.c_str(), nullptr));
  // For singles "3.4028239E38" matches all seven limit digits and yet becomes infinity. The other
  // bound, 2^1024 - 2^970, lies halfway between the largest double and 2^1024; from there on,
  // rounding to nearest gives infinity.
  if (limits == &single_limits ? std::isinf(std::strtof(number.c_str(), nullptr))
                               : value >= std::ldexp(1.0L, 1024) - std::ldexp(1.0L, 970))
    return false;
  if (!limits) return true;
  // A single zero after the point does not count as a fraction. Without this, "12345678.0" in a
  // single would have nine digits and fail the limit of eight below.
  if (Z == 1 && B == 1) Z = B = 0;
  if (Z > limits->max_z) return false;
  // A zero value has no magnitude to compare; "0.00" has A 0 and B equal to Z and skips these
  // checks.
  if (A > 0 || B != Z) {
    // P is the power of ten when the number is written as 0.S times 10^P: "1.5E3" gives 1 + 3 = 4,
    // and "0.05E2" gives -1 + 2 = 1.
    const long P = (A > 0 ? A : -Z) + X;
    if (P > limits->max_p) return false;
    if (P == limits->max_p && above_limit(S, limits->upper, limits->upper_digits)) return false;
    // Counts digits from the first significant one, so "0.00123" has 5 - 2 = 3. Numbers without a
    // fraction are not limited in digits here.
    if (B > 0 && (A > 0 ? A + B : B - Z) > limits->max_fraction_digits) return false;
    if (P < limits->min_p) return false;
    if (P == limits->min_p) {
      // Here a smaller digit at the first difference is what fails.
      for (size_t k = 0; k < 7 && k < S.size(); ++k)
        if (S[k] != limits->lower[k]) {
          // In a single, "1.3E-45" has P -44 and S "13"; its 3 is below the 4 of "1401298" and
          // fails. "2E-45" passes at the first digit, where the break ends the comparison.
          if (S[k] < limits->lower[k]) return false;
          break;
        }
    }
  }
  return true;
}

bool integer_field_valid(const std::string& t, int width, bool is_unsigned) {
  const size_t n = t.size();
  if (n == 0) return true;
  unsigned __int128 value;
  if (t[0] == '&') {
    const int kind = prefixed(t, value);
    if (kind == 0) return false;
    // prefixed has already held the value to 64 bits.
    if (width == 64) return true;
    // Prefixed numbers may use the full bit pattern even in signed types, so "&HFF" is valid for
    // int8.
    const unsigned __int128 M = (static_cast<unsigned __int128>(1) << width) - 1;
    if (value > M) return false;
    const int bits_per_digit = kind == 1 ? 4 : kind == 2 ? 3 : 1;
    const size_t digits_of_M = static_cast<size_t>((width + bits_per_digit - 1) / bits_per_digit);
    // Leading zeros count towards the length, the 2 being the prefix. For 8 bits that allows two
    // hexadecimal, three octal or eight binary digits, so "&H0F" passes and "&H00F" fails although
    // its value fits.
    return n <= digits_of_M + 2;
  }
  size_t i = 0;
  bool negative = false;
  // For unsigned types the minus is not skipped here, so the digit check below refuses it.
  if (t[0] == '-' && !is_unsigned) {
    negative = true;
    ++i;
  }
  if (i == n) return true;
  if (t[i] == '0' && i + 1 < n) return false;
  for (size_t k = i; k < n; ++k)
    if (!is_digit(t[k])) return false;
  const std::string digits = t.substr(i);
  // Limits of 64 bits are compared as text: shorter numbers fit, and at full length the first
  // differing digit decides. Negative numbers reach one further than positive ones.
  if (width == 64) {
    if (is_unsigned) {
      if (digits.size() <= 19) return true;
      return digits.size() == 20 && !above_limit(digits, "18446744073709551615", 20);
    }
    if (digits.size() <= 18) return true;
    return digits.size() == 19 &&
           !above_limit(digits, negative ? "9223372036854775808" : "9223372036854775807", 19);
  }
  const unsigned __int128 M = (static_cast<unsigned __int128>(1) << width) - 1;
  // For int8, M is 255, so the magnitude may reach 127, or 128 after a minus.
  const unsigned __int128 allowed = is_unsigned ? M : negative ? (M >> 1) + 1 : M >> 1;
  unsigned __int128 magnitude = 0;
  for (char c : digits) {
    magnitude = magnitude * 10 + static_cast<unsigned>(c - '0');
    if (magnitude > allowed) return false;
  }
  return true;
}

struct variable_kind {
  const char* name;
  // The low nine bits hold the width, bit 28 marks unsigned, bit 29 floating point and bit 30 a
  // string: 0x10000010 is an unsigned integer of 16 bits.
  uint32_t code;
  int fixed_length;  // strings: 0 variable length, else a fixed field
};

const variable_kind kinds[] = {
    {"single", 0x20000020, 0}, {"double", 0x20000040, 0}, {"extended", 0x20000100, 0},
    {"int8", 0x08, 0},         {"int16", 0x10, 0},        {"uint16", 0x10000010, 0},
    {"int32", 0x20, 0},        {"uint32", 0x10000020, 0}, {"int64", 0x40, 0},
    {"uint64", 0x10000040, 0}, {"string", 0x40000000, 0}, {"fixed string", 0x40000000, 5},
};

bool field_valid(const std::string& field, const variable_kind& k) {
  if (k.code & (1u << 30))
    return k.fixed_length == 0 || static_cast<int>(field.size()) <= k.fixed_length;
  const int width = static_cast<int>(k.code & 511);
  if (k.code & (1u << 29)) {
    if (width == 32) return float_field_valid(field, &single_limits);
    if (width == 64) return float_field_valid(field, &double_limits);
    return float_field_valid(field, nullptr);
  }
  return integer_field_valid(field, width, (k.code & (1u << 28)) != 0);
}

// The line splits at commas outside quotes; a quote opens a field only at
// its start; after the closing quote only a comma may follow. Only the field
// being typed is checked.
bool line_valid(const std::string& line, const std::vector<const variable_kind*>& vars) {
  size_t field = 0;
  // 0 means no quote in this field, 1 inside quotes, 2 after the closing quote. The quotes never
  // enter text, so they do not count towards a fixed string's length.
  int quote = 0;
  bool at_start = true;
  std::string text;
  for (char ch : line) {
    if (ch == ',' && quote != 1) {
      quote = 0;
      if (++field >= vars.size()) return false;
      text.clear();
      at_start = true;
    } else if (ch == '"' && at_start) {
      quote = 1;
      at_start = false;
    } else if (ch == '"' && quote == 1) {
      quote = 2;
    } else {
      if (quote == 2) return false;
      text += ch;
      // Any character, even a blank, ends the start of the field; a quote after it is ordinary
      // text.
      at_start = false;
    }
  }
  // The index is in range because a comma beyond the last variable has already returned false.
  // Earlier fields were checked while they were being typed.
  return field_valid(text, *vars[field]);
}

// The line after one key, as the rules say.
void reference_key(std::string& line, const std::string& key,
                   const std::vector<const variable_kind*>& vars) {
  if (key.size() != 1) return;  // keys without a character do nothing
  const unsigned char code = static_cast<unsigned char>(key[0]);
  // Lines grow from empty one accepted character at a time, so every prefix is valid too and a
  // refused character costs only itself.
  auto settle = [&] {
    while (!line.empty() && !line_valid(line, vars)) line.pop_back();
  };
  auto type = [&](char c) {
    line += c;
    settle();
  };
  switch (code) {
    case 8:
      if (!line.empty()) {
        line.pop_back();
        settle();
      }
      return;
    case 9:
      // Blanks run to the next multiple of 8 in the line, not on the screen: length 3 gives 5,
      // length 8 gives 8. Each is typed by itself, so a number refuses them all and a fixed string
      // takes those that fit.
      for (size_t blanks = 8 - (line.size() & 7); blanks > 0; --blanks) type(' ');
      return;
    case 7:
    case 10:
    case 11:
    case 12:
    case 28:
    case 29:
    case 30:
    case 31: return;
    default: type(static_cast<char>(code));
  }
}

// ---- driving the editor ------------------------------------------------------

struct run_state {
  std::vector<const variable_kind*> vars;
  std::vector<std::string> keys;
  size_t next = 0;
  std::string expected;  // the reference line before the next key
  int start_index = 0;
  bool failed = false;
  long long compared = 0;
};
// The key reader takes no arguments, so it finds the current round's state here. It must be set
// before input_statement runs.
run_state* run = nullptr;

std::string shown_line(const run_state& r) {
  const image_record& page = *destination_image;
  const int cursor_index = (page.cursor_row - 1) * page.width + (page.cursor_column - 1);
  // Each cell is two bytes with the character first. When held_newline is set, the cell under the
  // cursor belongs to the line as well.
  const int length = cursor_index - r.start_index + (page.held_newline ? 1 : 0);
  std::string shown;
  for (int i = 0; i < length; ++i) shown += static_cast<char>(page.buffer[2 * (r.start_index + i)]);
  return shown;
}

// Stands in for the keyboard: each call first compares the page with the result of the previous
// key, then advances the reference and hands over the next key. The last key is thus checked on
// the call that returns Enter.
rt_string* reference_key_reader() {
  run_state& r = *run;
  if (!r.failed) {
    const std::string shown = shown_line(r);
    ++r.compared;
    if (shown != r.expected) {
      std::string typed;
      for (size_t k = 0; k < r.next; ++k)
        typed += r.keys[k].size() == 1 && static_cast<unsigned char>(r.keys[k][0]) >= 32
                     ? r.keys[k]
                     : "<" + std::to_string(static_cast<unsigned char>(r.keys[k].back())) + ">";
      ADD_FAILURE() << "after keys \"" << typed << "\" the editor shows \"" << shown
                    << "\", the rules give \"" << r.expected << "\"";
      r.failed = true;
    }
  }
  static const char enter[] = "\r";
  // Enter ends the statement once the keys run out or a comparison has failed; it never passes
  // through reference_key.
  if (r.next >= r.keys.size() || r.failed) return string_from_chars(enter, 1);
  const std::string& key = r.keys[r.next++];
  reference_key(r.expected, key, r.vars);
  return string_from_chars(key.data(), static_cast<int32_t>(key.size()));
}

std::string random_key(std::mt19937& random) {
  auto pick = [&random](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  };
  auto one_of = [&](const std::string& pool) {
    return std::string(1, pool[static_cast<size_t>(pick(0, static_cast<int>(pool.size()) - 1))]);
  };
  const int p = pick(0, 99);
  if (p < 42) return one_of("0123456789");
  // Extra zeros exercise the leading zero rules more often.
  if (p < 47) return one_of("0");
  if (p < 70) return one_of("-+.eEdD&HhOoBbFfAa,\" x");
  if (p < 80) return "\b";
  if (p < 83) return "\t";
  if (p < 87)
    return std::string(1, static_cast<char>(std::string(
                              "\x0a\x0b\x0c\x1c\x1d\x1e\x1f")[static_cast<size_t>(pick(0, 6))]));
  if (p < 91) {
    const char scans[] = {0x48, 0x50, 0x4B, 0x4D, 0x3B, 0x44, static_cast<char>(0x85), 0x53};
    // The zero byte needs the counted constructor, since a literal "\0" would make an empty
    // string.
    return std::string(1, '\0') + scans[pick(0, 7)];
  }
  return std::string(1, static_cast<char>(pick(33, 126)));
}

int environment_number(const char* name, int fallback) {
  const char* text = std::getenv(name);
  return text ? std::atoi(text) : fallback;
}

class input_reference_test : public screen_fixture {
 protected:
  void TearDown() override {
    // The reader and delay are globals, so they are put back for later tests; run would otherwise
    // point to a round that has ended.
    input_poll_delay_ms = 10;
    input_key_reader = next_key_text;
    run = nullptr;
    screen_fixture::TearDown();
  }
};

TEST_F(input_reference_test, editor_takes_and_refuses_keys_as_the_rules_say) {
  const int seed = environment_number("FUZZ_SEED", 20261215);
  const int rounds = environment_number("FUZZ_ROUNDS", 3000);
  std::mt19937 random(static_cast<unsigned>(seed));
  input_poll_delay_ms = 0;
  input_key_reader = reference_key_reader;
  const int kind_count = static_cast<int>(sizeof kinds / sizeof kinds[0]);
  long long compared = 0;

  for (int round = 0; round < rounds; ++round) {
    run_state r;
    run = &r;
    reset_console_state();
    const uint32_t temporaries = temporary_mark();
    const int count = std::uniform_int_distribution<int>(1, 3)(random);
    // Rows are indexed by variable number, which starts at 1, so three variables need four rows.
    // r.vars, in contrast, counts from 0.
    alignas(16) unsigned char numbers[4][16] = {};
    char fixed_chars[4][8] = {};
    std::vector<rt_string*> strings;
    std::string described;
    for (int i = 1; i <= count; ++i) {
      const variable_kind* k =
          &kinds[std::uniform_int_distribution<int>(0, kind_count - 1)(random)];
      r.vars.push_back(k);
      input_types[i] = k->code;
      if (k->code & (1u << 30)) {
        rt_string* s =
            k->fixed_length ? string_fixed(fixed_chars[i], k->fixed_length, 0) : string_new(0, 0);
        strings.push_back(s);
        input_targets[i] = s;
      } else {
        input_targets[i] = numbers[i];
      }
      described += std::string(i > 1 ? ", " : "") + k->name;
    }
    const int key_count = std::uniform_int_distribution<int>(1, 40)(random);
    for (int i = 0; i < key_count; ++i) r.keys.push_back(random_key(random));
    const int row = std::uniform_int_distribution<int>(1, 12)(random);
    const int column = std::uniform_int_distribution<int>(1, 80)(random);
    move_cursor(row, column);
    // Cell index from zero on a page 80 wide: row 2, column 5 gives 84. shown_line measures the
    // line from here.
    r.start_index = (row - 1) * 80 + (column - 1);
    SCOPED_TRACE("round " + std::to_string(round) + " seed " + std::to_string(seed) + ": " +
                 described);

    input_statement(count, 1);

    compared += r.compared;
    for (rt_string* s : strings) string_free(s);
    release_temporaries(temporaries, 0);
    // Stops at the first failing round, after its strings and temporaries have been released.
    if (r.failed) break;
  }
  // Every key of every round was compared (one look before each key).
  EXPECT_GT(compared, rounds);
}

}  // namespace
