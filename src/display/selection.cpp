// The mouse selection. Everything here runs on the main thread: the mouse
// handlers, the once-a-frame check and the renderer's overlay. The page is
// read through the frame snapshot's one unlocked reader, never written.
#include "display/selection.h"

#include <algorithm>

#include "display/frame_ring.h"
#include "display/frame_snapshot.h"
#include "display/renderer.h"
#include "platform/platform.h"

namespace {

// Code page 437 from 128 on, as the glyph tables draw it.
constexpr uint16_t upper_half[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 128
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 136
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 144
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 152
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // 160
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // 168
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // 176
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // 184
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // 192
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // 200
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // 208
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // 216
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // 224
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // 232
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // 240
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // 248
};

// The graphic characters the cells 0 to 31 show (0 shows nothing).
constexpr uint16_t control_half[32] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 0
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 8
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 16
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 24
};

// Reading-order index of a cell, used by selection_text to put its two ends in order. The product
// is taken in 64 bits so a large row cannot overflow. In 80 columns, row 2, column 5 gives 165.
int64_t linear(cell_position c, int32_t columns) {
  return static_cast<int64_t>(c.row) * columns + c.column;
}

// A press sets pressed, the first move to another cell sets dragged and shown, and the release
// drops pressed but leaves shown. anchor, head and page have meaning only while pressed or shown
// is set; clear_selection leaves their old values behind.
struct selection_state {
  bool pressed = false;  // the left button went down on a cell
  bool dragged = false;  // the pointer has left the cell it was pressed on
  bool shown = false;
  // The anchor stays on the pressed cell while head follows the pointer, so head may come before
  // anchor in reading order.
  cell_position anchor;
  cell_position head;
  // The page as it was when the button went down: the selected rows must
  // stay as they were for the selection to stand.
  displayed_text_page page;
};
selection_state sel;

// The view rectangle is the renderer's present one, while the size in cells comes from the given
// page. A resize during a drag therefore maps the pointer through the new view.
cell_geometry geometry_of(const displayed_text_page& page) {
  const renderer_state& r = renderer;
  return {r.view_x0, r.view_y0, r.view_x1, r.view_y1, page.columns, page.rows};
}

// The redraw takes a visible overlay off the screen, so shown has to be tested before it is reset.
void clear_selection() {
  if (sel.shown) renderer.force_redraw = 1;
  sel.shown = false;
  sel.pressed = false;
  sel.dragged = false;
}

// Clamping happens in 64 bits before the narrowing, so the cast cannot lose bits. low must not
// exceed high.
int32_t clamp_to(int64_t value, int32_t low, int32_t high) {
  return static_cast<int32_t>(std::clamp<int64_t>(value, low, high));
}

}  // namespace

// On false, out is left as it was. The default geometry, with its far edges at -1, has a width of
// 0 and is turned away here, which also keeps the divisions below from dividing by zero.
bool cell_at_point(const cell_geometry& g, int32_t x, int32_t y, bool clamp, cell_position& out) {
  const int64_t view_width = int64_t{g.view_x1} - g.view_x0 + 1;
  const int64_t view_height = int64_t{g.view_y1} - g.view_y0 + 1;
  if (view_width <= 0 || view_height <= 0 || g.columns <= 0 || g.rows <= 0) return false;
  const bool inside = x >= g.view_x0 && x <= g.view_x1 && y >= g.view_y0 && y <= g.view_y1;
  if (!inside && !clamp) return false;
  // The view shows the cells stretched evenly over its pixels.
  const int64_t dx = std::clamp<int64_t>(int64_t{x} - g.view_x0, 0, view_width - 1);
  const int64_t dy = std::clamp<int64_t>(int64_t{y} - g.view_y0, 0, view_height - 1);
  // Multiplying before dividing spreads any remainder over the cells. In a 1280-pixel view of 80
  // columns, dx 16 gives column 1 and dx 1279 gives 102320 / 1280 = 79.
  out.column = clamp_to(dx * g.columns / view_width, 0, g.columns - 1);
  out.row = clamp_to(dy * g.rows / view_height, 0, g.rows - 1);
  return true;
}

// The lambda means "at or before", which makes both ends inclusive and lets a single cell select
// itself. From row 1, column 70 to row 2, column 5, the cell at row 1, column 79 is in and the one
// at row 2, column 6 is out.
bool cell_in_selection(cell_position a, cell_position b, cell_position cell) {
  auto before = [](cell_position p, cell_position q) {
    return p.row < q.row || (p.row == q.row && p.column <= q.column);
  };
  if (!before(a, b)) std::swap(a, b);
  return before(a, cell) && before(cell, b);
}

uint32_t cp437_code_point(uint8_t code) {
  if (code < 32) return control_half[code];
  // 127 must be caught before the next test, which passes 32 to 126 through as plain ASCII.
  if (code == 127) return 0x2302;
  if (code < 128) return code;
  return upper_half[code - 128];
}

// Each branch puts the top bits in the lead byte and six bits in each following byte: 0xE9 becomes
// C3 A9, and 0x2588 becomes E2 96 88.
void append_utf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string selection_text(const uint8_t* cells, int32_t columns, int32_t rows, cell_position a,
                           cell_position b) {
  std::string text;
  if (cells == nullptr || columns <= 0 || rows <= 0) return text;
  // Order is settled on the positions as given, before clamping, so that a is the start and b the
  // end for the row loop.
  if (linear(b, columns) < linear(a, columns)) std::swap(a, b);
  a.row = std::clamp(a.row, 0, rows - 1);
  b.row = std::clamp(b.row, 0, rows - 1);
  for (int32_t row = a.row; row <= b.row; ++row) {
    // Only the first and last rows can be partial; rows between them run the full width.
    const int32_t first = row == a.row ? std::clamp(a.column, 0, columns - 1) : 0;
    const int32_t last = row == b.row ? std::clamp(b.column, 0, columns - 1) : columns - 1;
    // Blank cells at the row's end are the screen's, not the text's.
    int32_t end = last;
    // On a blank row end stops at first - 1, so the row adds no characters but still gets its line
    // break.
    while (end >= first) {
      // Cells are two bytes, character first. Zero is trimmed like a space because it shows as
      // blank.
      uint8_t c = cells[2 * (static_cast<size_t>(row) * columns + end)];
      if (c != ' ' && c != 0) break;
      --end;
    }
    if (row != a.row) text += '\n';
    for (int32_t column = first; column <= end; ++column)
      append_utf8(text, cp437_code_point(cells[2 * (static_cast<size_t>(row) * columns + column)]));
  }
  return text;
}

// Resets the saved page as well, and unlike clear_selection asks for no redraw.
void selection_startup() { sel = selection_state{}; }

bool selection_shown() { return sel.shown; }

void selection_button(int button, int state, int x, int y) {
  if (button != 0) return;
  if (state == 0) {
    // Clearing first means that the early returns below, for an unreadable page or a press outside
    // the view, leave nothing selected.
    clear_selection();
    if (!read_display_page_text(sel.page)) return;
    cell_position cell;
    if (!cell_at_point(geometry_of(sel.page), x, y, false, cell)) return;
    sel.pressed = true;
    sel.anchor = sel.head = cell;
    return;
  }
  // A release counts only if its press landed on a cell and the selection was not cleared in
  // between.
  if (!sel.pressed) return;
  // The release point is the last move of the drag. This has to run while pressed is still set, or
  // selection_motion would ignore it.
  selection_motion(x, y);
  sel.pressed = false;
  if (!sel.dragged) {
    clear_selection();
    return;
  }
  // What the cells hold now is what is seen: the tick has not yet found a
  // change, or the selection would be gone.
  displayed_text_page now;
  // The anchor and head were worked out for the saved page's size, so a page of another size
  // cannot be read with them.
  if (!read_display_page_text(now) || now.columns != sel.page.columns ||
      now.rows != sel.page.rows) {
    clear_selection();
    return;
  }
  // The selection stays shown after the copy, until the next left press or a change found by
  // selection_tick.
  platform::set_clipboard_text(
      selection_text(now.cells.data(), now.columns, now.rows, sel.anchor, sel.head));
}

void selection_motion(int x, int y) {
  // Motion without a button held arrives here too and is dropped.
  if (!sel.pressed) return;
  cell_position cell;
  if (!cell_at_point(geometry_of(sel.page), x, y, true, cell)) return;
  // Moves within one cell ask for no redraw once the selection is visible.
  if (cell == sel.head && sel.shown) return;
  sel.head = cell;
  // dragged stays set for the rest of the press, so coming back to the anchor leaves a one-cell
  // selection and not a click.
  if (cell != sel.anchor) sel.dragged = true;
  if (sel.dragged) {
    sel.shown = true;
    renderer.force_redraw = 1;
  }
}

void selection_tick() {
  if (!sel.pressed && !sel.shown) return;
  displayed_text_page now;
  if (!read_display_page_text(now) || now.columns != sel.page.columns ||
      now.rows != sel.page.rows) {
    clear_selection();
    return;
  }
  // Whole rows are compared, attributes included, so a change beside the selected cells also
  // clears it. With 80 columns a row is 160 bytes, and rows 2 to 3 cover bytes 320 to 639.
  const int32_t first = std::min(sel.anchor.row, sel.head.row);
  const int32_t last = std::max(sel.anchor.row, sel.head.row);
  const size_t row_bytes = static_cast<size_t>(now.columns) * 2;
  // The size check above ensures that both pages hold the same range of rows.
  if (!std::equal(now.cells.begin() + first * row_bytes, now.cells.begin() + (last + 1) * row_bytes,
                  sel.page.cells.begin() + first * row_bytes))
    clear_selection();
}

bool selection_overlay(const display_frame& frame, std::vector<uint32_t>& pixels) {
  if (!sel.shown) return false;
  const displayed_text_page& page = sel.page;
  if (page.columns <= 0 || page.rows <= 0 || frame.pixels == nullptr) return false;
  const int32_t cell_width = frame.width / page.columns;
  const int32_t cell_height = frame.height / page.rows;
  // Cells must divide the frame exactly: 640 pixels by 80 columns gives 8, but by 90 gives 7, and
  // 7 * 90 is 630, so no overlay is made.
  if (cell_width * page.columns != frame.width || cell_height * page.rows != frame.height)
    return false;
  // Zero has no alpha, so pixels outside the selection stay transparent, and whatever an earlier
  // call left in the vector is wiped.
  pixels.assign(static_cast<size_t>(frame.width) * static_cast<size_t>(frame.height), 0);
  const bool blinking = blink_enabled.load(std::memory_order_relaxed) == 1;
  for (int32_t row = 0; row < page.rows; ++row) {
    for (int32_t column = 0; column < page.columns; ++column) {
      if (!cell_in_selection(sel.anchor, sel.head, {row, column})) continue;
      const uint8_t a = page.cells[2 * (static_cast<size_t>(row) * page.columns + column) + 1];
      const uint32_t fg = page.palette[a & 15] & 0xFFFFFF;
      // With blinking on, the attribute's top bit is not part of the colour: 0x9F has background 1
      // then, and 9 otherwise.
      const uint32_t bg = page.palette[blinking ? (a >> 4) & 7 : a >> 4] & 0xFFFFFF;
      // Background pixels take the foreground colour and everything drawn
      // (glyph, cursor) the background's.
      for (int32_t y = 0; y < cell_height; ++y) {
        // Index of the cell's first pixel on scan line y. For 8 x 16 cells in a 640-wide frame,
        // row 1, column 2, y 3 gives 19 * 640 + 16 = 12176.
        const size_t at = static_cast<size_t>(row * cell_height + y) * frame.width +
                          static_cast<size_t>(column) * cell_width;
        for (int32_t x = 0; x < cell_width; ++x) {
          const uint32_t p = frame.pixels[at + x] & 0xFFFFFF;
          pixels[at + x] = 0xFF000000u | (p == bg ? fg : bg);
        }
      }
    }
  }
  return true;
}
