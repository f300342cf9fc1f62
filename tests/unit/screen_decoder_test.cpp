// The window tests read the program's screen back from pixels: the decoder
// must give back the text, the colours either way round, the cursor's
// place, every zoom, and say so when a cell or the window cannot be read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/fonts.h"
#include "screen_decoder.h"

namespace {

constexpr uint32_t grey = 0xAAAAAA, black = 0x000000, blue = 0x0000AA, yellow = 0xFFFF55;

// A screen of 25 rows drawn as the renderer draws it: each cell its glyph
// in fg on bg, the cursor as the glyph's line 14 in fg, every pixel a
// zoom x zoom block.
struct painted {
  int zoom = 1;
  int width = 640, height = 400;
  std::vector<uint32_t> px;
  explicit painted(int z) : zoom(z), width(640 * z), height(400 * z) {
    glyph_tables_startup();
    px.assign(static_cast<size_t>(width) * height, black);
  }
  void dot(int x, int y, uint32_t c) {
    for (int dy = 0; dy < zoom; ++dy)
      for (int dx = 0; dx < zoom; ++dx)
        px[static_cast<size_t>(y * zoom + dy) * width + x * zoom + dx] = c;
  }
  void cell(int row, int column, unsigned char code, uint32_t fg, uint32_t bg, bool cursor) {
    const uint8_t* g = glyphs_8x16 + code * 128;
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 8; ++x)
        dot((column - 1) * 8 + x, (row - 1) * 16 + y,
            (g[y * 8 + x] || (cursor && y == 14)) ? fg : bg);
  }
  void text(int row, const std::string& s, uint32_t fg = grey, uint32_t bg = black) {
    for (size_t i = 0; i < s.size(); ++i)
      cell(row, static_cast<int>(i) + 1, static_cast<unsigned char>(s[i]), fg, bg, false);
  }
};

TEST(ScreenDecoder, ReadsTextColoursAndTheCursorAtEveryZoom) {
  for (int zoom = 1; zoom <= 4; ++zoom) {
    SCOPED_TRACE("zoom " + std::to_string(zoom));
    painted p(zoom);
    p.text(1, "Zukunftswert einer Kapitalanlage");
    p.text(3, "Anfangskapital? 12");
    // A selected stretch shows its colours swapped; a highlight others.
    p.text(7, "Zukunftswert 1647.02", black, grey);
    p.text(9, "noch einmal?", yellow, blue);
    p.cell(3, 19, ' ', grey, black, true);  // the cursor after the input
    const decoded_screen d = decode_screen(p.px, p.width, p.height);
    ASSERT_EQ(d.problem, "");
    ASSERT_EQ(d.rows.size(), 25u);
    EXPECT_EQ(d.row(1), "Zukunftswert einer Kapitalanlage");
    EXPECT_EQ(d.row(3), "Anfangskapital? 12");
    EXPECT_EQ(d.row(7), "Zukunftswert 1647.02");
    EXPECT_EQ(d.row(9), "noch einmal?");
    EXPECT_EQ(d.row(25), "");
    EXPECT_EQ(d.cursor_row, 3);
    EXPECT_EQ(d.cursor_column, 19);
    // The same row read alone.
    int cursor_column = 0;
    const std::string row = decode_row(p.px.data() + static_cast<size_t>(2 * 16 * zoom) * p.width,
                                       p.width, zoom, cursor_column);
    EXPECT_EQ(row.substr(0, 18), "Anfangskapital? 12");
    EXPECT_EQ(cursor_column, 19);
  }
}

TEST(ScreenDecoder, ACursorOnALetterIsSeenAndTheLetterKept) {
  painted p(1);
  p.text(3, "Anfangskapital? 12");
  p.cell(3, 17, '1', grey, black, true);
  const decoded_screen d = decode_screen(p.px, p.width, p.height);
  EXPECT_EQ(d.row(3), "Anfangskapital? 12");
  EXPECT_EQ(d.cursor_column, 17);
}

TEST(ScreenDecoder, WhatCannotBeReadIsMarked) {
  // A zoomed block of two colours is no pixel of the screen: its cell is
  // unread.
  painted p(2);
  p.text(3, "42");
  p.px[static_cast<size_t>(2 * 16 * 2 + 1) * p.width + 8 * 2 + 1] = yellow;
  EXPECT_EQ(decode_screen(p.px, p.width, p.height).row(3), "4?");
  // Pixels that are no glyph in either colour.
  painted q(1);
  for (int y = 0; y < 16; ++y) q.dot(y % 8, 32 + y, grey);
  q.dot(3, 32, grey);
  q.dot(4, 33, grey);
  EXPECT_EQ(decode_screen(q.px, q.width, q.height).row(3)[0], '?');
  // A window smaller than the screen, or pixels that do not fill it.
  EXPECT_NE(decode_screen(std::vector<uint32_t>(320 * 200), 320, 200).problem, "");
  EXPECT_NE(decode_screen(std::vector<uint32_t>(10), 640, 400).problem, "");
  EXPECT_EQ(decode_screen(std::vector<uint32_t>(10), 640, 400).text().rfind("(no screen", 0), 0u);
}

}  // namespace
