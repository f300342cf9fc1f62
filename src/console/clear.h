// Clearing the destination page, and the function-key line refresh.
#pragma once
#include <cstdint>

extern int32_t key_line_on;
extern int32_t key_line_forced;

void clear_screen(int32_t method, uint32_t colour, int32_t given_mask);
void key_line_refresh();
