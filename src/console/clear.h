// Clearing the destination page, and the function-key line refresh.
#pragma once
#include <cstdint>

extern int32_t key_line_on;
extern int32_t key_line_forced;

struct image_record;

void clear_screen(int32_t method, uint32_t colour, int32_t given_mask);
// When set, called on the program thread just before a text page's rows
// are blanked, the page still as it was: whoever keeps a record of what the
// screen showed can take it first.
extern void (*before_text_page_clear)(const image_record& page);
void key_line_refresh();
