// Transfers from other programs into the real program on X11: pastes of
// PRIMARY and dropped file lists from sources that hand out far too much,
// in pieces that never end, or something other than they announce. The
// program takes what it uses, lets every source finish, keeps answering
// the user meanwhile, and keeps its memory.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include <unistd.h>

#include "window_fixture.h"
#include "x11_selection.h"
#include "xdnd_source.h"

// After the test framework: Xlib defines names such as None.
#include <X11/Xlib.h>

namespace {

using clock_type = std::chrono::steady_clock;

// Peak resident memory of a process so far, in KiB (VmHWM).
long peak_memory_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

constexpr long memory_growth_limit_kib = 32 * 1024;
// Typed during a transfer, a key shows on the screen within this on an
// idle machine, more on a slower one (patience_ms); the program's own path
// from key to screen takes about 60 ms.
int key_to_screen_limit_ms() { return patience_ms(500); }

class X11Transfers : public calculator_window_test {
 protected:
  void SetUp() override {
    if (is_windows_program(program_under_test()))
      GTEST_SKIP() << "the X11 transfers of the Windows program are wine's";
  }
  // Lets the next case start a program of its own.
  void next_program() { s.end_all(); }
  // Types a digit and returns how long it took to show after the prompt,
  // -1 when it did not show within 10 s.
  int key_to_screen_ms(const std::string& row_before, char digit) {
    const auto typed = clock_type::now();
    s.type(std::string(1, digit), 0);
    if (!s.wait_for_row(3, row_before + digit, 10000)) return -1;
    return static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(clock_type::now() - typed).count());
  }
};

// A paste text whose first 4,096 characters type "7": 4,095 characters of
// four bytes each that no key types, then the digit; then "8", which is
// the 4,097th character, and more behind it.
std::string paste_text_of(size_t bytes) {
  std::string text;
  for (int i = 0; i < 4095; ++i) text += "\xF0\x9F\x98\x80";  // U+1F600
  text += "78";
  if (text.size() < bytes) text += std::string(bytes - text.size(), '9');
  return text;
}

TEST_F(X11Transfers, APasteTypesExactlyTheFirst4096CharactersOfAnySource) {
  struct paste_case {
    const char* what;
    size_t bytes;
    size_t piece;
    selection_offer::trick lie;
    bool source_finishes;
  };
  const paste_case cases[] = {
      {"just within the bound", 0, 0, selection_offer::trick::none, true},
      {"32 MiB at once", 32u << 20, 0, selection_offer::trick::none, true},
      {"32 MiB in pieces", 32u << 20, 256u << 10, selection_offer::trick::none, true},
      {"pieces without end", 0, 64u << 10, selection_offer::trick::endless, false},
      {"announcing 64 MiB, sending less", 0, 4096, selection_offer::trick::announces_more, true},
  };
  for (const paste_case& c : cases) {
    SCOPED_TRACE(c.what);
    start();
    const long memory_before = peak_memory_kib(s.pid);
    selection_offer offered;
    offered.texts = {paste_text_of(c.bytes)};
    offered.incremental_piece = c.piece;
    offered.lie = c.lie;
    selection_source source;
    ASSERT_TRUE(source.start(server->name, offered));
    click(300, 200, 2);
    // Once the source has answered, while the program reads, a key typed
    // shows at once: before or after the pasted 7.
    ASSERT_TRUE(wait_patiently([&] { return source.requests_answered() == 1; }, 10000));
    const auto typed = clock_type::now();
    s.type("5", 0);
    int latency_ms = -1;
    if (wait_patiently([&] { return s.screen().row(3).find('5') != std::string::npos; }, 10000))
      latency_ms = static_cast<int>(
          std::chrono::duration_cast<std::chrono::milliseconds>(clock_type::now() - typed).count());
    EXPECT_GE(latency_ms, 0) << dump();
    EXPECT_TRUE(wait_patiently(
        [&] {
          const std::string row = s.screen().row(3);
          return row == "Anfangskapital? 75" || row == "Anfangskapital? 57";
        },
        10000))
        << dump();
    EXPECT_LE(latency_ms, key_to_screen_limit_ms());
    if (c.source_finishes) {
      EXPECT_TRUE(wait_patiently([&] { return source.transfers_completed() == 1; }, 15000));
    } else {
      // The program stops taking pieces within its drain time (5 s): the
      // source then waits in vain for the next request.
      EXPECT_TRUE(wait_patiently([&] { return source.ms_since_last_piece() >= 2000; }, 15000))
          << source.pieces_sent() << " pieces sent, the last " << source.ms_since_last_piece()
          << " ms ago";
    }
    // Nothing beyond the 4,096th character was typed.
    const std::string row = s.screen().row(3);
    EXPECT_TRUE(row == "Anfangskapital? 75" || row == "Anfangskapital? 57") << row;
    const long growth = peak_memory_kib(s.pid) - memory_before;
    EXPECT_LT(growth, memory_growth_limit_kib) << "peak memory grew by " << growth << " KiB";
    std::printf("[ figures  ] %s: key to screen %d ms, peak memory +%ld KiB\n", c.what, latency_ms,
                growth);
    s.send_delete_window(s.window);
    expect_clean_exit();
    next_program();
  }
}

TEST_F(X11Transfers, APasteThatIsNotTextTypesNothingAndLeavesTheNextOneFree) {
  start();
  for (auto lie : {selection_offer::trick::wide_format, selection_offer::trick::missing_property}) {
    selection_offer offered;
    offered.texts = {"12345678"};
    offered.lie = lie;
    selection_source source;
    ASSERT_TRUE(source.start(server->name, offered));
    click(300, 200, 2);
    ASSERT_TRUE(wait_patiently([&] { return source.requests_answered() == 1; }, 5000));
  }
  // The next paste is asked for and typed.
  selection_source source;
  ASSERT_TRUE(source.start(server->name, "42"));
  click(300, 200, 2);
  EXPECT_TRUE(s.wait_for_row(3, "Anfangskapital? 42", 5000)) << dump();
  EXPECT_TRUE(wait_patiently([&] { return source.transfers_completed() == 1; }, 5000));
  s.send_delete_window(s.window);
  expect_clean_exit();
}

// Pastes that give no text: nothing owns PRIMARY, the owner refuses, it
// hands over something that is not text, it never answers, or it answers
// after the program has given up on it. None of them types anything, least
// of all an earlier paste's text, and the paste after each types its own.
TEST_F(X11Transfers, APasteWithoutTextTypesNothingAndTheNextTypesItsOwn) {
  start();
  {
    selection_source first;
    ASSERT_TRUE(first.start(server->name, "42"));
    click(300, 200, 2);
    ASSERT_TRUE(s.wait_for_row(3, "Anfangskapital? 42")) << dump();
  }
  // Each case expects the row as it was before, with only the next paste's
  // own text added.
  // Its owner gone, PRIMARY has none. The program reads the click before
  // the key typed after it (one connection, in order): once the key shows,
  // the click has been asked for.
  std::string expected = s.screen().row(3) + "7";
  click(300, 200, 2);
  s.type("7", 0);
  EXPECT_TRUE(s.wait_for_row(3, expected)) << "nobody owns PRIMARY\n" << dump();
  struct no_text_case {
    const char* what;
    selection_offer::trick lie;
    int requests;  // seen before the next paste is offered
    const char* next;
  };
  const no_text_case cases[] = {
      {"refuses", selection_offer::trick::refuses, 2, "5"},
      {"not text", selection_offer::trick::not_text, 1, "6"},
  };
  for (const no_text_case& c : cases) {
    SCOPED_TRACE(c.what);
    selection_offer offered;
    offered.texts = {"99"};
    offered.lie = c.lie;
    selection_source owner;
    ASSERT_TRUE(owner.start(server->name, offered));
    click(300, 200, 2);
    ASSERT_TRUE(wait_patiently([&] { return owner.requests_seen() >= c.requests; }, 5000));
    // Clicks are asked for in turn: this one only after the one before.
    expected = s.screen().row(3) + c.next;
    selection_source next;
    ASSERT_TRUE(next.start(server->name, c.next));
    click(300, 200, 2);
    ASSERT_TRUE(wait_patiently([&] { return next.requests_answered() >= 1; }, 20000));
    EXPECT_TRUE(s.wait_for_row(3, expected, 8000)) << dump();
  }
  // An owner that answers only after the program has given up (10 s), while
  // the next click's slower owner is being asked: its late answer is not the
  // next click's text.
  selection_offer late;
  late.texts = {"11"};
  late.answer_delay_ms = 11500;
  selection_source slow;
  ASSERT_TRUE(slow.start(server->name, late));
  click(300, 200, 2);
  ASSERT_TRUE(wait_patiently([&] { return slow.requests_seen() >= 1; }, 5000));
  expected = s.screen().row(3) + "3";
  selection_offer slower;
  slower.texts = {"3"};
  slower.answer_delay_ms = 3000;
  selection_source next;
  ASSERT_TRUE(next.start(server->name, slower));
  click(300, 200, 2);
  ASSERT_TRUE(wait_patiently([&] { return slow.requests_answered() >= 1; }, 20000));
  EXPECT_TRUE(s.wait_for_row(3, expected, 10000)) << "a late answer\n" << dump();
  s.send_delete_window(s.window);
  expect_clean_exit();
}

// A list of files: one line of about 100 bytes per file.
std::string file_list_of(size_t bytes) {
  std::string list;
  const std::string line =
      "file:///srv/archiv/" + std::string(76, 'z') + "/Jahresabschluss.txt\r\n";
  while (list.size() + line.size() <= bytes) list += line;
  return list;
}

TEST_F(X11Transfers, ADropOfAHugeListIsDeclinedAndItsSourceFinishes) {
  struct drop_case {
    const char* what;
    size_t bytes;
    size_t piece;
    bool endless;
    bool taken;
  };
  const drop_case cases[] = {
      {"64 MiB at once", 64u << 20, 0, false, false},
      {"64 MiB in pieces", 64u << 20, 256u << 10, false, false},
      {"pieces without end", 4096, 64u << 10, true, false},
      {"just within the bound", 1u << 20, 0, false, true},
  };
  for (const drop_case& c : cases) {
    SCOPED_TRACE(c.what);
    start();
    const long memory_before = peak_memory_kib(s.pid);
    std::atomic<bool> sent{false};
    xdnd_drop_options options;
    options.incremental_piece = c.piece;
    options.endless = c.endless;
    options.timeout_ms = 30000;
    options.data_sent = &sent;
    xdnd_outcome out;
    const std::string list = file_list_of(c.bytes);
    std::thread source([&] { out = xdnd_drop(server->name, s.window, list, options); });
    // Joined before any assertion can end the test.
    const bool handed_over = wait_patiently([&] { return sent.load(); }, 20000);
    // Right after the list is handed over, the program answers a key.
    const int latency_ms = handed_over ? key_to_screen_ms("Anfangskapital? ", '5') : -1;
    source.join();
    ASSERT_TRUE(handed_over);
    EXPECT_GE(latency_ms, 0) << dump();
    EXPECT_LE(latency_ms, key_to_screen_limit_ms());
    EXPECT_EQ(out.error, "");
    EXPECT_TRUE(out.finished_seen);
    EXPECT_EQ(out.finished_accepted, c.taken);
    if (c.endless) {
      // The program stops taking the pieces that never end.
      EXPECT_TRUE(out.target_stopped_asking) << out.pieces_sent << " pieces sent";
    } else {
      EXPECT_TRUE(out.transfer_ended);
    }
    const long growth = peak_memory_kib(s.pid) - memory_before;
    EXPECT_LT(growth, memory_growth_limit_kib) << "peak memory grew by " << growth << " KiB";
    std::printf("[ figures  ] %s: key to screen %d ms, peak memory +%ld KiB, %ld pieces\n", c.what,
                latency_ms, growth, out.pieces_sent);
    s.send_delete_window(s.window);
    expect_clean_exit();
    next_program();
  }
}

}  // namespace
