// The terminal key decoder: bytes in, keys out, with sequences split
// across reads, the ESC timeout, pastes, strings, and bytes that are no
// key; the same keys however the bytes are cut into reads.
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
    {"overlong UTF-8 is no character", "\xe0\x82\xa0", {}},
    {"a broken lead byte does not take the next character", "\xc3\xc3\xa4", {chr(0xE4)}},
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
    {"a sequence over the longest is skipped to its final byte",
     "\x1b[2" + std::string(80, ';') + "~1\x1b\x1b[2" + std::string(80, '1') + "\r",
     {chr('1'), chr(13)}},
    {"the longest sequence is still a key",
     "\x1b[" + std::string(key_decoder::longest_sequence - 4, '0') + "2~",
     {spc(insert)}},
    {"ctrl+c ends a string and a paste",
     "\x1b]0;title\x03"
     "1\x1bP1$r\x1b\x03"
     "2\x1b[200~34\x1b[20\x03"
     "5",
     {chr(3, ctrl), chr('1'), chr(3, ctrl), chr('2'), chr(3, ctrl), chr('5')}},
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
      {"\x1b]0;title", {}},  // a string: dropped
      {"\x1bP1$r\x1b", {}},
      {"\x1b[" + std::string(80, '1'), {}},  // the rest of an overlong sequence
      // A paste whose end never came is typed; a cut-off end marker is not
      // part of it.
      {"\x1b[200~1\r2\x1b[20", {paste("1\r2")}},
      {"\x1b[200~", {}},
  };
  for (const auto& c : cases) {
    key_decoder d;
    std::vector<terminal_input> out;
    d.feed(c.bytes, out);
    EXPECT_TRUE(out.empty()) << describe(out);
    EXPECT_TRUE(d.waiting()) << c.bytes;
    d.force(out);
    EXPECT_EQ(describe(out), describe(c.forced)) << c.bytes;
    EXPECT_FALSE(d.waiting());
    out.clear();
    d.feed("5", out);  // the decoder is whole again afterwards
    EXPECT_EQ(describe(out), describe({chr('5')}));
  }
}

// A paste waits longer than an ESC for its next bytes, across reads; a
// string and a paste end at their size limits, with nothing grown.
TEST(terminal_keys, pastes_and_strings_end_by_time_and_size) {
  key_decoder d;
  std::vector<terminal_input> out;
  EXPECT_FALSE(d.waiting());
  d.feed("\x1b", out);
  int32_t escape_wait = d.wait_ms();
  d.force(out);
  out.clear();
  d.feed("\x1b[200~12", out);
  d.feed("\x1b[20", out);
  EXPECT_TRUE(d.waiting());
  EXPECT_GT(d.wait_ms(), escape_wait);
  EXPECT_TRUE(out.empty());
  d.feed("1~", out);
  EXPECT_EQ(describe(out), describe({paste("12")}));
  EXPECT_FALSE(d.waiting());

  out.clear();
  d.feed("\x1b[200~", out);
  d.feed(std::string(1 << 20, '7'), out);
  EXPECT_LE(d.held_bytes(), key_decoder::longest_paste);
  ASSERT_EQ(out.size(), 1u);  // typed at the limit, not at the end
  EXPECT_EQ(out[0].text, std::string(key_decoder::longest_paste, '7'));
  d.feed("\r8\x1b[201~9", out);
  EXPECT_EQ(out.size(), 2u);
  EXPECT_EQ(describe({out.back()}), describe({chr('9')}));

  out.clear();
  d.feed("\x1b]0;", out);
  d.feed(std::string(key_decoder::longest_string - 3, 'x'), out);
  EXPECT_TRUE(out.empty());
  EXPECT_TRUE(d.waiting());
  d.feed("12", out);  // "1" is the string's last byte
  EXPECT_EQ(describe(out), describe({chr('2')}));
  EXPECT_FALSE(d.waiting());
}

TEST(terminal_keys, overlong_sequences_and_strings_are_skipped) {
  std::string overlong = "\x1b[" + std::string(5000, '1') + "A9";
  EXPECT_EQ(describe(decode_whole(overlong)), describe({chr('9')}));
  std::string title = "\x1b]0;" + std::string(key_decoder::longest_string - 5, 'x') + "\x1b\\8";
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

void expect_valid(const std::vector<terminal_input>& keys) {
  for (const auto& k : keys) {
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
}

// Random input made of what the decoder looks for (sequences of every
// length around the limit, strings, paste markers, broken UTF-8, line ends,
// Ctrl+C, long pastes and strings) and random bytes: the same keys whole,
// byte by byte and in random pieces, with force only at the end as a
// caller's timer gives it; valid keys, and memory bounded all along.
TEST(terminal_keys, fuzz_random_bytes) {
  std::mt19937 random(27);
  const std::vector<std::string> pieces = {
      "\x1b",      "\x1b[",   "\x1bO",    "\x1b]", "\x1bP", "\x1b_", "\x1b\\", "\x1b[200~",
      "\x1b[201~", "\x1b[20", "\x07",     "\x03",  "\x18",  "\r",    "\n",     "\r\n",
      "\xc3",      "\xa4",    "\xe2\x82", "\x80",  "\xff",  "\x7f",  "~",      "\x1b[1;5D"};
  auto piece = [&]() -> std::string {
    switch (random() % 8) {
      case 0:
      case 1:
      case 2: return pieces[random() % pieces.size()];
      case 3: {  // parameters, up to a little past the longest sequence; mostly
                 // zeros, so that the sequence is a key
        std::string run(random() % (key_decoder::longest_sequence + 8), '0');
        for (char& c : run) c = "0000;;:12"[random() % 9];
        return random() % 2 ? run : "\x1b[" + run + "~A"[random() % 2];
      }
      case 4:
        if (random() % 40 == 0)
          return std::string(random() % (2 * key_decoder::longest_paste), 'x');
        return std::string(1, "ABCDHFPQRSZu[O"[random() % 14]);
      default: return std::string(1, static_cast<char>(random()));
    }
  };
  size_t longest_held = key_decoder::longest_paste + 2 * key_decoder::longest_sequence;
  for (int round = 0; round < 2000; ++round) {
    std::string bytes;
    for (int n = static_cast<int>(random() % 40) + 1; n > 0; --n) bytes += piece();

    std::vector<terminal_input> whole = decode_whole(bytes);
    expect_valid(whole);

    key_decoder one;
    std::vector<terminal_input> byte_by_byte;
    for (char b : bytes) one.feed(std::string(1, b), byte_by_byte);
    one.force(byte_by_byte);

    key_decoder cut;
    std::vector<terminal_input> in_pieces;
    for (size_t at = 0; at < bytes.size();) {
      size_t length = std::min<size_t>(bytes.size() - at, random() % 100 + 1);
      cut.feed(std::string_view(bytes).substr(at, length), in_pieces);
      at += length;
      ASSERT_LE(cut.held_bytes(), longest_held);
    }
    cut.force(in_pieces);

    ASSERT_EQ(describe(byte_by_byte), describe(whole)) << "round " << round;
    ASSERT_EQ(describe(in_pieces), describe(whole)) << "round " << round;
    // Whatever came before, the decoder reads keys afterwards.
    std::vector<terminal_input> after;
    cut.feed("\x1b[A", after);
    ASSERT_EQ(describe(after), describe({spc(up)})) << "round " << round;
  }
}

}  // namespace
