// Code page 437 as Unicode, and as ASCII where nothing else can be shown.
#include "terminal/cp437.h"

#include "display/selection.h"

namespace {

// Look-alikes: letters without their accents, lines as - | +, shades and
// blocks as #, the rest as the nearest punctuation.
// clang-format off
constexpr char ascii_table[257] =
    " oov****ooomf!!*"   // 0x00-0x0F
    "><|!PS_|^v><L-^v"   // 0x10-0x1F
    " !\"#$%&'()*+,-./"  // 0x20-0x2F
    "0123456789:;<=>?"   // 0x30-0x3F
    "@ABCDEFGHIJKLMNO"   // 0x40-0x4F
    "PQRSTUVWXYZ[\\]^_"  // 0x50-0x5F
    "`abcdefghijklmno"   // 0x60-0x6F
    "pqrstuvwxyz{|}~^"   // 0x70-0x7F
    "CueaaaaceeeiiiAA"   // 0x80-0x8F
    "EaAooouuyOUcLYPf"   // 0x90-0x9F
    "aiounNao?--24!<>"   // 0xA0-0xAF
    "###||||+++|+++++"   // 0xB0-0xBF
    "++++-++++++++=++"   // 0xC0-0xCF
    "+++++++++++#####"   // 0xD0-0xDF
    "aBGpSsutPTOd8pen"   // 0xE0-0xEF
    "=+><||/~o..vn2# ";  // 0xF0-0xFF
// clang-format on
static_assert(sizeof ascii_table == 257);

}  // namespace

// The same code page 437 as the window's copied text.
char32_t cp437_to_unicode(uint8_t code) { return cp437_code_point(code); }

char cp437_ascii_standin(uint8_t code) { return ascii_table[code]; }

void append_cp437_glyph(std::string& out, uint8_t code, bool utf8) {
  if (utf8)
    append_utf8(out, cp437_to_unicode(code));
  else
    out += cp437_ascii_standin(code);
}
