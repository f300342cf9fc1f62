// The three frames that pass from the frame snapshot (housekeeping thread)
// to the renderer (main thread).
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>

enum frame_state : int32_t {
  frame_empty = 1,
  frame_building = 2,
  frame_ready = 3,
  frame_displaying = 4,
};

struct display_frame {
  int32_t state = frame_empty;
  int64_t serial = 0;
  uint32_t* pixels = nullptr;  // 0xAARRGGBB, row-major, top row first
  int32_t width = 0;
  int32_t height = 0;
  int32_t capacity = 0;  // bytes allocated for pixels
};

extern display_frame frame_ring[3];
// Guards each side's scan of the states together with the marks after it.
extern std::mutex frame_ring_mutex;
extern int64_t next_frame_serial;
extern std::atomic<int64_t> last_ready_serial;

// Start-up step 1: every entry empty, serial 0, no pixels.
void frame_ring_startup();
