// The image table, the screen pages and the start-up text screen.
//
// Records live in blocks of 4096 that are never moved or freed while the
// process runs, so the frame snapshot may hold a record reference across
// any growth of the table. The eight text pages of mode 0 sit in
// conventional memory at 0xB8000; printing writes their cells in place.
#include "console/image.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "calculator/statement_frame.h"
#include "console/clear.h"
#include "console/fonts.h"
#include "console/private/console_internal.h"
#include "display/frame_snapshot.h"
#include "errors/errors.h"
#include "platform/platform.h"
#include "runtime/startup.h"
#include "runtime/threads.h"

uint8_t conventional_memory[conventional_memory_size];

int32_t image_count = 0;
int32_t destination_slot = 0;
image_record* destination_image = nullptr;
int32_t source_slot = 0;
image_record* source_image = nullptr;
int32_t display_slot = 0;
std::atomic<image_record*> display_page{nullptr};
int32_t active_page_number = 0;
int32_t page_bytes = 4096;
int32_t requested_columns = -1, requested_rows = -1, requested_font = -1;
int32_t initial_screen_untouched = 1;

namespace {

constexpr int32_t table_block = 4096;
// 16384 blocks of 4096: far more slots than memory could ever back.
constexpr int32_t max_table_blocks = 16384;

struct image_table_state {
  std::unique_ptr<image_record[]> blocks[max_table_blocks];
  int32_t block_count = 0;
  std::vector<int32_t> free_slot_stack;
  int32_t free_top = -1;
  std::vector<int32_t> page_table;
};

// Never destroyed: the housekeeping thread may still read the display
// page while the process ends.
image_table_state& table = *new image_table_state;

int32_t capacity() { return table.block_count * table_block; }

bool add_table_block() {
  if (table.block_count >= max_table_blocks) return false;
  image_record* block = new (std::nothrow) image_record[table_block]();
  if (block == nullptr) return false;
  table.blocks[table.block_count++].reset(block);
  return true;
}

// Nothing moves when the table grows, but the roles are looked up again so
// that they never depend on that.
void renew_role_references() {
  destination_image = image_slot(destination_slot);
  source_image = image_slot(source_slot);
  display_page.store(image_slot(display_slot), std::memory_order_release);
}

uint32_t colour_mask_for(uint32_t bits) { return bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1; }

struct mode_defaults {
  uint8_t bytes_per_pixel;
  uint8_t bits_per_pixel;
  uint32_t font;
  uint32_t foreground;
  uint32_t background;
};

mode_defaults defaults_for(int32_t mode) {
  switch (mode) {
    case 0: return {2, 16, 16, 7, 0};
    case 32: return {4, 32, 16, 0xFFFFFFFFu, 0xFF000000u};
    case 1: return {1, 2, 8, 3, 0};
    case 2: return {1, 1, 8, 1, 0};
    case 7:
    case 8: return {1, 4, 8, 15, 0};
    case 9: return {1, 4, 14, 15, 0};
    case 10: return {1, 2, 14, 3, 0};
    case 11: return {1, 1, 16, 1, 0};
    case 12: return {1, 4, 16, 15, 0};
    case 13: return {1, 8, 8, 15, 0};
    default: return {1, 8, 16, 15, 0};  // 256
  }
}

void set_print_defaults(image_record& r) {
  r.cursor_column = 1;
  r.cursor_row = 1;
  r.print_top = 1;
  int32_t rows = console_internal::text_rows(r);
  r.print_bottom = static_cast<int16_t>(rows - 1 < 1 ? 1 : rows - 1);
}

// Program-thread side of the display hold: ask, then wait until the frame
// snapshot has stopped building frames.
void take_display_lock() {
  if (display_lock.load(std::memory_order_relaxed) == 0)
    display_lock.store(1, std::memory_order_relaxed);
  while (display_lock.load(std::memory_order_relaxed) != 2) {
    platform::Sleep(0);
    if (stop_program.load(std::memory_order_relaxed) != 0) park_program_thread();
  }
}

struct text_size {
  int32_t columns = 0, rows = 0;
};

text_size screen_text_size() {
  if (table.page_table.empty() || table.page_table[0] == 0) return {};
  const image_record& p = *image_slot(table.page_table[0]);
  if (p.text) return {p.width, p.height};
  int32_t cw = console_internal::font_cell_width(p.font);
  int32_t ch = console_internal::font_cell_height(p.font);
  return {p.width / (cw == 0 ? 1 : cw), p.height / (ch == 0 ? 1 : ch)};
}

void release_screen_pages() {
  for (int32_t slot : table.page_table)
    if (slot != 0) console_internal::image_destroy(slot);
  table.page_table.assign(1, 0);
}

// The text size and font of a mode 0 screen, from the pending requests and
// the size the old screen had.
void choose_text_size(text_size old, int32_t& columns, int32_t& rows, int32_t& font) {
  if (requested_columns != -1 && requested_rows != -1 && requested_font != -1) {
    columns = requested_columns;
    rows = requested_rows;
    font = requested_font;
    requested_columns = requested_rows = requested_font = -1;
  } else if (requested_columns != -1) {
    columns = requested_columns;
    rows = 25;
    font = 16;
    if (old.rows == 43) rows = 43, font = 14;
    if (old.rows == 50) rows = 50, font = 8;
    if (columns == 40) font += 1;
    requested_columns = -1;
  } else if (requested_rows != -1) {
    rows = requested_rows;
    columns = 80;
    font = 16;
    if (rows == 43) font = 14;
    if (rows == 50) font = 8;
    if (old.columns == 40) columns = 40, font += 1;
    requested_rows = -1;
  } else {
    columns = 80, rows = 25, font = 16;
    if (old.columns == 80 && old.rows == 50) columns = 80, rows = 50, font = 8;
    if (old.columns == 40 && old.rows == 50) columns = 40, rows = 50, font = 9;
    if (old.columns == 80 && old.rows == 43) columns = 80, rows = 43, font = 8;
    if (old.columns == 40 && old.rows == 43) columns = 40, rows = 43, font = 9;
    if (old.columns == 40 && old.rows == 25) columns = 40, rows = 25, font = 17;
  }
  if (columns == 40 && rows == 25) font = 17;
  if (columns == 80 && rows == 25) font = 16;
}

int32_t bytes_per_page(int32_t columns, int32_t rows) {
  if (columns == 40 && rows == 25) return 2048;
  if (columns == 80 && rows == 25) return 4096;
  return columns * rows * 2;
}

// Builds a fresh mode 0 screen: eight pages, the first ones held in
// conventional memory, all cells blank in attribute 7.
void rebuild_text_screen() {
  text_size old = screen_text_size();
  release_screen_pages();
  int32_t columns = 80, rows = 25, font = 16;
  choose_text_size(old, columns, rows, font);
  page_bytes = bytes_per_page(columns, rows);
  int32_t held = page_bytes > 0 ? 65536 / page_bytes : 0;
  if (held > 8) held = 8;
  table.page_table.assign(8, 0);
  for (int32_t p = 0; p < 8; ++p) {
    int32_t slot = p < held ? image_create_over(conventional_memory + text_window_offset +
                                                    static_cast<uint32_t>(p * page_bytes),
                                                columns, rows, 0)
                            : image_create(columns, rows, 0);
    if (slot == 0) {
      // A screen without its pages cannot go on; this takes a size the
      // record cannot hold or memory that is not there.
      raise_error(257);
      return;
    }
    image_record& page = *image_slot(slot);
    image_set_font(static_cast<uint32_t>(font), page);
    page.ownership |= ownership_screen_page;
    table.page_table[p] = slot;
  }
  console_internal::fill_cells(conventional_memory + text_window_offset, 65536 / 2, 32, 7);
  int32_t page0 = table.page_table[0];
  console_internal::set_destination_slot(page0);
  console_internal::set_source_slot(page0);
  console_internal::set_display_slot(page0);
  destination_image->graphics.draw_angle = 0.0;
  destination_image->graphics.draw_scale = 1.0;
  active_page_number = 0;
  key_line_forced = 1;
  key_line_refresh();
}

}  // namespace

namespace console_internal {

bool mode_accepted(int32_t mode) {
  switch (mode) {
    case 0:
    case 1:
    case 2:
    case 7:
    case 8:
    case 9:
    case 10:
    case 11:
    case 12:
    case 13:
    case 32:
    case 256: return true;
    default: return false;
  }
}

int32_t font_cell_width(uint32_t font) {
  return font < static_cast<uint32_t>(font_table_size) ? font_width[font] : 0;
}

int32_t font_cell_height(uint32_t font) {
  return font < static_cast<uint32_t>(font_table_size) ? font_height[font] : 0;
}

int32_t text_rows(const image_record& r) {
  if (r.text) return r.height;
  int32_t ch = font_cell_height(r.font);
  return r.height / (ch == 0 ? 16 : ch);
}

image_record* valid_slot(int64_t slot) {
  if (slot < 0 || slot >= image_count) return nullptr;
  image_record* r = image_slot(static_cast<int32_t>(slot));
  return r != nullptr && r->valid ? r : nullptr;
}

void image_destroy(int32_t slot) {
  image_record* r = valid_slot(slot);
  if (r == nullptr) return;
  if (r->ownership & ownership_buffer) std::free(r->buffer);
  if (r->ownership & ownership_palette) std::free(r->palette);
  r->buffer = nullptr;
  r->palette = nullptr;
  image_slot_release(slot);
}

void set_destination_slot(int32_t slot) {
  destination_slot = slot;
  destination_image = image_slot(slot);
}

void set_source_slot(int32_t slot) {
  source_slot = slot;
  source_image = image_slot(slot);
}

void set_display_slot(int32_t slot) {
  display_slot = slot;
  display_page.store(image_slot(slot), std::memory_order_release);
}

void reset_page_defaults(image_record& r) {
  mode_defaults d = defaults_for(r.mode);
  r.foreground = d.foreground;
  r.background = d.background;
  r.draw_colour = d.foreground;
  int32_t rows = text_rows(r);
  r.print_top = 1;
  r.print_bottom = static_cast<int16_t>(rows - 1 < 1 ? 1 : rows - 1);
  if (r.cursor_row > rows) r.cursor_row = 1;
}

void fill_cells(uint8_t* cells, int64_t count, uint8_t character, uint8_t attribute) {
  for (int64_t i = 0; i < count; ++i) {
    cells[2 * i] = character;
    cells[2 * i + 1] = attribute;
  }
}

}  // namespace console_internal

image_record* image_slot(int32_t slot) {
  if (slot < 0 || slot >= capacity()) return nullptr;
  return &table.blocks[slot / table_block][slot % table_block];
}

int32_t image_table_capacity() { return capacity(); }

int32_t page_table_count() { return static_cast<int32_t>(table.page_table.size()); }

int32_t page_table_entry(int32_t page) {
  if (page < 0 || page >= page_table_count()) return 0;
  return table.page_table[page];
}

void image_table_startup() {
  // Start-up runs once in the program; tests run it again, so whatever a
  // previous run left owned is given back first.
  for (int32_t slot = 0; slot < image_count && slot < capacity(); ++slot) {
    image_record* r = image_slot(slot);
    if (!r->valid) continue;
    if (r->ownership & ownership_buffer) std::free(r->buffer);
    if (r->ownership & ownership_palette) std::free(r->palette);
  }
  table.page_table.assign(1, 0);
  while (table.block_count > 1) table.blocks[--table.block_count].reset();
  const bool fresh = table.block_count == 0;
  if (fresh && !add_table_block()) raise_error(502);
  // A block just made is empty already.
  if (!fresh)
    for (int32_t i = 0; i < table_block; ++i) table.blocks[0][i] = image_record{};
  table.free_slot_stack.assign(table_block, 0);
  table.free_top = -1;
  image_count = 0;
  // Slots 0 and 1 are never handed out: handles 0 and -1 name nothing.
  for (int i = 0; i < 2; ++i) image_slot(image_slot_acquire())->valid = 0;
  console_internal::set_destination_slot(0);
  console_internal::set_source_slot(0);
  console_internal::set_display_slot(0);
  active_page_number = 0;
  page_bytes = 4096;
  requested_columns = requested_rows = requested_font = -1;
  initial_screen_untouched = 1;
}

void conventional_memory_startup() {
  // A new process finds the memory zero already; only a start-up after an
  // earlier run in the same process (the tests') clears it. Leaving the
  // untouched pages alone spares the start a megabyte of page faults.
  static bool written = false;
  if (written) std::memset(conventional_memory, 0, sizeof conventional_memory);
  written = true;
}

int32_t image_slot_acquire() {
  int32_t slot;
  if (table.free_top >= 0) {
    slot = table.free_slot_stack[table.free_top--];
  } else {
    if (image_count >= capacity()) {
      if (!add_table_block()) raise_error(502);
      renew_role_references();
    }
    slot = image_count++;
  }
  image_slot(slot)->valid = 1;
  return slot;
}

int32_t image_slot_release(int32_t slot) {
  image_record* r = image_slot(slot);
  if (r == nullptr || !r->valid) return 0;
  if (table.free_top >= static_cast<int32_t>(table.free_slot_stack.size()) - 1) {
    try {
      table.free_slot_stack.resize(table.free_slot_stack.size() + table_block);
    } catch (const std::bad_alloc&) {
      raise_error(503);
    }
  }
  // No memory-block locks exist in this program, so mem_lock_id is always
  // 0 and there is no lock to give back.
  *r = image_record{};
  table.free_slot_stack[++table.free_top] = slot;
  return 1;
}

int32_t image_create_over(uint8_t* buffer, int32_t width, int32_t height, int32_t mode) {
  // The record keeps sizes in 16 bits: a larger size could only be cut.
  if (width <= 0 || height <= 0 || width > 0xFFFF || height > 0xFFFF) return 0;
  if (!console_internal::mode_accepted(mode)) return 0;
  int32_t slot = image_slot_acquire();
  image_record& r = *image_slot(slot);
  r.buffer = buffer;
  r.width = static_cast<uint16_t>(width);
  r.height = static_cast<uint16_t>(height);
  r.mode = static_cast<uint16_t>(mode);
  mode_defaults d = defaults_for(mode);
  r.text = mode == 0 ? 1 : 0;
  r.bytes_per_pixel = d.bytes_per_pixel;
  r.bits_per_pixel = d.bits_per_pixel;
  r.colour_mask = colour_mask_for(d.bits_per_pixel);
  r.font = d.font;
  r.foreground = d.foreground;
  r.background = d.background;
  r.draw_colour = d.foreground;
  r.print_mode = 3;
  r.graphics.draw_angle = 0.0;
  r.graphics.draw_scale = 1.0;
  if (mode == 0) {
    r.cursor_visible = 0;
    r.cursor_first_line = 4;
    r.cursor_last_line = 4;
  }
  if (mode != 32) {
    r.palette = static_cast<uint32_t*>(std::calloc(256, sizeof(uint32_t)));
    if (r.palette == nullptr) {
      image_slot_release(slot);
      return 0;
    }
    r.ownership |= ownership_palette;
    apply_default_palette(r);
    r.transparent_colour = -1;
  }
  set_print_defaults(r);
  if (!r.text) {
    graphics_state& g = r.graphics;
    g.cursor_x = static_cast<float>(width / 2);
    g.cursor_y = static_cast<float>(height / 2);
    g.viewport_x1 = 0;
    g.viewport_y1 = 0;
    g.viewport_x2 = width - 1;
    g.viewport_y2 = height - 1;
    g.window_x2 = static_cast<float>(width - 1);
    g.window_y2 = static_cast<float>(height - 1);
    g.scale_x = 1.0f;
    g.scale_y = 1.0f;
  }
  return slot;
}

int32_t image_create(int32_t width, int32_t height, int32_t mode) {
  int32_t slot = image_create_over(nullptr, width, height, mode);
  if (slot == 0) return 0;
  image_record& r = *image_slot(slot);
  size_t cells = static_cast<size_t>(r.width) * r.height;
  // The colour-blending tables that 32-bit drawing would need are not
  // built: nothing in this program draws with blending.
  r.buffer = r.text ? static_cast<uint8_t*>(std::malloc(cells * 2))
                    : static_cast<uint8_t*>(std::calloc(cells, r.bytes_per_pixel));
  if (r.buffer == nullptr) {
    console_internal::image_destroy(slot);
    return 0;
  }
  if (r.text) console_internal::fill_cells(r.buffer, static_cast<int64_t>(cells), 32, 7);
  r.ownership |= ownership_buffer;
  return slot;
}

void image_set_font(uint32_t font, image_record& record) {
  record.font = font;
  set_print_defaults(record);
}

void apply_default_palette(image_record& r) {
  if (r.mode == 32 || r.palette == nullptr) return;
  switch (r.mode) {
    case 13:
    case 256: std::memcpy(r.palette, default_palette_256, sizeof default_palette_256); return;
    case 1:  // light cyan, light magenta and white on black
      r.palette[0] = default_text_palette[0];
      r.palette[1] = default_text_palette[11];
      r.palette[2] = default_text_palette[13];
      r.palette[3] = default_text_palette[15];
      return;
    case 2:
    case 11:  // monochrome
      r.palette[0] = default_text_palette[0];
      r.palette[1] = default_text_palette[15];
      return;
    case 10:  // black, normal, and two brighter greys
      r.palette[0] = default_text_palette[0];
      r.palette[1] = default_text_palette[8];
      r.palette[2] = default_text_palette[7];
      r.palette[3] = default_text_palette[15];
      return;
    default: std::memcpy(r.palette, default_text_palette, sizeof default_text_palette); return;
  }
}

uint8_t text_attribute(uint32_t f, uint32_t b) {
  return static_cast<uint8_t>(((f & 16) << 3) | ((b & 7) << 4) | (f & 15));
}

int32_t page_image(int32_t page) {
  if (page < 0) return 0;
  // Pages copy page 0's shape; without a screen there is nothing to copy.
  if (table.page_table[0] == 0) return 0;
  if (page >= page_table_count()) {
    try {
      table.page_table.resize(static_cast<size_t>(page) + 1, 0);
    } catch (const std::exception&) {
      raise_error(7);
      return 0;
    }
  }
  if (table.page_table[page] == 0) {
    const image_record& page0 = *image_slot(table.page_table[0]);
    int32_t slot = image_create(page0.width, page0.height, page0.mode);
    if (slot == 0) {
      raise_error(7);
      return 0;
    }
    image_record& r = *image_slot(slot);
    if (r.mode != 32) {
      std::free(r.palette);
      r.palette = page0.palette;
      r.ownership &= ~ownership_palette;
    }
    r.ownership |= ownership_screen_page;
    image_set_font(page0.font, r);
    table.page_table[page] = slot;
  }
  return table.page_table[page];
}

void screen_set(int32_t mode, int32_t active_page, int32_t visible_page, int32_t given_mask) {
  if (new_error.load(std::memory_order_relaxed) != 0) return;
  if (initial_screen_untouched && (given_mask != 1 || mode != 0)) initial_screen_untouched = 0;

  bool rebuild = false;
  if (given_mask & 1) {
    if ((mode >= 3 && mode <= 6) || mode > 13) {
      raise_error(5);
      return;
    }
    // Graphics screens and an image used as the screen belong to drawing
    // facilities this program does not have.
    if (mode != 0) {
      raise_error(5);
      return;
    }
    rebuild = table.page_table[0] == 0 || mode != image_slot(table.page_table[0])->mode ||
              requested_columns != -1 || requested_rows != -1 || requested_font != -1;
  }

  bool active_given = (given_mask & 4) != 0;
  bool visible_given = (given_mask & 8) != 0;
  if (active_given) {
    if (active_page < 0) {
      raise_error(5);
      return;
    }
    if (!visible_given) visible_page = active_page, visible_given = true;
  }
  if (visible_given && visible_page < 0) {
    raise_error(5);
    return;
  }
  bool active_change = false, visible_change = false;
  int32_t active_slot = 0, visible_slot = 0;
  if (!rebuild) {
    if (active_given) {
      active_slot = page_image(active_page);
      if (active_slot == 0) return;
      active_change = active_slot != destination_slot || active_slot != source_slot;
    }
    if (visible_given) {
      visible_slot = page_image(visible_page);
      if (visible_slot == 0) return;
      visible_change = visible_slot != display_slot;
    }
  }
  if (!rebuild && !active_change && !visible_change) return;

  bool hold = rebuild && auto_display.load(std::memory_order_relaxed) != 0 &&
              housekeeping_started.load(std::memory_order_relaxed) != 0;
  if (hold) take_display_lock();

  if (rebuild) {
    rebuild_text_screen();
    // The pages asked for in the same call apply to the new screen too;
    // otherwise they would be silently dropped.
    if (new_error.load(std::memory_order_relaxed) == 0) {
      if (active_given && active_page != 0) {
        active_slot = page_image(active_page);
        active_change = active_slot != 0;
      }
      if (visible_given && visible_page != 0) {
        visible_slot = page_image(visible_page);
        visible_change = visible_slot != 0;
      }
    }
  }

  if (active_change) {
    image_record* previous = destination_image;
    console_internal::set_destination_slot(active_slot);
    console_internal::set_source_slot(active_slot);
    image_record& page = *destination_image;
    console_internal::reset_page_defaults(page);
    if (!page.text && previous != nullptr && previous != &page) page.graphics = previous->graphics;
    active_page_number = active_page;
  }
  if (visible_change) {
    console_internal::set_display_slot(visible_slot);
    console_internal::reset_page_defaults(*destination_image);
  }
  // The next frame must be built in full: the page it shows has changed.
  text_compare_valid.store(0, std::memory_order_relaxed);
  if (hold) display_lock.store(0, std::memory_order_relaxed);
}
