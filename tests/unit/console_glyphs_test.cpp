// The built-in fonts, the glyph sets and the default colour tables. The
// bitmaps below are written out by hand, so a generator that shifts,
// inverts or maps glyphs wrongly is caught here.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/fonts.h"

namespace {

// Fills the font, palette and glyph tables before each test, so the tests read the built-in tables
// directly and need no screen or image.
class glyph_tables_test : public ::testing::Test {
 protected:
  void SetUp() override {
    font_tables_startup();
    palette_tables_startup();
    glyph_tables_startup();
  }
};

// Draws one glyph as text, a string per pixel row, to compare with the bitmaps below. A byte other
// than 0 or 255 becomes '?', which no drawn bitmap contains, so a bad value fails the comparison
// too.
std::vector<std::string> glyph_rows(const uint8_t* table, int code, int rows) {
  std::vector<std::string> out;
  for (int y = 0; y < rows; ++y) {
    std::string row;
    for (int x = 0; x < 8; ++x) {
      // The table holds one byte per pixel, glyph after glyph, eight to a row. For 'A' (65) at 16
      // rows, the glyph starts at 65 * 128 = 8320, and its top pixel, row 2 and column 3, is byte
      // 8339.
      uint8_t v = table[code * rows * 8 + y * 8 + x];
      row += v == 255 ? '#' : v == 0 ? '.' : '?';
    }
    out.push_back(row);
  }
  return out;
}

struct glyph_case {
  int code;
  // Needs as many strings as the glyph has rows, 16 or 8, because whole vectors are compared.
  std::vector<std::string> rows;
};

// The shapes are chosen to expose different slips: the single line of 196 must sit in row 7, so a
// vertical shift shows, and the uneven pattern of 176 changes when it is mirrored or moved by one
// row. 219 and 0 are full and empty cells, which an inversion would swap.
TEST_F(glyph_tables_test, vga_8x16_glyphs_match_hand_drawn_bitmaps) {
  const glyph_case cases[] = {
      {'A',
       {"........", "........", "...#....", "..###...", ".##.##..", "##...##.", "##...##.",
        "#######.", "##...##.", "##...##.", "##...##.", "##...##.", "........", "........",
        "........", "........"}},
      {'0',
       {"........", "........", "..###...", ".##.##..", "##...##.", "##...##.", "##.#.##.",
        "##.#.##.", "##...##.", "##...##.", ".##.##..", "..###...", "........", "........",
        "........", "........"}},
      {'?',
       {"........", "........", ".#####..", "##...##.", "##...##.", "....##..", "...##...",
        "...##...", "...##...", "........", "...##...", "...##...", "........", "........",
        "........", "........"}},
      // Heart: one of the graphics shapes that the control codes show.
      {3,
       {"........", "........", "........", "........", ".##.##..", "#######.", "#######.",
        "#######.", "#######.", ".#####..", "..###...", "...#....", "........", "........",
        "........", "........"}},
      {176,
       {"...#...#", ".#...#..", "...#...#", ".#...#..", "...#...#", ".#...#..", "...#...#",
        ".#...#..", "...#...#", ".#...#..", "...#...#", ".#...#..", "...#...#", ".#...#..",
        "...#...#", ".#...#.."}},
      {196,
       {"........", "........", "........", "........", "........", "........", "........",
        "########", "........", "........", "........", "........", "........", "........",
        "........", "........"}},
      {219, std::vector<std::string>(16, "########")},
      {0, std::vector<std::string>(16, "........")},
      {32, std::vector<std::string>(16, "........")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(glyph_rows(glyphs_8x16, c.code, 16), c.rows);
  }
}

// The 8-row glyphs are shapes of their own, not the tall ones squeezed: 'A' spans six columns here
// and seven there. The line of 196 sits in row 4.
TEST_F(glyph_tables_test, cga_8x8_glyphs_match_hand_drawn_bitmaps) {
  const glyph_case cases[] = {
      {'A',
       {"..##....", ".####...", "##..##..", "##..##..", "######..", "##..##..", "##..##..",
        "........"}},
      {'0',
       {".#####..", "##...##.", "##..###.", "##.####.", "####.##.", "###..##.", ".#####..",
        "........"}},
      {'?',
       {".####...", "##..##..", "....##..", "...##...", "..##....", "........", "..##....",
        "........"}},
      {3,
       {".##.##..", "#######.", "#######.", "#######.", ".#####..", "..###...", "...#....",
        "........"}},
      {196,
       {"........", "........", "........", "........", "########", "........", "........",
        "........"}},
      {219, std::vector<std::string>(8, "########")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(glyph_rows(glyphs_8x8, c.code, 8), c.rows);
  }
}

TEST_F(glyph_tables_test, every_pixel_is_0_or_255_and_every_shape_glyph_has_ink) {
  // 256 glyphs of 8 * 16 = 128 bytes each; the 8-row table below has 64 bytes a glyph.
  for (int i = 0; i < 256 * 128; ++i)
    ASSERT_TRUE(glyphs_8x16[i] == 0 || glyphs_8x16[i] == 255) << i;
  for (int i = 0; i < 256 * 64; ++i) ASSERT_TRUE(glyphs_8x8[i] == 0 || glyphs_8x8[i] == 255) << i;
  // Only 0, 32 and 255 are empty cells; a missing mapping would leave more.
  for (int code = 0; code < 256; ++code) {
    bool ink16 = false, ink8 = false;
    for (int i = 0; i < 128; ++i) ink16 |= glyphs_8x16[code * 128 + i] != 0;
    for (int i = 0; i < 64; ++i) ink8 |= glyphs_8x8[code * 64 + i] != 0;
    bool empty = code == 0 || code == 32 || code == 255;
    // Compared for equality, so the check works both ways: a shape without ink fails, and so does
    // ink in a cell that must be empty.
    EXPECT_EQ(ink16, !empty) << code;
    EXPECT_EQ(ink8, !empty) << code;
  }
}

TEST_F(glyph_tables_test, built_in_fonts) {
  struct font_case {
    int font, width, height;
  };
  // Fonts 9, 15 and 17 have the heights of 8, 14 and 16 at twice the width.
  const font_case cases[] = {{8, 8, 8},    {9, 16, 8},  {14, 8, 14},
                             {15, 16, 14}, {16, 8, 16}, {17, 16, 16}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.font);
    EXPECT_EQ(font_width[c.font], c.width);
    EXPECT_EQ(font_height[c.font], c.height);
    EXPECT_EQ(font_flags[c.font], 16);
  }
  // Numbers without a built-in font stay at zero, both between the built-in ones (10) and above
  // them (31).
  EXPECT_EQ(font_height[10], 0);
  EXPECT_EQ(font_flags[31], 0);
}

TEST_F(glyph_tables_test, default_colour_tables) {
  const uint32_t text[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                             0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                             0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};
  for (int i = 0; i < 16; ++i) {
    // The expected colours are written without alpha, so full alpha is added before comparing. The
    // 256-colour table must begin with the same 16 colours as the text palette.
    EXPECT_EQ(default_text_palette[i], 0xFF000000u | text[i]) << i;
    EXPECT_EQ(default_palette_256[i], 0xFF000000u | text[i]) << i;
  }
  // Alpha is full in every entry, the black tail included: entry 248 is 0xFF000000, not 0.
  for (int i = 0; i < 256; ++i) EXPECT_EQ(default_palette_256[i] >> 24, 0xFFu) << i;
  for (int i = 0; i < 64; ++i) EXPECT_EQ(default_palette_64[i] >> 24, 0xFFu) << i;
  struct entry {
    int index;
    uint32_t rgb;
  };
  // Grey ramp ends, the first hue ring (blue, magenta, red, yellow, green,
  // cyan), the darkest ring's end, and the black tail.
  const entry vga[] = {{16, 0x000000}, {31, 0xFFFFFF},  {32, 0x0000FF},  {36, 0xFF00FF},
                       {40, 0xFF0000}, {44, 0xFFFF00},  {48, 0x00FF00},  {52, 0x00FFFF},
                       {34, 0x7D00FF}, {247, 0x2C3041}, {248, 0x000000}, {255, 0x000000}};
  // The named hues of the ring lie four entries apart, from 32 to 52. Entry 34 is halfway from
  // blue to magenta, with red at 0x7D, which checks the steps between them.
  for (const auto& e : vga) EXPECT_EQ(default_palette_256[e.index], 0xFF000000u | e.rgb) << e.index;
  // EGA numbers: low bits the strong primaries, high bits the weak ones.
  const entry ega[] = {{0, 0x000000},  {1, 0x0000AA},  {4, 0xAA0000},  {7, 0xAAAAAA},
                       {20, 0xAA5500}, {56, 0x555555}, {57, 0x5555FF}, {63, 0xFFFFFF}};
  // Bits 0 to 2 add 0xAA to blue, green and red, and bits 3 to 5 add 0x55 to the same three.
  // Number 20 is 16 + 4, strong red and weak green, so 0xAA5500; 57 is 56 + 1, which lifts blue to
  // 0xFF in 0x5555FF.
  for (const auto& e : ega) EXPECT_EQ(default_palette_64[e.index], 0xFF000000u | e.rgb) << e.index;
}

}  // namespace
