#include "runtime/program_info.h"
#include "runtime/startup.h"

int main(int argc, char** argv) {
  // Answered before any thread or window exists.
  if (print_program_info(argc, argv)) return 0;
  return run_program(argc, argv);
}
