// Copy and paste with the mouse, on the real program: a left drag selects
// cells (shown inverted) and copies them into PRIMARY and CLIPBOARD; the
// middle button types PRIMARY through the key intake. The Windows program
// (under wine) copies to and pastes from the Windows clipboard, which wine
// offers to X clients as CLIPBOARD and fills from it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

#include "child_guard.h"
#include "window_fixture.h"
#include "x11_selection.h"

// After the test framework: Xlib defines names such as None.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace {

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Where the page's cells are on the screen: 8 x 16 cells scaled by scale,
// the top-left cell at (x0, y0).
struct view_place {
  int x0 = 0, y0 = 0, scale = 1;
  int cell_x(int column) const { return x0 + (column - 1) * 8 * scale; }  // 1-based
  int cell_y(int row) const { return y0 + (row - 1) * 16 * scale; }
  int centre_x(int column) const { return cell_x(column) + 4 * scale; }
  int centre_y(int row) const { return cell_y(row) + 8 * scale; }
};

class Clipboard : public calculator_window_test {
 protected:
  static bool windows_program() { return is_windows_program(program_under_test()); }
  // Where the program's copies show up, and where it pastes from.
  static std::vector<std::string> copied_to() {
    if (windows_program()) return {"CLIPBOARD"};
    return {"PRIMARY", "CLIPBOARD"};
  }
  static std::string pasted_from() { return windows_program() ? "CLIPBOARD" : "PRIMARY"; }
  // Offers text for the program to paste. wine takes a new owner of
  // CLIPBOARD into the Windows clipboard once it has asked for its
  // TARGETS (the text itself it fetches when the program reads it): until
  // then the Windows program would still paste the clipboard's old text.
  bool offer(selection_source& source, const std::string& text) {
    if (!source.start(server->name, text, pasted_from())) return false;
    if (windows_program()) return wait_patiently([&] { return source.requests_answered() >= 1; });
    return true;
  }
  // wine answers for the Windows clipboard from another process of its own,
  // later on a loaded machine: the Windows program gets three times as long.
  static int allowance_ms(int native_ms) { return windows_program() ? 3 * native_ms : native_ms; }

  void move(int x, int y) {
    XTestFakeMotionEvent(display(), -1, x, y, CurrentTime);
    XSync(display(), False);
  }
  void button(unsigned b, bool down) {
    XTestFakeButtonEvent(display(), b, down ? True : False, CurrentTime);
    XSync(display(), False);
  }
  // Presses the left button on one cell of a row and moves to another in
  // steps, leaving the button down.
  void drag_over_row(const view_place& v, int row, int from_column, int to_column) {
    move(v.centre_x(from_column), v.centre_y(row));
    button(1, true);
    const int steps = 6;
    for (int i = 1; i <= steps; ++i) {
      int column = from_column + (to_column - from_column) * i / steps;
      move(v.centre_x(column), v.centre_y(row));
      sleep_ms(15);
    }
  }
  std::vector<uint32_t> grab_row(const view_place& v, int row, int columns) {
    return s.grab_region(s.window, v.cell_x(1), v.cell_y(row), columns * 8 * v.scale, 16 * v.scale);
  }
  // Round one with 1000, 5, 12 and 10,0 up to its result row.
  void reach_result() {
    type_round("1000", "5", "12", "10,0");
    ASSERT_TRUE(s.wait_for_row(7, "Zukunftswert 1647.02")) << dump();
  }
  // The selections the program copies to offer the text, once it has taken them (the
  // release may still be on its way).
  void expect_copied(const std::string& text) {
    for (const std::string& name : copied_to()) {
      selection_reading got;
      wait_patiently(
          [&] {
            got = read_selection(server->name, name, allowance_ms(5000));
            // A whole reading: under wine the owner may change between the
            // request for the targets and the one for the text, while
            // wine's clipboard bridge takes the selection anew.
            return got.offers_utf8 && got.answered && got.text == text;
          },
          allowance_ms(5000));
      EXPECT_TRUE(got.owned) << name;
      EXPECT_TRUE(got.offers_utf8) << name;
      EXPECT_TRUE(got.answered) << name;
      EXPECT_EQ(got.text, text) << name;
    }
  }
};

// The cells of columns 1 to selected of a grabbed row are the cells before
// with their two colours swapped; the cells after them are as before. The
// background is the colour of the row's last (blank) cell.
::testing::AssertionResult inverted_up_to(const std::vector<uint32_t>& before,
                                          const std::vector<uint32_t>& during, int columns,
                                          int selected, int scale) {
  const int width = columns * 8 * scale, height = 16 * scale;
  if (before.size() != size_t(width) * height || during.size() != before.size())
    return ::testing::AssertionFailure() << "grab failed";
  const uint32_t bg = before[width - 1];
  uint32_t fg = bg;
  for (uint32_t p : before)
    if (p != bg) fg = p;
  if (fg == bg) return ::testing::AssertionFailure() << "no text in the row";
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const size_t at = size_t(y) * width + x;
      const bool in_selection = x / (8 * scale) < selected;
      const uint32_t want = in_selection ? (before[at] == bg ? fg : bg) : before[at];
      if (during[at] != want)
        return ::testing::AssertionFailure()
               << "pixel (" << x << ", " << y << ") of cell " << x / (8 * scale) + 1 << " is "
               << std::hex << during[at] << ", expected " << want;
    }
  return ::testing::AssertionSuccess();
}

TEST_F(Clipboard, DraggingOverTheResultCopiesItAndShowsItInverted) {
  start();
  reach_result();
  const view_place v;
  const int columns = 25;  // the 20 cells of the text and blanks after it
  const std::vector<uint32_t> before = grab_row(v, 7, columns);

  drag_over_row(v, 7, 1, 20);
  EXPECT_TRUE(wait_patiently([&] {
    return bool(inverted_up_to(before, grab_row(v, 7, columns), columns, 20, 1));
  })) << inverted_up_to(before, grab_row(v, 7, columns), columns, 20, 1);
  // Only the overlay changed: the cells still read as the same text.
  EXPECT_EQ(s.screen().row(7), "Zukunftswert 1647.02");
  button(1, false);
  expect_copied("Zukunftswert 1647.02");
  // As STRING too, in Latin-1.
  std::string as_string;
  EXPECT_TRUE(wait_patiently(
      [&] {
        as_string = read_selection_as(server->name, copied_to()[0], "STRING").text;
        return as_string == "Zukunftswert 1647.02";
      },
      allowance_ms(5000)))
      << "STRING read \"" << as_string << "\"";

  // A click elsewhere clears the selection: the row reads back as before.
  click(v.centre_x(40), v.centre_y(20));
  EXPECT_TRUE(wait_patiently([&] { return grab_row(v, 7, columns) == before; }));
  // The click took no key: the program still waits on the result.
  EXPECT_EQ(s.screen().row(7), "Zukunftswert 1647.02");
  s.send_delete_window(s.window);
  expect_clean_exit();
}

// Another Windows program that holds the clipboard open until told: wine
// runs it beside the program under test, in the same session.
class clipboard_holder {
 public:
  ~clipboard_holder() {
    release();
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
    unguard_child(pid_);
    if (err_ >= 0) close(err_);
  }
  bool start(const std::string& display_name) {
    const char* holder = std::getenv("ZW_CLIPBOARD_HOLDER");
    int in[2], err[2];
    if (holder == nullptr || pipe(in) != 0 || pipe(err) != 0) return false;
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
      child_after_fork(parent);
      dup2(in[0], 0);
      dup2(err[1], 2);
      close(in[1]);
      close(err[0]);
      setenv("DISPLAY", display_name.c_str(), 1);
      execlp("wine", "wine", holder, static_cast<char*>(nullptr));
      _exit(127);
    }
    guard_child(pid_);
    close(in[0]);
    close(err[1]);
    in_ = in[1];
    err_ = err[0];
    fcntl(err_, F_SETFL, O_NONBLOCK);
    return pid_ > 0;
  }
  bool wait_for(const std::string& line, int timeout_ms) {
    return wait_patiently(
        [&] {
          char buffer[256];
          ssize_t n;
          while ((n = read(err_, buffer, sizeof buffer)) > 0) said_.append(buffer, size_t(n));
          return said_.find(line) != std::string::npos;
        },
        timeout_ms);
  }
  void release() {
    if (in_ < 0) return;
    if (write(in_, "\n", 1) != 1) {
    }
    close(in_);
    in_ = -1;
  }
  const std::string& said() const { return said_; }

 private:
  pid_t pid_ = -1;
  int in_ = -1, err_ = -1;
  std::string said_;
};

TEST_F(Clipboard, ACopyWhileAnotherProgramHoldsTheClipboardLandsOnceItIsFree) {
  if (!windows_program()) GTEST_SKIP() << "the Windows clipboard, held by another program";
  start();
  reach_result();
  clipboard_holder holder;
  ASSERT_TRUE(holder.start(server->name));
  ASSERT_TRUE(holder.wait_for("held", allowance_ms(8000))) << holder.said();
  const view_place v;
  drag_over_row(v, 7, 1, 20);
  button(1, false);
  // A key behind the release: once it has shown, the release was handled
  // and its copy tried while the clipboard was held.
  s.tap("space");
  ASSERT_TRUE(s.wait_for_row(9, "noch einmal? (J=1 N=0)?", allowance_ms(5000))) << dump();
  holder.release();
  ASSERT_TRUE(holder.wait_for("released", allowance_ms(5000))) << holder.said();
  expect_copied("Zukunftswert 1647.02");
  s.send_delete_window(s.window);
  expect_clean_exit();
}

TEST_F(Clipboard, DraggingUpwardsSelectsInReadingOrder) {
  start();
  reach_result();
  const view_place v;
  // From "Anzahl" on row 6 back up to the "N" of row 4.
  move(v.centre_x(6), v.centre_y(6));
  button(1, true);
  move(v.centre_x(3), v.centre_y(5));
  sleep_ms(20);
  move(v.centre_x(1), v.centre_y(4));
  sleep_ms(20);
  button(1, false);
  expect_copied("Nominalzinsfuss? 5\nAbrechnungsperiode? 12\nAnzahl");
  s.send_delete_window(s.window);
  expect_clean_exit();
}

TEST_F(Clipboard, SelectingInTheFullScreenAspectModeGivesTheSameText) {
  start();
  // Three steps of Alt+Enter: the aspect mode, 1280 x 800 between bars.
  for (int i = 0; i < 3; ++i) s.tap_with("Alt_L", "Return");
  ASSERT_TRUE(wait_patiently([&] {
    int w = 0, h = 0;
    return s.client_size(s.window, w, h) && w == 1280 && h == 1024;
  }));
  const view_place v{0, 112, 2};
  // The title in the view below the bar.
  ASSERT_TRUE(wait_patiently([&] {
    std::vector<uint32_t> bar = s.grab_region(s.window, 0, 0, 1280, 112);
    std::vector<uint32_t> title = grab_row(v, 1, 10);
    bool bar_black = !bar.empty();
    for (uint32_t p : bar) bar_black = bar_black && p == 0;
    bool text = false;
    for (uint32_t p : title) text = text || p != 0;
    return bar_black && text;
  }));
  s.type("1000\n");
  s.type("5\n");
  s.type("12\n");
  s.type("10,0\n");
  const int columns = 25;
  std::vector<uint32_t> before;
  // The row, scaled by two, shows the result once it is there.
  ASSERT_TRUE(wait_patiently(
      [&] {
        before = grab_row(v, 7, columns);
        for (size_t i = 0; i < before.size(); ++i)
          if (before[i] != before.back()) return true;
        return false;
      },
      8000));
  sleep_ms(300);  // the last digits of the row
  before = grab_row(v, 7, columns);

  drag_over_row(v, 7, 1, 20);
  EXPECT_TRUE(wait_patiently([&] {
    return bool(inverted_up_to(before, grab_row(v, 7, columns), columns, 20, 2));
  })) << inverted_up_to(before, grab_row(v, 7, columns), columns, 20, 2);
  button(1, false);
  expect_copied("Zukunftswert 1647.02");
  // A press on a bar selects nothing and clears the selection.
  click(640, 50);
  EXPECT_TRUE(wait_patiently([&] { return grab_row(v, 7, columns) == before; }));
  s.send_delete_window(s.window);
  expect_clean_exit();
}

TEST_F(Clipboard, AChangeOfThePageClearsTheSelection) {
  start();
  reach_result();
  const view_place v;
  const int columns = 25;
  const std::vector<uint32_t> before = grab_row(v, 7, columns);
  ASSERT_FALSE(before.empty());
  const uint32_t bg = before.back();
  drag_over_row(v, 7, 1, 20);
  button(1, false);
  expect_copied("Zukunftswert 1647.02");
  // Another round clears the screen under the selection: the blank row 7
  // shows no inverted cell afterwards.
  s.tap("space");
  ASSERT_TRUE(s.wait_for_row(9, "noch einmal? (J=1 N=0)?")) << dump();
  s.type("1\n");
  ASSERT_TRUE(s.wait_for_row(3, "Anfangskapital?")) << dump();
  ASSERT_TRUE(s.wait_for_row(7, "")) << dump();
  EXPECT_TRUE(wait_patiently([&] {
    std::vector<uint32_t> row7 = grab_row(v, 7, columns);
    for (uint32_t p : row7)
      if (p != bg) return false;
    return !row7.empty();
  }));
  // The copied text stays offered.
  expect_copied("Zukunftswert 1647.02");
  s.send_delete_window(s.window);
  expect_clean_exit();
}

TEST_F(Clipboard, MiddleClickTypesPrimaryAsAWholeRound) {
  start();
  selection_source source;
  ASSERT_TRUE(offer(source, "1000\n5\n12\n10,0\n"));
  click(300, 200, 2);
  EXPECT_TRUE(s.wait_for_row(7, "Zukunftswert 1647.02", 8000)) << dump();
  EXPECT_EQ(s.screen().row(3), "Anfangskapital? 1000");
  EXPECT_EQ(s.screen().row(6), "Anzahl der Jahre? 10,0");
  EXPECT_GE(source.requests_answered(), 1);
  s.send_delete_window(s.window);
  expect_clean_exit();
}

TEST_F(Clipboard, PastedCharactersAreTakenOrRefusedAsIfTyped) {
  start();
  {
    selection_source source;
    ASSERT_TRUE(offer(source, "12a3"));
    click(300, 200, 2);
    EXPECT_TRUE(s.wait_for_row(3, "Anfangskapital? 123")) << dump();
  }
  // Characters without a key on a US keyboard are dropped, the rest typed.
  {
    selection_source source;
    ASSERT_TRUE(offer(source,
                      "4\xC3\xA4"
                      "5"));
    click(300, 200, 2);
    EXPECT_TRUE(s.wait_for_row(3, "Anfangskapital? 12345")) << dump();
  }
  s.send_delete_window(s.window);
  expect_clean_exit();
}

// Keys typed while a paste runs find room in the keyboard buffer and go in
// between the pasted ones, in the order they came.
TEST_F(Clipboard, KeysTypedDuringALongPasteAreAllTaken) {
  start();
  selection_source source;
  // The blanks are refused by the field, one by one, as typed blanks are.
  ASSERT_TRUE(offer(source, "1" + std::string(800, ' ')));
  click(300, 200, 2);
  ASSERT_TRUE(s.wait_for_row(3, "Anfangskapital? 1", allowance_ms(5000))) << dump();
  s.type("23456789", 130);
  EXPECT_TRUE(s.wait_for_row(3, "Anfangskapital? 123456789", allowance_ms(20000))) << dump();
  s.send_delete_window(s.window);
  expect_clean_exit();
}

// The wait for a key after the result ends on a pasted key as on a typed
// one, so one paste can run through several rounds.
TEST_F(Clipboard, APasteRunsThroughTheKeyWaitsOfSeveralRounds) {
  start();
  std::string rounds;
  // After each result: a blank for the wait, then "1" for another round.
  for (const char* capital : {"1000", "2000", "3000", "4000", "5000"})
    rounds += std::string(capital) + "\n5\n12\n10,0\n 1\n";
  rounds += "6000\n5\n12\n";
  selection_source source;
  ASSERT_TRUE(offer(source, rounds));
  click(300, 200, 2);
  EXPECT_TRUE(s.wait_for_row(3, "Anfangskapital? 6000", allowance_ms(30000))) << dump();
  // The paste ends with the Enter after 12: the next prompt waits, empty.
  EXPECT_TRUE(s.wait_for_row(5, "Abrechnungsperiode? 12")) << dump();
  EXPECT_TRUE(s.wait_for_row(6, "Anzahl der Jahre?")) << dump();
  s.send_delete_window(s.window);
  expect_clean_exit();
}

// Quick middle clicks each paste once, in the order clicked, even while the
// earlier ones are still being asked for.
TEST_F(Clipboard, EveryMiddleClickPastesOnceInOrder) {
  start();
  selection_offer offered;
  // The Windows program reads wine's clipboard, which takes the owner's
  // text once: there every click pastes the same digit.
  offered.texts = windows_program()
                      ? std::vector<std::string>{"1"}
                      : std::vector<std::string>{"1", "2", "3", "4", "5", "6", "7", "8", "9"};
  selection_source source;
  ASSERT_TRUE(source.start(server->name, offered, pasted_from()));
  if (windows_program()) {
    ASSERT_TRUE(wait_patiently([&] { return source.requests_answered() >= 1; }));
  }
  const int clicks = 30;
  std::string expected;
  for (int i = 0; i < clicks; ++i) {
    expected += offered.texts[i % offered.texts.size()];
    click(300, 200, 2);
    sleep_ms(1);
  }
  EXPECT_TRUE(s.wait_for_row(3, "Anfangskapital? " + expected, allowance_ms(10000))) << dump();
  s.send_delete_window(s.window);
  expect_clean_exit();
}

// Keys the user holds while a paste types change nothing of it: under Alt
// the digits are still taken and a line end is still Enter, not Alt+Enter.
// The held Alt is still there for the user's own next key: Alt+F4 ends.
TEST_F(Clipboard, AKeyHeldDuringAPasteChangesNothingAndStaysHeld) {
  start();
  selection_source source;
  ASSERT_TRUE(offer(source, "12\n5\n"));
  s.key("Alt_L", true);
  click(300, 200, 2);
  EXPECT_TRUE(s.wait_for_row(5, "Abrechnungsperiode?", allowance_ms(8000))) << dump();
  EXPECT_EQ(s.screen().row(3), "Anfangskapital? 12");
  EXPECT_EQ(s.screen().row(4), "Nominalzinsfuss? 5");
  int width = 0, height = 0;
  EXPECT_TRUE(s.client_size(s.window, width, height));
  EXPECT_EQ(width, 640);
  EXPECT_EQ(height, 400);
  s.tap("F4");
  s.key("Alt_L", false);
  expect_clean_exit();
}

// Escape stops a paste that is typing, and is not typed itself: the next
// paste types right behind what had been typed before it.
TEST_F(Clipboard, EscapeStopsAPasteAtOnce) {
  start();
  {
    selection_source source;
    // The x are refused one by one, as typed ones are: a long paste.
    ASSERT_TRUE(offer(source, "1" + std::string(1000, 'x') + "2\n"));
    click(300, 200, 2);
    ASSERT_TRUE(s.wait_for_row(3, "Anfangskapital? 1", allowance_ms(5000))) << dump();
    s.tap("Escape");
  }
  selection_source next;
  ASSERT_TRUE(offer(next, "9"));
  click(300, 200, 2);
  EXPECT_TRUE(s.wait_for_row(3, "Anfangskapital? 19", allowance_ms(8000))) << dump();
  EXPECT_EQ(s.screen().row(4), "");
  s.send_delete_window(s.window);
  expect_clean_exit();
}

std::string screen_text(program_session& p) {
  decoded_screen d = p.screen();
  std::string text;
  for (int r = 1; r <= 25; ++r) text += "|" + d.row(r) + "\n";
  return text;
}

TEST_F(Clipboard, PastingTwoHundredDigitsGivesTheLineTypingGives) {
  const std::string digits = [] {
    std::string t;
    for (int i = 0; i < 200; ++i) t += char('0' + (i * 7 + 1) % 10);
    return t;
  }();
  // Typed into a program of its own, then Enter: once the next prompt
  // shows, every digit before it has been taken or refused.
  std::string typed;
  {
    program_session t;
    ASSERT_TRUE(t.start(program_under_test(), server->name));
    t.move_to_origin(t.window);
    t.focus(t.window);
    ASSERT_TRUE(t.wait_for_row(3, "Anfangskapital?", 8000));
    t.type(digits, 15);
    t.type("\n", 0);
    ASSERT_TRUE(t.wait_for_row(4, "Nominalzinsfuss?", 20000)) << screen_text(t);
    typed = screen_text(t);
    t.send_delete_window(t.window);
    EXPECT_TRUE(t.wait_exit(5000));
  }
  ASSERT_NE(typed.find("Anfangskapital? 18529"), std::string::npos) << typed;

  start();
  selection_source source;
  ASSERT_TRUE(offer(source, digits + "\n"));
  click(300, 200, 2);
  EXPECT_TRUE(s.wait_for_row(4, "Nominalzinsfuss?", allowance_ms(20000))) << dump();
  // The same screen, in the same phase of the cursor's blink.
  EXPECT_TRUE(wait_patiently([&] { return dump() == typed; }, 5000)) << dump() << "\n" << typed;
  s.send_delete_window(s.window);
  expect_clean_exit();
}

}  // namespace
