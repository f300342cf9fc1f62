// The page's character codes as a terminal shows them: code page 437 to
// Unicode (the control codes as their glyph pictures, 0 as a blank), and an
// ASCII stand-in for every code where the terminal's locale is not UTF-8.
#pragma once
#include <cstdint>
#include <string>

char32_t cp437_to_unicode(uint8_t code);
// Printable ASCII (0x20-0x7E) for every code: the code itself where it is
// printable ASCII, else the nearest look-alike.
char cp437_ascii_standin(uint8_t code);
// Appends the code as the terminal must be sent it: UTF-8 or the stand-in.
void append_cp437_glyph(std::string& out, uint8_t code, bool utf8);
