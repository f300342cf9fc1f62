// What the whole-process probes read of a running program from outside:
// the processor time of its threads (/proc), and how long a key takes to
// reach the window's pixels (XTest in, XGetImage out).
#pragma once
#include <sys/types.h>

#include <chrono>
#include <map>
#include <vector>

struct program_session;

using probe_clock = std::chrono::steady_clock;

double ms_since(probe_clock::time_point t);

// Processor time of one thread or process in /proc/<id>/stat, in clock ticks.
long cpu_ticks(pid_t pid);

// Processor time of each thread of a process, in milliseconds, and how
// many times it was put on a processor (each wake from a sleep is one), by
// thread id (ascending: the order the threads were made in). schedstat
// counts in nanoseconds; stat's clock ticks are the fallback, without runs.
struct thread_use {
  double ms = 0;
  long runs = 0;
};
std::map<pid_t, thread_use> thread_cpu(pid_t pid);
double total_ms(const std::map<pid_t, thread_use>& times);
// What a thread used between two readings (a thread made between them
// counts from nothing).
thread_use used_between(const std::map<pid_t, thread_use>& before, pid_t tid,
                        const thread_use& after);

// The value at fraction p (0 to 1) of the sorted values; v must not be empty.
double percentile(std::vector<double> v, double p);

// Types 7 (typing) or Backspace into the focused window and waits until the
// cell (1-based row and column, zoom 1) shows the change: the milliseconds
// from the key to the changed pixels, or timeout_ms when none came.
double window_key_to_screen_ms(program_session& s, bool typing, int row, int column,
                               int timeout_ms = 2000);
