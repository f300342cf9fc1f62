// Helpers shared by the console's own files; not for other folders.
#pragma once
#include <cstdint>

struct image_record;

namespace console_internal {

// Modes an image may be created in: text, the palette graphics modes and
// 32-bit colour.
bool mode_accepted(int32_t mode);

// Cell size of a font; 0 for fonts that are not built in.
int32_t font_cell_width(uint32_t font);
int32_t font_cell_height(uint32_t font);

// Rows of text an image holds: its height for a text page, its height in
// font cells for a pixel image.
int32_t text_rows(const image_record& record);

// The record of a slot that is in use, or null.
image_record* valid_slot(int64_t slot);

// Frees what the image owns (buffer, palette) and releases its slot.
void image_destroy(int32_t slot);

// The three roles: slot number and record reference move together.
void set_destination_slot(int32_t slot);
void set_source_slot(int32_t slot);
void set_display_slot(int32_t slot);

// The page's colours back to the mode's defaults and its print area to
// rows 1 to text rows - 1.
void reset_page_defaults(image_record& record);

// Writes count cells of one 16-bit cell value (character, attribute).
void fill_cells(uint8_t* cells, int64_t count, uint8_t character, uint8_t attribute);

}  // namespace console_internal
