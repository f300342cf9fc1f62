#include "runtime/program_info.h"

#include <cstdio>
#include <cstring>

#ifndef ZW_VERSION
#error "ZW_VERSION comes from the project's version in CMakeLists.txt"
#endif

program_info_request program_info_requested(int argc, char** argv) {
  if (argc != 2 || argv[1] == nullptr) return program_info_request::none;
  if (std::strcmp(argv[1], "--version") == 0) return program_info_request::version;
  if (std::strcmp(argv[1], "--help") == 0) return program_info_request::help;
  return program_info_request::none;
}

std::string program_version_text() { return "zukunftswert " ZW_VERSION "\n"; }

std::string program_help_text() {
  return "Usage: zukunftswert [--terminal | --lines]\n"
         "       zukunftswert --version | --help\n"
         "\n"
         "Zukunftswert einer Kapitalanlage: computes the future value of a capital\n"
         "investment under compound interest, on an 80 x 25 text screen. It asks for\n"
         "Anfangskapital (initial capital), Nominalzinsfuss (interest rate in per cent\n"
         "per year), Abrechnungsperiode (settlement periods per year) and Anzahl der\n"
         "Jahre (years and months, separated by a comma: 10,6).\n"
         "\n"
         "Where it runs:\n"
         "  --terminal     full screen in this terminal (the 80 x 25 page as text)\n"
         "  --lines        plain lines: standard input typed as keys, the screen's\n"
         "                 rows printed once passed; for scripts, pipes and screen\n"
         "                 readers:  printf '1000\\n5\\n1\\n10,6\\n0\\n' | zukunftswert --lines\n"
         "  neither        a 640 x 400 window when a display opens; else --terminal\n"
         "                 when standard input and output are terminals and TERM is\n"
         "                 not dumb; else --lines\n"
         "\n"
         "Keys:\n"
         "  digits . - E   typed into the current field (a decimal point, no comma)\n"
         "  ,              next field, on the line with two values only\n"
         "  Backspace      deletes the last character\n"
         "  Enter          finishes the line\n"
         "  Pause          pauses the program until the next key\n"
         "  Break, Alt+F4  end the program (in a terminal: Ctrl+C)\n"
         "  Alt+Enter      windowed, full screen, smooth, with aspect, back to windowed\n"
         "  Ctrl+L         draws the terminal's screen anew (--terminal)\n"
         "\n"
         "Exit status:\n"
         "  0  normal end, also after a critical error was reported\n"
         "  1  no display or no GLX, the display connection was lost, or the\n"
         "     terminal went away\n"
         "  2  --lines: standard input ended while the program waited for input\n";
}

bool print_program_info(int argc, char** argv) {
  std::string text;
  switch (program_info_requested(argc, argv)) {
    case program_info_request::none: return false;
    case program_info_request::version: text = program_version_text(); break;
    case program_info_request::help: text = program_help_text(); break;
  }
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
  return true;
}
