/*
 * Keeps one-shot timers in an unsorted list and scans it for the earliest. Arming adds an entry
 * under a growing id; the entry leaves through take, for the caller to run, or through run_due,
 * which runs it.
 */
#include "platform/loop_rhythm.h"

#include <algorithm>

namespace platform {

int32_t frame_interval_ms(double rate) {
  // Truncates, so 60 gives 16; a rate of zero, below zero or NaN gives 1000.
  const int32_t interval = rate > 0 ? static_cast<int32_t>(1000.0 / rate) : 1000;
  return interval > 0 ? interval : 1;
}

int loop_timers::arm(loop_clock::time_point now, uint32_t delay_ms, callback run, int value) {
  armed t;
  t.id = next_id_++;
  t.due = now + std::chrono::milliseconds(delay_ms);
  t.run = run;
  t.value = value;
  armed_.push_back(t);
  return t.id;
}

std::optional<loop_timers::armed> loop_timers::take(int id) {
  auto it = std::find_if(armed_.begin(), armed_.end(), [id](const armed& t) { return t.id == id; });
  if (it == armed_.end()) return std::nullopt;
  armed t = *it;
  armed_.erase(it);
  return t;
}

std::chrono::nanoseconds loop_timers::time_until_next(loop_clock::time_point now,
                                                      std::chrono::nanoseconds longest) const {
  std::chrono::nanoseconds wait = longest;
  for (const armed& t : armed_)
    if (t.due - now < wait) wait = t.due - now;
  return std::max(wait, std::chrono::nanoseconds::zero());
}

int loop_timers::run_due(loop_clock::time_point now) {
  // Only those armed before this call: ids grow with every timer armed.
  const int armed_before = next_id_;
  int ran = 0;
  for (;;) {
    auto first = armed_.end();
    // The strict comparison keeps the earlier armed of two equal due times.
    for (auto it = armed_.begin(); it != armed_.end(); ++it)
      if (it->id < armed_before && it->due <= now &&
          (first == armed_.end() || it->due < first->due))
        first = it;
    if (first == armed_.end()) return ran;
    // Copied and erased before the call: the callback may arm a timer, which can reallocate armed_
    // and invalidate the iterator.
    armed t = *first;
    armed_.erase(first);
    t.run(t.value);
    ++ran;
  }
}

}  // namespace platform
