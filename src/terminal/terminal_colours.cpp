#include "terminal/terminal_colours.h"

namespace {

// The page numbers its colours blue-green-red, terminals red-green-blue.
constexpr int terminal_order[8] = {0, 4, 2, 6, 1, 5, 3, 7};

void add(std::string& out, int value) {
  out += ';';
  out += std::to_string(value);
}

}  // namespace

int terminal_colour_of(int page_colour) { return terminal_order[page_colour & 7]; }

std::string attribute_sgr(uint8_t attribute, colour_mode mode, bool blink_enabled) {
  int foreground = attribute & 15;
  int background = blink_enabled ? (attribute >> 4) & 7 : attribute >> 4;
  bool blink = blink_enabled && (attribute & 0x80) != 0;
  std::string out = "\x1b[0";
  switch (mode) {
    case colour_mode::colours_16:
      add(out, (foreground < 8 ? 30 : 90) + terminal_colour_of(foreground));
      add(out, (background < 8 ? 40 : 100) + terminal_colour_of(background));
      break;
    case colour_mode::colours_8:
      if (foreground >= 8) add(out, 1);
      add(out, 30 + terminal_colour_of(foreground));
      add(out, 40 + terminal_colour_of(background));
      break;
    case colour_mode::none:
      // Light text on black is the terminal's plain text; anything on a
      // coloured background stands out, as reverse video does.
      if (foreground >= 8) add(out, 1);
      if ((background & 7) != 0) add(out, 7);
      break;
  }
  if (blink) add(out, 5);
  out += 'm';
  return out;
}
