// Runs a program as a child process with a time limit and collects its
// standard output, standard error and exit status.
#pragma once
#include <string>
#include <vector>

struct child_result {
  int exit_status = -1;  // exit code, or -1 when killed by a signal
  int signal = 0;        // the signal that ended it, 0 if none
  bool timed_out = false;
  std::string out;
  std::string err;
};

child_result run_child(const std::string& program, const std::vector<std::string>& args,
                       const std::string& stdin_text, int timeout_ms,
                       const std::vector<std::string>& extra_env = {});
