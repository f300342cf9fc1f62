// The main thread's loop around the window library on X11, and its timers.
//
// The window library's timers are mirrored in the main loop's rhythm
// (loop_rhythm.h), so that the loop sleeps until the first one is due and
// no longer, and wakes for the events of either connection (the window
// library's and ours) in between.
#include <GL/freeglut.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

#include "platform/loop_rhythm.h"
#include "platform/platform.h"
#include "platform/private/x11_window_system.h"

namespace platform {

namespace {

// The window library's timers that are armed, so that the loop sleeps
// until the first one is due and no longer.
loop_timers window_timers;

void run_armed_timer(int id) {
  if (std::optional<loop_timers::armed> t = window_timers.take(id)) t->run(t->value);
}

}  // namespace

void schedule_window_timer(unsigned delay_ms, void (*callback)(int), int value) {
  glutTimerFunc(delay_ms, run_armed_timer, window_timers.next_id());
  // Counted from after the window library armed its own: once this moment
  // has passed, the library, which counts whole milliseconds from an
  // earlier moment, finds its timer due too, and one wake serves it.
  window_timers.arm(loop_clock::now(), delay_ms, callback, value);
}

namespace {

// The thread that runs the window loop, while it runs.
std::atomic<bool> loop_running{false};
std::thread::id loop_thread;

// The events our connection has already read, handled in server order;
// true when there were any.
bool handle_queued_own_events() {
  bool any = false;
  while (!window_input_detached() && XEventsQueued(watched_own_connection(), QueuedAlready) > 0) {
    XEvent e;
    XNextEvent(watched_own_connection(), &e);
    handle_window_event(e);
    any = true;
  }
  return any;
}

// How long until the first armed timer is due: zero when one is.
std::chrono::nanoseconds time_until_next_timer() {
  return window_timers.time_until_next(loop_clock::now(), longest_loop_sleep);
}

// One turn of the loop. What is already read is handled first; with
// nothing to do, the loop sleeps until one of the connections has
// something or the next timer is due, to the nanosecond, so that a timer
// costs one wake, and then reads each connection that has something once.
// The window library's round (its events, due timers, drawing) runs only
// when there is something for it: its own events, a due timer, or events
// of ours whose handling may have asked it to draw.
void loop_turn(int extra_fd) {
  Display* lib = watched_library_connection();
  Display* own = watched_own_connection();
  bool ours = handle_queued_own_events();
  if (window_input_detached()) return;
  const std::chrono::nanoseconds timeout = time_until_next_timer();
  bool timer_due = timeout == std::chrono::nanoseconds::zero();
  bool library_events = XEventsQueued(lib, QueuedAlready) > 0;
  if (!ours && !timer_due && !library_events) {
    // Requests made since the last turn go out before the wait. Only when
    // there are any: a flush also tries to read the connection.
    flush_if_buffered(own);
    flush_if_buffered(lib);
    // What a flush read is in the queues now, and the sockets may hold
    // nothing more: a wait would sleep with it unhandled.
    const bool read_by_flush =
        XEventsQueued(own, QueuedAlready) > 0 || XEventsQueued(lib, QueuedAlready) > 0;
    pollfd fds[3] = {{ConnectionNumber(lib), POLLIN, 0},
                     {ConnectionNumber(own), POLLIN, 0},
                     {extra_fd, POLLIN, 0}};
    const auto wait = read_by_flush ? std::chrono::nanoseconds::zero() : timeout;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(wait);
    const timespec until_due{static_cast<time_t>(seconds.count()),
                             static_cast<long>((wait - seconds).count())};
    ppoll(fds, extra_fd >= 0 ? 3 : 2, &until_due, nullptr);
    if (read_by_flush) {
      ours = handle_queued_own_events();
      if (window_input_detached()) return;
    }
    if (fds[1].revents != 0) {
      XEventsQueued(own, QueuedAfterReading);
      ours = handle_queued_own_events();
      if (window_input_detached()) return;
    }
    library_events = fds[0].revents != 0 || XEventsQueued(lib, QueuedAlready) > 0;
    timer_due = time_until_next_timer() == std::chrono::nanoseconds::zero();
  }
  if (ours || timer_due || library_events) glutMainLoopEvent();
}

}  // namespace

bool window_loop_pass(int box_fd) {
  if (!loop_running.load(std::memory_order_acquire) || std::this_thread::get_id() != loop_thread)
    return false;
  if (window_input_detached()) return false;
  loop_turn(box_fd);
  return true;
}

void run_window_loop() {
  if (watched_own_connection() == nullptr) {
    glutMainLoop();
    return;
  }
  loop_thread = std::this_thread::get_id();
  loop_running.store(true, std::memory_order_release);
  while (!window_input_detached()) loop_turn(-1);
  loop_running.store(false, std::memory_order_relaxed);
}

}  // namespace platform
