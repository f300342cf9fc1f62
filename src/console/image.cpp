// Minimal placeholder: replaced by the real image model.
#include "console/image.h"
uint8_t conventional_memory[conventional_memory_size];
static image_record records[8];
int32_t image_count = 2;
int32_t destination_slot = 2, source_slot = 2, display_slot = 2;
image_record* destination_image = &records[2];
image_record* source_image = &records[2];
std::atomic<image_record*> display_page{&records[2]};
int32_t active_page_number = 0, page_bytes = 4096;
int32_t requested_columns = -1, requested_rows = -1, requested_font = -1;
int32_t initial_screen_untouched = 1;
image_record* image_slot(int32_t slot) { return slot >= 0 && slot < 8 ? &records[slot] : nullptr; }
int32_t image_table_capacity() { return 8; }
int32_t page_table_count() { return 1; }
int32_t page_table_entry(int32_t) { return 2; }
void image_table_startup() {}
void conventional_memory_startup() {}
void screen_set(int32_t, int32_t, int32_t, int32_t) {
  image_record& r = records[2];
  r.valid = 1; r.text = 1; r.width = 80; r.height = 25; r.font = 16; r.foreground = 7;
  r.print_top = 1; r.print_bottom = 24; r.cursor_column = 1; r.cursor_row = 1;
  r.buffer = conventional_memory + text_window_offset;
  for (int i = 0; i < 2000; ++i) { r.buffer[2 * i] = 32; r.buffer[2 * i + 1] = 7; }
}
int32_t page_image(int32_t) { return 2; }
int32_t image_slot_acquire() { return 3; }
int32_t image_slot_release(int32_t) { return 0; }
int32_t image_create_over(uint8_t*, int32_t, int32_t, int32_t) { return 0; }
int32_t image_create(int32_t, int32_t, int32_t) { return 0; }
void image_set_font(uint32_t, image_record&) {}
void apply_default_palette(image_record&) {}
uint8_t text_attribute(uint32_t f, uint32_t b) { return ((f & 16) << 3) | ((b & 7) << 4) | (f & 15); }
