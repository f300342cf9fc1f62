// The line mode's standard input: the same keys whole, byte by byte and
// in the input's pieces, as for the full screen's decoder that it reads
// through. A pipe or a terminal cuts its reads anywhere.
//
// Input as split_reads.h says; the options byte is not used.
#include <cstddef>
#include <cstdint>

#include "split_reads.h"
#include "terminal/line_mode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzz::split_input in = fuzz::read_split_input(data, size);
  auto make = [] { return line_input(); };
  auto nothing_more = [](const line_input&) {};
  for (const terminal_input& k : fuzz::same_keys_however_split(in, make, nothing_more))
    fuzz::check_key(k);
  return 0;
}
