// The X11 message box's drawing: its colours, its font (anti-aliased
// through Xft, or the core font), and its buttons' faces.
#pragma once
#include <X11/Xft/Xft.h>
#include <X11/Xlib.h>

#include <cstdint>
#include <map>
#include <string>

namespace platform {
namespace message_box_drawing {

constexpr uint32_t background_rgb = 0xF6F5F4;
constexpr uint32_t text_rgb = 0x241F31;
constexpr uint32_t button_rgb = 0xE6E4E1;
constexpr uint32_t button_pressed_rgb = 0xCFCCC8;
constexpr uint32_t button_border_rgb = 0xC0BCB7;
constexpr uint32_t focus_rgb = 0x3584E4;

// For the core font: UTF-8 back to Latin-1, '?' for what it cannot show.
std::string to_latin1(const std::string& utf8);

// Pixel values of the default visual: computed from the masks on a true
// colour visual, allocated (and remembered) on any other.
class palette {
 public:
  palette(Display* d, int screen)
      : d_(d), visual_(DefaultVisual(d, screen)), colormap_(DefaultColormap(d, screen)) {}
  unsigned long pixel(uint32_t rgb);

 private:
  Display* d_;
  Visual* visual_;
  Colormap colormap_;
  std::map<uint32_t, unsigned long> allocated_;
};

// An anti-aliased sans face through Xft, or the core "fixed" font when no
// Xft font opens.
class face {
 public:
  face(Display* d, int screen);
  ~face();
  face(const face&) = delete;
  face& operator=(const face&) = delete;

  bool anti_aliased() const { return xft_ != nullptr; }
  int ascent() const { return xft_ ? xft_->ascent : core_ ? core_->ascent : 10; }
  int descent() const { return xft_ ? xft_->descent : core_ ? core_->descent : 3; }
  int height() const { return ascent() + descent(); }
  int width(const std::string& utf8) const;
  // Draws at the baseline y. The Xft path needs the drawable's XftDraw and
  // colour; the core path its GC with the foreground already set.
  void draw(XftDraw* draw, const XftColor* colour, Drawable target, GC gc, int x, int y,
            const std::string& utf8) const;

 private:
  Display* d_;
  XftFont* xft_ = nullptr;
  XFontStruct* core_ = nullptr;
};

// Room around a button's body for its focus ring.
constexpr int ring_room = 3;

struct box_button {
  std::string label;
  int result = 0;
  Window window = 0;
  XftDraw* draw = nullptr;
  int x = 0, y = 0, w = 0, h = 0;
};

// The button's face as pixels: the body with its border, darker while
// pressed, and the focus ring around it.
void paint_button(Display* d, palette& colours, GC gc, const box_button& b, bool focused,
                  bool pressed);

}  // namespace message_box_drawing
}  // namespace platform
