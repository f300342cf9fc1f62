// The timer thread (1 ms passes over the timer table), the housekeeping
// thread (16 ms passes: tick counter, alternately a frame and the lock
// keys, and the shutdown), and the handshake that ends the process.
#include "runtime/threads.h"

#include <cstdio>

#include "calculator/statement_frame.h"
#include "console/image.h"
#include "display/frame_snapshot.h"
#include "keyboard/key_intake.h"
#include "platform/platform.h"
#include "runtime/startup.h"

std::atomic<int32_t> threads_stopped{0};
std::atomic<uint8_t> exit_requested{0};
std::atomic<int32_t> close_requested{0};
// Pause handshake: 0 lets the scan run, 1 asks for a pause, and timer_pass answers with 2 and
// skips the table until the value is 0 again.
std::atomic<int32_t> timer_pause{0};
double timer_now = 0.0;

uint32_t milliseconds_since_midnight(int32_t clock_now_ms, int32_t base_ms, int32_t midnight_ms) {
  // 32-bit arithmetic that may wrap, then milliseconds since midnight.
  uint32_t t = static_cast<uint32_t>(clock_now_ms) - static_cast<uint32_t>(base_ms) +
               static_cast<uint32_t>(midnight_ms);
  return t % 86400000u;
}

uint32_t tick_count_at(int32_t clock_now_ms, int32_t base_ms, int32_t midnight_ms) {
  const uint32_t t = milliseconds_since_midnight(clock_now_ms, base_ms, midnight_ms);
  // At 0.0182 ticks per millisecond, noon (43,200,000 ms) gives 786,240. The last millisecond of
  // the day gives 1,572,479, so the count fits the three bytes that store_tick_counter writes.
  return static_cast<uint32_t>(static_cast<double>(t) * 0.0182);
}

void store_tick_counter(uint32_t ticks) {
  conventional_memory[0x46C] = static_cast<uint8_t>(ticks);
  conventional_memory[0x46D] = static_cast<uint8_t>(ticks >> 8);
  conventional_memory[0x46E] = static_cast<uint8_t>(ticks >> 16);
}

bool timer_pass(double now_seconds) {
  int32_t pause = timer_pause.load(std::memory_order_relaxed);
  if (pause == 1) timer_pause.store(pause = 2, std::memory_order_relaxed);
  if (pause != 0) return true;
  timer_now = now_seconds;
  for (int32_t i = 0; i < timer_count; ++i) {
    timer_slot& t = timer_table[i];
    // A slot whose pending flag is still set is passed over, so unhandled firings do not pile up.
    if (t.active != 0 && t.id != 0 && t.state != 0 && t.pending == 0 &&
        timer_now - t.last_fired > t.interval) {
      // A last_fired of 0.0 marks a timer not yet started: this pass sets its starting point and
      // raises no event.
      if (t.last_fired == 0.0) {
        t.last_fired = timer_now;
      } else {
        // Stepping by the interval, not to the present, keeps lateness from adding up. With
        // interval 1 and last_fired 10, a pass at 11.002 leaves 11; a pass at 13.5 is 2.5 behind,
        // so it restarts from 13.5 with one event for the missed periods.
        t.last_fired += t.interval;
        double behind = timer_now - t.last_fired;
        if (behind < 0) behind = -behind;
        if (behind >= t.interval) t.last_fired = timer_now;
        t.pending = 1;
        event_pending.store(1, std::memory_order_relaxed);
      }
    }
    if (timer_pause.load(std::memory_order_relaxed) == 1) return false;
  }
  return true;
}

void timer_thread() {
  for (;;) {
    // An interrupted scan repeats without sleeping, so the next pass acknowledges the pause at
    // once.
    if (!timer_pass(0.001 * platform::clock_ms())) continue;
    platform::Sleep(1);
    if (stop_program.load(std::memory_order_relaxed)) {
      threads_stopped.fetch_or(2);
      return;
    }
  }
}

void housekeeping_pass(int& toggle) {
  if (close_requested.load(std::memory_order_relaxed) != 0) shutdown_process();
  store_tick_counter(tick_count_at(platform::clock_ms(), clock_base_ms, midnight_offset_ms));
  platform::Sleep(15);
  platform::Sleep(1);
  if (exit_requested.load(std::memory_order_relaxed)) shutdown_process();
  // Printer output never happens in this program: nothing to flush.
  toggle ^= 1;
  // The first pass flips 0 to 1 and takes the frame; the lock keys follow on the next, so each
  // runs every second pass.
  if (toggle == 1) {
    if (auto_display.load(std::memory_order_relaxed) != 0) frame_snapshot();
    blink_counter.fetch_add(1, std::memory_order_relaxed);
  } else {
    sync_lock_keys();
  }
}

void housekeeping_thread() {
  int toggle = 0;
  for (;;) housekeeping_pass(toggle);
}

// Must not run on the program or timer thread: it waits for both their bits, and the caller could
// not set its own.
void shutdown_process() {
  stop_program.store(1, std::memory_order_relaxed);
  event_pending.store(1, std::memory_order_relaxed);
  while (threads_stopped.load() != 3) platform::Sleep(16);
  // No files are open on the calculator's road; stdio is flushed on exit.
  platform::end_process(0);
}

void park_program_thread() {
  threads_stopped.fetch_or(1);
  while (!stop_program.load(std::memory_order_relaxed)) platform::Sleep(16);
  for (;;) platform::Sleep(16);
}
