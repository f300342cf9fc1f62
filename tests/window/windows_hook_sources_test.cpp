// The Windows program's window procedure, as wine hands it real input: the
// probe window (built for Windows) reports what the subclassed procedure
// and freeglut's callbacks deliver. Run by make test-windows.
#include <gtest/gtest.h>
// After the test framework: Xlib defines names such as None.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "probe_fixture.h"
#include "xdnd_source.h"

namespace {

using WindowsHookSources = probe_window_test;

// A Linux path as the Windows program sees it: on wine's drive Z.
std::string as_windows_path(std::string path) {
  for (char& c : path)
    if (c == '/') c = '\\';
  return "Z:" + path;
}

TEST_F(WindowsHookSources, PauseAndBreakComeAsTheirOwnKeys) {
  press({}, "Pause");
  EXPECT_EQ(lines_until_marker(), std::vector<std::string>({"P 100019 1", "P 100019 0"}));
  // Ctrl+Pause is Break (the system's VK_CANCEL).
  press({"Control_L"}, "Pause");
  EXPECT_EQ(lines_until_marker(), std::vector<std::string>({"P 100318 1", "P 100318 0"}));
}

TEST_F(WindowsHookSources, RawMotionComesAsMade) {
  // wine learns of the mouse only over its own windows.
  XTestFakeMotionEvent(display(), -1, 100, 100, CurrentTime);
  XSync(display(), False);
  lines_until_marker();
  XTestFakeRelativeMotionEvent(display(), 5, -3, CurrentTime);
  XTestFakeRelativeMotionEvent(display(), -20, 0, CurrentTime);
  XSync(display(), False);
  // wine may merge the two moves into one; none of the movement is lost.
  int dx = 0, dy = 0;
  std::vector<std::string> lines = lines_until_marker();
  for (const std::string& line : lines) {
    int x = 0, y = 0;
    ASSERT_EQ(std::sscanf(line.c_str(), "R %d %d", &x, &y), 2) << line;
    dx += x;
    dy += y;
  }
  EXPECT_FALSE(lines.empty());
  EXPECT_EQ(dx, -15);
  EXPECT_EQ(dy, -3);
}

TEST_F(WindowsHookSources, DroppedFilesComeAsWindowsPaths) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("zw-drop-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::vector<std::string> paths = {(folder / "Zinsen 2026.txt").string(),
                                          (folder / "Raten.txt").string()};
  for (const auto& p : paths) std::ofstream(p) << "1000\n";
  xdnd_outcome outcome = xdnd_drop(server->name, s.window, uri_list_for(paths));
  EXPECT_TRUE(outcome.accepted) << outcome.error;
  EXPECT_EQ(lines_until_marker(), std::vector<std::string>({"D " + as_windows_path(paths[0]),
                                                            "D " + as_windows_path(paths[1])}));
  std::filesystem::remove_all(folder);
}

TEST_F(WindowsHookSources, AnOwnedBoxDisablesTheWindowUntilItCloses) {
  press({}, "F2");
  unsigned long box = s.find_window("Probe box", 5000);
  ASSERT_NE(box, 0u);
  s.focus(s.window);
  press({}, "7");
  click(3, 3);
  s.focus(box);
  s.tap("y");
  ASSERT_TRUE(wait_for_line("A 6", 5000)) << s.stderr_so_far().substr(consumed);
  s.focus(s.window);
  press({}, "8");
  click(4, 6);
  std::vector<std::string> lines;
  // Raw movement is not looked at here. wine may hand the click made during
  // the box to the window once it is enabled again (it reads the X event
  // late); Windows itself decides where a click goes when it is made. The
  // key typed during the box never arrives.
  for (const std::string& line : lines_until_marker())
    if (line[0] != 'R' && line != "B 0 0 3 3" && line != "B 0 1 3 3") lines.push_back(line);
  expect_owned_box_lines(lines);
}

TEST_F(WindowsHookSources, TheCloseRequestReachesTheHook) {
  s.send_delete_window(s.window);
  // The probe reports the request, then ends itself with status 0.
  EXPECT_TRUE(wait_for_line("X", 5000)) << s.stderr_so_far();
  ASSERT_TRUE(s.wait_exit(5000));
  ended = true;
  EXPECT_EQ(s.exit_status, 0);
}

}  // namespace
