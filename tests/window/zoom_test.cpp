// The windowed zoom on the real program: the window's size as the desktop's
// scale and the user's setting choose it, each frame pixel drawn as a
// z x z block, the calculator read back through the blocks, and the mouse
// selection in a zoomed window. The Windows program (under wine) takes
// its scale from the prefix's DPI.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <sstream>
#include <thread>

#include "child_guard.h"
#include "window_fixture.h"
#include "x11_selection.h"

// After the test framework: Xlib defines names such as None.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace {

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

bool windows_program() { return is_windows_program(program_under_test()); }

// The server's resource string, as xrdb loads it (the RESOURCE_MANAGER
// property of the root window), for as long as this lives.
class server_resources {
 public:
  server_resources(const std::string& display_name, const std::string& text)
      : d_(XOpenDisplay(display_name.c_str())) {
    if (d_ == nullptr) return;
    XChangeProperty(d_, DefaultRootWindow(d_), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(text.data()),
                    static_cast<int>(text.size()));
    XSync(d_, False);
  }
  ~server_resources() {
    if (d_ == nullptr) return;
    XDeleteProperty(d_, DefaultRootWindow(d_), XA_RESOURCE_MANAGER);
    XCloseDisplay(d_);
  }
  bool loaded() const { return d_ != nullptr; }

 private:
  Display* d_;
};

// The prefix's resolution (what winecfg's "Screen resolution" sets), for
// as long as this lives; the wine session of the suite is running.
class prefix_dpi {
 public:
  prefix_dpi(const std::string& display_name, int dpi) : display_(display_name) {
    set_ = run_quietly(("DISPLAY=" + display_ + " wine reg add '" + key +
                        "' /v LogPixels /t REG_DWORD /d " + std::to_string(dpi) + " /f")
                           .c_str()) == 0;
  }
  ~prefix_dpi() {
    run_quietly(("DISPLAY=" + display_ + " wine reg delete '" + key + "' /v LogPixels /f").c_str());
  }
  bool set() const { return set_; }

 private:
  static constexpr const char* key = "HKCU\\Control Panel\\Desktop";
  std::string display_;
  bool set_ = false;
};

struct size_hints {
  bool fixed = false;
  int width = 0, height = 0;
};
size_hints hints_of(Display* d, Window w) {
  size_hints h;
  XSizeHints hints{};
  long supplied = 0;
  if (XGetWMNormalHints(d, w, &hints, &supplied) == 0) return h;
  h.fixed = (hints.flags & (PMinSize | PMaxSize)) == (PMinSize | PMaxSize) &&
            hints.min_width == hints.max_width && hints.min_height == hints.max_height;
  h.width = hints.min_width;
  h.height = hints.min_height;
  return h;
}

// Every pixel of the zoomed grab is the plain grab's pixel under it: the
// plain one sampled at every z-th pixel and each of its pixels a z x z block.
::testing::AssertionResult blocks_of(const std::vector<uint32_t>& plain,
                                     const std::vector<uint32_t>& zoomed, int zoom) {
  const int width = 640 * zoom, height = 400 * zoom;
  if (plain.size() != 640u * 400u || zoomed.size() != size_t(width) * height)
    return ::testing::AssertionFailure()
           << "grabs of " << plain.size() << " and " << zoomed.size() << " pixels";
  long differing = 0;
  std::ostringstream first;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const uint32_t want = plain[size_t(y / zoom) * 640 + x / zoom];
      const uint32_t got = zoomed[size_t(y) * width + x];
      if (got != want && differing++ == 0)
        first << "pixel (" << x << ", " << y << ") is " << std::hex << got << ", the plain "
              << std::dec << "(" << x / zoom << ", " << y / zoom << ") is " << std::hex << want;
    }
  if (differing == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << differing << " pixels differ; the first: " << first.str();
}

class Zoom : public calculator_window_test {
 protected:
  // Room for a zoom of 2 and of 3, the window's border included.
  static void SetUpTestSuite() { start_suite_display("2048x1536x24"); }

  // Starts the program with these environment entries on a display, its
  // window at the origin with the focus, and waits for the first prompt.
  static ::testing::AssertionResult start_on(program_session& p, const std::string& display_name,
                                             const std::vector<std::string>& environment) {
    p.environment = environment;
    ::testing::AssertionResult started = p.start(program_under_test(), display_name);
    if (!started) return started;
    p.move_to_origin(p.window);
    p.focus(p.window);
    ::testing::AssertionResult prompt = p.wait_for_row(3, "Anfangskapital?", 8000);
    if (!prompt) return prompt;
    return keys_reach_the_first_prompt(p);
  }
  static bool client_size_is(program_session& p, int width, int height, std::string& seen) {
    bool reached = wait_patiently([&] {
      int w = 0, h = 0;
      return p.client_size(p.window, w, h) && w == width && h == height;
    });
    int w = 0, h = 0;
    p.client_size(p.window, w, h);
    seen = std::to_string(w) + " x " + std::to_string(h);
    return reached;
  }
  // Types a round and waits for its result, with no cursor on the screen.
  static ::testing::AssertionResult reach_result(program_session& p) {
    for (const char* line : {"1000\n", "5\n", "12\n", "10,0\n"}) p.type(line);
    return p.wait_for_row(7, "Zukunftswert 1647.02", 8000);
  }
  // Closes the window and expects the program to end with status 0 and
  // exactly this on standard error.
  static void close_expecting(program_session& p, const std::string& error_text) {
    p.send_delete_window(p.window);
    ASSERT_TRUE(p.wait_exit(p.ending_allowance_ms(5000))) << "the program did not end";
    EXPECT_EQ(p.exit_status, 0);
    EXPECT_EQ(p.exit_signal, 0);
    EXPECT_EQ(p.stderr_text, error_text);
  }
};

// A desktop at 192 DPI: on X11 Xft.dpi in the server's resources, for
// the Windows program the prefix's LogPixels.
TEST_F(Zoom, DesktopAt192DpiDrawsEveryPixelAsATwoByTwoBlock) {
  const bool wine = windows_program();
  std::unique_ptr<server_resources> resources;
  std::unique_ptr<prefix_dpi> dpi;
  if (wine) {
    dpi = std::make_unique<prefix_dpi>(server->name, 192);
    ASSERT_TRUE(dpi->set()) << "wine reg could not set LogPixels";
  } else {
    resources =
        std::make_unique<server_resources>(server->name, "Xft.antialias:\t1\nXft.dpi:\t192\n");
    ASSERT_TRUE(resources->loaded());
  }
  std::string seen;

  // The same screen at zoom 1, which the setting keeps despite the desktop.
  program_session plain;
  ASSERT_TRUE(start_on(plain, server->name, {"ZUKUNFTSWERT_ZOOM=1"}));
  ASSERT_TRUE(client_size_is(plain, 640, 400, seen)) << seen;
  ASSERT_TRUE(reach_result(plain));
  int w = 0, h = 0;
  const std::vector<uint32_t> plain_pixels = plain.grab(plain.window, w, h);
  close_expecting(plain, "");
  plain.release_display();

  ASSERT_TRUE(start_on(s, server->name, {}));
  EXPECT_TRUE(client_size_is(s, 1280, 800, seen)) << seen;
  // The size hints are ours on X11; wine sets its own from the window's limits.
  if (!wine) {
    const size_hints hints = hints_of(display(), s.window);
    EXPECT_TRUE(hints.fixed && hints.width == 1280 && hints.height == 800)
        << "size hints " << hints.width << " x " << hints.height
        << (hints.fixed ? "" : ", not fixed");
  }
  ASSERT_TRUE(reach_result(s)) << dump();
  const std::vector<uint32_t> zoomed = s.grab(s.window, w, h);
  EXPECT_TRUE(blocks_of(plain_pixels, zoomed, 2));
  close_expecting(s, "");
}

TEST_F(Zoom, SettingAndDesktopScaleCappedToTheScreen) {
  // A screen where the zoom 3 does not fit but 2 does (X11 only).
  const bool wine = windows_program();
  xvfb_server small;
  small.screen = "1280x1024x24";
  if (!wine) {
    ASSERT_TRUE(small.start());
  }
  // The Windows C library ends the line as Windows does.
  const std::string refused =
      "zukunftswert: ZUKUNFTSWERT_ZOOM=\"9\" is not a zoom from 1 to 4; the window is shown at "
      "zoom 1" +
      std::string(wine ? "\r\n" : "\n");
  struct {
    const char* name;
    bool small_screen;
    std::vector<std::string> environment;
    int width, height;
    int wine_width, wine_height;  // the Windows program's
    std::string error_text;
  } cases[] = {
      {"setting 3 on 2048 x 1536", false, {"ZUKUNFTSWERT_ZOOM=3"}, 1920, 1200, 1920, 1200, ""},
      {"setting 3 on 1280 x 1024", true, {"ZUKUNFTSWERT_ZOOM=3"}, 1280, 800, 0, 0, ""},
      // GDK_SCALE is the X11 desktop's word; Windows programs do not read it.
      {"GDK_SCALE=2", false, {"GDK_SCALE=2"}, 1280, 800, 640, 400, ""},
      {"setting 1 over GDK_SCALE=2",
       false,
       {"ZUKUNFTSWERT_ZOOM=1", "GDK_SCALE=2"},
       640,
       400,
       640,
       400,
       ""},
      {"invalid setting",
       false,
       {"ZUKUNFTSWERT_ZOOM=9", "GDK_SCALE=2"},
       640,
       400,
       640,
       400,
       refused},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // wine's session lives on the suite's display, and its programs with it.
    if (wine && c.small_screen) continue;
    program_session p;
    const std::string& display_name = c.small_screen ? small.name : server->name;
    ASSERT_TRUE(start_on(p, display_name, c.environment));
    std::string seen;
    const int width = wine ? c.wine_width : c.width, height = wine ? c.wine_height : c.height;
    EXPECT_TRUE(client_size_is(p, width, height, seen)) << seen;
    // Read through the blocks: the title as at zoom 1.
    EXPECT_EQ(p.screen().row(1), "Zukunftswert einer Kapitalanlage");
    close_expecting(p, c.error_text);
    p.release_display();
  }
}

TEST_F(Zoom, WholeRoundAtZoomTwoAndFullScreenBackToTheZoomedWindow) {
  ASSERT_TRUE(start_on(s, server->name, {"ZUKUNFTSWERT_ZOOM=2"}));
  std::string seen;
  ASSERT_TRUE(client_size_is(s, 1280, 800, seen)) << seen;
  type_round("1000", "5", "4", "10,0");
  ASSERT_TRUE(s.wait_for_row(7, "Zukunftswert 1643.62")) << dump();
  decoded_screen d = s.screen();
  EXPECT_EQ(d.row(1), "Zukunftswert einer Kapitalanlage");
  EXPECT_EQ(d.row(3), "Anfangskapital? 1000");
  EXPECT_EQ(d.row(4), "Nominalzinsfuss? 5");
  EXPECT_EQ(d.row(5), "Abrechnungsperiode? 4");
  EXPECT_EQ(d.row(6), "Anzahl der Jahre? 10,0");

  // Alt+Enter five times: full screen in its four steps, then the window
  // at its zoomed size again.
  s.tap_with("Alt_L", "Return");
  EXPECT_TRUE(client_size_is(s, 2048, 1536, seen)) << seen;
  for (int i = 0; i < 4; ++i) s.tap_with("Alt_L", "Return");
  EXPECT_TRUE(client_size_is(s, 1280, 800, seen)) << seen;
  s.move_to_origin(s.window);
  s.focus(s.window);
  EXPECT_TRUE(s.wait_for_row(7, "Zukunftswert 1643.62")) << dump();

  s.tap("space");
  ASSERT_TRUE(s.wait_for_row(9, "noch einmal? (J=1 N=0)?")) << dump();
  s.type("0\n");
  ASSERT_TRUE(s.wait_for_row(25, "Press any key to continue")) << dump();
  s.tap("space");
  expect_clean_exit(s.ending_allowance_ms(5000));
}

TEST_F(Zoom, SelectionAtZoomTwoCopiesExactlyTheCellsDraggedOver) {
  ASSERT_TRUE(start_on(s, server->name, {"ZUKUNFTSWERT_ZOOM=2"}));
  std::string seen;
  ASSERT_TRUE(client_size_is(s, 1280, 800, seen)) << seen;
  ASSERT_TRUE(reach_result(s)) << dump();
  // Row 7, "Zukunftswert 1647.02": from the first window pixel of column 5
  // to the last of column 17, each cell 16 x 32 window pixels.
  const int row_y = 6 * 32, columns = 25;
  auto grab_row = [&] { return s.grab_region(s.window, 0, row_y, columns * 16, 32); };
  const std::vector<uint32_t> before = grab_row();
  ASSERT_EQ(before.size(), size_t(columns) * 16 * 32);
  auto move = [&](int x, int y) {
    XTestFakeMotionEvent(display(), -1, x, y, CurrentTime);
    XSync(display(), False);
    sleep_ms(15);
  };
  move(4 * 16, row_y + 16);
  XTestFakeButtonEvent(display(), 1, True, CurrentTime);
  for (int x = 4 * 16; x <= 17 * 16 - 1; x += 24) move(x, row_y + 16);
  move(17 * 16 - 1, row_y + 16);

  // Cells 5 to 17 show their colours swapped, in whole 2 x 2 blocks; the
  // others are unchanged.
  const uint32_t bg = before.back();
  uint32_t fg = bg;
  for (uint32_t p : before)
    if (p != bg) fg = p;
  ASSERT_NE(fg, bg) << "no text in row 7";
  auto inverted = [&](const std::vector<uint32_t>& during) {
    if (during.size() != before.size()) return false;
    for (size_t i = 0; i < before.size(); ++i) {
      const int column = int(i % (columns * 16)) / 16 + 1;
      const bool selected = column >= 5 && column <= 17;
      const uint32_t want = selected ? (before[i] == bg ? fg : bg) : before[i];
      if (during[i] != want) return false;
    }
    return true;
  };
  EXPECT_TRUE(wait_patiently([&] { return inverted(grab_row()); }))
      << "cells 5 to 17 of row 7 were not shown inverted";
  XTestFakeButtonEvent(display(), 1, False, CurrentTime);
  XSync(display(), False);

  const std::string selection = windows_program() ? "CLIPBOARD" : "PRIMARY";
  const int allowance = windows_program() ? 15000 : 5000;
  selection_reading got;
  EXPECT_TRUE(wait_patiently(
      [&] {
        got = read_selection(server->name, selection, allowance);
        return got.text == "nftswert 1647";
      },
      allowance))
      << selection << " holds \"" << got.text << "\"";
  // The selection took no key: the program still waits on the result.
  EXPECT_EQ(s.screen().row(8), "");
  s.send_delete_window(s.window);
  expect_clean_exit(s.ending_allowance_ms(5000));
}

}  // namespace
