// Minimal placeholder: replaced by the real renderer.
#include "display/renderer.h"
#include <GL/glut.h>
handle_list* hardware_img_list = nullptr;
handle_list* hardware_command_list = nullptr;
int64_t software_screen_hardware_frame = 0;
renderer_state renderer;
void renderer_cache_startup() {}
void renderer_lists_startup() {}
void render_frame() {}
void compute_view() {}
view_rect map_rect_to_view(int32_t x0, int32_t y0, int32_t x1, int32_t y1) { return {x0, y0, x1, y1}; }
const uint32_t* pad_to_power_of_two(int32_t w, int32_t h, const uint32_t* p, int32_t& pw, int32_t& ph) { pw = w; ph = h; return p; }
int64_t new_hardware_img(int32_t, int32_t, const uint32_t*, int32_t) { return 0; }
void upload_hardware_img(int64_t) {}
void free_hardware_img(int64_t, int32_t) {}
void draw_hardware_img(int32_t, int32_t, int32_t, int32_t, int64_t, int64_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) {}
void flush_render_batch() {}
