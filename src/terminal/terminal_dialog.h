// The message box of the full-screen terminal: drawn as a box over the
// page's cells, answered with the keys the window's box takes (Enter and
// Space press the focused button, Tab, Shift+Tab, Left and Right move the
// focus, Y and N answer a Yes/No box, Escape answers an OK box and does
// nothing in a Yes/No box, which has no Cancel).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "terminal/key_decoder.h"

struct terminal_dialog {
  std::string text;  // lines separated by '\n'
  std::string caption;
  bool yes_no = false;
  int focus = 0;  // index of the focused button

  // Buttons as the window's box labels them, and their answers.
  std::vector<std::pair<std::string, int>> buttons() const;
  // The answer a key gives (IDOK, IDYES, IDNO), or 0 while it gives none;
  // focus keys move the focus.
  int answer_key(const terminal_input& key);
  // Draws the box centred over the cells (two bytes each, columns x rows)
  // and gives the cell of the focused button, where the cursor goes.
  void draw(std::vector<uint8_t>& cells, int32_t columns, int32_t rows, int32_t& cursor_column,
            int32_t& cursor_row) const;
};
