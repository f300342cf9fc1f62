// Keys on other keyboard layouts, on a real window: the probe window reports
// what the platform hands the keyboard callbacks for the layouts us, de, fr
// and us,de with the German group locked, and the calculator takes the
// keypad comma of a German keyboard and refuses an accented letter. The
// expected lines are what Windows delivers; the Windows build
// under wine is put to the same table, and where wine delivers something
// else the row says so.
#include <gtest/gtest.h>
// After the test framework: Xlib defines names such as None.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "probe_fixture.h"
#include "window_fixture.h"

namespace {

// A key found by a keysym it carries in the locked group, pressed with the
// modifiers named (AltGr is ISO_Level3_Shift).
struct key_press {
  std::vector<std::string> modifiers;
  std::string key;
};

struct layout_row {
  std::string name;
  std::vector<key_press> presses;
  std::vector<std::string> lines;  // "C code down modifiers"; modifier keys left out
};

struct layout_table {
  std::string layout;  // for setxkbmap
  int group;           // the group locked, from 0
  std::vector<layout_row> rows;
  std::vector<layout_row> num_lock_rows;   // with Num Lock on
  std::vector<layout_row> caps_lock_rows;  // with Caps Lock on
  // Rows where wine, which maps the X keymap to a Windows layout of its
  // own, delivers other lines than Windows: what wine gives
  // (where it gives one thing or another from run to run, each of them).
  std::map<std::string, std::vector<std::vector<std::string>>> wine_differences;
};

// wine's lines for AltGr with a key: press and release each bring the key's
// plain or its third character, as wine has or has not yet seen AltGr; the
// modifier bits and what follows (the AltGr release) stay the same.
std::vector<std::vector<std::string>> wine_altgr(int plain, int third, const std::string& bits,
                                                 const std::vector<std::string>& after) {
  std::vector<std::vector<std::string>> all;
  for (int down : {plain, third})
    for (int up : {plain, third}) {
      std::vector<std::string> lines = {"C " + std::to_string(down) + " 1 " + bits,
                                        "C " + std::to_string(up) + " 0 " + bits};
      lines.insert(lines.end(), after.begin(), after.end());
      all.push_back(lines);
    }
  return all;
}

const std::string S = "Shift_L", C = "Control_L", A = "Alt_L", G = "ISO_Level3_Shift";

// Modifier bits in the lines: 1 Shift, 2 Ctrl, 4 Alt; AltGr holds Ctrl and Alt.
std::vector<layout_row> german_rows() {
  return {
      {"1", {{{}, "1"}}, {"C 49 1 0", "C 49 0 0"}},
      {"z", {{{}, "z"}}, {"C 122 1 0", "C 122 0 0"}},
      {"y", {{{}, "y"}}, {"C 121 1 0", "C 121 0 0"}},
      {"minus right of the point", {{{}, "minus"}}, {"C 45 1 0", "C 45 0 0"}},
      {"Shift+2", {{{S}, "quotedbl"}}, {"C 34 1 1", "C 34 0 1"}},
      {"AltGr+Q", {{{G}, "at"}}, {"C 64 1 6", "C 64 0 6"}},
      {"AltGr+7", {{{G}, "braceleft"}}, {"C 123 1 6", "C 123 0 6"}},
      {"AltGr+2", {{{G}, "twosuperior"}}, {"C 178 1 6", "C 178 0 6"}},
      {"AltGr+E", {{{G}, "EuroSign"}}, {"C 128 1 6", "C 128 0 6"}},
      {"Ctrl+Alt+Q", {{{C, A}, "q"}}, {"C 64 1 6", "C 64 0 6"}},
      {"dead acute, e", {{{}, "dead_acute"}, {{}, "e"}}, {"C 221 0 0", "C 233 1 0", "C 101 0 0"}},
      {"dead circumflex, Space",
       {{{}, "dead_circumflex"}, {{}, "space"}},
       {"C 220 0 0", "C 94 1 0", "C 32 0 0"}},
      {"dead acute, x",
       {{{}, "dead_acute"}, {{}, "x"}},
       {"C 221 0 0", "C 180 1 0", "C 120 1 0", "C 120 0 0"}},
  };
}

std::vector<layout_table> layout_tables() {
  layout_table us = {"us",
                     0,
                     {
                         {"1", {{{}, "1"}}, {"C 49 1 0", "C 49 0 0"}},
                         {"z", {{{}, "z"}}, {"C 122 1 0", "C 122 0 0"}},
                         {"y", {{{}, "y"}}, {"C 121 1 0", "C 121 0 0"}},
                         {"minus", {{{}, "minus"}}, {"C 45 1 0", "C 45 0 0"}},
                         {"slash", {{{}, "slash"}}, {"C 47 1 0", "C 47 0 0"}},
                         {"Shift+2", {{{S}, "at"}}, {"C 64 1 1", "C 64 0 1"}},
                         {"Ctrl+Alt+Q", {{{C, A}, "q"}}, {"C 81 0 6"}},
                     },
                     {{"keypad point", {{{}, "KP_Decimal"}}, {"C 46 1 0", "C 46 0 0"}}},
                     {},
                     {}};
  layout_table de = {
      "de", 0, german_rows(), {{"keypad comma", {{{}, "KP_Separator"}}, {"C 44 1 0", "C 44 0 0"}}},
      {},   {}};
  // wine 8 takes the right Alt key of a German keymap for no modifier (the
  // release brings a character of its own), Ctrl+Alt not for AltGr, gives
  // the dead keys other virtual-key numbers, and drops a letter that does
  // not combine with the accent.
  de.wine_differences = {
      {"AltGr+Q", wine_altgr(113, 64, "0", {"C 228 0 0"})},
      {"AltGr+7", wine_altgr(55, 123, "0", {"C 228 0 0"})},
      {"AltGr+2", wine_altgr(50, 178, "0", {"C 228 0 0"})},
      {"AltGr+E", wine_altgr(101, 128, "0", {"C 228 0 0"})},
      {"Ctrl+Alt+Q", {{"C 81 0 6"}}},
      {"dead acute, e", {{"C 187 0 0", "C 233 1 0", "C 101 0 0"}}},
      {"dead circumflex, Space", {{"C 192 0 0", "C 94 1 0", "C 32 0 0"}}},
      {"dead acute, x", {{"C 187 0 0", "C 120 0 0"}}},
  };
  layout_table us_de = de;
  us_de.layout = "us,de";
  us_de.group = 1;
  // With the German group locked, wine takes the right Alt key for the Alt
  // of the first group.
  us_de.wine_differences["AltGr+Q"] = wine_altgr(113, 64, "4", {});
  us_de.wine_differences["AltGr+7"] = wine_altgr(55, 123, "4", {});
  us_de.wine_differences["AltGr+2"] = wine_altgr(50, 178, "4", {});
  us_de.wine_differences["AltGr+E"] = wine_altgr(101, 128, "4", {});
  layout_table fr = {"fr",
                     0,
                     {
                         {"1 without Shift", {{{}, "ampersand"}}, {"C 38 1 0", "C 38 0 0"}},
                         {"Shift+1", {{{S}, "1"}}, {"C 49 1 1", "C 49 0 1"}},
                         {"Shift+6", {{{S}, "6"}}, {"C 54 1 1", "C 54 0 1"}},
                         {"minus on the 6", {{{}, "minus"}}, {"C 45 1 0", "C 45 0 0"}},
                         {"a", {{{}, "a"}}, {"C 97 1 0", "C 97 0 0"}},
                         {"z", {{{}, "z"}}, {"C 122 1 0", "C 122 0 0"}},
                         {"AltGr+E", {{{G}, "EuroSign"}}, {"C 128 1 6", "C 128 0 6"}},
                         {"dead circumflex, e",
                          {{{}, "dead_circumflex"}, {{}, "e"}},
                          {"C 221 0 0", "C 234 1 0", "C 101 0 0"}},
                         {"dead circumflex, Space",
                          {{{}, "dead_circumflex"}, {{}, "space"}},
                          {"C 221 0 0", "C 94 1 0", "C 32 0 0"}},
                     },
                     {{"keypad point", {{{}, "KP_Decimal"}}, {"C 46 1 0", "C 46 0 0"}}},
                     // Caps Lock works as Shift on the top row.
                     {{"1 with Caps Lock", {{{}, "ampersand"}}, {"C 49 1 0", "C 49 0 0"}},
                      {"Shift+1 with Caps Lock", {{{S}, "1"}}, {"C 38 1 1", "C 38 0 1"}},
                      {"a with Caps Lock", {{{}, "a"}}, {"C 65 1 0", "C 65 0 0"}}},
                     {}};
  fr.wine_differences["AltGr+E"] = wine_altgr(101, 128, "0", {"C 228 0 0"});
  // wine follows the X keymap, where Caps Lock leaves the top row alone.
  fr.wine_differences["1 with Caps Lock"] = {{"C 38 1 0", "C 38 0 0"}};
  fr.wine_differences["Shift+1 with Caps Lock"] = {{"C 49 1 1", "C 49 0 1"}};
  return {us, de, fr, us_de};
}

void PrintTo(const layout_table& table, std::ostream* out) { *out << table.layout; }

std::string layout_name(const ::testing::TestParamInfo<layout_table>& info) {
  std::string name = info.param.layout;
  for (char& c : name)
    if (c == ',') c = '_';
  return name;
}

// Sets the layout on the display and locks the group.
void use_layout(const std::string& display_name, const std::string& layout, int group) {
  std::string command = "setxkbmap -display " + display_name + " -layout " + layout;
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  Display* d = XOpenDisplay(display_name.c_str());
  ASSERT_NE(d, nullptr);
  XkbLockGroup(d, XkbUseCoreKbd, static_cast<unsigned>(group));
  XSync(d, False);
  XCloseDisplay(d);
}

// The key that carries the keysym in the group (at its lowest level), from
// the keymap in force; keys of one group only count for every group.
KeyCode keycode_for(Display* d, const std::string& name, int group) {
  KeySym wanted = XStringToKeysym(name.c_str());
  XkbDescPtr xkb = XkbGetMap(d, XkbAllClientInfoMask, XkbUseCoreKbd);
  if (xkb == nullptr || wanted == NoSymbol) return 0;
  KeyCode found = 0;
  for (int level = 0; level < 4 && found == 0; ++level)
    // From the top: AltGr is the right Alt key, not the keymap's virtual one.
    for (int code = xkb->max_key_code; code >= xkb->min_key_code && found == 0; --code) {
      int groups = XkbKeyNumGroups(xkb, code);
      if (groups == 0) continue;
      int g = group < groups ? group : 0;
      if (level < XkbKeyGroupWidth(xkb, code, g) && XkbKeySymEntry(xkb, code, level, g) == wanted)
        found = static_cast<KeyCode>(code);
    }
  XkbFreeKeyboard(xkb, 0, True);
  return found;
}

class KeyboardLayouts : public probe_window_test,
                        public ::testing::WithParamInterface<layout_table> {
 protected:
  void SetUp() override {
    // wine reads the layout when the program starts.
    use_layout(server->name, GetParam().layout, GetParam().group);
    probe_window_test::SetUp();
  }

  void key_event(const std::string& name, bool down) {
    KeyCode code = keycode_for(display(), name, GetParam().group);
    ASSERT_NE(code, 0) << name << " is on no key of " << GetParam().layout;
    XTestFakeKeyEvent(display(), code, down ? True : False, CurrentTime);
  }

  void run_rows(const std::vector<layout_row>& rows) {
    const bool wine = is_windows_program(probe_under_test());
    for (const layout_row& row : rows) {
      for (const key_press& p : row.presses) {
        for (const auto& m : p.modifiers) key_event(m, true);
        key_event(p.key, true);
        key_event(p.key, false);
        for (auto m = p.modifiers.rbegin(); m != p.modifiers.rend(); ++m) key_event(*m, false);
      }
      XSync(display(), False);
      auto difference = GetParam().wine_differences.find(row.name);
      if (wine && difference != GetParam().wine_differences.end()) {
        std::vector<std::string> lines = lines_until_marker();
        const auto& seen = difference->second;
        EXPECT_NE(std::find(seen.begin(), seen.end(), lines), seen.end())
            << GetParam().layout << ": " << row.name << " gave " << ::testing::PrintToString(lines)
            << ", a known wine difference gives one of " << ::testing::PrintToString(seen)
            << "; Windows gives " << ::testing::PrintToString(row.lines);
      } else {
        EXPECT_EQ(lines_until_marker(), row.lines) << GetParam().layout << ": " << row.name;
      }
    }
  }
};

TEST_P(KeyboardLayouts, KeysTypeWhatWindowsTypesOnTheLayout) {
  run_rows(GetParam().rows);
  key_event("Num_Lock", true);
  key_event("Num_Lock", false);
  lines_until_marker();
  run_rows(GetParam().num_lock_rows);
  key_event("Num_Lock", true);
  key_event("Num_Lock", false);
  lines_until_marker();
  if (GetParam().caps_lock_rows.empty()) return;
  key_event("Caps_Lock", true);
  key_event("Caps_Lock", false);
  lines_until_marker();
  run_rows(GetParam().caps_lock_rows);
  key_event("Caps_Lock", true);
  key_event("Caps_Lock", false);
  lines_until_marker();
}

INSTANTIATE_TEST_SUITE_P(Layouts, KeyboardLayouts, ::testing::ValuesIn(layout_tables()),
                         layout_name);

// A layout switched while the window is open counts from the next key on.
class LayoutSwitch : public probe_window_test {
 protected:
  void SetUp() override {
    use_layout(server->name, "us", 0);
    probe_window_test::SetUp();
  }
};

TEST_F(LayoutSwitch, TheNextKeyFollowsTheNewLayout) {
  if (is_windows_program(probe_under_test()))
    GTEST_SKIP() << "wine reads the layout when the program starts";
  // The key that types y on a US keyboard types z on a German one.
  KeyCode key = keycode_for(display(), "y", 0);
  ASSERT_NE(key, 0);
  for (const char* layout : {"de", "us"}) {
    use_layout(server->name, layout, 0);
    XTestFakeKeyEvent(display(), key, True, CurrentTime);
    XTestFakeKeyEvent(display(), key, False, CurrentTime);
    XSync(display(), False);
    int c = std::string(layout) == "de" ? 122 : 121;
    EXPECT_EQ(lines_until_marker(), std::vector<std::string>({"C " + std::to_string(c) + " 1 0",
                                                              "C " + std::to_string(c) + " 0 0"}))
        << layout;
  }
}

// A dead key's accent waits for the next key in this window and layout
// only: a visit to another window, or a new keymap, drops it.
TEST_F(LayoutSwitch, AWaitingAccentIsDroppedByAVisitElsewhereOrANewKeymap) {
  if (is_windows_program(probe_under_test())) GTEST_SKIP() << "wine composes dead keys itself";
  use_layout(server->name, "de", 0);
  Display* d = display();
  const Window other = XCreateSimpleWindow(d, DefaultRootWindow(d), 700, 0, 50, 50, 0, 0, 0);
  XMapWindow(d, other);
  XSync(d, False);
  const std::vector<std::string> plain_e = {"C 221 0 0", "C 101 1 0", "C 101 0 0"};
  press({}, "dead_acute");
  press({}, "e");
  EXPECT_EQ(lines_until_marker(), std::vector<std::string>({"C 221 0 0", "C 233 1 0", "C 101 0 0"}))
      << "composed in place";
  press({}, "dead_acute");
  XSetInputFocus(d, other, RevertToParent, CurrentTime);
  XSync(d, False);
  s.focus(s.window);
  press({}, "e");
  EXPECT_EQ(lines_until_marker(), plain_e) << "after a visit to another window";
  press({}, "dead_acute");
  use_layout(server->name, "de", 0);
  press({}, "e");
  EXPECT_EQ(lines_until_marker(), plain_e) << "after a new keymap";
  XDestroyWindow(d, other);
  XSync(d, False);
}

// ---- the calculator on a German keyboard -------------------------------------

class GermanKeyboard : public calculator_window_test {
 protected:
  void SetUp() override {
    use_layout(server->name, "de", 0);
    start();
  }
  void TearDown() override {
    if (s.pid > 0) s.kill_now();
  }
};

TEST_F(GermanKeyboard, TheKeypadCommaSeparatesYearsAndMonths) {
  s.type("1000\n");
  ASSERT_TRUE(s.wait_for_row(4, "Nominalzinsfuss?")) << dump();
  s.type("5\n");
  ASSERT_TRUE(s.wait_for_row(5, "Abrechnungsperiode?")) << dump();
  s.type("1\n");
  ASSERT_TRUE(s.wait_for_row(6, "Anzahl der Jahre?")) << dump();
  s.tap("Num_Lock");
  s.type("5");
  s.tap("KP_Separator");
  s.type("6");
  EXPECT_TRUE(s.wait_for_row(6, "Anzahl der Jahre? 5,6")) << dump();
  s.tap("Num_Lock");
  s.type("\n");
  EXPECT_TRUE(s.wait_for_row(7, "Zukunftswert 1307.8")) << dump();
}

TEST_F(GermanKeyboard, AnAccentedLetterIsRefused) {
  s.type("1");
  s.tap("dead_acute");
  s.type("e5");
  EXPECT_TRUE(s.wait_for_row(3, "Anfangskapital? 15")) << dump();
}

}  // namespace
