// The X11 boundary as a user meets it: keys handed over as the original
// system hands them, a message box that disables its owner, Pause and
// Break in the order pressed and from the first moment, the display named
// on the command line, and a clean end when the display goes away.
#include <gtest/gtest.h>
// After the test framework: Xlib defines names such as None.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "probe_fixture.h"
#include "window_fixture.h"
#include "xdnd_source.h"

namespace {

using clock_type = std::chrono::steady_clock;

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

using X11Boundary = calculator_window_test;
using ProbeWindow = probe_window_test;

// ---- the probe window: what the platform hands over -------------------------

TEST_F(ProbeWindow, KeysReachTheCallbacksAsWindowsDeliversThem) {
  // C, S and A only keep the rows short. A row holds the modifiers to press, the key to tap and
  // the exact lines expected back. In a "C" or "S" line the code comes first, then 1 for press or
  // 0 for release, then the modifier bits: Ctrl+Return gives "C 10 1 2" and then "C 10 0 2". A row
  // with a single line, such as Ctrl+Tab, expects a release and no press. "P" lines carry no
  // modifier field.
  const std::string C = "Control_L", S = "Shift_L", A = "Alt_L";
  // Modifier bits in the lines: 1 Shift, 2 Ctrl, 4 Alt.
  const std::vector<probe_key_case> num_lock_off = {
      {{}, "Return", {"C 13 1 0", "C 13 0 0"}},
      {{C}, "Return", {"C 10 1 2", "C 10 0 2"}},
      {{S}, "Return", {"C 13 1 1", "C 13 0 1"}},
      {{A}, "Return", {"C 13 1 4", "C 13 0 4"}},
      {{}, "BackSpace", {"C 8 1 0", "C 8 0 0"}},
      {{C}, "BackSpace", {"C 127 1 2", "C 127 0 2"}},
      {{}, "Tab", {"C 9 1 0", "C 9 0 0"}},
      {{S}, "Tab", {"C 9 1 1", "C 9 0 1"}},
      {{C}, "Tab", {"C 9 0 2"}},
      {{}, "Escape", {"C 27 1 0", "C 27 0 0"}},
      {{C, S}, "Escape", {"C 27 1 3", "C 27 0 3"}},
      {{C}, "space", {"C 32 1 2", "C 32 0 2"}},
      {{}, "a", {"C 97 1 0", "C 97 0 0"}},
      {{S}, "a", {"C 65 1 1", "C 65 0 1"}},
      {{C}, "a", {"C 1 1 2", "C 1 0 2"}},
      {{C, S}, "m", {"C 13 1 3", "C 13 0 3"}},
      {{A}, "a", {"C 97 1 4", "C 97 0 4"}},
      {{C, A}, "a", {"C 65 0 6"}},
      {{}, "5", {"C 53 1 0", "C 53 0 0"}},
      {{S}, "5", {"C 37 1 1", "C 37 0 1"}},
      {{C}, "5", {"C 53 0 2"}},
      {{C, S}, "2", {"C 0 1 3", "C 0 0 3"}},
      {{C, S}, "6", {"C 30 1 3", "C 30 0 3"}},
      {{C, S}, "minus", {"C 31 1 3", "C 31 0 3"}},
      {{C}, "bracketleft", {"C 27 1 2", "C 27 0 2"}},
      {{}, "comma", {"C 44 1 0", "C 44 0 0"}},
      {{S}, "period", {"C 62 1 1", "C 62 0 1"}},
      {{C}, "period", {"C 190 0 2"}},
      {{}, "Delete", {"C 127 1 0", "C 127 0 0"}},
      {{}, "F1", {"S 1 1 0", "S 1 0 0"}},
      {{}, "Home", {"S 106 1 0", "S 106 0 0"}},
      {{}, "KP_End", {"S 107 1 0", "S 107 0 0"}},
      {{}, "KP_Begin", {"S 110 1 0", "S 110 0 0"}},
      {{}, "KP_Delete", {"C 127 1 0", "C 127 0 0"}},
      {{}, "KP_Add", {"C 43 1 0", "C 43 0 0"}},
      {{C}, "KP_Enter", {"C 10 1 2", "C 10 0 2"}},
      {{}, "Pause", {"P 100019 1", "P 100019 0"}},
      {{C}, "Pause", {"P 100318 1", "P 100318 0"}},
  };
  // This table has to run before Num Lock is touched: its keypad rows expect End as "S 107", which
  // turns into a digit once the lock is on.
  run_key_table(num_lock_off);

  // Num Lock reports itself as a key too. Its two lines are taken here so that they do not land in
  // the first row of the next table, and the assertion stops the test if the key did not arrive.
  press({}, "Num_Lock");
  ASSERT_EQ(lines_until_marker(), std::vector<std::string>({"S 109 1 0", "S 109 0 0"}));
  // The same keypad keys under Num Lock: KP_End is now character 49, the digit 1. Shift turns it
  // back into the special key 107 with bit 1 set, and Ctrl leaves just a release.
  const std::vector<probe_key_case> num_lock_on = {
      {{}, "KP_End", {"C 49 1 0", "C 49 0 0"}},
      {{S}, "KP_End", {"S 107 1 1", "S 107 0 1"}},
      {{C}, "KP_End", {"C 97 0 2"}},
      {{}, "KP_Delete", {"C 46 1 0", "C 46 0 0"}},
      {{}, "KP_Multiply", {"C 42 1 0", "C 42 0 0"}},
  };
  run_key_table(num_lock_on);
  // A second tap switches Num Lock off again, the state the first table started from. The lines it
  // causes are read and thrown away.
  press({}, "Num_Lock");
  lines_until_marker();
}

// Input goes to the window twice, once while the box is open and once after it has closed. Only
// then is the whole output read, so a key that was merely held back and delivered late would show
// up as well.
TEST_F(ProbeWindow, AnOwnedBoxDropsTheWindowsKeysAndClicksUntilItCloses) {
  press({}, "F2");
  unsigned long box = s.find_window("Probe box", 5000);
  ASSERT_NE(box, 0u);
  // Typed and clicked into the window while the box is open.
  s.focus(s.window);
  press({}, "7");
  press({}, "Return");
  // Corners of the window, away from the box centred over it.
  click(3, 3);
  // The first click is near the top left corner and this one near the opposite corner, so both hit
  // the window and not the box.
  click(316, 196, 3);
  s.focus(box);
  s.tap("y");
  // The line after "A" is the proof that the box has been answered. Without this wait the 8 and
  // the click below could still meet an open box and be dropped rightly.
  ASSERT_TRUE(wait_for_line("A 6", 5000)) << s.stderr_so_far().substr(consumed);
  s.focus(s.window);
  press({}, "8");
  click(4, 6);
  // The lines are filtered before the comparison because the number of raw "R" lines depends on
  // how the pointer travelled, not on what the test checks.
  std::vector<std::string> lines;
  // The pointer moves of the clicks also report raw movement; not looked at here.
  for (const std::string& line : lines_until_marker())
    if (line[0] != 'R') lines.push_back(line);
  expect_owned_box_lines(lines);
}

TEST_F(ProbeWindow, KeysTypedWhileTheOwnedBoxIsBeingBuiltNeverReachTheWindow) {
  // From the moment the box is asked for: its font and window take a while
  // to be made, and what is typed meanwhile is the disabled window's too.
  press({}, "F5");
  // The keys must follow this line at once. Looking for the box first would use up the very time
  // in which it is being built, and the test would no longer cover it.
  ASSERT_TRUE(wait_for_line("asking", 5000)) << s.stderr_so_far().substr(consumed);
  for (const char* key : {"1", "2", "3", "4", "5", "6"}) s.tap(key);
  unsigned long box = s.find_window("Probe box", 5000);
  ASSERT_NE(box, 0u);
  s.focus(box);
  s.tap("y");
  ASSERT_TRUE(wait_for_line("A 6", 5000)) << s.stderr_so_far().substr(consumed);
  s.focus(s.window);
  press({}, "8");
  std::vector<std::string> typed;
  for (const std::string& line : lines_until_marker())
    if (line[0] == 'C') typed.push_back(line);
  // Only the 8 typed after the answer may appear, as character 56 pressed and released. Any of the
  // digits 1 to 6 would show as 49 to 54 in front of it.
  EXPECT_EQ(typed, std::vector<std::string>({"C 56 1 0", "C 56 0 0"}));
}

TEST_F(ProbeWindow, AnAlertOnTheWindowThreadKeepsTheWindowLoopRunning) {
  press({}, "F3");
  ASSERT_TRUE(wait_for_line("alert", 5000)) << s.stderr_so_far().substr(consumed);
  unsigned long box = s.find_window("Probe alert", 5000);
  ASSERT_NE(box, 0u);
  // An unowned box leaves the window its input; its timers go on too.
  s.focus(s.window);
  // Taps F4 and returns the number from the "T" line that answers it, or -1 if none comes in time.
  // Since the answer is produced by the window, a result of 0 or more also shows that its keys
  // still work beside the alert.
  auto ticks_now = [&]() -> int {
    // The length is taken before the tap, so an older "T" line can't be mistaken for the new
    // answer.
    size_t from = s.stderr_so_far().size();
    s.tap("F4");
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(patience_ms(5000));
    while (std::chrono::steady_clock::now() < deadline) {
      std::string text = s.stderr_so_far().substr(from);
      size_t at = text.find("T ");
      // The number is read only once its line is complete. Output may arrive in parts, and "T 12"
      // could be the beginning of "T 123".
      if (at != std::string::npos && text.find('\n', at) != std::string::npos)
        return std::atoi(text.c_str() + at + 2);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return -1;
  };
  const int first = ticks_now();
  ASSERT_GE(first, 0) << "no answer to F4 while the alert is open";
  // One later reading may come before the next timer tick, so the question is repeated until the
  // count grows or time runs out. A -1 from a missed answer is below first and simply leads to
  // another try.
  int later = first;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(patience_ms(5000));
  while (later <= first && std::chrono::steady_clock::now() < deadline) later = ticks_now();
  EXPECT_GT(later, first) << "the timer stood still while the alert was open";
  s.focus(box);
  s.tap("Return");
  // The alert is answered last, because the readings above mean something only while it is still
  // open.
  EXPECT_TRUE(wait_for_line("M 1", 5000)) << s.stderr_so_far().substr(consumed);
}

// The key states as another thread of the probe reads them (F6): the
// fields after "K", Caps, Num and Scroll Lock toggled, then left and right
// Shift, Ctrl and Alt held.
std::vector<int> key_states(program_session& s) {
  // Remembers where the output ended, so that only a "K" line printed after this tap counts. The
  // fixture's own read position is not moved by this.
  const size_t from = s.stderr_so_far().size();
  s.tap("F6");
  auto deadline = clock_type::now() + std::chrono::milliseconds(patience_ms(5000));
  while (clock_type::now() < deadline) {
    const std::string text = s.stderr_so_far().substr(from);
    const size_t at = text.find("K ");
    const size_t end = at == std::string::npos ? at : text.find('\n', at);
    if (end != std::string::npos) {
      // Skips the two characters of "K " and reads numbers up to the end of the line, so the text
      // of the next line can't add to them.
      std::istringstream fields(text.substr(at + 2, end - at - 2));
      std::vector<int> states;
      for (int v; fields >> v;) states.push_back(v);
      return states;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Running out of time gives an empty list. Callers therefore check for nine entries before they
  // index into it.
  return {};
}

TEST_F(ProbeWindow, KeyStatesFollowLocksThatAnotherClientToggles) {
  Display* other = XOpenDisplay(server->name.c_str());
  ASSERT_NE(other, nullptr);
  // The modifier bit of Num Lock depends on the keyboard map, so it is asked for. Zero would mean
  // that no modifier carries it, and the lock calls below would then change Caps Lock alone.
  const unsigned num_lock = XkbKeysymToModifiers(other, XK_Num_Lock);
  ASSERT_NE(num_lock, 0u);
  // The server sends the new state before the key that asks for it: the
  // answer to that key already follows, with no pass to wait for.
  for (bool on : {true, false, true, false}) {
    // The third argument names the locks to change and the fourth their new values, so both switch
    // together. Scroll Lock is not in the mask and has to stay 0.
    XkbLockModifiers(other, XkbUseCoreKbd, LockMask | num_lock, on ? LockMask | num_lock : 0);
    // The lock is set on one connection and F6 is typed on another. Waiting for the server here
    // fixes the order; otherwise F6 could overtake the change.
    XSync(other, False);
    const std::vector<int> states = key_states(s);
    ASSERT_EQ(states.size(), 9u) << s.stderr_so_far().substr(consumed);
    EXPECT_EQ(states[0], on ? 1 : 0) << "Caps Lock";
    EXPECT_EQ(states[1], on ? 1 : 0) << "Num Lock";
    EXPECT_EQ(states[2], 0) << "Scroll Lock";
  }
  // Held keys, each by its own side.
  for (const char* key : {"Shift_L", "Shift_R", "Control_L", "Control_R", "Alt_L"}) {
    XTestFakeKeyEvent(other, XKeysymToKeycode(other, XStringToKeysym(key)), True, CurrentTime);
    XSync(other, False);
    std::vector<int> states = key_states(s);
    // The key is released before anything is checked, so a failed assertion does not leave it held
    // down on the server.
    XTestFakeKeyEvent(other, XKeysymToKeycode(other, XStringToKeysym(key)), False, CurrentTime);
    XSync(other, False);
    ASSERT_EQ(states.size(), 9u) << key;
    const std::string name = key;
    // The entries stand in the order of the "K" fields, so one held key sets one place: Control_R
    // gives a 1 at index 6 and zeros elsewhere. The last place, right Alt, stays 0 in every round.
    const std::vector<int> expected = {0,
                                       0,
                                       0,
                                       name == "Shift_L",
                                       name == "Shift_R",
                                       name == "Control_L",
                                       name == "Control_R",
                                       name == "Alt_L",
                                       0};
    EXPECT_EQ(states, expected) << key;
    EXPECT_EQ(key_states(s), std::vector<int>(9, 0)) << key << " released";
  }
  XCloseDisplay(other);
  // key_states looks at the output without consuming it, so the lines gathered here are cleared
  // away at the end.
  lines_until_marker();
}

// A key held down when the program starts counts as held from the start.
TEST_F(X11Boundary, AShiftKeyHeldWhenTheWindowOpensIsSeenHeld) {
  Display* d = XOpenDisplay(server->name.c_str());
  ASSERT_NE(d, nullptr);
  const KeyCode shift = XKeysymToKeycode(d, XK_Shift_L);
  // The press comes before the program is started, so the program never receives an event for it
  // and has to ask for the state.
  XTestFakeKeyEvent(d, shift, True, CurrentTime);
  XSync(d, False);
  program_session probe;
  // The result is kept, not asserted, because Shift must be released first whatever happens. The
  // assertions follow once the key is up and the connection is closed.
  const bool started = probe.start(probe_under_test(), server->name);
  std::vector<int> held_states, released_states;
  if (started) {
    probe.move_to_origin(probe.window);
    probe.focus(probe.window);
    auto deadline = clock_type::now() + std::chrono::milliseconds(patience_ms(8000));
    // F6 is sent only after the probe has reported that it is ready. If that line never comes, the
    // loop ends at the deadline and the size check below reports the failure.
    while (probe.stderr_so_far().find("ready\n") == std::string::npos &&
           clock_type::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    held_states = key_states(probe);
  }
  XTestFakeKeyEvent(d, shift, False, CurrentTime);
  XSync(d, False);
  if (started) released_states = key_states(probe);
  XCloseDisplay(d);
  ASSERT_TRUE(started);
  ASSERT_EQ(held_states.size(), 9u) << probe.stderr_so_far();
  // Index 3 is left Shift, after the three locks.
  EXPECT_EQ(held_states[3], 1) << probe.stderr_so_far();
  ASSERT_EQ(released_states.size(), 9u) << probe.stderr_so_far();
  EXPECT_EQ(released_states[3], 0) << probe.stderr_so_far();
  probe.send_delete_window(probe.window);
  EXPECT_TRUE(probe.wait_exit(5000));
}

// Before the window exists the states come from the server itself: the
// locks another client set and the keys held as the program starts, the
// same whether asked all at once or one by one, and the same the window's
// connection keeps once it is there.
TEST_F(X11Boundary, KeyStatesBeforeTheWindowAreTheServers) {
  // A start situation and the twelve states it should give. The last three do not tell the sides
  // apart: Shift_L with Control_R sets places 3 and 6, and also 9 for Shift and 10 for Ctrl.
  struct start_case {
    bool caps, num;
    std::vector<const char*> held;
    // Caps, Num, Scroll, LShift, RShift, LCtrl, RCtrl, LAlt, RAlt, Shift, Ctrl, Alt
    std::vector<int> expected;
  } cases[] = {
      {true, false, {"Shift_L", "Control_R"}, {1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 1, 0}},
      {false, true, {"Shift_R", "Alt_L"}, {0, 1, 0, 0, 1, 0, 0, 1, 0, 1, 0, 1}},
      {false, false, {"Control_L"}, {0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}},
  };
  Display* d = XOpenDisplay(server->name.c_str());
  ASSERT_NE(d, nullptr);
  const unsigned num_lock = XkbKeysymToModifiers(d, XK_Num_Lock);
  ASSERT_NE(num_lock, 0u);
  // Returns the numbers of the first line found with the tag, or an empty list if the tag is
  // absent or its line has no end yet. It skips two characters, so a tag must be one letter and a
  // space.
  auto line_after = [](const std::string& text, const char* tag) {
    std::vector<int> values;
    const size_t at = text.find(tag);
    const size_t end = at == std::string::npos ? at : text.find('\n', at);
    if (end == std::string::npos) return values;
    std::istringstream fields(text.substr(at + 2, end - at - 2));
    for (int v; fields >> v;) values.push_back(v);
    return values;
  };
  for (const start_case& c : cases) {
    // Both locks are in the mask for each case, so the case sets one and clears the other as
    // needed and inherits nothing from the case before.
    XkbLockModifiers(d, XkbUseCoreKbd, LockMask | num_lock,
                     (c.caps ? LockMask : 0) | (c.num ? num_lock : 0));
    for (const char* key : c.held)
      XTestFakeKeyEvent(d, XKeysymToKeycode(d, XStringToKeysym(key)), True, CurrentTime);
    // Locks and keys must have reached the server before the probe starts, since the probe asks
    // the server for them on a connection of its own.
    XSync(d, False);
    program_session probe;
    const bool started = probe.start(probe_under_test(), server->name);
    std::vector<int> kept;
    if (started) {
      probe.move_to_origin(probe.window);
      probe.focus(probe.window);
      auto deadline = clock_type::now() + std::chrono::seconds(8);
      while (probe.stderr_so_far().find("ready\n") == std::string::npos &&
             clock_type::now() < deadline)
        sleep_ms(5);
      kept = key_states(probe);
    }
    // Keys and locks are put back before the checks, so a probe that did not start can't pass its
    // state on to the next case.
    for (const char* key : c.held)
      XTestFakeKeyEvent(d, XKeysymToKeycode(d, XStringToKeysym(key)), False, CurrentTime);
    XkbLockModifiers(d, XkbUseCoreKbd, LockMask | num_lock, 0);
    XSync(d, False);
    const std::string name =
        std::string(c.held[0]) + (c.caps ? " caps" : "") + (c.num ? " num" : "");
    EXPECT_TRUE(started) << name;
    if (!started) continue;
    const std::string text = probe.stderr_so_far();
    EXPECT_EQ(line_after(text, "E "), c.expected) << name << "\n" << text;
    EXPECT_EQ(line_after(text, "G "), c.expected) << name << "\n" << text;
    // The window's connection keeps what the server said (the first nine).
    EXPECT_EQ(kept, std::vector<int>(c.expected.begin(), c.expected.begin() + 9)) << name;
    probe.send_delete_window(probe.window);
    EXPECT_TRUE(probe.wait_exit(5000)) << name;
  }
  XCloseDisplay(d);
}

TEST_F(ProbeWindow, RawMotionAndDroppedFilesReachTheHookSources) {
  // Raw movement while the window has the focus, each move as made.
  XTestFakeRelativeMotionEvent(display(), 5, -3, CurrentTime);
  XTestFakeRelativeMotionEvent(display(), -20, 0, CurrentTime);
  XSync(display(), False);
  // Two moves must give two lines. Added together they would read "R -15 -3".
  EXPECT_EQ(lines_until_marker(), std::vector<std::string>({"R 5 -3", "R -20 0"}));

  // Two real files dropped from a drag source on another connection.
  char folder_template[] = "/tmp/zw-drop-XXXXXX";
  // mkdtemp writes the name it chose into the array itself, so the array must be writable and is
  // read only afterwards.
  ASSERT_NE(mkdtemp(folder_template), nullptr);
  const std::string folder = folder_template;
  // The names contain spaces and umlauts, which a URI list carries in escaped form, so the paths
  // match only if they are decoded on arrival.
  const std::vector<std::string> paths = {folder + "/Zinsen 2026.txt",
                                          folder + "/Zinsätze für Müller.txt"};
  for (const auto& p : paths) std::ofstream(p) << "1000\n";
  xdnd_outcome outcome = xdnd_drop(server->name, s.window, uri_list_for(paths));
  EXPECT_TRUE(outcome.accepted) << outcome.error;
  EXPECT_TRUE(outcome.finished_accepted) << outcome.error;
  EXPECT_EQ(lines_until_marker(), std::vector<std::string>({"D " + paths[0], "D " + paths[1]}));

  // While an owned box is open, neither counts.
  press({}, "F2");
  unsigned long box = s.find_window("Probe box", 5000);
  ASSERT_NE(box, 0u);
  s.focus(s.window);
  XTestFakeRelativeMotionEvent(display(), 7, 7, CurrentTime);
  XSync(display(), False);
  outcome = xdnd_drop(server->name, s.window, uri_list_for(paths));
  // The refusal is checked from the side of the drag source; the loop below then checks that the
  // probe printed nothing about the drop or the movement either.
  EXPECT_FALSE(outcome.accepted);
  s.focus(box);
  s.tap("y");
  ASSERT_TRUE(wait_for_line("A 6", 5000));
  s.focus(s.window);
  std::vector<std::string> lines = lines_until_marker();
  for (const auto& line : lines) EXPECT_TRUE(line[0] != 'R' && line[0] != 'D') << line;
  std::filesystem::remove_all(folder);
}

// ---- the real program ----------------------------------------------------------

TEST_F(X11Boundary, KeysTypedIntoTheWindowDuringTheErrorDialogLeaveNoTrace) {
  start();
  // The negative second value is what brings up the error dialog in this and the other dialog
  // tests.
  type_round("1000", "-300", "1", "0,6");
  unsigned long box = s.find_window("Unhandled Error #5 - zukunftswert", 5000);
  ASSERT_NE(box, 0u) << dump();
  s.focus(s.window);
  s.type("7\n");
  click(40, 40);
  s.focus(box);
  s.tap("y");
  ASSERT_TRUE(s.wait_for_row(7, "Zukunftswert 0")) << dump();
  // Nothing queued ends the key wait that follows the result.
  sleep_ms(600);
  // The program is now waiting for a key. Had the 7, the Enter or the click been queued, the wait
  // would have ended already and row 9 would show the next question.
  EXPECT_EQ(s.screen().row(9), "") << dump();
  s.focus(s.window);
  s.tap("space");
  ASSERT_TRUE(s.wait_for_row(9, "noch einmal? (J=1 N=0)?")) << dump();
  s.type("1\n");
  ASSERT_TRUE(s.wait_for_row(3, "Anfangskapital?")) << dump();
  // An Enter left over from the dialog would have answered the first question and moved the
  // program on to row 4.
  EXPECT_EQ(s.screen().row(4), "") << dump();
  s.send_delete_window(s.window);
  expect_clean_exit();
}

TEST_F(X11Boundary, CloseDuringTheErrorDialogWaitsForTheAnswerThenEnds) {
  start();
  type_round("1000", "-300", "1", "0,6");
  unsigned long box = s.find_window("Unhandled Error #5 - zukunftswert", 5000);
  ASSERT_NE(box, 0u) << dump();
  s.send_delete_window(s.window);
  // Gives a wrong early exit time to happen; wait_exit(0) then looks without waiting any longer.
  sleep_ms(300);
  ASSERT_FALSE(s.wait_exit(0)) << "ended before the dialog was answered";
  s.focus(box);
  s.tap("y");
  expect_clean_exit();
}

TEST_F(X11Boundary, CtrlEnterAndCtrlBackspaceDoNothingInAnInputLine) {
  start();
  s.type("12");
  ASSERT_TRUE(s.wait_for_row(3, "Anfangskapital? 12")) << dump();
  s.tap_with("Control_L", "Return");
  s.tap_with("Control_L", "BackSpace");
  s.type("3");
  // Had Ctrl+Enter ended the line, the 3 would stand in row 4. Had Ctrl+BackSpace erased a
  // character, row 3 would read 13 instead of 123.
  ASSERT_TRUE(s.wait_for_row(3, "Anfangskapital? 123")) << dump();
  EXPECT_EQ(s.screen().row(4), "") << dump();
  s.send_delete_window(s.window);
  expect_clean_exit();
}

TEST_F(X11Boundary, TheDialogOpensOnTheDisplayNamedOnTheCommandLine) {
  // Has to be set before start. With no display variable in its environment, the program can learn
  // the display from its arguments alone, and so can the dialog.
  s.set_display_variable = false;
  start({"-display", server->name});
  type_round("1000", "-300", "1", "0,6");
  unsigned long box = s.find_window("Unhandled Error #5 - zukunftswert", 5000);
  ASSERT_NE(box, 0u) << dump() << s.stderr_so_far();
  s.focus(box);
  s.tap("y");
  ASSERT_TRUE(s.wait_for_row(7, "Zukunftswert 0")) << dump();
  s.send_delete_window(s.window);
  expect_clean_exit();
}

TEST_F(X11Boundary, AKeyRightAfterPauseOnlyResumes) {
  start();
  // The outcome hangs on how closely the digit follows Pause, so the sequence is repeated many
  // times.
  for (int i = 0; i < 50; ++i) {
    // Pause and the digit leave in one request.
    s.key("Pause", true);
    s.key("Pause", false);
    s.key("1", true);
    s.key("1", false);
    XSync(display(), False);
    s.type("2", 0);
    // The 1 ends the pause and is used up by that, so the line shows 2 and not 12. The BackSpace
    // below empties the line for the next round.
    ASSERT_TRUE(s.wait_for_row(3, "Anfangskapital? 2")) << "round " << i << "\n" << dump();
    s.tap("BackSpace");
    ASSERT_TRUE(s.wait_for_row(3, "Anfangskapital?")) << "round " << i << "\n" << dump();
  }
  s.send_delete_window(s.window);
  expect_clean_exit();
}

// No prompt is waited for here: Ctrl+Pause is sent as soon as start returns and the window has the
// focus. Each run uses a new program, because the moment being tested exists once per start.
TEST_F(X11Boundary, BreakAsSoonAsTheWindowIsMappedEndsTheProgram) {
  for (int run = 0; run < 20; ++run) {
    program_session p;
    ASSERT_TRUE(p.start(program_under_test(), server->name)) << "run " << run;
    p.focus(p.window);
    p.key("Control_L", true);
    p.tap("Pause");
    p.key("Control_L", false);
    XSync(static_cast<Display*>(p.display), False);
    ASSERT_TRUE(p.wait_exit(5000)) << "run " << run << " did not end";
    EXPECT_EQ(p.exit_status, 0) << "run " << run;
    EXPECT_EQ(p.stderr_text, "") << "run " << run;
  }
}

// ---- losing the display ----------------------------------------------------------

enum class loss_moment { idle, typing, closing_prompt };

// Starts a program on a display server of its own, brings it to the given moment and then stops
// the server. A failed assertion leaves this function only, not the test that called it, so the
// tests do nothing after the call.
void lose_display_during(loss_moment moment, int runs) {
  for (int run = 0; run < runs; ++run) {
    xvfb_server own_server;
    ASSERT_TRUE(own_server.start());
    program_session p;
    ASSERT_TRUE(p.start(program_under_test(), own_server.name));
    p.move_to_origin(p.window);
    p.focus(p.window);
    // The first question must be on screen, so that the loss meets a running program and not one
    // that is still starting.
    ASSERT_TRUE(p.wait_for_row(3, "Anfangskapital?", 8000)) << "run " << run;
    if (moment == loss_moment::typing) {
      // Nothing waits for these digits to appear, so the display may vanish while they are still
      // on their way.
      for (const char* key : {"1", "2", "3", "4"}) p.tap(key);
    } else if (moment == loss_moment::closing_prompt) {
      p.type("1000\n5\n12\n10,0\n");
      ASSERT_TRUE(p.wait_for_row(7, "Zukunftswert 1647.02")) << "run " << run;
      p.tap("space");
      ASSERT_TRUE(p.wait_for_row(9, "noch einmal? (J=1 N=0)?")) << "run " << run;
      // Answering 0 declines another round and leads to the closing prompt.
      p.type("0\n");
      ASSERT_TRUE(p.wait_for_row(25, "Press any key to continue")) << "run " << run;
    }
    // The test's own connection has to go first. By default Xlib ends a process whose server
    // disappears, and that would be the test itself.
    p.release_display();
    own_server.stop();
    ASSERT_TRUE(p.wait_exit(5000)) << "run " << run << " did not end";
    EXPECT_EQ(p.exit_signal, 0) << "run " << run;
    EXPECT_EQ(p.exit_status, 1) << "run " << run;
    // The whole error output is compared, so a second message, from Xlib for example, would fail
    // the test as much as a missing one.
    EXPECT_EQ(p.stderr_text,
              "zukunftswert: lost the connection to X display " + own_server.name + "\n")
        << "run " << run;
  }
}

TEST(DisplayLoss, WhileIdleTheProgramEndsWithStatusOneAndOneLine) {
  lose_display_during(loss_moment::idle, 20);
}
TEST(DisplayLoss, WhileTypingTheProgramEndsWithStatusOneAndOneLine) {
  lose_display_during(loss_moment::typing, 20);
}
// The work is done by then and only a key is awaited, yet losing the display still counts as an
// error: the status is 1, not 0.
TEST(DisplayLoss, AtTheClosingPromptTheProgramEndsWithStatusOneAndOneLine) {
  lose_display_during(loss_moment::closing_prompt, 20);
}

}  // namespace
