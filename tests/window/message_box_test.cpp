// The real message box on a private X display: shown by a small probe
// program, answered with XTest keys and clicks, its window-manager hints
// and its place read back from the server.
#include <gtest/gtest.h>
// After the test library: Xlib's macros clash with its names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "platform/platform.h"
#include "platform/private/x11_window_system.h"
#include "window_fixture.h"

#ifndef ZW_MESSAGE_BOX_PROBE_PATH
// Taken when the build defines no path for the probe program; a value from the build wins.
#define ZW_MESSAGE_BOX_PROBE_PATH "message_box_probe"
#endif

namespace {

// The style combines 0x1000 (system modal) with 0x4 (Yes/No). The answers expected further down
// follow the Windows numbers: 1 for OK, 6 for Yes, 7 for No.
constexpr unsigned yes_no = 0x1004;  // Yes/No, system modal, as the error dialog asks
constexpr unsigned ok_only = 0x0;
// The caption is also how the tests find the box on the display, so it must differ from the title
// "Owner" given to the owner window.
const char* const caption = "Probe caption";

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

struct rect {
  int x = 0, y = 0, w = 0, h = 0;
};

class MessageBoxWindow : public private_display_test {
 protected:
  // The session's helpers and the direct Xlib calls share this one connection, so requests made
  // through either reach the server in the order they were issued.
  void SetUp() override {
    s.display = XOpenDisplay(server->name.c_str());
    ASSERT_NE(s.display, nullptr);
    d = static_cast<Display*>(s.display);
  }
  // A test that destroys its owner itself must set the field back to 0, or the window would be
  // destroyed twice here and raise an X error.
  void TearDown() override {
    if (owner) XDestroyWindow(d, owner);
    XSync(d, False);
  }

  // A top-level window of our own at a known place, with the focus.
  Window make_owner(rect r) {
    XSetWindowAttributes a;
    // The structure is otherwise left unset; the CWBackPixel mask below makes Xlib read this field
    // alone.
    a.background_pixel = BlackPixel(d, DefaultScreen(d));
    owner = XCreateWindow(d, DefaultRootWindow(d), r.x, r.y, r.w, r.h, 0, CopyFromParent,
                          InputOutput, CopyFromParent, CWBackPixel, &a);
    XStoreName(d, owner, "Owner");
    XMapRaised(d, owner);
    XSync(d, False);
    // X refuses the focus to a window that is not viewable, so the window is mapped and looked up
    // before it is focused.
    EXPECT_NE(s.find_window("Owner"), 0u);
    s.focus(owner);
    return owner;
  }

  // Starts the probe; returns once its box is on the screen with the focus.
  Window open_box(Window box_owner, unsigned style, std::vector<std::string> env = {}) {
    // Puts the probe on the private display, next to whatever variables the test passed in.
    env.push_back("DISPLAY=" + server->name);
    // run_child returns when the probe has ended, so it runs on a thread of its own while the test
    // presses keys. The arguments are captured by copy because open_box returns long before that
    // thread is done. Numbers go over as decimal text: style 0x1004 becomes "4100", which the
    // probe reads back with strtoul in base 0.
    answer = std::async(std::launch::async, [=, this] {
      return run_child(
          ZW_MESSAGE_BOX_PROBE_PATH,
          {std::to_string(box_owner), std::to_string(style), "First line\nSecond line", caption},
          "", 20000, env);
    });
    Window box = s.find_window(caption, 8000);
    EXPECT_NE(box, 0u) << "no box appeared";
    if (box) {
      EXPECT_TRUE(wait_focus(box)) << "the box did not take the focus";
    }
    return box;
  }

  // Polls about every 10 ms, since focus changes arrive from another process or thread at no fixed
  // moment. On a timeout it returns false and leaves the failure to the caller's expectation.
  bool wait_focus(Window w) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(patience_ms(5000));
    while (std::chrono::steady_clock::now() < deadline) {
      Window focused = 0;
      int revert = 0;
      XGetInputFocus(d, &focused, &revert);
      if (focused == w) return true;
      sleep_ms(10);
    }
    return false;
  }

  // The probe's printed answer once it has ended; -1 when it did not.
  int result() {
    // Blocks until the probe has ended, and empties the future: call this once for each open_box,
    // and do not call still_open afterwards. The -1 below matches no button, so a crash or a
    // timeout cannot pass for an answer.
    child_result r = answer.get();
    if (r.timed_out || r.exit_status != 0) return -1;
    return std::atoi(r.out.c_str());
  }
  bool still_open() {
    // A wait of zero only asks for the state. The future is ready once run_child has returned, so
    // "not ready" means the probe is still running.
    return answer.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready;
  }

  // Window attributes give a position relative to the parent, which for a button is the box and
  // for a box may be a window manager's frame. Translating the window's own origin gives screen
  // coordinates, which the pointer events need. If the window cannot be read, the rectangle stays
  // all zero.
  rect on_root(Window w) {
    rect r;
    XWindowAttributes a;
    Window child;
    if (XGetWindowAttributes(d, w, &a)) {
      r.w = a.width;
      r.h = a.height;
      XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &r.x, &r.y, &child);
    }
    return r;
  }

  // The buttons are direct child windows of the box and carry their label as window title. Returns
  // 0 when no child has that title.
  Window button(Window box, const std::string& label) {
    Window root, parent, *children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (XQueryTree(d, box, &root, &parent, &children, &count)) {
      for (unsigned i = 0; i < count && !found; ++i)
        if (s.window_title(children[i]) == label) found = children[i];
      if (children) XFree(children);
    }
    return found;
  }

  // Takes screen coordinates. The sync makes the server process the movement before the test goes
  // on.
  void pointer_to(int x, int y) {
    XTestFakeMotionEvent(d, DefaultScreen(d), x, y, CurrentTime);
    XSync(d, False);
  }
  void pointer_button(bool down) {
    XTestFakeButtonEvent(d, 1, down ? True : False, CurrentTime);
    XSync(d, False);
  }
  void click(Window w) {
    rect r = on_root(w);
    pointer_to(r.x + r.w / 2, r.y + r.h / 2);
    pointer_button(true);
    pointer_button(false);
  }

  // Reads at most 64 atoms, and gives an empty list when the window lacks the property.
  std::vector<Atom> atoms(Window w, const char* property) {
    Atom type;
    int format;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<Atom> out;
    if (XGetWindowProperty(d, w, XInternAtom(d, property, False), 0, 64, False, XA_ATOM, &type,
                           &format, &count, &after, &data) == Success &&
        data) {
      // Xlib hands out 32-bit property items as an array of long, which is 8 bytes per item on
      // 64-bit Linux; reading them as 32-bit integers would give wrong atoms.
      auto* values = reinterpret_cast<unsigned long*>(data);
      out.assign(values, values + count);
      XFree(data);
    }
    return out;
  }
  bool has_atom(Window w, const char* property, const char* name) {
    auto list = atoms(w, property);
    return std::find(list.begin(), list.end(), XInternAtom(d, name, False)) != list.end();
  }

  // Pixels of the focus colour in a button: the ring is drawn in it.
  int blue_pixels(Window w) {
    int width = 0, height = 0;
    int n = 0;
    for (uint32_t p : s.grab(w, width, height)) {
      int r = p >> 16 & 0xFF, g = p >> 8 & 0xFF, b = p & 0xFF;
      // Blue must stand out from both other channels, so greys and white do not count: (200, 200,
      // 200) fails at 200 > 260, while (40, 100, 200) passes with 200 > 100 and 200 > 120.
      if (b > r + 60 && b > g + 20) ++n;
    }
    return n;
  }

  program_session s;  // only its display connection and helpers: no program runs
  Display* d = nullptr;
  Window owner = 0;
  // A future from std::async waits in its destructor, so a test that stops early at a failed
  // assertion still waits for run_child to return.
  std::future<child_result> answer;
};

struct key_case {
  const char* name;
  unsigned style;
  std::vector<std::string> keys;  // "Shift_L+Tab" holds the first key down
  int expected;
};

TEST_F(MessageBoxWindow, KeysAnswerAsTheFocusedButtonOrTheirLetter) {
  // The box opens with the focus on Yes. "Tab wraps round" therefore goes Yes, No, Yes and answers
  // 6, while Shift+Tab steps back from Yes to No and Space answers 7. In the OK box a Y taken as
  // Yes would give 6 instead of 1.
  const std::vector<key_case> cases = {
      {"Y", yes_no, {"y"}, 6},
      {"Shift+Y", yes_no, {"Shift_L+y"}, 6},
      {"N", yes_no, {"n"}, 7},
      {"Enter on the first button", yes_no, {"Return"}, 6},
      {"keypad Enter", yes_no, {"KP_Enter"}, 6},
      {"Tab then Enter", yes_no, {"Tab", "Return"}, 7},
      {"Right then Space", yes_no, {"Right", "space"}, 7},
      {"Tab wraps round", yes_no, {"Tab", "Tab", "Return"}, 6},
      {"Shift+Tab wraps back", yes_no, {"Shift_L+Tab", "space"}, 7},
      {"Right then Left", yes_no, {"Right", "Left", "Return"}, 6},
      {"OK: Escape", ok_only, {"Escape"}, 1},
      {"OK: Enter", ok_only, {"Return"}, 1},
      {"OK: Y is no answer, Space is", ok_only, {"y", "space"}, 1},
  };
  // One owner serves the whole table, while each case starts a new probe.
  Window o = make_owner({40, 40, 640, 400});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Window box = open_box(o, c.style);
    // Even without a box the probe's end is awaited, so that the next case does not overlap with
    // it.
    if (!box) {
      (void)result();
      continue;
    }
    for (const auto& k : c.keys) {
      auto plus = k.find('+');
      if (plus == std::string::npos) {
        s.tap(k);
      } else {
        s.tap_with(k.substr(0, plus), k.substr(plus + 1));
      }
    }
    // Waits for the probe to end, so the focus check that follows looks at the state after the box
    // has closed.
    EXPECT_EQ(result(), c.expected);
    // The focus is back on the owner.
    EXPECT_TRUE(wait_focus(o));
  }
}

TEST_F(MessageBoxWindow, EscapeAndCloseRequestDoNothingInAYesNoBox) {
  struct nothing_case {
    const char* name;
    bool close_request;  // else Escape
  };
  for (const auto& c : {nothing_case{"Escape", false}, nothing_case{"WM_DELETE_WINDOW", true}}) {
    SCOPED_TRACE(c.name);
    Window box = open_box(0, yes_no);
    ASSERT_NE(box, 0u);
    if (c.close_request) {
      s.send_delete_window(box);
    } else {
      s.tap("Escape");
    }
    // That nothing happens cannot be waited for; the pause gives a wrong reaction time to show
    // before the box is checked.
    sleep_ms(300);
    EXPECT_TRUE(still_open());
    // The same window id shows that the box was not closed and replaced by another one.
    EXPECT_EQ(s.find_window(caption, 100), box);
    // A normal answer shows that the box still works after the ignored request, and ends the probe
    // before the next round.
    s.tap("y");
    EXPECT_EQ(result(), 6);
  }
  // An OK box takes the close request as OK.
  Window box = open_box(0, ok_only);
  ASSERT_NE(box, 0u);
  s.send_delete_window(box);
  EXPECT_EQ(result(), 1);
}

TEST_F(MessageBoxWindow, ClickInsideAButtonPressesIt) {
  Window box = open_box(0, yes_no);
  ASSERT_NE(box, 0u);
  Window yes = button(box, "Yes"), no = button(box, "No");
  ASSERT_NE(yes, 0u);
  ASSERT_NE(no, 0u);
  // Pressed on Yes but released beside it: no answer.
  rect r = on_root(yes);
  pointer_to(r.x + r.w / 2, r.y + r.h / 2);
  pointer_button(true);
  // 20 pixels above the top edge of Yes, so the release falls outside the button that was pressed.
  pointer_to(r.x + r.w / 2, r.y - 20);
  pointer_button(false);
  sleep_ms(300);
  EXPECT_TRUE(still_open());
  // The answer 7 also shows that the abandoned press on Yes left nothing behind: had it counted,
  // the result would be 6.
  click(no);
  EXPECT_EQ(result(), 7);
}

TEST_F(MessageBoxWindow, FocusRingFollowsTheFocus) {
  Window box = open_box(0, yes_no);
  ASSERT_NE(box, 0u);
  Window yes = button(box, "Yes"), no = button(box, "No");
  ASSERT_NE(yes, 0u);
  ASSERT_NE(no, 0u);
  // Drawing follows the focus change with a delay, so the pixels are read after a short pause,
  // here and after the Tab.
  sleep_ms(200);
  EXPECT_GT(blue_pixels(yes), 50);
  EXPECT_EQ(blue_pixels(no), 0);
  s.tap("Tab");
  sleep_ms(200);
  EXPECT_EQ(blue_pixels(yes), 0);
  EXPECT_GT(blue_pixels(no), 50);
  s.tap("n");
  EXPECT_EQ(result(), 7);
}

TEST_F(MessageBoxWindow, DialogHintsOfAnOwnedBox) {
  Window o = make_owner({100, 150, 640, 400});
  Window box = open_box(o, yes_no);
  ASSERT_NE(box, 0u);
  EXPECT_EQ(atoms(box, "_NET_WM_WINDOW_TYPE"),
            std::vector<Atom>{XInternAtom(d, "_NET_WM_WINDOW_TYPE_DIALOG", False)});
  EXPECT_TRUE(has_atom(box, "_NET_WM_STATE", "_NET_WM_STATE_MODAL"));
  EXPECT_TRUE(has_atom(box, "_NET_WM_STATE", "_NET_WM_STATE_ABOVE"));
  Window transient = 0;
  EXPECT_TRUE(XGetTransientForHint(d, box, &transient));
  EXPECT_EQ(transient, o);

  rect r = on_root(box);
  XSizeHints hints;
  long supplied = 0;
  ASSERT_TRUE(XGetWMNormalHints(d, box, &hints, &supplied));
  // The size fields mean something only when their flags are set, so this is asserted before they
  // are read. Minimum and maximum both equal to the actual size make a box that cannot be resized.
  ASSERT_TRUE((hints.flags & (PMinSize | PMaxSize)) == (PMinSize | PMaxSize));
  EXPECT_EQ(hints.min_width, r.w);
  EXPECT_EQ(hints.max_width, r.w);
  EXPECT_EQ(hints.min_height, r.h);
  EXPECT_EQ(hints.max_height, r.h);

  XTextProperty name;
  ASSERT_TRUE(XGetTextProperty(d, box, &name, XInternAtom(d, "_NET_WM_NAME", False)));
  // The property's length is passed along, so the comparison covers exactly the bytes stored.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(name.value), name.nitems), caption);
  XFree(name.value);
  XClassHint class_hint;
  // Only the presence of a class hint is checked; Xlib allocates both strings, and the caller has
  // to free them.
  ASSERT_TRUE(XGetClassHint(d, box, &class_hint));
  XFree(class_hint.res_name);
  XFree(class_hint.res_class);

  s.tap("y");
  EXPECT_EQ(result(), 6);
}

TEST_F(MessageBoxWindow, PlacedOverItsOwnerOrTheScreenAndKeptOnIt) {
  struct place_case {
    const char* name;
    bool owned;
    rect owner_at;
  };
  const int screen_w = DisplayWidth(d, DefaultScreen(d)),
            screen_h = DisplayHeight(d, DefaultScreen(d));
  const std::vector<place_case> cases = {
      {"over the owner", true, {100, 150, 640, 400}},
      {"over the screen", false, {}},
      {"owner at the bottom-right corner", true, {1200, 990, 60, 30}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Window o = c.owned ? make_owner(c.owner_at) : 0;
    Window box = open_box(o, ok_only);
    ASSERT_NE(box, 0u);
    rect b = on_root(box);
    rect around = c.owned ? c.owner_at : rect{0, 0, screen_w, screen_h};
    // Centred on the owner or the screen, then pushed back inside the screen. A 300 by 120 box
    // over the owner at 100,150 sized 640 by 400 belongs at 100 + 170 = 270 and 150 + 140 = 290.
    // For the corner owner x would be 1200 - 120 = 1080, which a 1280 pixel wide screen limits to
    // 980.
    int want_x = std::clamp(around.x + (around.w - b.w) / 2, 0, screen_w - b.w);
    int want_y = std::clamp(around.y + (around.h - b.h) / 2, 0, screen_h - b.h);
    // One pixel of tolerance allows for another rounding when an odd difference is halved.
    EXPECT_NEAR(b.x, want_x, 1);
    EXPECT_NEAR(b.y, want_y, 1);
    EXPECT_LE(b.x + b.w, screen_w);
    EXPECT_LE(b.y + b.h, screen_h);
    if (!c.owned) {
      Window transient = 0;
      EXPECT_FALSE(XGetTransientForHint(d, box, &transient) && transient != 0);
      EXPECT_FALSE(has_atom(box, "_NET_WM_STATE", "_NET_WM_STATE_MODAL"));
    }
    s.tap("Return");
    EXPECT_EQ(result(), 1);
    // make_owner overwrites the field, and TearDown destroys just the window it holds at the end,
    // so each round removes its own owner and clears the field.
    if (o) {
      XDestroyWindow(d, o);
      XSync(d, False);
      owner = 0;
    }
  }
}

TEST_F(MessageBoxWindow, WithoutAnyXftFontTheBoxStillShowsAndAnswers) {
  // A font configuration that knows no fonts: the core font takes over.
  std::string config = ::testing::TempDir() + "no_fonts.conf";
  FILE* f = std::fopen(config.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs("<?xml version=\"1.0\"?>\n<fontconfig></fontconfig>\n", f);
  std::fclose(f);
  // The variable goes to the probe's environment, leaving the font setup of the test process as it
  // was.
  Window box = open_box(0, yes_no, {"FONTCONFIG_FILE=" + config});
  ASSERT_NE(box, 0u);
  EXPECT_NE(button(box, "No"), 0u);
  s.tap("Tab");
  s.tap("Return");
  EXPECT_EQ(result(), 7);
}

TEST_F(MessageBoxWindow, OwnerInputIsBlockedFromOpeningToClosing) {
  // A window of ours that reports property changes, for reading the time.
  XSetWindowAttributes a;
  // server_time needs a window that receives property changes; the one without this mask, below,
  // gets CurrentTime back as the sign of failure.
  a.event_mask = PropertyChangeMask;
  Window clock = XCreateWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, CopyFromParent, InputOnly,
                               CopyFromParent, CWEventMask, &a);
  Window deaf = XCreateWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, CopyFromParent, InputOnly,
                              CopyFromParent, 0, nullptr);
  EXPECT_EQ(platform::server_time(d, deaf), static_cast<Time>(CurrentTime));

  Window o = make_owner({40, 40, 640, 400});
  Time before = platform::server_time(d, clock);
  ASSERT_NE(before, static_cast<Time>(CurrentTime));
  // Server times count in milliseconds; the pause keeps this reading clearly apart from the moment
  // the box opens.
  sleep_ms(20);
  EXPECT_FALSE(platform::owner_input_blocked(before));

  // The box in this process, on a thread of its own, as the program runs it.
  platform::set_display_name(server->name.c_str());
  // Written by the box thread through a reference and read after the join, so the two accesses
  // cannot race.
  int answer_here = -1;
  std::thread box_thread([&] { answer_here = platform::MessageBoxA(o, "Owned", caption, yes_no); });
  // No early return from here: the thread must be joined.
  Window box = s.find_window(caption, 8000);
  EXPECT_NE(box, 0u);
  EXPECT_TRUE(wait_focus(box));
  // A time taken while the box is up; it is asked about again after closing, when it must still
  // count as blocked.
  Time open = platform::server_time(d, clock);
  EXPECT_TRUE(platform::owner_input_blocked(open));
  s.tap("y");
  box_thread.join();
  EXPECT_EQ(answer_here, 6);
  EXPECT_TRUE(wait_focus(o));
  sleep_ms(20);
  Time after = platform::server_time(d, clock);
  // Input typed while the box was open stays dropped when it is read late.
  EXPECT_TRUE(platform::owner_input_blocked(open));
  EXPECT_FALSE(platform::owner_input_blocked(before));
  // The block has an end: a time read after closing is let through again, as is the one from
  // before the opening.
  EXPECT_FALSE(platform::owner_input_blocked(after));
  // TearDown knows about the owner alone, so these two windows are removed here.
  XDestroyWindow(d, clock);
  XDestroyWindow(d, deaf);
}

}  // namespace
