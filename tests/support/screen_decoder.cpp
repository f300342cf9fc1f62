// The window's pixels read back as the text screen they show.
#include "screen_decoder.h"

#include "console/fonts.h"

std::string decoded_screen::text() const {
  if (rows.empty()) return "(no screen: " + problem + ")\n";
  std::string all;
  for (int r = 1; r <= static_cast<int>(rows.size()); ++r) all += "|" + row(r) + "\n";
  return all;
}

std::string decoded_screen::row(int r) const {
  if (r < 1 || r > static_cast<int>(rows.size())) return std::string();
  std::string s = rows[r - 1];
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

int window_zoom(int width, int height) {
  for (int z = 2; z <= 4; ++z)
    if (width == 640 * z && height == 400 * z) return z;
  return 1;
}

// One row of 80 cells, decoded from its 16 x zoom lines of pixels starting
// at row_pixels; cursor_column is set (1-based) where the cursor line is.
std::string decode_row(const uint32_t* row_pixels, int width, int zoom, int& cursor_column) {
  // The working glyph tables are filled by start-up; the decoder fills them
  // the same way once.
  static const bool glyphs_ready = (glyph_tables_startup(), true);
  (void)glyphs_ready;
  // A zoomed window is read at the top-left pixel of every block; a block
  // of more than one colour leaves its cell unread ('?').
  auto uniform_blocks = [&](int col) {
    for (int y = 0; y < 16 * zoom; ++y)
      for (int x = 0; x < 8 * zoom; ++x) {
        const int top = (y / zoom) * zoom, left = (col * 8 + x / zoom) * zoom;
        if (row_pixels[y * width + col * 8 * zoom + x] != row_pixels[top * width + left])
          return false;
      }
    return true;
  };
  std::string text(80, '?');
  for (int col = 0; col < 80; ++col) {
    if (zoom > 1 && !uniform_blocks(col)) continue;
    auto at = [&](int x, int y) {
      return row_pixels[static_cast<size_t>(y * zoom) * width + (col * 8 + x) * zoom];
    };
    // The two colours of the cell: the first pixel and the first other one.
    uint32_t a = at(0, 0), b = a;
    for (int y = 0; y < 16 && b == a; ++y)
      for (int x = 0; x < 8; ++x)
        if (at(x, y) != a) {
          b = at(x, y);
          break;
        }
    if (a == b) {
      text[col] = ' ';
      continue;
    }
    // Try every glyph with either colour as foreground; a cell whose
    // line 14 is wholly foreground may carry the underline cursor.
    int found = -1;
    bool cursor = false;
    for (int pass = 0; pass < 2 && found < 0; ++pass) {
      for (int code = 0; code < 256 && found < 0; ++code) {
        const uint8_t* g = glyphs_8x16 + code * 128;
        for (uint32_t fg : {a, b}) {
          uint32_t bg = fg == a ? b : a;
          bool ok = true;
          for (int y = 0; y < 16 && ok; ++y) {
            if (pass == 1 && y == 14) {
              for (int x = 0; x < 8; ++x) ok = ok && at(x, y) == fg;
              continue;
            }
            for (int x = 0; x < 8 && ok; ++x) ok = at(x, y) == (g[y * 8 + x] ? fg : bg);
          }
          if (ok) {
            found = code;
            cursor = pass == 1;
            break;
          }
        }
      }
    }
    // A blank cell with the cursor line is a space under the cursor.
    if (found < 0) {
      bool underline_only = true;
      for (int y = 0; y < 16 && underline_only; ++y)
        for (int x = 0; x < 8; ++x)
          if ((at(x, y) == at(0, 14)) != (y == 14)) underline_only = false;
      if (underline_only) {
        found = ' ';
        cursor = true;
      }
    }
    // The underline cursor on a blank cell looks exactly like '_', which
    // this program never shows: read it as a blank with the cursor.
    if (found == '_') {
      found = ' ';
      cursor = true;
    }
    if (found >= 0) text[col] = found == 0 ? ' ' : static_cast<char>(found);
    if (cursor) cursor_column = col + 1;
  }
  return text;
}

decoded_screen decode_screen(const std::vector<uint32_t>& px, int width, int height) {
  decoded_screen result;
  if (width < 640 || height < 400 || px.size() != static_cast<size_t>(width) * height) {
    result.problem = "the window is " + std::to_string(width) + " x " + std::to_string(height) +
                     " pixels, smaller than the 640 x 400 screen";
    return result;
  }
  const int zoom = window_zoom(width, height);
  for (int row = 0; row < 25; ++row) {
    int cursor_column = 0;
    result.rows.push_back(decode_row(px.data() + static_cast<size_t>(row * 16 * zoom) * width,
                                     width, zoom, cursor_column));
    if (cursor_column != 0) {
      result.cursor_row = row + 1;
      result.cursor_column = cursor_column;
    }
  }
  return result;
}
