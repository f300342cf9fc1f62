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
// The server time the first open box began at (CurrentTime until known),
// and the last closed interval; one is enough, since input is read far
// more often than boxes close.
block_interval last_block;

// Server times wrap after about 49 days: compare by difference.
bool not_before(Time t, Time reference) {
  return static_cast<int32_t>(static_cast<uint32_t>(t) - static_cast<uint32_t>(reference)) >= 0;
}

}  // namespace

void owner_block_begin() {
  std::lock_guard<std::mutex> lock(block_mutex);
  if (open_boxes++ == 0) open_since = CurrentTime;
}

void owner_block_opened_at(Time opened) {
  std::lock_guard<std::mutex> lock(block_mutex);
  if (open_boxes > 0 && open_since == CurrentTime) open_since = opened;
}

void owner_block_end(Time closed) {
  std::lock_guard<std::mutex> lock(block_mutex);
  if (open_boxes == 0) return;
  // A box whose opening time was never read leaves no interval behind.
  if (--open_boxes == 0 && open_since != CurrentTime) last_block = {open_since, closed};
}

bool owner_input_blocked(Time event_time) {
  std::lock_guard<std::mutex> lock(block_mutex);
  // While a box is open (or being built), the window takes nothing it reads.
  if (open_boxes > 0) return true;
  if (event_time == CurrentTime) return false;
  return not_before(event_time, last_block.opened) && not_before(last_block.closed, event_time) &&
         last_block.closed != 0;
}

}  // namespace platform
