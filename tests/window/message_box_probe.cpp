// Shows one real message box and prints its answer on standard output.
// Usage: message_box_probe OWNER STYLE [TEXT [CAPTION]]
// OWNER is an X window id (decimal or 0x hex, 0 for none), STYLE the box
// style as a number.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/platform.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s OWNER STYLE [TEXT [CAPTION]]\n", argv[0]);
    return 2;
  }
  unsigned long owner = std::strtoul(argv[1], nullptr, 0);
  auto style = static_cast<unsigned>(std::strtoul(argv[2], nullptr, 0));
  std::string text = argc > 3 ? argv[3] : "Probe text";
  std::string caption = argc > 4 ? argv[4] : "Probe box";
  int answer = platform::MessageBoxA(owner, text.c_str(), caption.c_str(), style);
  std::printf("%d\n", answer);
  return 0;
}
