// The calculator as a user sees it: the real program on a private X
// display, keys typed with XTest, the screen read back from the window's
// pixels and decoded to text.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "window_fixture.h"

namespace {

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

using CalculatorWindow = calculator_window_test;

TEST_F(CalculatorWindow, StartUpScreenShowsTitleAndFirstPromptWithCursor) {
  start();
  decoded_screen d;
  // The cursor blinks: look for it over a little more than one period.
  for (int i = 0; i < 20 && d.cursor_row == 0; ++i) {
    d = s.screen();
    sleep_ms(40);
  }
  EXPECT_EQ(d.row(1), "Zukunftswert einer Kapitalanlage");
  EXPECT_EQ(d.row(2), "");
  EXPECT_EQ(d.row(3), "Anfangskapital?");
  EXPECT_EQ(d.rows[2].substr(0, 16), "Anfangskapital? ");
  EXPECT_EQ(d.cursor_row, 3);
  EXPECT_EQ(d.cursor_column, 17);
  for (int r = 4; r <= 25; ++r) EXPECT_EQ(d.row(r), "") << r;
  s.send_delete_window(s.window);
  expect_clean_exit();
}

TEST_F(CalculatorWindow, ResultRowsAndRepeatAndEnd) {
  struct round {
    const char* capital;
    const char* rate;
    const char* periods;
    const char* term;
    const char* result;
  } rounds[] = {
      {"1000", "5", "12", "10,0", "Zukunftswert 1647.02"},
      {"1000", "5", "1", "10,0", "Zukunftswert 1628.89"},
      {"1000", "5", "4", "10,0", "Zukunftswert 1643.62"},
      {"1000", "5", "12", "0,6", "Zukunftswert 1025.26"},
  };
  start();
  for (size_t i = 0; i < std::size(rounds); ++i) {
    const round& r = rounds[i];
    type_round(r.capital, r.rate, r.periods, r.term);
    ASSERT_TRUE(s.wait_for_row(7, r.result)) << "round " << i << "\n" << dump();
    decoded_screen d = s.screen();
    EXPECT_EQ(d.row(3), std::string("Anfangskapital? ") + r.capital);
    EXPECT_EQ(d.row(4), std::string("Nominalzinsfuss? ") + r.rate);
    EXPECT_EQ(d.row(5), std::string("Abrechnungsperiode? ") + r.periods);
    EXPECT_EQ(d.row(6), std::string("Anzahl der Jahre? ") + r.term);
    // The result is followed by one blank, then the line ends.
    EXPECT_EQ(d.rows[6].substr(0, std::string(r.result).size() + 1), std::string(r.result) + " ");
    EXPECT_EQ(d.row(8), "");
    s.tap("space");
    ASSERT_TRUE(s.wait_for_row(9, "noch einmal? (J=1 N=0)?")) << dump();
    if (i + 1 < std::size(rounds)) {
      s.type("1\n");
      // Cleared, and the next round starts at the top.
      ASSERT_TRUE(s.wait_for_row(3, "Anfangskapital?")) << dump();
      d = s.screen();
      EXPECT_EQ(d.row(1), "Zukunftswert einer Kapitalanlage");
      for (int row = 4; row <= 25; ++row) EXPECT_EQ(d.row(row), "") << row;
    }
  }
  s.type("0\n");
  ASSERT_TRUE(s.wait_for_row(25, "Press any key to continue")) << dump();
  decoded_screen d = s.screen();
  for (int row = 1; row <= 24; ++row) EXPECT_EQ(d.row(row), "") << row;
  s.tap("space");
  expect_clean_exit();
}

TEST_F(CalculatorWindow, RefusedKeysNeverAppear) {
  start();
  // Letters, a plus sign, a second point, a comma in a one-field line; the
  // 7 typed last shows that every key before it was handled.
  s.type("x+1.5.,a-7");
  ASSERT_TRUE(s.wait_for_row(3, "Anfangskapital? 1.57")) << dump();
  s.type("\b\b\b\b");
  ASSERT_TRUE(s.wait_for_row(3, "Anfangskapital?")) << dump();
  s.tap("Up");
  s.tap("F1");
  s.type("12");
  EXPECT_TRUE(s.wait_for_row(3, "Anfangskapital? 12")) << dump();
  s.send_delete_window(s.window);
  expect_clean_exit();
}

TEST_F(CalculatorWindow, CursorBlinksOnlyInItsCell) {
  start();
  int w = 0, h = 0;
  std::vector<uint32_t> first = s.grab(s.window, w, h);
  bool saw_change = false;
  // The phase turns about every 260 ms; a few seconds cover a loaded machine.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(patience_ms(4000));
  while (!saw_change && std::chrono::steady_clock::now() < deadline) {
    sleep_ms(40);
    std::vector<uint32_t> next = s.grab(s.window, w, h);
    ASSERT_EQ(next.size(), first.size());
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        if (next[y * w + x] != first[y * w + x]) {
          saw_change = true;
          // Only the cell at row 3, column 17 changes.
          EXPECT_EQ(y / 16, 2) << x << "," << y;
          EXPECT_EQ(x / 8, 16) << x << "," << y;
        }
  }
  EXPECT_TRUE(saw_change);
  s.send_delete_window(s.window);
  expect_clean_exit();
}

TEST_F(CalculatorWindow, UncoveredWindowIsRepainted) {
  start();
  // During the key wait after the result no cursor blinks and nothing on
  // the page changes, so no new frame would come on its own.
  type_round("1000", "5", "12", "10,0");
  ASSERT_TRUE(s.wait_for_row(7, "Zukunftswert 1647.02")) << dump();
  sleep_ms(600);
  cover_and_uncover(s, 400, 120);
  EXPECT_TRUE(s.wait_for_row(1, "Zukunftswert einer Kapitalanlage", 1000)) << dump();
  EXPECT_EQ(s.screen().row(3), "Anfangskapital? 1000");
  s.send_delete_window(s.window);
  expect_clean_exit();
}

TEST_F(CalculatorWindow, AStillScreenIsRepaintedAfterEveryUncoveringAndShowsAChangePromptly) {
  start();
  // During the key wait after the result the page stands still and no
  // cursor blinks: the redisplay ticks find nothing new and draw nothing,
  // so only an exposure or a change of the page may bring a drawing.
  type_round("1000", "5", "12", "10,0");
  ASSERT_TRUE(s.wait_for_row(7, "Zukunftswert 1647.02")) << dump();
  // Every uncovering is drawn again, not only the first one.
  for (int i = 1; i <= 3; ++i) {
    cover_and_uncover(s, 640, 400);
    ASSERT_TRUE(s.wait_for_row(7, "Zukunftswert 1647.02", 1000)) << "uncovering " << i << "\n"
                                                                 << dump();
    EXPECT_EQ(s.screen().row(1), "Zukunftswert einer Kapitalanlage");
  }
  // A change of the page reaches the screen within a few ticks: the key
  // wait's step, a frame and a redisplay tick take some 60 ms.
  s.tap("space");
  EXPECT_TRUE(s.wait_for_row(9, "noch einmal? (J=1 N=0)?", 500)) << dump();
  s.send_delete_window(s.window);
  expect_clean_exit();
}

TEST_F(CalculatorWindow, PauseStopsTheEchoUntilTheNextKey) {
  start();
  s.type("12");
  ASSERT_TRUE(s.wait_for_row(3, "Anfangskapital? 12"));
  s.tap("Pause");
  s.type("3");
  s.type("4");
  // The 3 only resumed the program and was not typed; the 4 was.
  EXPECT_TRUE(s.wait_for_row(3, "Anfangskapital? 124")) << dump();
  s.send_delete_window(s.window);
  expect_clean_exit();
}

TEST_F(CalculatorWindow, AltEnterCyclesFullScreenAndBackToTheWindow) {
  start();
  s.type("12");
  ASSERT_TRUE(s.wait_for_row(3, "Anfangskapital? 12"));
  auto press_alt_enter = [&](int presses) {
    for (int i = 0; i < presses; ++i) s.tap_with("Alt_L", "Return");
  };
  auto wait_for_size = [&](int width, int height) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(patience_ms(5000));
    int w = 0, h = 0;
    while (std::chrono::steady_clock::now() < deadline) {
      if (s.client_size(s.window, w, h) && w == width && h == height) return true;
      sleep_ms(20);
    }
    return false;
  };
  // The bar above a 1280 x 800 view is black throughout (stretched, the
  // title would be there), and the title shows in the view below it.
  auto aspect_view_shown = [&]() {
    int w = 0, h = 0;
    std::vector<uint32_t> px = s.grab(s.window, w, h);
    if (px.size() != 1280u * 1024u) return false;
    for (int y = 0; y < 112; ++y)
      for (int x = 0; x < w; ++x)
        if (px[y * w + x] != 0) return false;
    for (int y = 112; y < 112 + 2 * 16; ++y)  // row 1 scaled by 2
      for (int x = 0; x < 200; ++x)
        if (px[y * w + x] != 0) return true;
    return false;
  };
  // Mode 1 takes the whole screen; the smooth step and mode 2 keep it.
  press_alt_enter(1);
  EXPECT_TRUE(wait_for_size(1280, 1024));
  // Mode 2 keeps the 1.6 : 1 aspect: 1280 x 800 in the middle, black bars
  // above and below.
  press_alt_enter(2);
  bool shown = false;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(patience_ms(5000));
  while (!shown && std::chrono::steady_clock::now() < deadline) {
    shown = aspect_view_shown();
    if (!shown) sleep_ms(40);
  }
  EXPECT_TRUE(shown);
  // A key typed in full screen shows in the view, drawn over what is there
  // (only the changed cells where the window keeps its drawing), and the
  // bars stay black.
  s.type("5");
  auto view_row_3 = [&] {
    return decode_screen(s.grab_region(s.window, 0, 112, 1280, 800), 1280, 800).row(3);
  };
  EXPECT_TRUE(wait_patiently([&] { return view_row_3() == "Anfangskapital? 125"; }, 5000))
      << view_row_3();
  EXPECT_TRUE(aspect_view_shown());
  // Two more steps: back to the 640 x 400 window, still typing.
  press_alt_enter(2);
  EXPECT_TRUE(wait_for_size(640, 400));
  s.move_to_origin(s.window);
  s.focus(s.window);
  s.type("3");
  EXPECT_TRUE(s.wait_for_row(3, "Anfangskapital? 1253")) << dump();
  s.send_delete_window(s.window);
  expect_clean_exit();
}

TEST_F(CalculatorWindow, BreakEndsTheProgram) {
  start();
  s.tap_with("Control_L", "Pause");
  expect_clean_exit();
}

TEST_F(CalculatorWindow, AltF4EndsTheProgram) {
  start();
  s.tap_with("Alt_L", "F4");
  expect_clean_exit();
}

TEST_F(CalculatorWindow, ClosingDuringTheKeyWait) {
  start();
  type_round("1000", "5", "12", "10,0");
  ASSERT_TRUE(s.wait_for_row(7, "Zukunftswert 1647.02")) << dump();
  s.send_delete_window(s.window);  // during the key wait of the result
  expect_clean_exit();
}

TEST_F(CalculatorWindow, ClosingAtTheClosingPrompt) {
  start();
  type_round("1", "10", "1", "1,0");
  ASSERT_TRUE(s.wait_for_row(7, "Zukunftswert 1.1")) << dump();
  s.tap("space");
  ASSERT_TRUE(s.wait_for_row(9, "noch einmal? (J=1 N=0)?")) << dump();
  s.type("0\n");
  ASSERT_TRUE(s.wait_for_row(25, "Press any key to continue")) << dump();
  s.send_delete_window(s.window);
  expect_clean_exit();
}

TEST_F(CalculatorWindow, ErrorDialogYesContinuesWithZeroResult) {
  start();
  type_round("1000", "-300", "1", "0,6");
  unsigned long box = s.find_window("Unhandled Error #5 - " + program_file_name(), 5000);
  ASSERT_NE(box, 0u) << dump();
  s.focus(box);
  s.tap("y");
  ASSERT_TRUE(s.wait_for_row(7, "Zukunftswert 0")) << dump();
  s.focus(s.window);
  s.tap("space");
  ASSERT_TRUE(s.wait_for_row(9, "noch einmal? (J=1 N=0)?")) << dump();
  s.send_delete_window(s.window);
  expect_clean_exit();
}

TEST_F(CalculatorWindow, ErrorDialogNoEndsTheProgram) {
  start();
  type_round("1000", "-300", "1", "0,6");
  unsigned long box = s.find_window("Unhandled Error #5 - " + program_file_name(), 5000);
  ASSERT_NE(box, 0u) << dump();
  s.focus(box);
  s.tap("n");
  expect_clean_exit();
}

}  // namespace
