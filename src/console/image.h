// Screen images and the text page.
//
// Everything the program shows is an image_record in a slot of the image
// table. The screen is eight 80 x 25 text pages whose cells live inside the
// emulated PC low memory at 0xB8000; page 0 is destination, source and
// display at start-up.
#pragma once
#include <atomic>
#include <cstdint>

constexpr uint32_t conventional_memory_size = 1114099;
constexpr uint32_t text_window_offset = 0xB8000;
// The emulated PC low memory (BIOS data area, low-memory strings, pages).
extern uint8_t conventional_memory[conventional_memory_size];

struct graphics_state {
  uint8_t begin_marker = 0;
  int32_t viewport_x1 = 0, viewport_y1 = 0, viewport_x2 = 0, viewport_y2 = 0;
  int32_t viewport_offset_x = 0, viewport_offset_y = 0;
  float cursor_x = 0, cursor_y = 0;
  uint8_t window_state = 0;
  float scale_x = 0, scale_y = 0, scale_offset_x = 0, scale_offset_y = 0;
  float window_x1 = 0, window_y1 = 0, window_x2 = 0, window_y2 = 0;
  double draw_angle = 0.0;
  double draw_scale = 1.0;
};

struct image_record {
  void* mem_lock = nullptr;
  uint64_t mem_lock_id = 0;
  uint8_t valid = 0;
  uint8_t text = 0;
  uint8_t console = 0;
  uint16_t width = 0;
  uint16_t height = 0;
  uint8_t bytes_per_pixel = 0;
  uint8_t bits_per_pixel = 0;
  uint32_t colour_mask = 0;
  uint16_t mode = 0;
  uint32_t foreground = 0;
  uint32_t background = 0;
  uint32_t draw_colour = 0;
  uint32_t font = 0;
  int16_t print_top = 0;
  int16_t print_bottom = 0;
  int16_t cursor_column = 0;
  int16_t cursor_row = 0;
  uint8_t cursor_visible = 0;
  uint8_t cursor_first_line = 0;
  uint8_t cursor_last_line = 0;
  uint8_t* buffer = nullptr;
  uint32_t ownership = 0;  // 1 own palette, 2 screen page, 4 own buffer
  uint32_t* palette = nullptr;
  int32_t transparent_colour = 0;
  uint8_t alpha_disabled = 0;
  uint8_t held_newline = 0;
  uint8_t print_mode = 0;
  graphics_state graphics;
  uint8_t end_marker = 0;
};

constexpr uint32_t ownership_palette = 1;
constexpr uint32_t ownership_screen_page = 2;
constexpr uint32_t ownership_buffer = 4;

// Image table: records never move (the table grows by whole blocks), so a
// record reference stays good while the frame snapshot reads it.
image_record* image_slot(int32_t slot);  // null beyond the capacity
int32_t image_table_capacity();
extern int32_t image_count;  // next never-used slot

extern int32_t destination_slot;
extern image_record* destination_image;
extern int32_t source_slot;
extern image_record* source_image;
extern int32_t display_slot;
extern std::atomic<image_record*> display_page;  // read by the snapshot
extern int32_t active_page_number;
extern int32_t page_bytes;
extern int32_t requested_columns, requested_rows, requested_font;
extern int32_t initial_screen_untouched;

// Page table: slot per page number, 0 = not created.
int32_t page_table_count();
int32_t page_table_entry(int32_t page);

// Start-up: page table, image table (slots 0 and 1 taken, invalid) and the
// free slot stack.
void image_table_startup();
// Start-up: zero conventional memory.
void conventional_memory_startup();

void screen_set(int32_t mode, int32_t active_page, int32_t visible_page, int32_t given_mask);
int32_t page_image(int32_t page);
int32_t image_slot_acquire();
int32_t image_slot_release(int32_t slot);
int32_t image_create_over(uint8_t* buffer, int32_t width, int32_t height, int32_t mode);
int32_t image_create(int32_t width, int32_t height, int32_t mode);
void image_set_font(uint32_t font, image_record& record);
void apply_default_palette(image_record& record);
// The attribute byte of a cell printed with these colours.
uint8_t text_attribute(uint32_t foreground, uint32_t background);
