// What the fuzz targets share: a failed property prints what was expected
// and the input, then aborts, so that libFuzzer keeps the input as a crash
// and the sanitizers' report names the line.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace fuzz {

// Bytes as C string text: printable ASCII as itself, the rest as \xNN.
inline std::string escaped(std::string_view bytes) {
  std::string s;
  for (char c : bytes) {
    auto b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b < 0x7F && b != '\\' && b != '"') {
      s += c;
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", b);
      s += hex;
    }
  }
  return s;
}

[[noreturn]] inline void fail(const char* file, int line, const char* property,
                              const std::string& detail) {
  std::fprintf(stderr, "\n%s:%d: property broken: %s\n%s\n", file, line, property, detail.c_str());
  std::abort();
}

}  // namespace fuzz

// The property must hold; detail is only built when it does not.
#define FUZZ_REQUIRE(condition, detail)                                   \
  do {                                                                    \
    if (!(condition)) fuzz::fail(__FILE__, __LINE__, #condition, detail); \
  } while (false)
