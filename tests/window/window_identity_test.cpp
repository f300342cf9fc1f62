// How the program window names itself to window managers and taskbars:
// class, process id, icon and fixed size while windowed, read back from the
// window's properties on a private display. The same test runs against the
// installed package (ZW_PROGRAM_UNDER_TEST).
// GoogleTest first: Xlib's macros (None, Bool) would break its headers.
#include <gtest/gtest.h>
// clang-format off
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
// clang-format on

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "x11_session.h"

namespace {

// The time is an idle machine's; see patience_ms.
bool eventually(const std::function<bool()>& condition, int timeout_ms = 5000) {
  auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(patience_ms(timeout_ms));
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// A format-32 CARDINAL property as the values it holds (empty when absent).
std::vector<unsigned long> cardinals(Display* d, Window w, const char* name) {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<unsigned long> values;
  if (XGetWindowProperty(d, w, XInternAtom(d, name, False), 0, 1 << 20, False, XA_CARDINAL, &type,
                         &format, &count, &after, &data) == Success &&
      type == XA_CARDINAL && format == 32) {
    const long* longs = reinterpret_cast<const long*>(data);
    for (unsigned long i = 0; i < count; ++i)
      values.push_back(static_cast<unsigned long>(longs[i]) & 0xFFFFFFFFul);
  }
  if (data) XFree(data);
  return values;
}

struct size_limits {
  bool has_min = false, has_max = false;
  int min_width = 0, min_height = 0, max_width = 0, max_height = 0;
  bool fixed_640x400() const {
    return has_min && has_max && min_width == 640 && min_height == 400 && max_width == 640 &&
           max_height == 400;
  }
  bool lifted() const { return !has_min && !has_max; }
};

size_limits limits_of(Display* d, Window w) {
  size_limits l;
  XSizeHints hints{};
  long supplied = 0;
  if (XGetWMNormalHints(d, w, &hints, &supplied) == 0) return l;
  l.has_min = (hints.flags & PMinSize) != 0;
  l.has_max = (hints.flags & PMaxSize) != 0;
  l.min_width = hints.min_width;
  l.min_height = hints.min_height;
  l.max_width = hints.max_width;
  l.max_height = hints.max_height;
  return l;
}

class WindowIdentity : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server = new xvfb_server;
    ASSERT_TRUE(server->start()) << "Xvfb did not start";
  }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }
  Display* display() { return static_cast<Display*>(s.display); }
  Window window() { return static_cast<Window>(s.window); }

  static xvfb_server* server;
  program_session s;
};
xvfb_server* WindowIdentity::server = nullptr;

TEST_F(WindowIdentity, ClassPidIconAndFixedSizeWhileWindowed) {
  ASSERT_TRUE(s.start(program_under_test(), server->name)) << s.stderr_so_far();
  s.move_to_origin(s.window);
  ASSERT_TRUE(s.wait_for_row(3, "Anfangskapital?", 8000));
  Display* d = display();
  Window w = window();
  EXPECT_EQ(s.window_title(s.window), "Untitled");

  // Set right after the window is created; wait for them all the same.
  ASSERT_TRUE(eventually([&] { return !cardinals(d, w, "_NET_WM_ICON").empty(); }));
  XClassHint class_hint{};
  ASSERT_NE(XGetClassHint(d, w, &class_hint), 0);
  EXPECT_STREQ(class_hint.res_name, "zukunftswert");
  EXPECT_STREQ(class_hint.res_class, "Zukunftswert");
  XFree(class_hint.res_name);
  XFree(class_hint.res_class);

  std::vector<unsigned long> pid = cardinals(d, w, "_NET_WM_PID");
  ASSERT_EQ(pid.size(), 1u);
  EXPECT_EQ(pid[0], static_cast<unsigned long>(s.pid));

  // The icon: images of 16, 32, 48 and 64 px, each width, height, pixels,
  // filling the property exactly; not blank, with transparent corners.
  std::vector<unsigned long> icon = cardinals(d, w, "_NET_WM_ICON");
  std::vector<unsigned long> sizes;
  size_t at = 0;
  while (at + 2 <= icon.size()) {
    unsigned long width = icon[at], height = icon[at + 1];
    ASSERT_EQ(width, height);
    ASSERT_LE(at + 2 + width * height, icon.size());
    const unsigned long* pixels = &icon[at + 2];
    EXPECT_EQ(pixels[0] >> 24, 0u) << "corner of the " << width << " px image";
    unsigned long centre = pixels[(height / 2) * width + width / 2];
    EXPECT_EQ(centre >> 24, 0xFFu) << "centre of the " << width << " px image";
    sizes.push_back(width);
    at += 2 + width * height;
  }
  EXPECT_EQ(at, icon.size());
  EXPECT_EQ(sizes, (std::vector<unsigned long>{16, 32, 48, 64}));

  EXPECT_TRUE(limits_of(d, w).fixed_640x400());

  // Full screen lifts the limits; four more steps return to the window and
  // bring them back.
  s.focus(s.window);
  s.tap_with("Alt_L", "Return");
  EXPECT_TRUE(eventually([&] { return limits_of(d, w).lifted(); }));
  int width = 0, height = 0;
  EXPECT_TRUE(eventually([&] { return s.client_size(s.window, width, height) && width == 1280; }));
  for (int i = 0; i < 4; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    s.tap_with("Alt_L", "Return");
  }
  EXPECT_TRUE(eventually(
      [&] { return s.client_size(s.window, width, height) && width == 640 && height == 400; }));
  EXPECT_TRUE(eventually([&] { return limits_of(d, w).fixed_640x400(); }));
  EXPECT_EQ(s.window_title(s.window), "Untitled");

  s.send_delete_window(s.window);
  ASSERT_TRUE(s.wait_exit(5000)) << "the program did not end";
  EXPECT_EQ(s.exit_status, 0);
  EXPECT_EQ(s.exit_signal, 0);
  EXPECT_EQ(s.stderr_text, "");
}

}  // namespace
