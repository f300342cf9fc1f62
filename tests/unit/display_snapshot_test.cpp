// Frame snapshot: frames built from a text page of our own, checked pixel by
// pixel against a reference drawn independently from the cells.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include "console/fonts.h"
#include "console/image.h"
#include "display/frame_ring.h"
#include "display/frame_snapshot.h"
#include "display/renderer.h"
#include "platform/platform.h"

namespace {

// Written over a frame to show which cells the next pass paints. Its top byte is DE, while each
// palette colour has FF there, so no painted pixel can be mistaken for it.
constexpr uint32_t poison = 0xDEADBEEF;

// Glyph bits that differ per character, row and column, so that a wrong
// glyph, row offset or column shows.
uint8_t test_glyph_bit(int c, int row, int x) {
  // The factor 5 gives the eight columns of a row eight different remainders modulo 11, of which
  // four values count as set. Each glyph row therefore has one to four set pixels, and is never
  // blank or full.
  return ((c * 7 + row * 3 + x * 5) % 11) < 4 ? 255 : 0;
}

struct font_case {
  uint32_t font;
  int cell_width;
  int cell_height;
};
// The fonts with 16-pixel cells use the same 8-pixel glyphs as their narrow partners, with each
// column doubled.
constexpr font_case built_in_fonts[] = {{8, 8, 8},    {9, 16, 8},  {14, 8, 14},
                                        {15, 16, 14}, {16, 8, 16}, {17, 16, 16}};

// The fixture plays both neighbours of the snapshot: it publishes a text page through display_page
// and, in pass_and_take, stands in for the renderer. Font sizes and glyph tables are filled with
// known values, so that reference_pixel can predict each pixel from the cells alone.
class SnapshotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Alerts are recorded instead of opening a box that would wait for a user; the tests read them
    // back with fake_message_box_calls.
    platform::use_fake_message_box({}, false);
    // display_page will point into this fixture, so the old pointer is kept and put back in
    // TearDown before the page goes away.
    saved_page_ = display_page.load();
    frame_ring_startup();
    frame_snapshot_startup();
    for (const font_case& f : built_in_fonts) {
      font_width[f.font] = f.cell_width;
      font_height[f.font] = f.cell_height;
    }
    for (int c = 0; c < 256; ++c) {
      for (int row = 0; row < 16; ++row)
        for (int x = 0; x < 8; ++x) glyphs_8x16[c * 128 + row * 8 + x] = test_glyph_bit(c, row, x);
      // The 8-line glyphs use rows 20 to 27 of the same formula. Reading from the 16-line table by
      // mistake therefore gives a different pattern.
      for (int row = 0; row < 8; ++row)
        for (int x = 0; x < 8; ++x)
          glyphs_8x8[c * 64 + row * 8 + x] = test_glyph_bit(c, row + 20, x);
    }
    // 0x010305 is odd, so its multiples 1 to 256 differ in the low 24 bits and no two palette
    // entries share a colour. Setting the top byte to FF absorbs the overflow of the last one.
    for (int i = 0; i < 256; ++i) palette_[i] = 0xFF000000u | (0x010305u * (i + 1));
    make_page(80, 25, 16);
  }

  void TearDown() override { display_page.store(saved_page_); }

  // Each cell takes two bytes, character then attribute, and starts as a space in colour 7 on 0.
  // The size is in cells, not pixels, and may change between passes.
  void make_page(int columns, int rows, uint32_t font) {
    cells_.assign(static_cast<size_t>(columns) * rows * 2, 0);
    for (size_t i = 0; i < cells_.size(); i += 2) {
      cells_[i] = 32;
      cells_[i + 1] = 7;
    }
    // Starting from an empty record also hides the cursor and clears a held line end left by an
    // earlier page.
    page_ = image_record{};
    page_.valid = 1;
    page_.text = 1;
    page_.mode = 0;
    page_.width = static_cast<uint16_t>(columns);
    page_.height = static_cast<uint16_t>(rows);
    page_.bytes_per_pixel = 2;
    page_.font = font;
    // The page only points at the cells, so cells_ must not be resized without setting this
    // pointer again.
    page_.buffer = cells_.data();
    page_.palette = palette_;
    page_.cursor_column = 1;
    page_.cursor_row = 1;
    page_.cursor_first_line = 4;
    page_.cursor_last_line = 4;
    display_page.store(&page_);
  }

  // Row and column count from 0 here, while the page's cursor fields count from 1. There is no
  // range check.
  void put(int row, int column, uint8_t c, uint8_t a) {
    size_t at = (static_cast<size_t>(row) * page_.width + column) * 2;
    cells_[at] = c;
    cells_[at + 1] = a;
  }

  void put_text(int row, int column, const char* text, uint8_t a) {
    for (int i = 0; text[i] != 0; ++i) put(row, column + i, static_cast<uint8_t>(text[i]), a);
  }

  // A pass, then the renderer's take of the newest frame, as in the program.
  // Returns the frame just built, or -1 when the pass built none.
  int pass_and_take() {
    // Remembering the last announced serial separates a frame built by this pass from one that was
    // already ready.
    int64_t before = last_ready_serial.load();
    frame_snapshot();
    int built = -1;
    for (int i = 0; i < 3; ++i)
      if (frame_ring[i].state == frame_ready && frame_ring[i].serial > before) built = i;
    // The take puts the new frame on display and empties the one shown before, so the next pass
    // has a free entry and a shown frame to compare with. The returned index stays valid, since
    // the take changes states and not pixels.
    take_newest_frame();
    return built;
  }

  // The blink phase comes from the counter: for these tests 0 stands for phase 0 and 8 for phase
  // 1.
  void set_phase(int phase) { blink_counter.store(phase ? 8 : 0); }

  // Reference pixel of a cell pixel: independent of the snapshot's code.
  uint32_t reference_pixel(const font_case& f, uint8_t c, uint8_t a, int px, int py, int phase,
                           bool blink_on) const {
    // In a 16-pixel cell two neighbouring pixels share a glyph column, so pixels 4 and 5 both show
    // column 2.
    int gx = f.cell_width == 16 ? px / 2 : px;
    bool eight_line = f.font == 8 || f.font == 9;
    int gy = (f.font == 14 || f.font == 15) ? py + 1 : py;
    uint8_t bit = eight_line ? test_glyph_bit(c, gy + 20, gx) : test_glyph_bit(c, gy, gx);
    int fg = a & 15;
    // With blinking on, bits 4 to 6 are the background and bit 7 means blink; with it off all four
    // bits are background. Attribute 0x8E has background 0 in the first case and 8 in the second.
    int bg = blink_on ? (a >> 4) & 7 : a >> 4;
    // A blinking character is hidden by painting its foreground in the background colour, so its
    // cell stays filled.
    if (blink_on && (a & 0x80) && phase == 1) fg = bg;
    return bit ? palette_[fg] : palette_[bg];
  }

  // Compares every pixel of a frame with the reference (cursor not shown).
  int count_mismatches(const display_frame& frame, const font_case& f, int phase, bool blink_on) {
    int mismatches = 0;
    for (int y = 0; y < frame.height; ++y) {
      for (int x = 0; x < frame.width; ++x) {
        int column = x / f.cell_width, row = y / f.cell_height;
        size_t at = (static_cast<size_t>(row) * page_.width + column) * 2;
        uint32_t want = reference_pixel(f, cells_[at], cells_[at + 1], x % f.cell_width,
                                        y % f.cell_height, phase, blink_on);
        if (frame.pixels[static_cast<size_t>(y) * frame.width + x] != want) ++mismatches;
      }
    }
    return mismatches;
  }

  // The cells of an 8 x 16 frame that hold anything but poison.
  std::set<std::pair<int, int>> touched_cells(const display_frame& frame) const {
    std::set<std::pair<int, int>> touched;
    for (int y = 0; y < frame.height; ++y)
      for (int x = 0; x < frame.width; ++x)
        if (frame.pixels[static_cast<size_t>(y) * frame.width + x] != poison)
          touched.insert({y / 16, x / 8});
    return touched;
  }

  // Unchanged cells are carried over from the shown frame. Poisoning that frame before a pass
  // leaves poison in the new one wherever no cell was painted again.
  void poison_frame(display_frame& frame) {
    for (int i = 0; i < frame.width * frame.height; ++i) frame.pixels[i] = poison;
  }

  // Cells (row, column) whose line 14 is painted whole in one colour, as
  // the default cursor paints it (no test glyph row is all set).
  std::set<std::pair<int, int>> cursor_cells(const display_frame& frame, uint32_t colour) const {
    std::set<std::pair<int, int>> found;
    for (int y = 14; y < frame.height; y += 16)
      for (int x0 = 0; x0 < frame.width; x0 += 8) {
        bool whole = true;
        for (int x = x0; x < x0 + 8; ++x) whole &= pixel(frame, x, y) == colour;
        if (whole) found.insert({y / 16, x0 / 8});
      }
    return found;
  }

  uint32_t pixel(const display_frame& frame, int x, int y) const {
    return frame.pixels[static_cast<size_t>(y) * frame.width + x];
  }

  std::vector<uint8_t> cells_;
  uint32_t palette_[256];
  // display_page points at this record during the test, so a field changed here is seen by the
  // next pass without publishing the page again.
  image_record page_;
  image_record* saved_page_ = nullptr;
};

const font_case font16 = {16, 8, 16};

TEST_F(SnapshotTest, FirstPassDrawsTheWholePageFromGlyphsAndPalette) {
  put_text(0, 0, "Zukunftswert einer Kapitalanlage", 0x07);
  put_text(2, 10, "Anfangskapital? ", 0x1E);
  put(24, 79, 0xDB, 0x4F);
  put(12, 40, 'x', 0x70);
  frame_snapshot();
  ASSERT_EQ(frame_ring[2].state, frame_ready);  // the last empty entry is taken
  const display_frame& frame = frame_ring[2];
  EXPECT_EQ(frame.width, 640);
  EXPECT_EQ(frame.height, 400);
  EXPECT_EQ(frame.serial, 1);
  EXPECT_EQ(last_ready_serial.load(), 1);
  EXPECT_EQ(next_frame_serial, 2);
  EXPECT_EQ(text_compare_valid.load(), 1);
  EXPECT_EQ(snapshot_pass_done.load(), 1);
  // The cursor is hidden and the phase is 0, so the reference, which knows no cursor, has to match
  // in all 640 x 400 pixels.
  EXPECT_EQ(count_mismatches(frame, font16, 0, true), 0);
  EXPECT_TRUE(platform::fake_message_box_calls().empty());
}

TEST_F(SnapshotTest, EveryBuiltInFontPaintsItsGlyphRowsAndDoubling) {
  for (const font_case& f : built_in_fonts) {
    SCOPED_TRACE(f.font);
    // Ring and snapshot start afresh for each font, so each one is drawn in full and none is
    // compared with the page of the font before.
    frame_ring_startup();
    frame_snapshot_startup();
    make_page(3, 2, f.font);
    put(0, 0, 'A', 0x1F);
    put(0, 2, 0xB3, 0x24);
    put(1, 1, 'g', 0x5A);
    int built = pass_and_take();
    ASSERT_GE(built, 0);
    const display_frame& frame = frame_ring[built];
    EXPECT_EQ(frame.width, 3 * f.cell_width);
    EXPECT_EQ(frame.height, 2 * f.cell_height);
    EXPECT_EQ(count_mismatches(frame, f, 0, true), 0);
  }
}

TEST_F(SnapshotTest, UnchangedPageBuildsNoFrameAndKeepsTheShownOne) {
  int first = pass_and_take();
  ASSERT_GE(first, 0);
  // The phase turns, but with the cursor hidden and nothing blinking no
  // pixel would change.
  const int64_t shown_serial = last_ready_serial.load();
  for (int phase : {0, 1, 0}) {
    // Each turn of the phase gives the pass a reason to look at the page again; with the same
    // pixels as result it must give up the frame it began.
    set_phase(phase);
    int64_t serial_before = next_frame_serial;
    EXPECT_EQ(pass_and_take(), -1) << phase;
    EXPECT_EQ(next_frame_serial, serial_before + 1);  // the abandoned frame used a serial
    // ...but is not announced, so the renderer has nothing new to draw.
    EXPECT_EQ(last_ready_serial.load(), shown_serial);
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(frame_ring[i].state, i == first ? frame_displaying : frame_empty);
  }
}

TEST_F(SnapshotTest, BlinkPhaseRedrawsOnlyTheCursorCellWithItsUnderline) {
  put_text(5, 0, "Zinsen", 0x1E);
  page_.cursor_visible = 1;
  page_.cursor_row = 6;
  page_.cursor_column = 3;  // over the 'n' of row 5 (0-based)
  int first = pass_and_take();
  ASSERT_GE(first, 0);
  // From here on only cells painted by the next pass can differ from poison, which makes the
  // cursor cell stand out.
  poison_frame(frame_ring[first]);

  set_phase(1);
  int second = pass_and_take();
  ASSERT_GE(second, 0);
  const display_frame& frame = frame_ring[second];
  // Row 6 and column 3 of the page are cell (5, 2) counted from 0, whose pixels start at x = 2 * 8
  // = 16 and y = 5 * 16 = 80.
  EXPECT_EQ(touched_cells(frame), (std::set<std::pair<int, int>>{{5, 2}}));
  // Line 14 of the cell in the cell's foreground, the rest the glyph.
  for (int py = 0; py < 16; ++py) {
    for (int px = 0; px < 8; ++px) {
      uint32_t want =
          py == 14 ? palette_[0xE] : reference_pixel(font16, 'n', 0x1E, px, py, 1, true);
      EXPECT_EQ(pixel(frame, 16 + px, 80 + py), want) << px << "," << py;
    }
  }

  // Back to phase 0: the cursor cell alone again, now without the cursor.
  poison_frame(frame_ring[second]);
  set_phase(0);
  int third = pass_and_take();
  ASSERT_GE(third, 0);
  EXPECT_EQ(touched_cells(frame_ring[third]), (std::set<std::pair<int, int>>{{5, 2}}));
  EXPECT_EQ(pixel(frame_ring[third], 16, 80 + 14),
            reference_pixel(font16, 'n', 0x1E, 0, 14, 0, true));
}

TEST_F(SnapshotTest, ChangedCellsAndAMovedCursorAreTheOnlyCellsRedrawn) {
  page_.cursor_visible = 1;
  set_phase(1);
  int first = pass_and_take();
  ASSERT_GE(first, 0);
  poison_frame(frame_ring[first]);
  put(3, 7, 'Q', 0x02);
  page_.cursor_column = 5;  // from (0,0) to (0,4)
  int second = pass_and_take();
  ASSERT_GE(second, 0);
  // A moved cursor costs two cells: the old one at (0, 0), where its line must go, and the new one
  // at (0, 4). The phase stays 1, so it adds no cell of its own.
  EXPECT_EQ(touched_cells(frame_ring[second]),
            (std::set<std::pair<int, int>>{{0, 0}, {0, 4}, {3, 7}}));
}

TEST_F(SnapshotTest, HidingTheCursorClearsItWithoutWaitingForThePhase) {
  page_.cursor_visible = 1;
  set_phase(1);
  int first = pass_and_take();
  ASSERT_GE(first, 0);
  EXPECT_EQ(pixel(frame_ring[first], 0, 14), palette_[7]);
  // Only the visibility changes and the phase stays 1, so a pass that looked at cells and phase
  // alone would leave the line on the screen.
  page_.cursor_visible = 0;
  int second = pass_and_take();
  ASSERT_GE(second, 0);
  EXPECT_EQ(pixel(frame_ring[second], 0, 14), reference_pixel(font16, 32, 7, 0, 14, 1, true));
}

// One phase drives both in opposite ways: in phase 0 the character shows and the cursor does not,
// in phase 1 the reverse. Colour 0xE belongs to the character and 7 to the cursor, so the two can
// be told apart.
TEST_F(SnapshotTest, BlinkingCharacterVanishesInThePhaseThatShowsTheCursor) {
  put(1, 1, 'B', 0x8E);  // blinking yellow on black
  page_.cursor_visible = 1;
  page_.cursor_row = 3;
  page_.cursor_column = 1;
  for (int phase : {0, 1, 0}) {
    SCOPED_TRACE(phase);
    set_phase(phase);
    int built = pass_and_take();
    ASSERT_GE(built, 0);
    const display_frame& frame = frame_ring[built];
    bool any_glyph_pixel = false;
    for (int py = 0; py < 16; ++py)
      for (int px = 0; px < 8; ++px)
        any_glyph_pixel |= pixel(frame, 8 + px, 16 + py) == palette_[0xE];
    EXPECT_EQ(any_glyph_pixel, phase == 0);
    EXPECT_EQ(cursor_cells(frame, palette_[7]).count({2, 0}), phase == 1 ? 1u : 0u);
  }
}

TEST_F(SnapshotTest, CursorStaysInItsOwnColourOverAHiddenBlinkingCharacter) {
  // 0x9C is foreground 12, background 1 and the blink bit. In phase 1 the glyph is painted in
  // colour 1, but the cursor must take the attribute's own foreground 12, or it would vanish with
  // the character.
  put(0, 0, 'C', 0x9C);  // blinking light red on blue
  page_.cursor_visible = 1;
  set_phase(1);
  int built = pass_and_take();
  ASSERT_GE(built, 0);
  const display_frame& frame = frame_ring[built];
  for (int px = 0; px < 8; ++px) {
    EXPECT_EQ(pixel(frame, px, 14), palette_[0xC]);
    EXPECT_EQ(pixel(frame, px, 3), palette_[1]);
  }
}

TEST_F(SnapshotTest, TurningBlinkingOffShowsAHiddenCharacterAndOnAgainHidesIt) {
  put(0, 0, 0xDB, 0x8E);  // blinking yellow block on black
  set_phase(1);
  int built = pass_and_take();
  ASSERT_GE(built, 0);
  EXPECT_EQ(count_mismatches(frame_ring[built], font16, 1, true), 0);  // hidden
  // Neither cells nor phase change here. The switch alone has to bring a new frame, because bit 7
  // now selects background 8 instead of hiding the character.
  blink_enabled.store(0);
  built = pass_and_take();
  ASSERT_GE(built, 0) << "no frame after blinking was turned off";
  // The top bit is now a bright background: the block shows on dark grey.
  EXPECT_EQ(count_mismatches(frame_ring[built], font16, 1, false), 0);
  // Phases no longer matter while blinking is off.
  set_phase(0);
  EXPECT_LT(pass_and_take(), 0);
  set_phase(1);
  EXPECT_LT(pass_and_take(), 0);
  blink_enabled.store(1);
  built = pass_and_take();
  ASSERT_GE(built, 0) << "no frame after blinking was turned on again";
  EXPECT_EQ(count_mismatches(frame_ring[built], font16, 1, true), 0);
  blink_enabled.store(1);
}

TEST_F(SnapshotTest, WithoutBlinkingAttributeF1IsColourOneOnFifteenInBothPhases) {
  blink_enabled.store(0);
  put(0, 0, 'W', 0xF1);
  for (int phase : {0, 1}) {
    SCOPED_TRACE(phase);
    frame_snapshot_startup();
    blink_enabled.store(0);
    frame_ring_startup();
    set_phase(phase);
    int built = pass_and_take();
    ASSERT_GE(built, 0);
    EXPECT_EQ(count_mismatches(frame_ring[built], font16, phase, false), 0);
    std::set<uint32_t> colours;
    for (int py = 0; py < 16; ++py)
      for (int px = 0; px < 8; ++px) colours.insert(pixel(frame_ring[built], px, py));
    // 0xF1 without blinking is colour 1 on colour 15. Comparing the whole set shows that both
    // colours occur and that no third one does, such as background 7 from dropping the top bit.
    EXPECT_EQ(colours, (std::set<uint32_t>{palette_[1], palette_[15]}));
  }
}

TEST_F(SnapshotTest, HeldLineEndShowsTheCursorAtTheStartOfTheNextRow) {
  struct {
    int row;  // 1-based cursor row
    int column;
    int drawn_row;  // 0-based cell that carries the cursor
    int drawn_column;
  } cases[] = {{4, 80, 4, 0}, {25, 80, 24, 79}};
  // With a line end held at column 80, the cursor is drawn where the next character will go: from
  // row 4 that is cell (4, 0), counted from 0. Row 25 has no row below it, so there the cursor
  // stays in the last cell (24, 79).
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    frame_ring_startup();
    frame_snapshot_startup();
    page_.cursor_visible = 1;
    page_.held_newline = 2;
    page_.cursor_row = static_cast<int16_t>(c.row);
    page_.cursor_column = static_cast<int16_t>(c.column);
    set_phase(1);
    int built = pass_and_take();
    ASSERT_GE(built, 0);
    EXPECT_EQ(cursor_cells(frame_ring[built], palette_[7]),
              (std::set<std::pair<int, int>>{{c.drawn_row, c.drawn_column}}));
  }
}

TEST(CursorShape, LinesForEightFourteenAndSixteenLineCells) {
  struct {
    int s, e, h;
    int first, last;  // first > last: nothing
  } cases[] = {
      {0, 0, 16, 0, 0},   {5, 0, 16, 0, -1},  {6, 2, 16, 2, 15},    {6, 2, 8, 2, 7},
      {2, 2, 16, 2, 2},   {4, 4, 16, 14, 14}, {4, 4, 8, 7, 7},      {4, 4, 14, 13, 13},
      {7, 7, 16, 14, 14}, {0, 3, 16, 0, 3},   {1, 7, 16, 1, 15},    {0, 4, 8, 0, 7},
      {2, 3, 16, 2, 3},   {2, 4, 16, 12, 14}, {2, 4, 8, 5, 7},      {2, 9, 14, 2, 13},
      {6, 7, 16, 13, 14}, {6, 7, 8, 6, 7},    {11, 13, 14, 11, 13}, {3, 5, 16, 12, 14},
      {3, 6, 16, 8, 15},  {3, 15, 8, 4, 7},   {3, 20, 14, 7, 13},   {20, 10, 8, 0, -1},
      {3, 3, 8, 3, 3},    {0, 2, 8, 0, 2},
  };
  for (const auto& c : cases) {
    cursor_lines lines = cursor_shape(static_cast<uint8_t>(c.s), static_cast<uint8_t>(c.e), c.h);
    std::string name =
        std::to_string(c.s) + "/" + std::to_string(c.e) + " in " + std::to_string(c.h);
    // An empty shape is recognised by first being greater than last. The exact pair is not
    // compared, so a caller may rely only on that order.
    if (c.first > c.last) {
      EXPECT_GT(lines.first, lines.last) << name;
    } else {  // lines first to last
      EXPECT_EQ(lines.first, c.first) << name;
      EXPECT_EQ(lines.last, c.last) << name;
    }
  }
}

TEST_F(SnapshotTest, OlderReadyFrameIsOverwrittenWhenOneIsDisplayingAndTwoAreReady) {
  // The renderer has not run: 0 displaying, 1 and 2 ready, 2 the older.
  frame_ring[0].state = frame_displaying;
  frame_ring[0].serial = 10;
  frame_ring[1].state = frame_ready;
  frame_ring[1].serial = 12;
  frame_ring[2].state = frame_ready;
  frame_ring[2].serial = 11;
  // The serial has to go on above those in the ring, since the higher serial marks the newer
  // frame.
  next_frame_serial = 13;
  // With no empty entry the pass takes the ready frame with the lowest serial, 11. The displayed
  // frame is in use and stays, and so does 12, the newest finished one.
  frame_snapshot();
  EXPECT_EQ(frame_ring[0].state, frame_displaying);
  EXPECT_EQ(frame_ring[1].state, frame_ready);
  EXPECT_EQ(frame_ring[1].serial, 12);
  EXPECT_EQ(frame_ring[2].state, frame_ready);
  EXPECT_EQ(frame_ring[2].serial, 13);
  EXPECT_EQ(last_ready_serial.load(), 13);
}

TEST_F(SnapshotTest, NoFrameAvailableAlertsAndLeavesThePassUnfinished) {
  for (auto& f : frame_ring) f.state = frame_displaying;
  // Cleared first, so that the 0 found after the call proves that the pass did not report itself
  // done. The serial also stays at 1: it is used up only once an entry has been found.
  snapshot_pass_done.store(0);
  frame_snapshot();
  auto calls = platform::fake_message_box_calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].text, "Software frame buffer: Failed to find available frame");
  EXPECT_EQ(calls[0].caption, "Alert");
  EXPECT_EQ(snapshot_pass_done.load(), 0);
  EXPECT_EQ(next_frame_serial, 1);
}

TEST_F(SnapshotTest, MissingPreviousFrameAlertsAndDrawsEverything) {
  int first = pass_and_take();
  ASSERT_GE(first, 0);
  // The snapshot still expects its last frame here. Without it unchanged cells cannot be carried
  // over, so the pass raises an alert and paints all cells rather than leaving some undefined.
  frame_ring[first].state = frame_empty;  // released behind the snapshot's back
  put(0, 0, 'M', 0x03);
  int second = pass_and_take();
  ASSERT_GE(second, 0);
  auto calls = platform::fake_message_box_calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].text,
            "Text Screen Update: Failed to locate previous frame's data for comparison");
  EXPECT_EQ(count_mismatches(frame_ring[second], font16, 0, true), 0);
}

TEST_F(SnapshotTest, PaletteOrSizeChangeRedrawsTheWholeFrame) {
  int first = pass_and_take();
  ASSERT_GE(first, 0);
  poison_frame(frame_ring[first]);
  // No cell changes, only a colour, so comparing characters and attributes would find nothing to
  // do. All 80 * 25 = 2000 cells must be painted again.
  palette_[7] = 0xFF123456;
  int second = pass_and_take();
  ASSERT_GE(second, 0);
  EXPECT_EQ(touched_cells(frame_ring[second]).size(), 2000u);
  EXPECT_EQ(count_mismatches(frame_ring[second], font16, 0, true), 0);

  // 40 columns of 16 pixels make 640 again, and the height stays 400. The new page therefore
  // cannot be recognised by the frame's pixel size, only by its cells or font.
  make_page(40, 25, 17);
  int third = pass_and_take();
  ASSERT_GE(third, 0);
  EXPECT_EQ(frame_ring[third].width, 640);
  EXPECT_EQ(count_mismatches(frame_ring[third], {17, 16, 16}, 0, true), 0);
}

TEST_F(SnapshotTest, DisplayLockIsGrantedAndNothingIsBuiltWhileHeld) {
  // Another part of the program asks for the display by storing 1, and the pass grants it by
  // changing it to 2. It then ends as done, without using up a serial or touching the ring.
  display_lock.store(1);
  frame_snapshot();
  EXPECT_EQ(display_lock.load(), 2);
  EXPECT_EQ(snapshot_pass_done.load(), 1);
  EXPECT_EQ(next_frame_serial, 1);
  for (const auto& f : frame_ring) EXPECT_EQ(f.state, frame_empty);
  display_lock.store(0);
  // After the lock is released a normal pass builds a frame again, and it also turns an
  // auto_display of -1 into 0.
  auto_display.store(-1);
  frame_snapshot();
  EXPECT_EQ(next_frame_serial, 2);
  EXPECT_EQ(auto_display.load(), 0);
}

// Without a page the pass has already drawn its serial when it gives up, so the next serial is 2.
// Nothing is announced as ready, and no alert appears, since having no page is not an error.
TEST_F(SnapshotTest, NoDisplayPageConsumesASerialAndBuildsNothing) {
  display_page.store(nullptr);
  frame_snapshot();
  EXPECT_EQ(next_frame_serial, 2);
  EXPECT_EQ(last_ready_serial.load(), 0);
  for (const auto& f : frame_ring) EXPECT_EQ(f.state, frame_empty);
  EXPECT_TRUE(platform::fake_message_box_calls().empty());
}

TEST_F(SnapshotTest, GraphicsPagesAreCopiedOrLookedUpThroughThePalette) {
  uint32_t direct[6] = {0xFF000001, 0xFF000002, 0xFF000003, 0xFF000004, 0xFF000005, 0xFF000006};
  image_record wide{};
  wide.valid = 1;
  wide.mode = 32;
  wide.width = 3;
  wide.height = 2;
  wide.bytes_per_pixel = 4;
  wide.bits_per_pixel = 32;
  // The buffer is addressed in bytes: 3 x 2 pixels of 4 bytes are the 24 bytes of the array. These
  // pixels go to the frame unchanged, without a palette.
  wide.buffer = reinterpret_cast<uint8_t*>(direct);
  display_page.store(&wide);
  int built = pass_and_take();
  ASSERT_GE(built, 0);
  EXPECT_EQ(std::vector<uint32_t>(frame_ring[built].pixels, frame_ring[built].pixels + 6),
            std::vector<uint32_t>(direct, direct + 6));
  EXPECT_EQ(pass_and_take(), -1);  // the same pixels again make no frame

  // The indices include 0 and 255, both ends of the palette, and use 5 twice. Each byte becomes
  // one 32-bit pixel looked up in palette_.
  uint8_t indices[4] = {0, 5, 255, 5};
  image_record indexed{};
  indexed.valid = 1;
  indexed.mode = 13;
  indexed.width = 2;
  indexed.height = 2;
  indexed.bytes_per_pixel = 1;
  indexed.bits_per_pixel = 8;
  indexed.buffer = indices;
  indexed.palette = palette_;
  display_page.store(&indexed);
  built = pass_and_take();
  ASSERT_GE(built, 0);
  EXPECT_EQ(std::vector<uint32_t>(frame_ring[built].pixels, frame_ring[built].pixels + 4),
            (std::vector<uint32_t>{palette_[0], palette_[5], palette_[255], palette_[5]}));
}

}  // namespace
