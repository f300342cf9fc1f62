// Minimal placeholder: replaced by the real font and palette tables.
#include "console/fonts.h"
int32_t font_width[font_table_size];
int32_t font_height[font_table_size];
int32_t font_flags[font_table_size];
const uint8_t glyphs_8x8_data[256 * 64] = {};
const uint8_t glyphs_8x16_data[256 * 128] = {};
uint8_t glyphs_8x8[256 * 64];
uint8_t glyphs_8x16[256 * 128];
uint32_t default_text_palette[16];
uint32_t default_palette_256[256];
uint32_t default_palette_64[64];
void font_tables_startup() {}
void glyph_tables_startup() {}
void palette_tables_startup() {}
