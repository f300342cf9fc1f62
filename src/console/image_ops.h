// Image and page operations: make, copy and free images, copy pages, pick
// the destination and source, narrow the print area.
#pragma once
#include <cstdint>

extern int32_t dpi_awareness_done;

int32_t new_image(int32_t width, int32_t height, int32_t mode, int32_t mode_given);
int32_t copy_image(int32_t image, int32_t mode, int32_t mode_given);
void free_image(int32_t handle, int32_t handle_given);
void copy_page(int32_t source, int32_t destination);
void set_destination(int32_t image);
void set_source(int32_t image);
int32_t get_destination();
int32_t get_source();
int32_t get_display();
void set_print_area(int32_t top, int32_t bottom, int32_t rows_given);
// Start-up: the two constant 32-bit images.
void constant_images_startup();
