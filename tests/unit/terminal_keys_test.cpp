// The terminal key decoder: bytes in, keys out, with sequences split
// across reads, the ESC timeout, pastes, and bytes that are no key.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "terminal/key_decoder.h"

namespace {

constexpr int shift = 1, ctrl = 2, alt = 4;
constexpr int f1 = 1, left = 100, up = 101, right = 102, down = 103, page_up = 104, page_down = 105,
              home = 106, end = 107, insert = 108;

terminal_input chr(int32_t code, int modifiers = 0) {
  return {input_kind::character, code, modifiers, {}};
}
terminal_input spc(int32_t code, int modifiers = 0) {
  return {input_kind::special, code, modifiers, {}};
}
terminal_input paste(std::string text) { return {input_kind::paste, 0, 0, std::move(text)}; }

std::string describe(const std::vector<terminal_input>& keys) {
  std::string s;
  for (const auto& k : keys) {
    const char* kinds[] = {"chr", "spc", "pause", "paste"};
    s += std::string(kinds[static_cast<int>(k.kind)]) + "(" + std::to_string(k.code) + "," +
         std::to_string(k.modifiers) + (k.text.empty() ? "" : ",\"" + k.text + "\"") + ") ";
  }
  return s;
}

std::vector<terminal_input> decode_whole(const std::string& bytes, key_decoder_options o = {}) {
  key_decoder d(o);
  std::vector<terminal_input> out;
  d.feed(bytes, out);
  d.force(out);
  return out;
}

struct key_case {
  const char* name;
  std::string bytes;
  std::vector<terminal_input> keys;
};

const std::vector<key_case> key_cases = {
    {"plain text", "1a,", {chr('1'), chr('a'), chr(',')}},
    {"enter is CR, LF from pipes too", "\r\n", {chr(13), chr(13)}},
    {"tab and shift tab", "\t\x1b[Z", {chr(9), chr(9, shift)}},
    {"DEL is backspace (VERASE)", "\x7f", {chr(8)}},
    {"BS is ctrl+backspace", "\x08", {chr(8, ctrl)}},
    {"ctrl letters", "\x01\x03\x1a", {chr(1, ctrl), chr(3, ctrl), chr(26, ctrl)}},
    {"ctrl space", std::string("\0", 1), {chr(0, ctrl)}},
    {"CSI arrows", "\x1b[A\x1b[B\x1b[C\x1b[D", {spc(up), spc(down), spc(right), spc(left)}},
    {"SS3 arrows", "\x1bOA\x1bOD", {spc(up), spc(left)}},
    {"home end in three spellings",
     "\x1b[H\x1b[F\x1bOH\x1b[1~\x1b[4~\x1b[7~\x1b[8~",
     {spc(home), spc(end), spc(home), spc(home), spc(end), spc(home), spc(end)}},
    {"VT220 keys",
     "\x1b[2~\x1b[3~\x1b[5~\x1b[6~",
     {spc(insert), chr(127), spc(page_up), spc(page_down)}},
    {"F1-F4 SS3 and F5-F12 by number",
     "\x1bOP\x1bOS\x1b[15~\x1b[17~\x1b[21~\x1b[23~\x1b[24~",
     {spc(f1), spc(f1 + 3), spc(f1 + 4), spc(f1 + 5), spc(f1 + 9), spc(f1 + 10), spc(f1 + 11)}},
    {"linux console F-keys", "\x1b[[A\x1b[[E", {spc(f1), spc(f1 + 4)}},
    {"modifier parameters",
     "\x1b[1;2A\x1b[1;5D\x1b[1;3C\x1b[3;5~\x1b[1;8P\x1b[15;2~",
     {spc(up, shift), spc(left, ctrl), spc(right, alt), chr(127, ctrl), spc(f1, shift | alt | ctrl),
      spc(f1 + 4, shift)}},
    {"keypad in application mode",
     "\x1bOM\x1bOp\x1bOy\x1bOk\x1bOn",
     {chr(13), chr('0'), chr('9'), chr('+'), chr('.')}},
    {"ESC prefix is alt",
     "\x1b"
     "a\x1bx",
     {chr('a', alt), chr('x', alt)}},
    {"alt with a sequence", "\x1b\x1b[A", {spc(up, alt)}},
    {"ESC NUL is a bare Escape",
     std::string("\x1b\0"
                 "5",
                 3),
     {chr(27), chr('5')}},
    {"UTF-8 into code page 1252",
     "\xc3\xa4\xe2\x82\xac\xc3\x9f",
     {chr(0xE4), chr(0x80), chr(0xDF)}},
    {"characters outside 1252 dropped",
     "\xe2\x98\xba"
     "1",
     {chr('1')}},
    {"invalid UTF-8 dropped",
     "\xff\xc3"
     "1\xc0\x80\xed\xa0\x80"
     "2",
     {chr('1'), chr('2')}},
    {"keys by code point",
     "\x1b[99;5u\x1b[13u\x1b[57362u",
     {chr('c', ctrl), chr(13), {input_kind::pause, 0, 0, {}}}},
    {"modifyOtherKeys", "\x1b[27;5;49~", {chr('1', ctrl)}},
    {"unknown and reply sequences dropped",
     "\x1b[?1;2c\x1b[12;40R\x1b[>0;95;0c\x1b[I\x1b[O\x1b[99~\x1b]11;rgb:0/0/0\x07\x1bP1$r0m\x1b\\"
     "7",
     {chr('7')}},
    {"a byte that cannot be in a sequence cuts it off", "\x1b[1;\r", {chr(13)}},
    {"bracketed paste", "a\x1b[200~1\r\x1b[A\x1b[201~b", {chr('a'), paste("1\r\x1b[A"), chr('b')}},
};

TEST(terminal_keys, table_whole_and_split_at_every_byte) {
  for (const auto& c : key_cases) {
    const std::vector<terminal_input>& expected = c.keys;
    EXPECT_EQ(describe(decode_whole(c.bytes)), describe(expected)) << c.name;
    // Every split into two reads gives the same keys: nothing is decided
    // before the sequence is whole.
    for (size_t cut = 1; cut < c.bytes.size(); ++cut) {
      key_decoder d;
      std::vector<terminal_input> out;
      d.feed(c.bytes.substr(0, cut), out);
      d.feed(c.bytes.substr(cut), out);
      d.force(out);
      EXPECT_EQ(describe(out), describe(expected)) << c.name << " cut at " << cut;
    }
    // One byte per read.
    key_decoder d;
    std::vector<terminal_input> out;
    for (char b : c.bytes) d.feed(std::string(1, b), out);
    d.force(out);
    EXPECT_EQ(describe(out), describe(expected)) << c.name << " byte by byte";
  }
}

TEST(terminal_keys, waits_for_the_rest_and_force_decides) {
  struct wait_case {
    std::string bytes;
    std::vector<terminal_input> forced;
  };
  const std::vector<wait_case> cases = {
      {"\x1b", {chr(27)}},
      {"\x1b\x1b", {chr(27, alt)}},
      {"\x1b[", {chr('[', alt)}},
      {"\x1bO", {chr('O', alt)}},
      {"\x1b[1;", {}},   // cut off: dropped
      {"\xe2\x82", {}},  // cut-off UTF-8: dropped
      {"\x1b[[", {}},
  };
  for (const auto& c : cases) {
    key_decoder d;
    std::vector<terminal_input> out;
    d.feed(c.bytes, out);
    EXPECT_TRUE(out.empty()) << describe(out);
    EXPECT_TRUE(d.waiting());
    d.force(out);
    EXPECT_EQ(describe(out), describe(c.forced));
    EXPECT_FALSE(d.waiting());
    out.clear();
    d.feed("5", out);  // the decoder is whole again afterwards
    EXPECT_EQ(describe(out), describe({chr('5')}));
  }
}

TEST(terminal_keys, a_paste_waits_for_its_end_and_is_cut_not_grown) {
  key_decoder d;
  std::vector<terminal_input> out;
  d.feed("\x1b[200~12", out);
  d.force(out);  // a paste is not ended by the timeout
  d.feed("\x1b[20", out);
  d.force(out);
  EXPECT_TRUE(out.empty());
  d.feed("1~", out);
  EXPECT_EQ(describe(out), describe({paste("12")}));

  out.clear();
  d.feed("\x1b[200~", out);
  std::string big(1 << 20, '7');
  d.feed(big, out);
  EXPECT_LE(d.held_bytes(), key_decoder::longest_paste);
  d.feed("\x1b[201~", out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].text, std::string(key_decoder::longest_paste, '7'));
}

TEST(terminal_keys, overlong_sequences_and_strings_are_skipped) {
  std::string overlong = "\x1b[" + std::string(5000, '1') + "A9";
  EXPECT_EQ(describe(decode_whole(overlong)), describe({chr('9')}));
  std::string title = "\x1b]0;" + std::string(5000, 'x') + "\x1b\\8";
  EXPECT_EQ(describe(decode_whole(title)), describe({chr('8')}));
}

TEST(terminal_keys, erase_character_and_eight_bit_terminals) {
  key_decoder_options bs;
  bs.erase = 0x08;
  EXPECT_EQ(describe(decode_whole("\x08\x7f", bs)), describe({chr(8), chr(8, ctrl)}));
  key_decoder_options latin1;
  latin1.utf8 = false;
  EXPECT_EQ(describe(decode_whole("\xe4\x85"
                                  "1",
                                  latin1)),
            describe({chr(0xE4), chr('1')}));
}

TEST(terminal_keys, unicode_to_cp1252_table) {
  EXPECT_EQ(unicode_to_cp1252(U'a'), 'a');
  EXPECT_EQ(unicode_to_cp1252(U'\u00FC'), 0xFC);
  EXPECT_EQ(unicode_to_cp1252(U'\u20AC'), 0x80);
  EXPECT_EQ(unicode_to_cp1252(U'\u0178'), 0x9F);
  EXPECT_EQ(unicode_to_cp1252(U'\u0081'), -1);  // C1 controls are not in the page
  EXPECT_EQ(unicode_to_cp1252(U'\u263A'), -1);
}

// Random bytes, with the decoder's own lead bytes made likely: no crash,
// no hang, bounded memory, and every key it gives is a valid one.
TEST(terminal_keys, fuzz_random_bytes) {
  std::mt19937 random(27);
  const char alphabet[] = "\x1b[O;:~0123456789ABCDPQRSu\x07\\]\xc3\xe2\x82\xa4\x80\xff\x7f\r";
  key_decoder d;
  std::vector<terminal_input> out;
  size_t total = 0;
  for (int read = 0; total < 4000000; ++read) {
    std::string chunk(random() % 200 + 1, '\0');
    for (char& c : chunk)
      c = random() % 3 == 0 ? static_cast<char>(random())
                            : alphabet[random() % (sizeof alphabet - 1)];
    total += chunk.size();
    d.feed(chunk, out);
    if (read % 7 == 0) d.force(out);
    ASSERT_LE(d.held_bytes(), key_decoder::longest_paste + 2 * key_decoder::longest_sequence);
    for (const auto& k : out) {
      switch (k.kind) {
        case input_kind::character: ASSERT_TRUE(k.code >= 0 && k.code <= 255) << k.code; break;
        case input_kind::special:
          ASSERT_TRUE((k.code >= 1 && k.code <= 12) || (k.code >= 100 && k.code <= 108));
          break;
        case input_kind::paste: ASSERT_LE(k.text.size(), key_decoder::longest_paste); break;
        case input_kind::pause: break;
      }
      ASSERT_EQ(k.modifiers & ~7, 0);
    }
    out.clear();
  }
  // Whatever came before, the decoder still reads keys afterwards.
  d.feed("\x1b[201~\x18", out);  // leaves a paste or a skipped string
  out.clear();
  d.force(out);
  d.feed("\x1b[A", out);
  EXPECT_EQ(describe(out), describe({spc(up)}));
}

}  // namespace
