// A cell's attribute as a terminal's select-graphic-rendition sequence.
// Colours are the terminal's 16 standard ones by number, never redefined,
// so that the user's theme applies.
#pragma once
#include <cstdint>
#include <string>

enum class colour_mode {
  colours_16,  // foregrounds 30-37 and 90-97, backgrounds 40-47 (100-107)
  colours_8,   // bright foregrounds as bold
  none,        // NO_COLOR: highlighted cells in reverse video
};

// The full rendition of an attribute (bits 0-3 foreground, 4-6 background,
// 7 blink, or the background's high bit when blinking is off), from a reset:
// "\x1b[0;...m".
std::string attribute_sgr(uint8_t attribute, colour_mode mode, bool blink_enabled);
// The terminal's colour number (0 black, 1 red, ... 7 white) of one of the
// page's eight base colours (0 black, 1 blue, ... 7 light grey).
int terminal_colour_of(int page_colour);
