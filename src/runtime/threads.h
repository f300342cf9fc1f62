// The timer and housekeeping threads, the shutdown handshake and the end of
// the process.
#pragma once
#include <atomic>
#include <cstdint>

// Bit 0: the program thread has parked; bit 1: the timer thread has ended.
extern std::atomic<int32_t> threads_stopped;
extern std::atomic<uint8_t> exit_requested;
// Bit 1: the window was closed; bit 2: Break while the program handles it.
extern std::atomic<int32_t> close_requested;
extern std::atomic<int32_t> timer_pause;
extern double timer_now;

void timer_thread();
void housekeeping_thread();

// One pass of each thread, for tests that drive them step by step.
// timer_pass runs the pause handshake and the scan with the clock reading
// now_seconds; false means a pause request arrived during the scan and the
// pass must start again. housekeeping_pass runs every step of one pass with
// the thread's toggle (0 before the first pass).
bool timer_pass(double now_seconds);
void housekeeping_pass(int& toggle);

// Milliseconds since midnight for a clock reading in milliseconds.
uint32_t milliseconds_since_midnight(int32_t clock_now_ms, int32_t base_ms, int32_t midnight_ms);
// Emulated BIOS ticks since midnight for a clock reading in milliseconds.
uint32_t tick_count_at(int32_t clock_now_ms, int32_t base_ms, int32_t midnight_ms);
// Writes the three tick bytes at 0x46C.
void store_tick_counter(uint32_t ticks);

// Parks the program thread for good; the housekeeping thread ends the
// process once every worker has stopped.
[[noreturn]] void park_program_thread();

// The housekeeping thread's exit path.
[[noreturn]] void shutdown_process();

// 1 once the closing prompt waits for its key (after the drain).
extern std::atomic<int32_t> closing_prompt_waiting;

// The calculator's last statement: "Press any key to continue" on the
// bottom row, then the shutdown. Never returns.
[[noreturn]] void end_program();
