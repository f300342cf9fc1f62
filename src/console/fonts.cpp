// Built-in font cell sizes, the working glyph tables and the default
// colour tables.
#include "console/fonts.h"

#include <cstring>

int32_t font_width[font_table_size];
int32_t font_height[font_table_size];
int32_t font_flags[font_table_size];

uint8_t glyphs_8x8[256 * 64];
uint8_t glyphs_8x16[256 * 128];

namespace {

constexpr uint32_t opaque = 0xFF000000u;

// Scales a 6-bit DAC level to 8 bits the way the VGA DAC output is usually
// read: 0x2A gives 0xAA, 0x15 gives 0x55, 0x3F gives 0xFF.
constexpr uint32_t dac8(uint32_t level6) { return (level6 << 2) | (level6 >> 4); }

constexpr uint32_t rgb6(uint32_t r, uint32_t g, uint32_t b) {
  return (dac8(r) << 16) | (dac8(g) << 8) | dac8(b);
}

constexpr uint32_t text_colours[16] = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

// The VGA power-on table: the 16 text colours, a 16-step grey ramp, nine
// rings of 24 hues (three intensities by three saturations), then black.
struct palette_256_table {
  uint32_t entries[256] = {};
  constexpr palette_256_table() {
    for (int i = 0; i < 16; ++i) entries[i] = text_colours[i];
    constexpr uint32_t greys[16] = {0x00, 0x05, 0x08, 0x0B, 0x0E, 0x11, 0x14, 0x18,
                                    0x1C, 0x20, 0x24, 0x28, 0x2D, 0x32, 0x38, 0x3F};
    for (int i = 0; i < 16; ++i) entries[16 + i] = rgb6(greys[i], greys[i], greys[i]);
    // Each ring: five levels from its low to its high value.
    constexpr uint32_t rings[9][5] = {
        {0x00, 0x10, 0x1F, 0x2F, 0x3F}, {0x1F, 0x27, 0x2F, 0x37, 0x3F},
        {0x2D, 0x31, 0x36, 0x3A, 0x3F}, {0x00, 0x07, 0x0E, 0x15, 0x1C},
        {0x0E, 0x11, 0x15, 0x18, 0x1C}, {0x14, 0x16, 0x18, 0x1A, 0x1C},
        {0x00, 0x04, 0x08, 0x0C, 0x10}, {0x08, 0x0A, 0x0C, 0x0E, 0x10},
        {0x0B, 0x0C, 0x0D, 0x0F, 0x10},
    };
    for (int ring = 0; ring < 9; ++ring) {
      const uint32_t* v = rings[ring];
      const uint32_t lo = v[0], hi = v[4];
      // Blue, towards magenta, red, yellow, green, cyan and back to blue.
      const uint32_t hue[24][3] = {
          {lo, lo, hi},   {v[1], lo, hi}, {v[2], lo, hi}, {v[3], lo, hi}, {hi, lo, hi},
          {hi, lo, v[3]}, {hi, lo, v[2]}, {hi, lo, v[1]}, {hi, lo, lo},   {hi, v[1], lo},
          {hi, v[2], lo}, {hi, v[3], lo}, {hi, hi, lo},   {v[3], hi, lo}, {v[2], hi, lo},
          {v[1], hi, lo}, {lo, hi, lo},   {lo, hi, v[1]}, {lo, hi, v[2]}, {lo, hi, v[3]},
          {lo, hi, hi},   {lo, v[3], hi}, {lo, v[2], hi}, {lo, v[1], hi},
      };
      for (int h = 0; h < 24; ++h)
        entries[32 + ring * 24 + h] = rgb6(hue[h][0], hue[h][1], hue[h][2]);
    }
  }
};

// EGA colour numbers: bits 0-2 the blue, green and red primaries (2/3
// intensity), bits 3-5 the same secondaries (1/3 intensity).
struct palette_64_table {
  uint32_t entries[64] = {};
  constexpr palette_64_table() {
    for (uint32_t i = 0; i < 64; ++i) {
      uint32_t b = ((i & 1) ? 0xAA : 0) + ((i & 8) ? 0x55 : 0);
      uint32_t g = ((i & 2) ? 0xAA : 0) + ((i & 16) ? 0x55 : 0);
      uint32_t r = ((i & 4) ? 0xAA : 0) + ((i & 32) ? 0x55 : 0);
      entries[i] = (r << 16) | (g << 8) | b;
    }
  }
};

constexpr palette_256_table vga_table;
constexpr palette_64_table ega_table;

}  // namespace

uint32_t default_text_palette[16];
uint32_t default_palette_256[256];
uint32_t default_palette_64[64];

void font_tables_startup() {
  std::memset(font_width, 0, sizeof font_width);
  std::memset(font_height, 0, sizeof font_height);
  std::memset(font_flags, 0, sizeof font_flags);
  struct built_in {
    int number, width, height;
  };
  constexpr built_in fonts[] = {{8, 8, 8},    {9, 16, 8},  {14, 8, 14},
                                {15, 16, 14}, {16, 8, 16}, {17, 16, 16}};
  for (const auto& f : fonts) {
    font_width[f.number] = f.width;
    font_height[f.number] = f.height;
    // Flag 16: a built-in font that text pages accept.
    font_flags[f.number] = 16;
  }
}

void glyph_tables_startup() {
  std::memcpy(glyphs_8x8, glyphs_8x8_data, sizeof glyphs_8x8);
  std::memcpy(glyphs_8x16, glyphs_8x16_data, sizeof glyphs_8x16);
}

void palette_tables_startup() {
  for (int i = 0; i < 16; ++i) default_text_palette[i] = text_colours[i] | opaque;
  for (int i = 0; i < 256; ++i) default_palette_256[i] = vga_table.entries[i] | opaque;
  for (int i = 0; i < 64; ++i) default_palette_64[i] = ega_table.entries[i] | opaque;
}
