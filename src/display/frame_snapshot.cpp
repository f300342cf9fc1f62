// Minimal placeholder: replaced by the real frame snapshot.
#include "display/frame_snapshot.h"
std::atomic<int32_t> auto_display{1};
std::atomic<int32_t> display_lock{0};
std::atomic<int32_t> blink_counter{0};
std::atomic<int32_t> blink_enabled{1};
std::atomic<int32_t> software_layer_order{1};
std::atomic<int32_t> snapshot_pass_done{0};
std::atomic<int32_t> text_compare_valid{0};
std::atomic<int32_t> force_full_redraw{0};
void frame_snapshot_startup() {}
void frame_snapshot() {
  if (display_lock == 1) display_lock = 2;
  if (auto_display == -1) auto_display = 0;
  snapshot_pass_done = 1;
}
cursor_lines cursor_shape(uint8_t, uint8_t, int) { return {}; }
