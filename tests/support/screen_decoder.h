// The window's pixels read back as text: each 8 x 16 cell (8z x 16z in a
// window zoomed by z) matched against the code page 437 glyphs in either
// of its two colours, and the underline cursor found where it is drawn.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The zoom of a window whose client area is the 640 x 400 screen times a
// whole number from 2 to 4; 1 for any other size.
int window_zoom(int width, int height);

struct decoded_screen {
  // Empty when the window could not be read; problem then says why.
  std::vector<std::string> rows;  // 25 rows of 80 characters ('?' for unknown cells)
  std::string problem;
  int cursor_row = 0;  // 1-based; 0 when no cursor line is seen
  int cursor_column = 0;
  std::string row(int r) const;  // trailing blanks removed
  // The rows as text, one a line, or the problem.
  std::string text() const;
};

// The 25 rows of a window's pixels (0xRRGGBB, width x height, row by row).
decoded_screen decode_screen(const std::vector<uint32_t>& pixels, int width, int height);

// One row of 80 cells, decoded from its 16 x zoom lines of pixels starting
// at row_pixels; cursor_column is set (1-based) where the cursor line is.
std::string decode_row(const uint32_t* row_pixels, int width, int zoom, int& cursor_column);
