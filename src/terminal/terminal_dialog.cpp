/*
 * Turns keys into answers for a modal box and paints that box over a page of character and
 * attribute byte pairs. Both halves take their buttons from the same list, and the focus index
 * into it is the state they share: a key that moves the focus shows only once the box is drawn
 * again. Answering touches no cells, and drawing changes only the caller's cells and cursor.
 */
#include "terminal/terminal_dialog.h"

#include <algorithm>

#include "platform/platform.h"

namespace {

constexpr uint8_t box_attribute = 0x70;    // black on light grey
constexpr uint8_t focus_attribute = 0x1F;  // white on blue

// Starts with one line, so an empty text still gives one empty row; "a\r\nb" gives two lines, as
// the '\r' is dropped.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines(1);
  for (char c : text) {
    if (c == '\n')
      lines.emplace_back();
    else if (c != '\r')
      lines.back() += c;
  }
  return lines;
}

// The page shows code page 437; the texts are code page 1252. Printable
// ASCII is the same in both, anything else shows as '?'.
uint8_t page_character(char c) {
  auto u = static_cast<uint8_t>(c);
  return u >= 0x20 && u < 0x7F ? u : '?';
}

}  // namespace

std::vector<std::pair<std::string, int>> terminal_dialog::buttons() const {
  if (yes_no) return {{"Yes", platform::IDYES}, {"No", platform::IDNO}};
  return {{"OK", platform::IDOK}};
}

// Returns the chosen button's id, or 0 while the box stays unanswered. Adding count before the
// step back keeps the index from going negative: from 0 with two buttons, (0 + 2 - 1) % 2 is 1.
int terminal_dialog::answer_key(const terminal_input& key) {
  const int count = static_cast<int>(buttons().size());
  if (key.kind == input_kind::special) {
    if (key.code == 100) focus = (focus + count - 1) % count;  // Left
    if (key.code == 102) focus = (focus + 1) % count;          // Right
    return 0;
  }
  if (key.kind != input_kind::character) return 0;
  int c = key.code;
  if (yes_no && (c == 'y' || c == 'Y')) return platform::IDYES;
  if (yes_no && (c == 'n' || c == 'N')) return platform::IDNO;
  if (c == 13 || c == ' ') return buttons()[focus].second;
  // A Yes/No box gets the same 0 as from a key that answers nothing.
  if (c == 27) return yes_no ? 0 : platform::IDOK;
  if (c == 9) focus = (key.modifiers & 1) ? (focus + count - 1) % count : (focus + 1) % count;
  return 0;
}

void terminal_dialog::draw(std::vector<uint8_t>& cells, int32_t columns, int32_t rows,
                           int32_t& cursor_column, int32_t& cursor_row) const {
  std::vector<std::string> lines = split_lines(text);
  auto labels = buttons();
  int32_t buttons_width = 0;
  // 4 for the brackets and their spaces, 2 for the gap after: Yes and No take 9 + 8 = 17.
  for (const auto& b : labels) buttons_width += static_cast<int32_t>(b.first.size()) + 4 + 2;
  int32_t inner = static_cast<int32_t>(caption.size()) + 4;
  for (const auto& l : lines) inner = std::max(inner, static_cast<int32_t>(l.size()) + 4);
  inner = std::min(std::max(inner, buttons_width + 2), columns - 2);
  int32_t height = static_cast<int32_t>(lines.size()) + 6;  // borders, gaps, buttons
  height = std::min(height, rows);
  int32_t left = (columns - inner - 2) / 2, top = (rows - height) / 2;
  // Clips to the page, so a box cut short by a small page writes nothing outside the cells.
  auto put = [&](int32_t column, int32_t row, uint8_t c, uint8_t a) {
    if (column < 0 || column >= columns || row < 0 || row >= rows) return;
    cells[(static_cast<size_t>(row) * columns + column) * 2] = c;
    cells[(static_cast<size_t>(row) * columns + column) * 2 + 1] = a;
  };
  auto text_at = [&](int32_t column, int32_t row, const std::string& s, uint8_t a, int32_t limit) {
    for (int32_t i = 0; i < static_cast<int32_t>(s.size()) && i < limit; ++i)
      put(column + i, row, page_character(s[i]), a);
  };
  const int32_t right = left + inner + 1, bottom = top + height - 1;
  for (int32_t row = top; row <= bottom; ++row)
    for (int32_t column = left; column <= right; ++column) {
      // Later tests override earlier ones, so the corners must come last.
      uint8_t c = ' ';
      if (row == top || row == bottom) c = 0xC4;        // ─
      if (column == left || column == right) c = 0xB3;  // │
      if (row == top && column == left) c = 0xDA;       // ┌
      if (row == top && column == right) c = 0xBF;      // ┐
      if (row == bottom && column == left) c = 0xC0;    // └
      if (row == bottom && column == right) c = 0xD9;   // ┘
      put(column, row, c, box_attribute);
    }
  // The caption in the top border, as a title bar.
  text_at(left + 2, top, " " + caption + " ", box_attribute, inner - 2);
  // On a page too low for the text, the last lines are dropped to keep the button row and the gap
  // above it free: 25 rows show 20 lines.
  for (size_t i = 0; i < lines.size() && top + 2 + static_cast<int32_t>(i) < bottom - 2; ++i)
    text_at(left + 2, top + 2 + static_cast<int32_t>(i), lines[i], box_attribute, inner - 2);
  int32_t column = left + 1 + (inner - buttons_width) / 2 + 1;
  int32_t button_row = bottom - 1;
  for (size_t i = 0; i < labels.size(); ++i) {
    std::string label = "[ " + labels[i].first + " ]";
    uint8_t a = static_cast<int>(i) == focus ? focus_attribute : box_attribute;
    text_at(column, button_row, label, a, columns);
    if (static_cast<int>(i) == focus) {
      // Past the "[ ", on the label's first letter.
      cursor_column = column + 2;
      cursor_row = button_row;
    }
    column += static_cast<int32_t>(label.size()) + 2;
  }
}
