// Runs a program as a child process with a time limit and collects its
// standard output, standard error and exit status.
#pragma once
#include <sys/types.h>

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

// A program fed the same line over and over for as long as it takes input
// (`yes 1 | program`), its output read and thrown away, and its resident
// memory read from /proc while it runs.
struct endless_input_run {
  bool warmed_up = false;  // the output showed `rounds` rounds in time
  bool ended = false;      // the program ended while it was fed
  long baseline_kib = -1;  // resident memory after the warm-up
  long peak_kib = -1;      // the most seen after it
  long input_bytes = 0;    // what the program took of its input
  std::string samples;     // "seconds: KiB" lines, for failure messages
  std::string err;
};
// Starts the program, waits until its output holds `round_mark` `rounds`
// times (the warm-up), then feeds it for window_ms more and samples the
// resident memory of the process that find_process names (the child's
// pid given; -1 when there is none yet) every sample_ms. The program is
// killed at the end.
endless_input_run feed_endlessly(const std::string& program, const std::vector<std::string>& args,
                                 const std::vector<std::string>& extra_env, const std::string& line,
                                 const std::string& round_mark, int rounds, int warm_up_deadline_ms,
                                 int window_ms, int sample_ms, pid_t (*find_process)(pid_t child));
// A program fed the same line for as long as it takes input
// (`yes 1 | program | head -1`) whose reader leaves: its standard output is
// read up to the first line end and then closed, and the program is
// watched until it ends (killed after deadline_ms from the close).
struct reader_gone_run {
  std::string first_line;  // what was read before the close, its line end included
  bool closed = false;     // a first line came and the reader left
  bool ended = false;      // the program ended after the close, before the deadline
  int exit_status = -1;    // exit code, or -1 when killed by a signal
  int signal = 0;          // the signal that ended it, 0 if none
  long ms_after_close = -1;
  std::string err;
};
reader_gone_run feed_until_reader_leaves(const std::string& program,
                                         const std::vector<std::string>& args,
                                         const std::vector<std::string>& extra_env,
                                         const std::string& line, int deadline_ms);
// VmRSS of a process in KiB, -1 when it cannot be read.
long resident_kib(pid_t pid);
