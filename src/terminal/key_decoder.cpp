// The key decoder. Each step looks at the start of the held bytes, never
// at more than longest_sequence of them, and answers one of: a key and how
// many bytes it took; bytes to drop; or "incomplete" (wait for more).
// Incomplete with longest_sequence bytes in view is overlong. So every
// decision rests on the same bytes however the input was cut into reads.
// Sequences are looked up in tables: CSI and SS3 by final byte, VT220 "~"
// keys by number, the Linux console's F-keys by letter. Bracketed paste is
// recognised before key decoding and its text is collected apart, with the
// end marker matched across reads; strings and pastes are then read byte
// by byte, each byte deciding alone.
#include "terminal/key_decoder.h"

#include <algorithm>
#include <array>

namespace {

// The window library's special-key numbers.
constexpr int32_t glut_f1 = 1, glut_left = 100, glut_up = 101, glut_right = 102, glut_down = 103;
constexpr int32_t glut_page_up = 104, glut_page_down = 105, glut_home = 106, glut_end = 107;
constexpr int32_t glut_insert = 108;
constexpr int shift = 1, ctrl = 2, alt = 4;
constexpr uint8_t esc = 0x1B, ctrl_c = 0x03;

struct key_entry {
  input_kind kind = input_kind::character;
  int32_t code = -1;  // -1: no key
};
constexpr key_entry special(int32_t code) { return {input_kind::special, code}; }
constexpr key_entry character(int32_t code) { return {input_kind::character, code}; }

// CSI and SS3 sequences by final byte (modifiers from the parameters).
constexpr std::array<key_entry, 128> final_byte_keys = [] {
  std::array<key_entry, 128> t;
  t.fill(key_entry{});
  t['A'] = special(glut_up);
  t['B'] = special(glut_down);
  t['C'] = special(glut_right);
  t['D'] = special(glut_left);
  t['H'] = special(glut_home);
  t['F'] = special(glut_end);
  t['P'] = special(glut_f1);
  t['Q'] = special(glut_f1 + 1);
  t['R'] = special(glut_f1 + 2);
  t['S'] = special(glut_f1 + 3);
  return t;
}();

// SS3 only: the application keypad.
constexpr std::array<key_entry, 128> keypad_keys = [] {
  std::array<key_entry, 128> t;
  t.fill(key_entry{});
  t['M'] = character(13);
  t['X'] = character('=');
  const char* row = "*+,-./0123456789";  // 'j' to 'y'
  for (int i = 0; row[i]; ++i) t['j' + i] = character(row[i]);
  return t;
}();

// VT220 keys by their number before "~".
constexpr std::array<key_entry, 35> tilde_keys = [] {
  std::array<key_entry, 35> t;
  t.fill(key_entry{});
  t[1] = special(glut_home);
  t[2] = special(glut_insert);
  t[3] = character(127);  // Delete, as the keyboard callback gets it
  t[4] = special(glut_end);
  t[5] = special(glut_page_up);
  t[6] = special(glut_page_down);
  t[7] = special(glut_home);
  t[8] = special(glut_end);
  const int f_keys[12] = {11, 12, 13, 14, 15, 17, 18, 19, 20, 21, 23, 24};
  for (int i = 0; i < 12; ++i) t[f_keys[i]] = special(glut_f1 + i);
  return t;
}();

// The Linux console's F1-F5: ESC [ [ A to E.
constexpr key_entry linux_console_key(uint8_t letter) {
  return letter >= 'A' && letter <= 'E' ? special(glut_f1 + (letter - 'A')) : key_entry{};
}

// Code page 1252's characters 0x80-0x9F (the rest is Latin-1).
constexpr char16_t cp1252_high[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// The modifiers of a terminal's modifier parameter (1 + bits: 1 Shift,
// 2 Alt, 4 Ctrl; Meta counts as Alt).
int modifiers_of_parameter(int32_t parameter) {
  if (parameter < 2) return 0;
  int bits = (parameter - 1) & 0xF;
  return ((bits & 1) ? shift : 0) | ((bits & 2) ? alt : 0) | ((bits & 4) ? ctrl : 0) |
         ((bits & 8) ? alt : 0);
}

enum class step_kind { key, drop, incomplete, paste_start, string_start };
struct step {
  step_kind kind = step_kind::drop;
  size_t used = 1;
  terminal_input key{};
};

step key_step(const key_entry& entry, int modifiers, size_t used) {
  if (entry.code < 0) return {step_kind::drop, used, {}};
  return {step_kind::key, used, {entry.kind, entry.code, modifiers, {}}};
}

// Control bytes and DEL.
step control_step(uint8_t byte, uint8_t erase) {
  if (byte == erase) return key_step(character(8), 0, 1);
  switch (byte) {
    case 0x09: return key_step(character(9), 0, 1);
    case 0x0D: return key_step(character(13), 0, 1);
    // A terminal's Enter is CR; LF comes from pipes and pasted lines.
    case 0x0A: return key_step(character(13), 0, 1);
    case 0x1B: return key_step(character(27), 0, 1);
    case 0x7F: return key_step(character(8), ctrl, 1);  // the other of DEL and BS
    default: return key_step(character(byte), ctrl, 1);
  }
}

// UTF-8 (or one Latin-1 byte) into a code page 1252 character.
step text_step(const uint8_t* p, size_t n, bool utf8) {
  uint8_t b = p[0];
  if (!utf8) return key_step(b >= 0xA0 ? character(b) : key_entry{}, 0, 1);
  size_t length = b >= 0xF0 && b < 0xF5 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 && b < 0xE0 ? 2 : 0;
  if (length == 0) return {step_kind::drop, 1, {}};
  char32_t c = b & (0x3F >> (length - 1));
  for (size_t i = 1; i < length; ++i) {
    if (i >= n) return {step_kind::incomplete, n, {}};
    if ((p[i] & 0xC0) != 0x80) return {step_kind::drop, i, {}};
    c = (c << 6) | (p[i] & 0x3F);
  }
  // Overlong forms, surrogates and values past Unicode are not characters.
  static constexpr char32_t least[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (c < least[length] || (c >= 0xD800 && c < 0xE000) || c > 0x10FFFF)
    return {step_kind::drop, length, {}};
  int cp = unicode_to_cp1252(c);
  return key_step(cp >= 0 ? character(cp) : key_entry{}, 0, length);
}

// Up to the first two parameters; the first of a parameter's ":" parts.
struct csi_parameters {
  int32_t values[3] = {-1, -1, -1};
  int count = 0;
  bool marked = false;  // a private marker or intermediate byte: not a key
};

csi_parameters read_parameters(const uint8_t* p, size_t n) {
  csi_parameters result;
  int index = 0;
  bool in_sub = false;
  for (size_t i = 0; i < n; ++i) {
    uint8_t c = p[i];
    if (c >= '0' && c <= '9') {
      if (in_sub || index >= 3) continue;
      int32_t& v = result.values[index];
      v = std::min<int32_t>((v < 0 ? 0 : v) * 10 + (c - '0'), 100000);
    } else if (c == ';') {
      ++index;
      in_sub = false;
    } else if (c == ':') {
      in_sub = true;
    } else {
      result.marked = true;  // < = > ? or an intermediate
    }
  }
  result.count = std::min(index + 1, 3);
  return result;
}

// ESC [ ... : p points after the "[".
step csi_step(const uint8_t* p, size_t n) {
  if (n == 0) return {step_kind::incomplete, 2, {}};
  if (p[0] == '[') {  // the Linux console's F-keys
    if (n < 2) return {step_kind::incomplete, 3, {}};
    return key_step(linux_console_key(p[1]), 0, 4);
  }
  size_t i = 0;
  while (i < n && p[i] >= 0x20 && p[i] <= 0x3F) ++i;
  if (i == n) return {step_kind::incomplete, n + 2, {}};
  uint8_t final_byte = p[i];
  size_t used = i + 3;
  // A byte that cannot end a sequence cuts it off; it is decoded anew.
  if (final_byte < 0x40 || final_byte > 0x7E) return {step_kind::drop, i + 2, {}};
  csi_parameters params = read_parameters(p, i);
  if (params.marked) return {step_kind::drop, used, {}};
  int32_t first = params.values[0], second = params.values[1];
  switch (final_byte) {
    case '~':
      if (first == 200) return {step_kind::paste_start, used, {}};
      if (first == 27 && params.count >= 3)  // a key with modifiers spelt out
        return key_step(params.values[2] >= 0 && params.values[2] < 256
                            ? character(params.values[2] == 127 ? 8 : params.values[2])
                            : key_entry{},
                        modifiers_of_parameter(second), used);
      return key_step(first >= 0 && first < static_cast<int32_t>(tilde_keys.size())
                          ? tilde_keys[first]
                          : key_entry{},
                      modifiers_of_parameter(second), used);
    case 'u': {  // a key by its code point
      key_entry entry;
      if (first == 57362)
        return {step_kind::key, used, {input_kind::pause, 0, modifiers_of_parameter(second), {}}};
      if (first == 127)
        entry = character(8);
      else if (first >= 0 && first < 256)
        entry = character(first);
      return key_step(entry, modifiers_of_parameter(second), used);
    }
    case 'Z': return key_step(character(9), shift, used);
    default:
      if (first > 1) return {step_kind::drop, used, {}};  // reports, not keys
      return key_step(final_byte_keys[final_byte], modifiers_of_parameter(second), used);
  }
}

// ESC O x: p points after the "O". Some terminals put a modifier digit
// before x.
step ss3_step(const uint8_t* p, size_t n) {
  size_t i = 0;
  int32_t modifier = 0;
  while (i < n && p[i] >= '0' && p[i] <= '9' && i < 3) modifier = modifier * 10 + (p[i++] - '0');
  if (i == n) return {step_kind::incomplete, n + 2, {}};
  uint8_t final_byte = p[i];
  size_t used = i + 3;
  if (final_byte >= 0x80) return {step_kind::drop, i + 2, {}};
  key_entry entry =
      keypad_keys[final_byte].code >= 0 ? keypad_keys[final_byte] : final_byte_keys[final_byte];
  return key_step(entry, modifiers_of_parameter(modifier), used);
}

step decode_step(const uint8_t* p, size_t n, const key_decoder_options& options, bool alt_allowed) {
  uint8_t b = p[0];
  if (b != esc) {
    if (b < 0x20 || b == 0x7F) return control_step(b, options.erase);
    if (b < 0x80) return key_step(character(b), 0, 1);
    return text_step(p, n, options.utf8);
  }
  if (n == 1) return {step_kind::incomplete, 1, {}};
  switch (p[1]) {
    case '[': return csi_step(p + 2, n - 2);
    case 'O':
      if (n == 2) return {step_kind::incomplete, 2, {}};
      return ss3_step(p + 2, n - 2);
    case ']':
    case 'P':
    case '_':
    case '^':
    case 'X': return {step_kind::string_start, 2, {}};
    // ESC NUL: a bare Escape that does not wait for the timeout.
    case 0x00: return key_step(character(27), 0, 2);
    default: break;
  }
  if (!alt_allowed) return key_step(character(27), 0, 1);
  // ESC before a key: that key with Alt.
  step inner = decode_step(p + 1, n - 1, options, false);
  if (inner.kind == step_kind::incomplete) return {step_kind::incomplete, n, {}};
  if (inner.kind != step_kind::key) return {inner.kind, inner.used + 1, {}};
  inner.key.modifiers |= alt;
  inner.used += 1;
  return inner;
}

constexpr std::string_view paste_end = "\x1b[201~";

}  // namespace

int unicode_to_cp1252(char32_t c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<int>(c);
  for (int i = 0; i < 32; ++i)
    if (cp1252_high[i] != 0 && cp1252_high[i] == c) return 0x80 + i;
  return -1;
}

key_decoder::key_decoder(key_decoder_options options) : options_(options) {}

bool key_decoder::waiting() const { return mode_ != mode::keys || !held_.empty(); }

int32_t key_decoder::wait_ms() const {
  return mode_ == mode::paste || mode_ == mode::paste_rest ? paste_wait_ms : escape_wait_ms;
}

void key_decoder::paste_byte(uint8_t byte, std::vector<terminal_input>& out) {
  auto keep = [this, &out](std::string_view text) {
    if (mode_ != mode::paste) return;
    paste_text_.append(text.substr(0, longest_paste - paste_text_.size()));
    if (paste_text_.size() < longest_paste) return;
    // Full: typed now; the rest up to the end marker is dropped.
    out.push_back({input_kind::paste, 0, 0, std::move(paste_text_)});
    paste_text_.clear();
    mode_ = mode::paste_rest;
  };
  if (byte == static_cast<uint8_t>(paste_end[paste_end_matched_])) {
    if (++paste_end_matched_ == paste_end.size()) {
      if (mode_ == mode::paste) out.push_back({input_kind::paste, 0, 0, std::move(paste_text_)});
      paste_text_.clear();
      paste_end_matched_ = 0;
      mode_ = mode::keys;
    }
    return;
  }
  // The marker's start was text after all (it has no repeated prefix, so
  // only an ESC can start it again).
  keep(paste_end.substr(0, paste_end_matched_));
  paste_end_matched_ = 0;
  if (byte == esc) {
    paste_end_matched_ = 1;
    return;
  }
  char c = static_cast<char>(byte);
  keep(std::string_view(&c, 1));
}

// One byte in a mode other than keys. False: the byte ends the mode and is
// decoded anew as a key.
bool key_decoder::mode_byte(uint8_t b, std::vector<terminal_input>& out) {
  if (b == ctrl_c) {
    // Ctrl+C gets out of anything: the paste is dropped (the user broke
    // off) and the key goes to the program.
    paste_text_.clear();
    paste_end_matched_ = 0;
    mode_ = mode::keys;
    return false;
  }
  switch (mode_) {
    case mode::paste:
    case mode::paste_rest: paste_byte(b, out); return true;
    case mode::skip_sequence:
      if (b >= 0x20 && b <= 0x3F) return true;
      mode_ = mode::keys;
      return b >= 0x40 && b <= 0x7E;  // the final byte ends it; others are keys
    case mode::skip_string:
      if (b == 0x07 || b == 0x18 || b == 0x1A)
        mode_ = mode::keys;
      else if (b == esc)
        mode_ = mode::skip_string_escape;
      break;
    case mode::skip_string_escape:
      mode_ = b == '\\' ? mode::keys : b == esc ? mode::skip_string_escape : mode::skip_string;
      break;
    case mode::keys: return false;
  }
  if (mode_ != mode::keys && ++string_bytes_ >= longest_string) mode_ = mode::keys;
  return true;
}

void key_decoder::decode_held(std::vector<terminal_input>& out) {
  size_t start = 0;
  while (start < held_.size()) {
    const auto* p = reinterpret_cast<const uint8_t*>(held_.data()) + start;
    if (mode_ != mode::keys) {
      if (mode_byte(*p, out)) ++start;
      continue;
    }
    if (options_.cr_lf_one_line_end && after_cr_ && *p == '\n') {
      after_cr_ = false;  // the LF of "\r\n": its Enter came with the CR
      ++start;
      continue;
    }
    size_t in_view = std::min(held_.size() - start, longest_sequence);
    step s = decode_step(p, in_view, options_, true);
    if (s.kind == step_kind::incomplete) {
      if (in_view < longest_sequence) {
        held_.erase(0, start);
        return;
      }
      // Overlong: all of it parameter bytes, skipped to the final byte.
      mode_ = mode::skip_sequence;
      after_cr_ = false;
      start += in_view;
      continue;
    }
    after_cr_ = s.kind == step_kind::key && s.used == 1 && *p == '\r';
    switch (s.kind) {
      case step_kind::key: out.push_back(std::move(s.key)); break;
      case step_kind::paste_start:
        mode_ = mode::paste;
        paste_text_.clear();
        paste_end_matched_ = 0;
        break;
      case step_kind::string_start:
        mode_ = mode::skip_string;
        string_bytes_ = 0;
        break;
      case step_kind::drop:
      case step_kind::incomplete: break;
    }
    start += std::min(s.used, in_view);
  }
  held_.clear();
}

void key_decoder::feed(std::string_view bytes, std::vector<terminal_input>& out) {
  // Whole reads are taken in pieces, so that held_ stays small however
  // much one read brings.
  while (!bytes.empty()) {
    size_t take = std::min(bytes.size(), longest_sequence);
    held_.append(bytes.substr(0, take));
    bytes.remove_prefix(take);
    decode_held(out);
  }
}

void key_decoder::force(std::vector<terminal_input>& out) {
  if (!waiting()) return;
  if (mode_ == mode::keys) {
    const auto* p = reinterpret_cast<const uint8_t*>(held_.data());
    size_t n = held_.size();
    // What a user typed alone: Escape, Alt+Escape, Alt+[ and Alt+O.
    // Anything else left is a cut-off sequence and is dropped.
    if (p[0] == esc && (n == 1 || (n == 2 && (p[1] == esc || p[1] == '[' || p[1] == 'O')))) {
      int32_t code = n == 1 ? 27 : p[1];
      out.push_back({input_kind::character, code, n == 1 ? 0 : alt, {}});
    }
  } else if (mode_ == mode::paste && !paste_text_.empty()) {
    // A paste whose end did not come (a terminal or a multiplexer that cut
    // it off): what came is what the user meant to paste, and the line
    // editor still takes or refuses each of its keys. A cut-off end marker
    // is not text and stays out.
    out.push_back({input_kind::paste, 0, 0, std::move(paste_text_)});
  }
  // A string, or the rest of an overlong sequence or of a paste: dropped.
  held_.clear();
  paste_text_.clear();
  paste_end_matched_ = 0;
  mode_ = mode::keys;
  after_cr_ = false;
}
