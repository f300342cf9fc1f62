// Start-up: builds every table and store in a fixed order, reads the
// command line, aligns the clock, records the lock keys, builds the start-up
// screen, starts the worker threads, then opens the window.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>

#include "platform/platform.h"

struct rt_string;

extern rt_string* command_line;
extern int32_t argument_count;
extern char** argument_values;
extern int32_t clock_base_ms;
extern int32_t midnight_offset_ms;
extern int32_t no_window;
extern std::atomic<int32_t> window_ready;
extern std::atomic<int32_t> housekeeping_started;
extern const char* window_title;
extern std::atomic<int32_t> window_created;
extern int32_t framebuffer_objects;

// One input device of the device table (entries from 1).
struct device_entry {
  int32_t in_use = 0;
  int32_t type = 0;  // 2 keyboard, 3 mouse
  const char* descriptor = nullptr;
  int32_t second_flag = 0;
  int32_t button_count = 0;
  int32_t axis_count = 0;
  int32_t wheel_count = 0;
  int32_t record_size = 0;
  int32_t records_stored = 0;
  int32_t history_capacity = 0;
  uint8_t* history = nullptr;
  const char* name = nullptr;
};
constexpr int device_table_capacity = 1000;
extern device_entry device_table[device_table_capacity + 1];
extern int32_t device_count;

// Pure helpers of start-up, exposed for tests.
std::string program_folder(const std::string& program_path);
std::string join_arguments(int argc, char** argv);
int32_t midnight_offset_from(int hour, int minute, int second, int millisecond);

// Where the tick counter starts: clock_ms() at one moment and the local
// time of day of that same moment, in milliseconds since midnight.
struct clock_alignment {
  int32_t clock_base_ms = 0;
  int32_t midnight_offset_ms = 0;
};
// The clocks that start-up reads, replaceable in tests.
struct clock_sources {
  int32_t (*clock_ms)() = nullptr;
  bool (*wall_clock)(platform::wall_clock_reading& out) = nullptr;
  bool (*local_time)(std::time_t when, std::tm& out) = nullptr;
};
clock_sources system_clock_sources();
// Reads the clocks once, without waiting for anything. When there is no
// local time the offset is 0.
clock_alignment align_clock_with(const clock_sources& sources);

// Steps 1 to 17: tables, stores, screen, devices; no thread, no window.
void startup_tables(int argc, char** argv);
// Step 18: program, timer and housekeeping threads in that order.
void startup_threads();
// Steps 19 to 26 on the main thread: the window and its event loop.
int startup_window(int argc, char** argv);

// Which front end runs: the window, the full-screen terminal or the line
// mode. --terminal and --lines choose; without them the window when a
// display opens, else the terminal when standard input and output are
// terminals and TERM is not "dumb", else the lines.
enum class front_end { window, terminal, lines };
struct front_end_request {
  bool terminal_option = false;
  bool lines_option = false;
};
// Takes the front-end options out of the arguments (they are not part of
// the program's command line).
front_end_request take_front_end_options(int& argc, char** argv);
front_end choose_front_end(const front_end_request& request, bool display_opens,
                           bool streams_are_terminals, const char* term);

// The whole sequence, as the process entry runs it.
int run_program(int argc, char** argv);
