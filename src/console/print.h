// Printing text onto the destination page: cursor, wrapping, the held line
// end, the acting control codes and scrolling of the print area.
#pragma once
#include <cstdint>

struct rt_string;

extern int32_t control_codes_as_glyphs;
extern int32_t key_line_drawing;

void print_text(rt_string* text, int32_t line_end);
void print_fit_check(rt_string* text);
void print_newline();
void put_cell(int32_t code);
