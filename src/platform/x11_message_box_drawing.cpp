// The X11 message box's drawing: colours, the font and the buttons.
#include "platform/private/x11_message_box_drawing.h"

#include <X11/Xutil.h>

#include <algorithm>
#include <cstdlib>

namespace platform {
namespace message_box_drawing {

// For the core font: UTF-8 back to Latin-1, '?' for what it cannot show.
std::string to_latin1(const std::string& utf8) {
  std::string out;
  for (size_t i = 0; i < utf8.size();) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
    } else if ((c & 0xE0) == 0xC0 && i + 1 < utf8.size()) {
      // The lead byte gives the upper bits and the next byte the low six: C3 A9 becomes 3 * 64 +
      // 0x29 = 0xE9, Latin-1 é. Codes from 0x100 on do not fit in one byte.
      unsigned code = ((c & 0x1F) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3F);
      out += code < 0x100 ? static_cast<char>(code) : '?';
      i += 2;
    } else {
      out += '?';
      // Skipping the continuation bytes makes a longer character a single '?': E2 82 AC gives one,
      // not three.
      ++i;
      while (i < utf8.size() && (static_cast<unsigned char>(utf8[i]) & 0xC0) == 0x80) ++i;
    }
  }
  return out;
}

namespace {

// Mixes each 8-bit channel on its own; alpha must lie in 0..1, or a result could spill into the
// neighbouring channel. The 0.5 rounds: 0x00 under 0xFF at alpha 0.5 gives 0x80.
uint32_t blend(uint32_t under, uint32_t over, double alpha) {
  uint32_t out = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    double a = (under >> shift) & 0xFF, b = (over >> shift) & 0xFF;
    out |= static_cast<uint32_t>(a + (b - a) * alpha + 0.5) << shift;
  }
  return out;
}

unsigned long channel(uint32_t value, unsigned long mask) {
  // With no bit set, the search for the lowest one below would find no end.
  if (mask == 0) return 0;
  int shift = 0, bits = 0;
  while (!((mask >> shift) & 1)) ++shift;
  while ((mask >> (shift + bits)) & 1) ++bits;
  unsigned long v = value & 0xFF;
  // Fits eight bits to the mask's width: for mask 0xF800, 0xFF becomes 0x1F and then moves up 11
  // bits.
  v = bits >= 8 ? v << (bits - 8) : v >> (8 - bits);
  return v << shift;
}

// Share of the pixel (px, py) covered by a rectangle with rounded corners,
// sampled 4 x 4.
double rounded_cover(int px, int py, double x0, double y0, double x1, double y1, double r) {
  int inside = 0;
  for (int sy = 0; sy < 4; ++sy)
    for (int sx = 0; sx < 4; ++sx) {
      double x = px + (sx + 0.5) / 4, y = py + (sy + 0.5) / 4;
      if (x < x0 || x > x1 || y < y0 || y > y1) continue;
      // The nearest point of the rectangle shrunk by r: beside a straight edge the distance runs
      // along one axis, at a corner it is measured from the arc's centre. std::clamp needs ordered
      // bounds, so both sides must be at least 2 * r long.
      double cx = std::clamp(x, x0 + r, x1 - r), cy = std::clamp(y, y0 + r, y1 - r);
      if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r) ++inside;
    }
  return inside / 16.0;
}

}  // namespace

unsigned long palette::pixel(uint32_t rgb) {
  if (visual_->c_class == TrueColor) {
    return channel(rgb >> 16, visual_->red_mask) | channel(rgb >> 8, visual_->green_mask) |
           channel(rgb, visual_->blue_mask);
  }
  // XAllocColor waits for the server's reply, and paint_button asks for a colour per pixel, so
  // answers are kept.
  auto found = allocated_.find(rgb);
  if (found != allocated_.end()) return found->second;
  XColor c;
  // 257 spreads 8 bits over 16 exactly: 0xFF becomes 0xFFFF.
  c.red = static_cast<unsigned short>(((rgb >> 16) & 0xFF) * 257);
  c.green = static_cast<unsigned short>(((rgb >> 8) & 0xFF) * 257);
  c.blue = static_cast<unsigned short>((rgb & 0xFF) * 257);
  c.flags = DoRed | DoGreen | DoBlue;
  unsigned long p = XAllocColor(d_, colormap_, &c) ? c.pixel : BlackPixel(d_, DefaultScreen(d_));
  // The black fallback is stored too, so a refused colour is not asked for again.
  allocated_[rgb] = p;
  return p;
}

// ---- the font --------------------------------------------------------------------

face::face(Display* d, int screen) : d_(d) {
  xft_ = XftFontOpenName(d, screen, "sans-serif:size=10");
  if (xft_ == nullptr) core_ = XLoadQueryFont(d, "fixed");
}

// The fonts are released through d_, so the display must still be open here.
face::~face() {
  if (xft_) XftFontClose(d_, xft_);
  if (core_) XFreeFont(d_, core_);
}

int face::width(const std::string& utf8) const {
  if (xft_) {
    XGlyphInfo extents;
    XftTextExtentsUtf8(d_, xft_, reinterpret_cast<const FcChar8*>(utf8.data()),
                       static_cast<int>(utf8.size()), &extents);
    // The advance, not the inked width, so trailing spaces count.
    return extents.xOff;
  }
  std::string latin1 = to_latin1(utf8);
  if (core_) return XTextWidth(core_, latin1.data(), static_cast<int>(latin1.size()));
  // With no font at all, six pixels a character keeps the layout usable; draw then shows nothing.
  return static_cast<int>(latin1.size()) * 6;
}

void face::draw(XftDraw* draw, const XftColor* colour, Drawable target, GC gc, int x, int y,
                const std::string& utf8) const {
  if (xft_ && draw) {
    XftDrawStringUtf8(draw, colour, xft_, x, y, reinterpret_cast<const FcChar8*>(utf8.data()),
                      static_cast<int>(utf8.size()));
  } else if (core_) {
    std::string latin1 = to_latin1(utf8);
    // The core font ignores colour and draws in the GC's foreground; the GC keeps this font
    // afterwards.
    XSetFont(d_, gc, core_->fid);
    XDrawString(d_, target, gc, x, y, latin1.data(), static_cast<int>(latin1.size()));
  }
}

// ---- buttons -------------------------------------------------------------------

// The button's face as pixels: the body with its border, darker while
// pressed, and the focus ring around it.
void paint_button(Display* d, palette& colours, GC gc, const box_button& b, bool focused,
                  bool pressed) {
  int screen = DefaultScreen(d);
  XImage* image = XCreateImage(d, DefaultVisual(d, screen), DefaultDepth(d, screen), ZPixmap, 0,
                               nullptr, b.w, b.h, 32, 0);
  if (image == nullptr) return;
  // Allocated with calloc because XDestroyImage releases the data with free.
  image->data = static_cast<char*>(std::calloc(static_cast<size_t>(image->bytes_per_line), b.h));
  if (image->data == nullptr) {
    XDestroyImage(image);
    return;
  }
  // The focus ring reaches 3 pixels beyond the body, so a smaller ring_room would cut it off.
  const double x0 = ring_room, y0 = ring_room, x1 = b.w - ring_room, y1 = b.h - ring_room;
  const double radius = 5;
  for (int py = 0; py < b.h; ++py)
    for (int px = 0; px < b.w; ++px) {
      uint32_t c = background_rgb;
      if (focused) {
        // Layers go from the outside in, each covering the middle of the last: the ring is filled
        // 3 pixels out, then background 1 pixel out leaves a ring 2 pixels wide and a gap of 1.
        c = blend(c, focus_rgb, rounded_cover(px, py, x0 - 3, y0 - 3, x1 + 3, y1 + 3, radius + 3));
        c = blend(c, background_rgb,
                  rounded_cover(px, py, x0 - 1, y0 - 1, x1 + 1, y1 + 1, radius + 1));
      }
      c = blend(c, button_border_rgb, rounded_cover(px, py, x0, y0, x1, y1, radius));
      // Inset by 1 with a radius smaller by 1, the face leaves an even one-pixel border, round the
      // corners too.
      c = blend(c, pressed ? button_pressed_rgb : button_rgb,
                rounded_cover(px, py, x0 + 1, y0 + 1, x1 - 1, y1 - 1, radius - 1));
      XPutPixel(image, px, py, colours.pixel(c));
    }
  XPutImage(d, b.window, gc, image, 0, 0, 0, 0, b.w, b.h);
  XDestroyImage(image);
}

}  // namespace message_box_drawing
}  // namespace platform
