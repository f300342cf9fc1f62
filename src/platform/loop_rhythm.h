// The main thread's rhythm, the same whichever front end runs the loop:
// the frame tick (every 16 ms at the display's 60 frames a second, the
// first one 8 ms after start-up), the one-shot timers armed in
// milliseconds, and how long the loop may sleep before the first of them
// is due. The window's loop keeps the window library's timers here; the
// terminal's loops arm their frame tick here and run what is due.
//
// Pure: the time is handed in, nothing sleeps.
#pragma once
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace platform {

using loop_clock = std::chrono::steady_clock;

// Milliseconds from one frame tick to the next at this display rate,
// whole milliseconds as timers count them; at least 1.
int32_t frame_interval_ms(double rate);
// The first frame tick, counted from the start of the loop.
constexpr int32_t first_frame_delay_ms = 8;
// The longest a loop sleeps with no timer due sooner.
constexpr std::chrono::milliseconds longest_loop_sleep{100};

class loop_timers {
 public:
  using callback = void (*)(int);
  struct armed {
    int id = 0;
    loop_clock::time_point due{};
    callback run = nullptr;
    int value = 0;
  };

  // Arms a timer due delay_ms after now; the id it gets is next_id().
  int arm(loop_clock::time_point now, uint32_t delay_ms, callback run, int value);
  int next_id() const { return next_id_; }
  // Takes the timer out, to be run by the caller; nothing when it is not
  // armed (any more).
  std::optional<armed> take(int id);
  // How long from now until the first timer is due: zero when one is, at
  // most `longest`.
  std::chrono::nanoseconds time_until_next(loop_clock::time_point now,
                                           std::chrono::nanoseconds longest) const;
  // Runs the timers due at now, the earliest first (in the order armed when
  // equal). A timer armed by one of them waits for a later call, even when
  // it is due at once, so that a loop always gets back to its input.
  int run_due(loop_clock::time_point now);
  bool empty() const { return armed_.empty(); }

 private:
  std::vector<armed> armed_;
  int next_id_ = 1;
};

}  // namespace platform
