// The frame snapshot: turns the displayed page into a frame of 32-bit
// pixels, redrawing only what changed, with the blinking cursor.
#pragma once
#include <atomic>
#include <cstdint>
#include <vector>

extern std::atomic<int32_t> auto_display;  // 1 auto, 0 manual, -1 one frame asked
extern std::atomic<int32_t> display_lock;  // 0 free, 1 requested, 2 granted
extern std::atomic<int32_t> blink_counter;
extern std::atomic<int32_t> blink_enabled;
extern std::atomic<int32_t> software_layer_order;
extern std::atomic<int32_t> snapshot_pass_done;
extern std::atomic<int32_t> text_compare_valid;
extern std::atomic<int32_t> force_full_redraw;

// Resets the snapshot's own state (previous cells, palette, phases).
void frame_snapshot_startup();
void frame_snapshot();

// Lines of the text cursor for a cell height: first and last line drawn,
// or first > last when nothing is drawn.
struct cursor_lines {
  int first = 0;
  int last = -1;
};
cursor_lines cursor_shape(uint8_t first_line, uint8_t last_line, int cell_height);

// The displayed page as the snapshot reads it, for readers on other threads
// (the mouse selection): a text page's cells (character and attribute
// bytes), its size in cells, font and palette. False for a graphics page or
// none.
struct displayed_text_page {
  int32_t columns = 0;
  int32_t rows = 0;
  uint32_t font = 0;
  std::vector<uint8_t> cells;
  uint32_t palette[256] = {};
  // The cursor cell as the snapshot shows it (0-based; a held line end on
  // a row above the last shows it at the start of the next row).
  int32_t cursor_column = 0;
  int32_t cursor_row = 0;
  bool cursor_visible = false;
};
bool read_display_page_text(displayed_text_page& out);
