// Frame snapshot: the displayed page into a frame of 32-bit pixels.
//
// One pass, on the housekeeping thread:
//   1. grant a pending display lock (the program thread is waiting to
//      rebuild the screen) and build nothing while the lock is held;
//   2. take a frame of the ring: an empty one, else the oldest ready frame
//      the renderer has not taken yet, and mark it building;
//   3. copy the page once (snapshot_read_display_cells), so that everything
//      after works on one consistent copy;
//   4. text page: compare cells, palette, blink phases and cursor with what
//      the newest frame shows; nothing visible changed means the frame goes
//      back to empty; otherwise copy the newest frame and repaint only the
//      cells that differ;
//   5. mark the frame ready and publish its serial for the renderer.
#include "display/frame_snapshot.h"

#include <cstdlib>
#include <cstring>
#include <thread>

#include "console/fonts.h"
#include "console/image.h"
#include "display/frame_ring.h"
#include "errors/errors.h"
#include "runtime/startup.h"

std::atomic<int32_t> auto_display{1};
std::atomic<int32_t> display_lock{0};
std::atomic<int32_t> blink_counter{0};
std::atomic<int32_t> blink_enabled{1};
std::atomic<int32_t> software_layer_order{1};
std::atomic<int32_t> snapshot_pass_done{0};
std::atomic<int32_t> text_compare_valid{0};
std::atomic<int32_t> force_full_redraw{0};

namespace {

constexpr int32_t no_frame = -1;

// The page as one pass sees it.
struct page_copy {
  bool text = false;
  int32_t width = 0;   // columns, or pixels for a graphics page
  int32_t height = 0;  // rows, or pixels
  int32_t bytes_per_pixel = 0;
  uint32_t font = 0;
  int32_t cursor_column = 0;  // 1-based, as the page keeps them
  int32_t cursor_row = 0;
  uint8_t cursor_visible = 0;
  uint8_t cursor_first_line = 0;
  uint8_t cursor_last_line = 0;
  uint8_t held_newline = 0;
  bool has_palette = false;
  uint32_t palette[256] = {};
  uint8_t* bytes = nullptr;  // cells or pixels; grown, never shrunk
  size_t size = 0;
  size_t capacity = 0;
};

// What the newest frame of the ring shows, kept between passes.
struct snapshot_memory {
  uint8_t* previous_cells = nullptr;
  size_t previous_cells_size = 0;
  size_t previous_cells_capacity = 0;
  uint32_t frame_palette[256] = {};
  int32_t cursor_phase = 0;
  int32_t char_blink_phase = 0;
  // Whether the attribute's top bit meant blinking in the last text frame.
  bool blinking = true;
  int32_t cursor_column = -1;  // 0-based cursor cell of the last text frame
  int32_t cursor_row = -1;
  // Whether the last text frame painted the cursor: a hidden cursor's
  // blinking changes nothing on screen and must not cost a frame.
  bool cursor_shown = false;
  // The page bytes and palette the newest graphics frame was built from.
  uint8_t* graphics_source = nullptr;
  size_t graphics_source_size = 0;
  size_t graphics_source_capacity = 0;
  uint32_t graphics_palette[256] = {};
  bool graphics_source_valid = false;
};

page_copy page;
snapshot_memory memory;

// Grows a malloc'ed byte buffer to at least size; false when memory ran out.
bool ensure_bytes(uint8_t*& buffer, size_t& capacity, size_t size) {
  if (capacity >= size && buffer != nullptr) return true;
  std::free(buffer);
  buffer = static_cast<uint8_t*>(std::malloc(size));
  capacity = buffer != nullptr ? size : 0;
  return buffer != nullptr;
}

}  // namespace

// The program thread prints into the displayed page while this runs, on
// purpose and without a lock: cells are single bytes, so a frame may catch
// a half-printed line but never a torn cell, and the next frame shows the
// rest. Every unlocked read of the page happens here and nowhere else.
__attribute__((noinline)) static bool snapshot_read_display_cells(const image_record& record,
                                                                  page_copy& out) {
  out.text = record.mode == 0;
  out.width = record.width;
  out.height = record.height;
  out.bytes_per_pixel = out.text ? 2 : record.bytes_per_pixel;
  out.font = record.font;
  out.cursor_column = record.cursor_column;
  out.cursor_row = record.cursor_row;
  out.cursor_visible = record.cursor_visible;
  out.cursor_first_line = record.cursor_first_line;
  out.cursor_last_line = record.cursor_last_line;
  out.held_newline = record.held_newline;
  out.has_palette = record.palette != nullptr;
  if (out.has_palette) std::memcpy(out.palette, record.palette, sizeof out.palette);
  const uint8_t* buffer = record.buffer;
  if (buffer == nullptr || out.width <= 0 || out.height <= 0 || out.bytes_per_pixel <= 0)
    return false;
  size_t size = static_cast<size_t>(out.width) * static_cast<size_t>(out.height) *
                static_cast<size_t>(out.bytes_per_pixel);
  if (!ensure_bytes(out.bytes, out.capacity, size)) return false;
  std::memcpy(out.bytes, buffer, size);
  out.size = size;
  return true;
}

bool read_display_page_text(displayed_text_page& out) {
  image_record* record = display_page.load(std::memory_order_relaxed);
  if (record == nullptr) return false;
  // Kept apart from the pass's own copy: the main thread asks too.
  static thread_local page_copy copy;
  if (!snapshot_read_display_cells(*record, copy) || !copy.text) return false;
  out.columns = copy.width;
  out.rows = copy.height;
  out.font = copy.font;
  out.cells.assign(copy.bytes, copy.bytes + copy.size);
  out.cursor_column = copy.cursor_column - 1;
  out.cursor_row = copy.cursor_row - 1;
  if (copy.held_newline == 2 && out.cursor_row < out.rows - 1) {
    out.cursor_column = 0;
    ++out.cursor_row;
  }
  out.cursor_visible = copy.cursor_visible != 0;
  if (copy.has_palette)
    std::memcpy(out.palette, copy.palette, sizeof out.palette);
  else
    std::memset(out.palette, 0, sizeof out.palette);
  return true;
}

namespace {

// Which glyph rows a built-in font paints and how wide each glyph pixel is.
struct glyph_layout {
  const uint8_t* glyphs = nullptr;
  int32_t glyph_bytes = 0;
  int32_t first_row = 0;
  int32_t rows = 0;
  int32_t doubling = 1;
};

bool layout_for_font(uint32_t font, glyph_layout& layout) {
  switch (font) {
    case 8: layout = {glyphs_8x8, 64, 0, 8, 1}; return true;
    case 9: layout = {glyphs_8x8, 64, 0, 8, 2}; return true;
    // The 14-line fonts leave out the top and bottom rows of the 16-line set.
    case 14: layout = {glyphs_8x16, 128, 1, 14, 1}; return true;
    case 15: layout = {glyphs_8x16, 128, 1, 14, 2}; return true;
    case 16: layout = {glyphs_8x16, 128, 0, 16, 1}; return true;
    case 17: layout = {glyphs_8x16, 128, 0, 16, 2}; return true;
    default: return false;  // loaded fonts are not drawn by the snapshot
  }
}

template <int doubling>
void paint_glyph_rows(uint32_t* row, int32_t stride, const uint8_t* g, int32_t rows, uint32_t fg,
                      uint32_t bg) {
  const uint32_t difference = fg ^ bg;
  for (int32_t r = 0; r < rows; ++r, g += 8, row += stride) {
    // Glyph bytes are 0 or 255: a mask picks the colour without a branch.
    for (int x = 0; x < 8; ++x) {
      uint32_t colour = bg ^ (difference & (0u - static_cast<uint32_t>(g[x] != 0)));
      for (int d = 0; d < doubling; ++d) row[doubling * x + d] = colour;
    }
  }
}

void paint_glyph(uint32_t* top_left, int32_t stride, const glyph_layout& layout, uint8_t c,
                 uint32_t fg, uint32_t bg) {
  const uint8_t* g = layout.glyphs + c * layout.glyph_bytes + layout.first_row * 8;
  if (layout.doubling == 1)
    paint_glyph_rows<1>(top_left, stride, g, layout.rows, fg, bg);
  else
    paint_glyph_rows<2>(top_left, stride, g, layout.rows, fg, bg);
}

void paint_cursor(uint32_t* top_left, int32_t stride, int32_t cell_width, int32_t cell_height,
                  uint8_t first_line, uint8_t last_line, uint32_t colour) {
  cursor_lines lines = cursor_shape(first_line, last_line, cell_height);
  for (int32_t line = lines.first; line <= lines.last; ++line) {
    uint32_t* row = top_left + line * stride;
    for (int32_t x = 0; x < cell_width; ++x) row[x] = colour;
  }
}

// Newest frame the renderer may show (ready or displaying), or no_frame.
int32_t newest_shown_frame() {
  int32_t newest = no_frame;
  int64_t serial = 0;
  for (int32_t i = 0; i < 3; ++i) {
    const display_frame& f = frame_ring[i];
    if ((f.state == frame_ready || f.state == frame_displaying) && f.serial > serial) {
      serial = f.serial;
      newest = i;
    }
  }
  return newest;
}

// The frame's pixels hold width x height; false when memory ran out.
bool size_frame(display_frame& frame, int32_t width, int32_t height) {
  size_t need = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
  if (static_cast<size_t>(frame.capacity) < need || frame.pixels == nullptr) {
    std::free(frame.pixels);
    frame.pixels = static_cast<uint32_t*>(std::malloc(need));
    frame.capacity = frame.pixels != nullptr ? static_cast<int32_t>(need) : 0;
    if (frame.pixels == nullptr) {
      alert("Software frame buffer: Failed to allocate frame");
      return false;
    }
  }
  frame.width = width;
  frame.height = height;
  return true;
}

// Does any cell blink? Only then does the character phase change the screen.
bool page_has_blinking_cell(const uint8_t* cells, size_t size) {
  for (size_t i = 1; i < size; i += 2)
    if (cells[i] & 0x80) return true;
  return false;
}

// The text algorithm; true when the frame was finished, false to abandon.
bool build_text_frame(display_frame& frame, int32_t width, int32_t height) {
  const int32_t columns = page.width;
  const int32_t rows = page.height;
  glyph_layout layout;
  if (!layout_for_font(page.font, layout)) return false;
  const int32_t cell_width = 8 * layout.doubling;
  const int32_t cell_height = layout.rows;
  // A font table that disagrees with the glyph layout would paint outside
  // the frame.
  if (width != columns * cell_width || height != rows * cell_height) return false;

  const size_t cell_bytes = page.size;
  if (cell_bytes != memory.previous_cells_size) {
    if (!ensure_bytes(memory.previous_cells, memory.previous_cells_capacity, cell_bytes)) {
      memory.previous_cells_size = 0;
      text_compare_valid.store(0, std::memory_order_relaxed);
      alert("Text Screen Update: Failed to allocate the cell copy");
      return false;
    }
    memory.previous_cells_size = cell_bytes;
    text_compare_valid.store(0, std::memory_order_relaxed);
  }
  bool compare_valid = text_compare_valid.load(std::memory_order_relaxed) == 1;
  if (software_layer_order.load(std::memory_order_relaxed) == 0 && compare_valid) return false;

  if (!compare_valid) {
    std::memcpy(memory.frame_palette, page.palette, sizeof memory.frame_palette);
  } else if (std::memcmp(memory.frame_palette, page.palette, sizeof memory.frame_palette) != 0) {
    std::memcpy(memory.frame_palette, page.palette, sizeof memory.frame_palette);
    compare_valid = false;
  }

  const uint8_t* cells = page.bytes;
  bool changed = compare_valid && std::memcmp(cells, memory.previous_cells, cell_bytes) != 0;

  const int32_t phase = (blink_counter.load(std::memory_order_relaxed) & 8) != 0 ? 1 : 0;
  const int32_t cursor_phase = phase;
  const int32_t char_blink_phase = phase;
  const bool blinking = blink_enabled.load(std::memory_order_relaxed) == 1;

  int32_t cursor_column = page.cursor_column - 1;
  int32_t cursor_row = page.cursor_row - 1;
  if (page.held_newline == 2 && cursor_row < rows - 1) {
    // The cursor shows where the next character will go.
    cursor_column = 0;
    cursor_row += 1;
  }
  const bool cursor_in_page =
      cursor_column >= 0 && cursor_column < columns && cursor_row >= 0 && cursor_row < rows;
  const bool cursor_shown = page.cursor_visible != 0 && cursor_phase == 1 && cursor_in_page;
  const bool cursor_moved =
      cursor_column != memory.cursor_column || cursor_row != memory.cursor_row;

  if (compare_valid) {
    // Phases and cursor count only where they change what is seen: a hidden
    // cursor or a page without blinking cells keeps the frame as it is.
    if (cursor_shown != memory.cursor_shown || (cursor_shown && cursor_moved)) changed = true;
    // Turning blinking on or off changes every cell with the top attribute
    // bit, whatever the phase.
    if (((char_blink_phase != memory.char_blink_phase && blinking) ||
         blinking != memory.blinking) &&
        page_has_blinking_cell(cells, cell_bytes))
      changed = true;
  } else {
    changed = true;
  }
  if (!changed) return false;

  if (!size_frame(frame, width, height)) return false;

  if (compare_valid) {
    int32_t source;
    {
      std::lock_guard<std::mutex> lock(frame_ring_mutex);
      source = newest_shown_frame();
    }
    // Only the snapshot writes pixels, so a ready or displaying frame keeps
    // its pixels while they are copied, even if the renderer releases it.
    if (source == no_frame) {
      alert("Text Screen Update: Failed to locate previous frame's data for comparison");
      compare_valid = false;
    } else if (frame_ring[source].width != width || frame_ring[source].height != height) {
      compare_valid = false;  // a frame of another size cannot be patched
    } else {
      std::memcpy(frame.pixels, frame_ring[source].pixels,
                  static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    }
  }

  const bool cursor_phase_changed = cursor_phase != memory.cursor_phase;
  const bool cursor_visibility_changed = cursor_shown != memory.cursor_shown;
  const bool blink_phase_changed =
      char_blink_phase != memory.char_blink_phase || blinking != memory.blinking;
  uint8_t* old_cells = memory.previous_cells;
  const uint32_t* palette = memory.frame_palette;
  for (int32_t row = 0; row < rows; ++row) {
    for (int32_t column = 0; column < columns; ++column) {
      size_t at = (static_cast<size_t>(row) * columns + column) * 2;
      uint8_t c = cells[at];
      uint8_t a = cells[at + 1];
      bool is_cursor_cell = column == cursor_column && row == cursor_row;
      bool was_cursor_cell = column == memory.cursor_column && row == memory.cursor_row;
      bool redraw =
          !compare_valid || c != old_cells[at] || a != old_cells[at + 1] ||
          ((a & 0x80) && blink_phase_changed) ||
          (is_cursor_cell && (cursor_phase_changed || cursor_visibility_changed || cursor_moved)) ||
          (was_cursor_cell && cursor_moved);
      if (!redraw) continue;
      old_cells[at] = c;
      old_cells[at + 1] = a;
      uint32_t fg_index = a & 15;
      uint32_t bg_index;
      bool blink_bit;
      if (blinking) {
        bg_index = (a >> 4) & 7;
        blink_bit = (a >> 7) != 0;
      } else {
        bg_index = a >> 4;
        blink_bit = false;
      }
      uint32_t fg = palette[fg_index];
      if (blink_bit && char_blink_phase == 1) fg = palette[bg_index];
      uint32_t* top_left = frame.pixels + static_cast<size_t>(row) * cell_height * width +
                           static_cast<size_t>(column) * cell_width;
      paint_glyph(top_left, width, layout, c, fg, palette[bg_index]);
      // The cursor keeps the cell's own colour even while its character
      // blinks away.
      if (cursor_shown && is_cursor_cell)
        paint_cursor(top_left, width, cell_width, cell_height, page.cursor_first_line,
                     page.cursor_last_line, palette[fg_index]);
    }
  }

  memory.cursor_phase = cursor_phase;
  memory.char_blink_phase = char_blink_phase;
  memory.blinking = blinking;
  memory.cursor_column = cursor_column;
  memory.cursor_row = cursor_row;
  memory.cursor_shown = cursor_shown;
  memory.graphics_source_valid = false;
  return true;
}

// Graphics pages: converted whole, and only when they differ from the
// source of the newest frame (or a full redraw is forced).
bool build_graphics_frame(display_frame& frame, int32_t width, int32_t height) {
  bool forced = force_full_redraw.load(std::memory_order_relaxed) != 0;
  if (!forced) {
    if (software_layer_order.load(std::memory_order_relaxed) == 0) return false;
    if (memory.graphics_source_valid && memory.graphics_source_size == page.size &&
        std::memcmp(memory.graphics_source, page.bytes, page.size) == 0 &&
        (!page.has_palette ||
         std::memcmp(memory.graphics_palette, page.palette, sizeof page.palette) == 0))
      return false;
  }
  if (page.bytes_per_pixel != 4 && !(page.bytes_per_pixel == 1 && page.has_palette)) return false;
  if (!size_frame(frame, width, height)) return false;
  size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
  if (page.bytes_per_pixel == 4) {
    std::memcpy(frame.pixels, page.bytes, count * 4);
  } else {
    for (size_t i = 0; i < count; ++i) frame.pixels[i] = page.palette[page.bytes[i]];
  }
  memory.graphics_source_valid =
      ensure_bytes(memory.graphics_source, memory.graphics_source_capacity, page.size);
  if (memory.graphics_source_valid) {
    std::memcpy(memory.graphics_source, page.bytes, page.size);
    memory.graphics_source_size = page.size;
    std::memcpy(memory.graphics_palette, page.palette, sizeof page.palette);
  }
  return true;
}

void grant_display_lock() {
  int32_t expected = 1;
  if (display_lock.compare_exchange_strong(expected, 2, std::memory_order_relaxed))
    std::this_thread::yield();
}

void finish_pass() {
  grant_display_lock();
  int32_t one_frame = -1;
  auto_display.compare_exchange_strong(one_frame, 0, std::memory_order_relaxed);
  snapshot_pass_done.store(1, std::memory_order_relaxed);
}

}  // namespace

void frame_snapshot_startup() {
  std::free(page.bytes);
  std::free(memory.previous_cells);
  std::free(memory.graphics_source);
  page = page_copy{};
  memory = snapshot_memory{};
  text_compare_valid.store(0, std::memory_order_relaxed);
  force_full_redraw.store(0, std::memory_order_relaxed);
  blink_counter.store(0, std::memory_order_relaxed);
  blink_enabled.store(1, std::memory_order_relaxed);
  auto_display.store(1, std::memory_order_relaxed);
  display_lock.store(0, std::memory_order_relaxed);
  software_layer_order.store(1, std::memory_order_relaxed);
  snapshot_pass_done.store(0, std::memory_order_relaxed);
}

void frame_snapshot() {
  grant_display_lock();
  if (no_window != 0) {
    snapshot_pass_done.store(1, std::memory_order_relaxed);
    return;
  }
  if (display_lock.load(std::memory_order_relaxed) != 0) {
    finish_pass();
    return;
  }

  int32_t chosen = no_frame;
  int64_t serial = 0;
  {
    std::lock_guard<std::mutex> lock(frame_ring_mutex);
    // The oldest frame the renderer has not taken, unless an empty one is
    // there: the last empty entry wins.
    int64_t oldest = 0;
    for (int32_t i = 0; i < 3; ++i) {
      const display_frame& f = frame_ring[i];
      if (f.state == frame_ready && f.serial < next_frame_serial &&
          (chosen == no_frame || f.serial < oldest)) {
        chosen = i;
        oldest = f.serial;
      }
    }
    for (int32_t i = 0; i < 3; ++i)
      if (frame_ring[i].state == frame_empty) chosen = i;
    if (chosen != no_frame) {
      frame_ring[chosen].state = frame_building;
      frame_ring[chosen].serial = serial = next_frame_serial++;
    }
  }
  if (chosen == no_frame) {
    alert("Software frame buffer: Failed to find available frame");
    return;
  }
  display_frame& frame = frame_ring[chosen];

  bool finished = false;
  image_record* record = display_page.load(std::memory_order_relaxed);
  if (record != nullptr && snapshot_read_display_cells(*record, page)) {
    if (page.text) {
      uint32_t font = page.font;
      if (font < static_cast<uint32_t>(font_table_size)) {
        int32_t width = page.width * font_width[font];
        int32_t height = page.height * font_height[font];
        if (width > 0 && height > 0) finished = build_text_frame(frame, width, height);
      }
    } else {
      finished = build_graphics_frame(frame, page.width, page.height);
    }
  }

  {
    std::lock_guard<std::mutex> lock(frame_ring_mutex);
    if (finished) {
      text_compare_valid.store(1, std::memory_order_relaxed);
      force_full_redraw.store(0, std::memory_order_relaxed);
      frame.state = frame_ready;
      last_ready_serial.store(serial);
    } else if (frame.state == frame_building) {
      // An abandoned frame is not announced: the renderer would otherwise
      // redraw and swap the unchanged frame on every pass. A window that
      // was uncovered is repainted on its expose event instead.
      frame.state = frame_empty;
    }
  }
  finish_pass();
}

cursor_lines cursor_shape(uint8_t s, uint8_t e, int h) {
  // Lines counted upward end on the bottom line, which for 16-line cells
  // is line 14 (the last line stays free, as on the real adapters).
  const int b = (h - 1 == 15) ? 14 : h - 1;
  auto down = [h](int first, int last) {
    if (first >= h) return cursor_lines{};
    return cursor_lines{first, last < h - 1 ? last : h - 1};
  };
  auto up = [](int first, int last) { return cursor_lines{first < 0 ? 0 : first, last}; };
  if (e == 0) return s == 0 ? down(0, 0) : cursor_lines{};
  if (e < s) return down(e, h - 1);
  if (s == e) return s < 4 ? down(s, s) : up(b, b);
  // s < e from here on.
  if (s <= 1) return e < 4 ? down(s, e) : down(s, h - 1);
  if (s == 2) {
    if (e == 3) return down(2, 3);
    if (e == 4) return up(b - 2, b);
    return down(2, h - 1);
  }
  if (e == s + 1) return up(b - 1, b);
  if (e == s + 2) return up(b - 2, b);
  return down(h - h / 2, h - 1);
}
