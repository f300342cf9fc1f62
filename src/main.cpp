#include "runtime/program_info.h"
#include "runtime/startup.h"

int main(int argc, char** argv) {
  // Answered before any thread or window exists.
  int status = 0;
  if (answer_command_line(argc, argv, status)) return status;
  return run_program(argc, argv);
}
