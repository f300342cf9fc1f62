// The X11 desktop's scale as GTK programs read it: GDK_SCALE, else the
// Xft.dpi resource that xrdb loads into the server.
#include <gtest/gtest.h>

#include "platform/platform.h"
#include "platform/private/x11_desktop_scale.h"

namespace {

// A whole GDK_SCALE of 1 or more decides alone; an unset, empty, zero, fractional or non-numeric
// one falls through to Xft.dpi. That is divided by 96 and rounded down: 191 / 96 gives 1, 288 / 96
// gives 3. A result of 0 means that neither source gave a scale, as with 72 dpi or no resource at
// all.
TEST(DesktopScale, GdkScaleElseXftDpiRoundedDown) {
  struct {
    const char* name;
    const char* gdk_scale;  // null: unset
    const char* resources;  // null: no RESOURCE_MANAGER
    int32_t scale;
  } cases[] = {
      {"nothing", nullptr, nullptr, 0},
      {"no Xft.dpi", nullptr, "Xft.antialias:\t1\nXcursor.size:\t48\n", 0},
      {"96 dpi", nullptr, "Xft.dpi:\t96\n", 1},
      {"144 dpi", nullptr, "Xft.dpi:\t144\n", 1},
      {"191 dpi", nullptr, "Xft.dpi:\t191\n", 1},
      {"192 dpi", nullptr, "Xft.antialias:\t1\nXft.dpi:\t192\nXft.hinting:\t1\n", 2},
      {"192.0 dpi", nullptr, "Xft.dpi: 192.0\n", 2},
      {"288 dpi", nullptr, "Xft.dpi:\t288\n", 3},
      {"below 96", nullptr, "Xft.dpi:\t72\n", 0},
      {"not a number", nullptr, "Xft.dpi:\thigh\n", 0},
      {"the last of two wins", nullptr, "Xft.dpi:\t96\nXft.dpi:\t192\n", 2},
      {"other program's dpi", nullptr, "Emacs.dpi:\t192\n", 0},
      {"GDK_SCALE", "2", nullptr, 2},
      {"GDK_SCALE over Xft.dpi", "3", "Xft.dpi:\t96\n", 3},
      {"GDK_SCALE 1 over a high dpi", "1", "Xft.dpi:\t192\n", 1},
      {"GDK_SCALE empty", "", "Xft.dpi:\t192\n", 2},
      {"GDK_SCALE 0", "0", "Xft.dpi:\t192\n", 2},
      {"GDK_SCALE not whole", "1.5", "Xft.dpi:\t96\n", 1},
      {"GDK_SCALE word", "two", nullptr, 0},
  };
  for (const auto& c : cases) {
    // Names the row in the failure message, because the two strings may be null and are not
    // printed themselves.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(platform::desktop_scale_from(c.gdk_scale, c.resources), c.scale);
  }
}

// Checks the division apart from the parsing, on both sides of the steps: 95.9 gives 0 and 96
// gives 1, 191.99 still gives 1 and 192 gives 2.
TEST(DesktopScale, ScaleOfAResolution) {
  struct {
    double dpi;
    int32_t scale;
  } cases[] = {{0, 0}, {95.9, 0}, {96, 1}, {120, 1}, {191.99, 1}, {192, 2}, {384, 4}, {480, 5}};
  for (const auto& c : cases) EXPECT_EQ(platform::scale_from_dpi(c.dpi), c.scale) << c.dpi;
}

}  // namespace
