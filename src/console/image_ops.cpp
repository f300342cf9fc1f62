// Minimal placeholder: replaced by the real image and page operations.
#include "console/image_ops.h"
#include "console/image.h"
int32_t dpi_awareness_done = 0;
int32_t new_image(int32_t, int32_t, int32_t, int32_t) { return 0; }
int32_t copy_image(int32_t, int32_t, int32_t) { return -3; }
void free_image(int32_t, int32_t) {}
void copy_page(int32_t, int32_t) {}
void set_destination(int32_t) {}
void set_source(int32_t) {}
int32_t get_destination() { return -destination_slot; }
int32_t get_source() { return -source_slot; }
int32_t get_display() { return -display_slot; }
void set_print_area(int32_t top, int32_t bottom, int32_t given) {
  image_record& d = *destination_image;
  d.print_top = given ? top : 1; d.print_bottom = given ? bottom : 25;
  d.cursor_row = d.print_top; d.cursor_column = 1; d.held_newline = 0;
}
void constant_images_startup() {}
