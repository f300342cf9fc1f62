/*
 * Defines the shared frame ring and resets it to empty.
 */
#include "display/frame_ring.h"
display_frame frame_ring[3];
std::mutex frame_ring_mutex;
int64_t next_frame_serial = 1;
std::atomic<int64_t> last_ready_serial{0};
void frame_ring_startup() {
  for (auto& f : frame_ring) f = display_frame{};
  // Starts at 1 because newest_shown_frame passes over serial 0.
  next_frame_serial = 1;
  last_ready_serial = 0;
}
