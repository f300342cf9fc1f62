// Holds the Windows clipboard open, as another program may for a moment
// (a clipboard manager reading it, a copy of its own): prints "held" on
// standard error once it has it, and lets it go when a line arrives on
// standard input, then prints "released".
#include <windows.h>

#include <cstdio>

int main() {
  bool held = false;
  for (int i = 0; i < 500 && !held; ++i) {
    held = OpenClipboard(nullptr) != 0;
    if (!held) Sleep(10);
  }
  if (!held) {
    std::fprintf(stderr, "busy\n");
    return 1;
  }
  std::fprintf(stderr, "held\n");
  std::fflush(stderr);
  char line[16];
  if (std::fgets(line, sizeof line, stdin) == nullptr) {
  }
  CloseClipboard();
  std::fprintf(stderr, "released\n");
  std::fflush(stderr);
  return 0;
}
