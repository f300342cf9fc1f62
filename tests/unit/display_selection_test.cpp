// The pure parts of copy and paste: window points to cells in each view
// mode, the selected text of a page (code page 437 to UTF-8), and pasted
// text to keys.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/image.h"
#include "display/frame_snapshot.h"
#include "display/selection.h"
#include "keyboard/paste.h"
#include "screen_fixture.h"

namespace {

// The geometry lists x0, y0, x1, y1, with the last pixel included, then columns and rows. Cells
// count from 0, row first. Where found is false, the cell is not compared.
struct point_case {
  const char* name;
  cell_geometry view;
  int x, y;
  bool clamp;
  bool found;
  cell_position cell;
};

// A point is scaled by the view's size per cell. In the stretched view y = 246 over 40.96 is just
// above 6, so row 6. Between bars the upper margin comes off first: (335 - 112) / 32 is below 7,
// also row 6. With clamp, a point outside moves to the nearest edge: y = 5 becomes 112, row 0,
// while x = 100 still gives column 6.
TEST(SelectionCells, WindowPointsMapToTheCellsOfTheView) {
  const cell_geometry window{0, 0, 639, 399, 80, 25};
  const cell_geometry stretched{0, 0, 1279, 1023, 80, 25};  // 16 x 40.96 per cell
  const cell_geometry bars{0, 112, 1279, 911, 80, 25};      // 1280 x 800 between bars
  const point_case cases[] = {
      {"window top-left", window, 0, 0, false, true, {0, 0}},
      {"window last pixel of a cell", window, 7, 15, false, true, {0, 0}},
      {"window next cell", window, 8, 16, false, true, {1, 1}},
      {"window bottom-right", window, 639, 399, false, true, {24, 79}},
      {"stretched", stretched, 16 * 19 + 3, 41 * 6, false, true, {6, 19}},
      {"stretched bottom-right", stretched, 1279, 1023, false, true, {24, 79}},
      {"bars: first view row", bars, 0, 112, false, true, {0, 0}},
      {"bars: row 7", bars, 2 * 8 * 19 + 1, 112 + 32 * 6 + 31, false, true, {6, 19}},
      {"bars: upper bar", bars, 100, 111, false, false, {}},
      {"bars: lower bar", bars, 100, 912, false, false, {}},
      {"bars: upper bar, clamped", bars, 100, 5, true, true, {0, 6}},
      {"bars: lower bar, clamped", bars, 1279, 1000, true, true, {24, 79}},
      {"left of the window, clamped", window, -30, 20, true, true, {1, 0}},
  };
  for (const point_case& c : cases) {
    cell_position got{-1, -1};
    EXPECT_EQ(cell_at_point(c.view, c.x, c.y, c.clamp, got), c.found) << c.name;
    if (c.found) {
      EXPECT_EQ(got, c.cell) << c.name << ": " << got.row << "," << got.column;
    }
  }
  // A zeroed geometry has no columns or rows, so even clamping finds no cell to return.
  cell_position unused;
  EXPECT_FALSE(cell_at_point(cell_geometry{}, 0, 0, true, unused)) << "no frame drawn yet";
}

// The selection runs like text and is no rectangle: from (2, 70) to the row's end, all of row 3,
// and row 4 up to column 3. Both ends are included, and swapping them changes nothing.
TEST(SelectionCells, ReadingOrderFromEitherEnd) {
  const cell_position a{2, 70}, b{4, 3};
  EXPECT_TRUE(cell_in_selection(a, b, {2, 70}));
  EXPECT_TRUE(cell_in_selection(b, a, {3, 0}));
  EXPECT_TRUE(cell_in_selection(b, a, {4, 3}));
  EXPECT_FALSE(cell_in_selection(b, a, {2, 69}));
  EXPECT_FALSE(cell_in_selection(a, b, {4, 4}));
}

TEST(SelectionText, CodePage437BecomesUnicode) {
  struct code_case {
    uint8_t code;
    uint32_t code_point;
  };
  // Codes below 32 map to their glyphs and not to control characters, as 1 to U+263A. Code 0
  // becomes a space, and 255 the no-break space, which keeps it distinct from 32.
  const code_case cases[] = {{'A', 'A'},     {132, 0x00E4},  {148, 0x00F6}, {129, 0x00FC},
                             {225, 0x00DF},  {1, 0x263A},    {0, ' '},      {127, 0x2302},
                             {179, 0x2502},  {219, 0x2588},  {158, 0x20A7}, {255, 0x00A0},
                             {0x1A, 0x2192}, {0xF8, 0x00B0}, {0xE6, 0x00B5}};
  for (const code_case& c : cases) EXPECT_EQ(cp437_code_point(c.code), c.code_point) << int(c.code);
  // No two codes above the blank show the same character.
  for (int i = 1; i < 256; ++i)
    for (int j = i + 1; j < 256; ++j)
      ASSERT_NE(cp437_code_point(uint8_t(i)), cp437_code_point(uint8_t(j))) << i << " " << j;
  std::string utf8;
  // The four code points take one, two, three and four bytes, so each length of UTF-8 sequence is
  // covered.
  for (uint32_t c : {0x41u, 0xE4u, 0x2502u, 0x1F600u}) append_utf8(utf8, c);
  EXPECT_EQ(utf8, "A\xC3\xA4\xE2\x94\x82\xF0\x9F\x98\x80");
}

using SelectionPage = screen_fixture;

TEST_F(SelectionPage, SelectedTextOfThePageAsTheSnapshotReadsIt) {
  print("Zukunftswert 1647.02", true);
  // The literal is split because a hex escape takes in all hex digits that follow, and the "e"
  // would become part of \xe1. The zero bytes are added by count, since a zero inside the literal
  // would end the string.
  print(std::string("Gr\x84\xe1"
                    "e  ") +
            std::string(3, '\0'),
        true);  // "Grüße" in 437: ä, ß
  print("", true);
  print("    eingerueckt", true);
  displayed_text_page page;
  ASSERT_TRUE(read_display_page_text(page));
  ASSERT_EQ(page.columns, 80);
  ASSERT_EQ(page.rows, 25);
  struct text_case {
    const char* name;
    cell_position a, b;
    std::string text;
  };
  const text_case cases[] = {
      {"one row", {0, 0}, {0, 19}, "Zukunftswert 1647.02"},
      {"past the row's end", {0, 0}, {0, 79}, "Zukunftswert 1647.02"},
      {"backwards", {0, 19}, {0, 13}, "1647.02"},
      {"code page 437, trailing blanks and zero cells dropped",
       {1, 0},
       {1, 79},
       "Gr\xC3\xA4\xC3\x9F"
       "e"},
      {"rows joined, an empty row kept",
       {0, 13},
       {3, 7},
       "1647.02\nGr\xC3\xA4\xC3\x9F"
       "e\n\n    eing"},
      {"upward drag",
       {3, 3},
       {1, 2},
       "\xC3\xA4\xC3\x9F"
       "e\n\n"},
      {"only blanks", {5, 0}, {5, 79}, ""},
  };
  // Trailing blanks and zero cells are cut from each row before the rows are joined. The upward
  // drag is turned round to start at (1, 2); its rows 2 and 3 come out empty, yet their line
  // breaks remain, hence the two at the end.
  for (const text_case& c : cases)
    EXPECT_EQ(selection_text(page.cells.data(), page.columns, page.rows, c.a, c.b), c.text)
        << c.name;
}

// CR, LF and the pair CR LF each give a single key 13. Characters with no key are dropped without
// ending the paste, and a broken UTF-8 sequence costs only itself: the 7 after the lone \xC3 is
// kept.
TEST(PasteKeys, CharactersBecomeTheKeysThatTypeThem) {
  struct key_case {
    const char* name;
    std::string text;
    std::vector<int32_t> keys;
  };
  const key_case cases[] = {
      {"digits and a letter", "12a3", {'1', '2', 'a', '3'}},
      {"line ends", "1\n2\r\n3\r4", {'1', 13, '2', 13, '3', 13, '4'}},
      {"tab", "\t", {9}},
      {"no key on a US keyboard",
       "4\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80\x01\x7F"
       "5",
       {'4', '5'}},
      {"broken sequence",
       "\xC3"
       "7",
       {'7'}},
      {"empty", "", {}},
  };
  for (const key_case& c : cases) EXPECT_EQ(paste_keys(c.text), c.keys) << c.name;
}

TEST(PasteKeys, ALongPasteIsCutAt4096Characters) {
  std::string text(5000, '7');
  EXPECT_EQ(paste_keys(text).size(), 4096u);
  // Characters without a key count toward the limit too.
  std::string mixed;
  // The limit counts characters, neither bytes nor keys: 4095 umlauts take 8190 bytes and yield no
  // key, '1' is character 4096 and still typed, and '2' is cut.
  for (int i = 0; i < 4095; ++i) mixed += "\xC3\xA4";
  mixed += "12";
  EXPECT_EQ(paste_keys(mixed), std::vector<int32_t>{'1'});
  EXPECT_EQ(paste_keys(std::string(4096, '8')).size(), 4096u);
}

}  // namespace
