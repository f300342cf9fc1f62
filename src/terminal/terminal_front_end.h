// The front ends without a window: the full-screen terminal and the line
// mode. Each runs on the main thread in place of the window's event loop,
// reads the page the snapshot reads and hands keys to the key intake as
// the window does.
#pragma once
#include <string>

// Takes the terminal; false (with the reason) when it cannot show the full
// screen. Called before the worker threads start.
bool terminal_front_end_begin(std::string& reason);
// The full-screen loop; does not return (the process ends through the
// shutdown, or with status 1 when the terminal goes away).
[[noreturn]] void run_terminal_front_end();

// The line mode's loop: standard input as keys, the page as lines on
// standard output. Does not return. Ends the process with
// input_ended_status when standard input ends while the program waits for
// anything but its closing prompt's key.
[[noreturn]] void run_line_front_end();
constexpr int input_ended_status = 2;
// Readies the line mode before the worker threads start.
void line_front_end_begin();
