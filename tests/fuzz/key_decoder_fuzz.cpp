// The terminal key decoder: the same keys whole, byte by byte and in the
// input's pieces; the bytes it holds between reads stay bounded; every key
// it gives is one the key intake knows.
//
// Options byte: bit 0 an eight-bit terminal (no UTF-8), bit 1 the erase
// character BS instead of DEL.
#include <cstddef>
#include <cstdint>

#include "split_reads.h"
#include "terminal/key_decoder.h"

// A paste's text, and a sequence cut between reads with the piece of a
// read that came after it.
constexpr size_t held_limit = key_decoder::longest_paste + 2 * key_decoder::longest_sequence;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzz::split_input in = fuzz::read_split_input(data, size);
  key_decoder_options options;
  options.utf8 = (in.options & 1) == 0;
  options.erase = (in.options & 2) ? 0x08 : 0x7F;
  auto make = [&] { return key_decoder(options); };
  auto bounded = [](const key_decoder& d) {
    FUZZ_REQUIRE(d.held_bytes() <= held_limit, "held " + std::to_string(d.held_bytes()) + " bytes");
  };
  for (const terminal_input& k : fuzz::same_keys_however_split(in, make, bounded))
    fuzz::check_key(k);
  return 0;
}
