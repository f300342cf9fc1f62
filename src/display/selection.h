// Selecting screen text with the mouse and copying it: the left button
// pressed on a cell and dragged selects the cells from there to the pointer
// in reading order; its release copies them as UTF-8 text. The selection is
// shown by the renderer as an overlay with the cells' colours swapped; the
// page cells and the frames are never touched. A click without a drag, or a
// change of the page under the selection, clears it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct display_frame;

struct cell_position {
  int32_t row = 0;  // 0-based
  int32_t column = 0;
  bool operator==(const cell_position&) const = default;
};

// Where the page's cells are in the window: the renderer's view rectangle
// (window pixels, inclusive) and the page's size in cells.
struct cell_geometry {
  int32_t view_x0 = 0, view_y0 = 0, view_x1 = -1, view_y1 = -1;
  int32_t columns = 0, rows = 0;
};

// The cell under a window point. Outside the view: false, or, with clamp,
// the nearest cell (a drag past the edge keeps selecting to the edge).
bool cell_at_point(const cell_geometry& g, int32_t x, int32_t y, bool clamp, cell_position& out);

// Whether a cell lies between two ends of a selection (inclusive, reading
// order, either end first).
bool cell_in_selection(cell_position a, cell_position b, cell_position cell);

// The Unicode character a code page 437 cell shows; control codes show
// their graphic characters (1 a smiling face, 127 a house); 0 is blank.
uint32_t cp437_code_point(uint8_t code);
void append_utf8(std::string& out, uint32_t code_point);

// The text of the cells from a to b in reading order: each row without its
// trailing blanks, rows joined by '\n', as UTF-8. cells holds character and
// attribute bytes, row by row.
std::string selection_text(const uint8_t* cells, int32_t columns, int32_t rows, cell_position a,
                           cell_position b);

// ---- the window's selection (main thread) ----------------------------------

// Mouse input, as the window callbacks receive it (glut buttons 0-2,
// state 0 down).
void selection_button(int button, int state, int x, int y);
void selection_motion(int x, int y);
// Once a frame: clears the selection when the page under it changed.
void selection_tick();
// The overlay for a frame: the frame's pixels with the selected cells'
// colours swapped and every other pixel transparent. False when nothing is
// selected (or the frame is not the displayed text page).
bool selection_overlay(const display_frame& frame, std::vector<uint32_t>& pixels);
bool selection_shown();
// Forgets the selection (start-up, tests).
void selection_startup();
