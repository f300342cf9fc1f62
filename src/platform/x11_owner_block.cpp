// The owner window's input block while a message box it owns is open.
//
// Boxes run on any thread; the window's input is read on the main thread.
// The block is kept as server times so that an event typed while the box
// was open is still recognised when the main thread reads it only after
// the box has closed.
#include <atomic>
#include <mutex>

#include "platform/private/x11_window_system.h"

namespace platform {

namespace {

struct block_interval {
  Time opened = 0;
  Time closed = 0;
};

std::mutex block_mutex;
int open_boxes = 0;
Time open_since = 0;
// The last closed interval; enough, since input is read far more often
// than boxes close.
block_interval last_block;

// Server times wrap after about 49 days: compare by difference.
bool not_before(Time t, Time reference) {
  return static_cast<int32_t>(static_cast<uint32_t>(t) - static_cast<uint32_t>(reference)) >= 0;
}

}  // namespace

void owner_block_begin(Time opened) {
  std::lock_guard<std::mutex> lock(block_mutex);
  if (open_boxes++ == 0) open_since = opened;
}

void owner_block_end(Time closed) {
  std::lock_guard<std::mutex> lock(block_mutex);
  if (open_boxes == 0) return;
  if (--open_boxes == 0) last_block = {open_since, closed};
}

bool owner_input_blocked(Time event_time) {
  std::lock_guard<std::mutex> lock(block_mutex);
  // An event without a time (sent by a client) counts as now.
  if (event_time == CurrentTime) return open_boxes > 0;
  if (open_boxes > 0 && not_before(event_time, open_since)) return true;
  return not_before(event_time, last_block.opened) && not_before(last_block.closed, event_time) &&
         last_block.closed != 0;
}

}  // namespace platform
