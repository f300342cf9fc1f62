// The same bytes read whole, byte by byte and in pieces must give the same
// keys: a terminal or a pipe cuts its reads wherever it likes, so a
// decoder may not decide anything before a sequence is whole.
//
// The input: one byte of options for the decoder, one byte k with the
// count of piece lengths, k bytes of lengths (a byte v is a piece of v + 1
// bytes; the lengths repeat until the bytes are used up), then the bytes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "terminal/key_decoder.h"

namespace fuzz {

struct split_input {
  uint8_t options = 0;
  std::vector<size_t> piece_lengths;
  std::string_view bytes;
};

inline split_input read_split_input(const uint8_t* data, size_t size) {
  split_input in;
  size_t at = 0;
  if (at < size) in.options = data[at++];
  size_t count = at < size ? data[at++] : 0;
  for (; count > 0 && at < size; --count) in.piece_lengths.push_back(size_t{data[at++]} + 1);
  // No lengths given: short pieces of growing size.
  if (in.piece_lengths.empty()) in.piece_lengths = {1, 2, 3, 5, 8};
  in.bytes = std::string_view(reinterpret_cast<const char*>(data) + at, size - at);
  return in;
}

inline std::string describe(const std::vector<terminal_input>& keys) {
  static const char* const kinds[] = {"chr", "spc", "pause", "paste"};
  std::string s;
  for (const terminal_input& k : keys) {
    s += kinds[static_cast<int>(k.kind)];
    s += "(" + std::to_string(k.code) + "," + std::to_string(k.modifiers);
    if (k.kind == input_kind::paste) s += ",\"" + escaped(k.text) + "\"";
    s += ") ";
  }
  return s;
}

// A key that the key intake knows: a code page 1252 character, a special
// key of the window library, Pause, or pasted text within the paste limit.
inline void check_key(const terminal_input& k) {
  auto key = [&] { return describe({k}); };
  switch (k.kind) {
    case input_kind::character: FUZZ_REQUIRE(k.code >= 0 && k.code <= 255, key()); break;
    case input_kind::special:
      FUZZ_REQUIRE((k.code >= 1 && k.code <= 12) || (k.code >= 100 && k.code <= 108), key());
      break;
    case input_kind::paste: FUZZ_REQUIRE(k.text.size() <= key_decoder::longest_paste, key()); break;
    case input_kind::pause: break;
  }
  FUZZ_REQUIRE((k.modifiers & ~7) == 0, key());
  FUZZ_REQUIRE(k.kind == input_kind::paste || k.text.empty(), key());
}

// Reads the bytes in pieces of the given lengths (0: all at once), calls
// check after every read, and ends with force(): the timer that fires when
// no more bytes come.
template <typename Decoder, typename Check>
std::vector<terminal_input> read_in_pieces(Decoder& decoder, std::string_view bytes,
                                           const std::vector<size_t>& lengths, Check check) {
  std::vector<terminal_input> keys;
  size_t next = 0;
  while (!bytes.empty()) {
    size_t take = lengths.empty() ? bytes.size() : lengths[next++ % lengths.size()];
    if (take > bytes.size()) take = bytes.size();
    decoder.feed(bytes.substr(0, take), keys);
    bytes.remove_prefix(take);
    check(decoder);
  }
  decoder.force(keys);
  FUZZ_REQUIRE(!decoder.waiting(), "force() left bytes waiting");
  return keys;
}

// Whole, byte by byte and in the input's pieces: the same keys.
template <typename Make, typename Check>
std::vector<terminal_input> same_keys_however_split(const split_input& in, Make make, Check check) {
  auto whole_decoder = make();
  const std::vector<terminal_input> whole = read_in_pieces(whole_decoder, in.bytes, {}, check);
  auto single_decoder = make();
  const std::vector<terminal_input> bytewise = read_in_pieces(single_decoder, in.bytes, {1}, check);
  auto piece_decoder = make();
  const std::vector<terminal_input> pieces =
      read_in_pieces(piece_decoder, in.bytes, in.piece_lengths, check);
  auto report = [&] {
    std::string lengths;
    for (size_t n : in.piece_lengths) lengths += std::to_string(n) + " ";
    return "bytes: \"" + escaped(in.bytes) + "\"\nwhole:        " + describe(whole) +
           "\nbyte by byte: " + describe(bytewise) + "\npieces of " + lengths + ": " +
           describe(pieces);
  };
  FUZZ_REQUIRE(whole == bytewise, report());
  FUZZ_REQUIRE(whole == pieces, report());
  return whole;
}

}  // namespace fuzz
