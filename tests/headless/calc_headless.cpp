// Headless driver: the real start-up without the window, the real program,
// timer and housekeeping threads, a fake message box, and scripted key
// presses fed through the same keyboard callbacks the window layer calls.
//
// Usage: calc_headless [--answers 6,7,...] < script
// Script lines:
//   type TEXT        press and release each character, waiting until read
//   burst TEXT       press and release each character without waiting
//   key NAME         press and release a named key (Enter, Backspace, Tab,
//                    Esc, Delete, Up, Down, Left, Right, Home, End, PgUp,
//                    PgDn, Ins, F1..F12, Shift, Ctrl, Alt, Pause, Break)
//   down NAME / up NAME   press or release a named key alone
//   ctrl C           Ctrl held while character C is typed
//   alt C            Alt held while character C (or a named key) is typed
//   sleep MS         let the program run
//   sync             wait until the program has taken every key and is back
//                    in its key read (type, key, ctrl and alt do this too)
//   wait_for TEXT    wait until a row of the page holds TEXT
//   screen           print page 0 as 25 rows between "--- screen" and "---",
//                    then its cursor, and its attributes as hexadecimal with
//                    whether the blink bit blinks
//   state            print the variables (the program prints them from its
//                    next key wait, so that they are read while it waits)
//   close            the window-close request
//   wait_exit MS     wait for the process to end; exit status 3 if it does not
// The process normally ends through the program's own shutdown.
#include <GL/freeglut.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "calculator/calculator.h"
#include "calculator/statement_frame.h"
#include "console/image.h"
#include "console/screen_text.h"
#include "display/frame_snapshot.h"
#include "display/window_callbacks.h"
#include "input/input_statement.h"
#include "keyboard/key_intake.h"
#include "keyboard/key_queue.h"
#include "platform/platform.h"
#include "runtime/startup.h"
#include "runtime/threads.h"

namespace {

int held_modifiers = 0;  // GLUT_ACTIVE_SHIFT 1, CTRL 2, ALT 4
int report_modifiers() { return held_modifiers; }

struct named_key {
  const char* name;
  int kind;  // 0 character, 1 special, 2 hook
  int value;
  int modifier_bit;
};

const named_key named_keys[] = {
    {"Enter", 0, 13, 0},   {"Backspace", 0, 8, 0}, {"Tab", 0, 9, 0},        {"Esc", 0, 27, 0},
    {"Delete", 0, 127, 0}, {"Space", 0, 32, 0},    {"Comma", 0, 44, 0},     {"F1", 1, 1, 0},
    {"F2", 1, 2, 0},       {"F3", 1, 3, 0},        {"F4", 1, 4, 0},         {"F5", 1, 5, 0},
    {"F6", 1, 6, 0},       {"F7", 1, 7, 0},        {"F8", 1, 8, 0},         {"F9", 1, 9, 0},
    {"F10", 1, 10, 0},     {"F11", 1, 11, 0},      {"F12", 1, 12, 0},       {"Left", 1, 100, 0},
    {"Up", 1, 101, 0},     {"Right", 1, 102, 0},   {"Down", 1, 103, 0},     {"PgUp", 1, 104, 0},
    {"PgDn", 1, 105, 0},   {"Home", 1, 106, 0},    {"End", 1, 107, 0},      {"Ins", 1, 108, 0},
    {"Shift", 1, 112, 1},  {"ShiftR", 1, 113, 1},  {"Ctrl", 1, 114, 2},     {"CtrlR", 1, 115, 2},
    {"Alt", 1, 116, 4},    {"AltR", 1, 117, 4},    {"Pause", 2, 100019, 0}, {"Break", 2, 100318, 0},
};

const named_key* find_key(const std::string& name) {
  for (const auto& k : named_keys)
    if (name == k.name) return &k;
  return nullptr;
}

void send(const named_key& k, bool down) {
  if (k.modifier_bit) {
    if (down)
      held_modifiers |= k.modifier_bit;
    else
      held_modifiers &= ~k.modifier_bit;
  }
  if (k.kind == 0)
    character_key(k.value, down ? 1 : 0);
  else if (k.kind == 1)
    special_key(k.value, down ? 1 : 0);
  else
    window_event_hook(2, k.value, down ? 1 : 0, nullptr);
}

void type_character(unsigned char c) {
  character_key(c, 1);
  character_key(c, 0);
}

// Passes of the program thread's key reads: the input line's poll and the
// key wait's. A key is handled (echoed, its line ended) before the next pass.
std::atomic<uint64_t> key_read_passes{0};

// How long a wait for the program gives up after: far beyond any normal
// run, so that a loaded machine still passes; the screens then tell.
constexpr int patience_ms = 10000;

bool page_shows(const std::string& text) {
  image_record* page = display_page.load();
  if (page == nullptr) return false;
  for (const std::string& row : screen_rows(*page))
    if (row.find(text) != std::string::npos) return true;
  return false;
}

// Until the keyboard buffer is empty and the program has read keys twice
// more: by then it has acted on the last key and waits for the next.
void wait_until_read() {
  int waited = 0;
  for (; waited < patience_ms && keyboard_buffer_pending() > 0; ++waited) platform::Sleep(1);
  // The closing prompt reads keys without the hook: its bottom row tells.
  const uint64_t passes = key_read_passes.load(std::memory_order_acquire);
  for (; waited < patience_ms && key_read_passes.load(std::memory_order_acquire) < passes + 2 &&
         !page_shows("Press any key to continue");
       ++waited)
    platform::Sleep(1);
}

void wait_for_text(const std::string& text) {
  for (int waited = 0; waited < patience_ms; ++waited) {
    if (page_shows(text)) return;
    platform::Sleep(1);
  }
  std::printf("wait_for gave up: %s\n", text.c_str());
  std::fflush(stdout);
}

void print_screen() {
  image_record* page = display_page.load();
  std::printf("--- screen\n");
  if (page) {
    for (const std::string& row : screen_rows(*page)) {
      std::string shown = row;
      for (char& ch : shown)
        if (static_cast<unsigned char>(ch) < 32) ch = '?';
      std::printf("%s\n", shown.c_str());
    }
    std::printf("cursor %d %d visible %d\n", page->cursor_row, page->cursor_column,
                page->cursor_visible);
    std::printf("attributes ");
    for (int i = 0; i < page->width * page->height; ++i)
      std::printf("%02x", page->buffer[2 * i + 1]);
    std::printf(" blink %d\n", blink_enabled.load(std::memory_order_relaxed) != 0);
  }
  std::printf("---\n");
  std::fflush(stdout);
}

// The variables are the program thread's: it prints them itself, from
// inside one of its key waits, when the script asks.
std::atomic<int> state_request{0};  // 1 asked, 2 printed

void print_state() {
  calculator_variables& v = calc_vars;
  auto f = [](float* p) { return p ? static_cast<double>(*p) : -999.0; };
  std::printf("state K=%.9g P=%.9g M=%.9g N=%.9g MO=%.9g J=%.9g Z=%.9g A=%.9g\n", f(v.K), f(v.P),
              f(v.M), f(v.N), f(v.MO), f(v.J), f(v.Z), f(v.A));
  std::fflush(stdout);
}

void serve_state_request() {
  key_read_passes.fetch_add(1, std::memory_order_release);
  if (state_request.load(std::memory_order_acquire) != 1) return;
  print_state();
  state_request.store(2, std::memory_order_release);
}

rt_string* read_key_and_serve() {
  serve_state_request();
  return next_key_text();
}

void request_state() {
  state_request.store(1, std::memory_order_release);
  for (int i = 0; i < 3000 && state_request.load(std::memory_order_acquire) != 2; ++i)
    platform::Sleep(1);
  if (state_request.exchange(0, std::memory_order_acq_rel) != 2) {
    std::printf("state unavailable: the program is not waiting for a key\n");
    std::fflush(stdout);
  }
}

std::vector<int> parse_answers(const std::string& list) {
  std::vector<int> answers;
  std::stringstream in(list);
  std::string item;
  while (std::getline(in, item, ','))
    if (!item.empty()) answers.push_back(std::atoi(item.c_str()));
  return answers;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> answers;
  std::vector<char*> program_args = {argv[0]};
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--answers" && i + 1 < argc)
      answers = parse_answers(argv[++i]);
    else
      program_args.push_back(argv[i]);
  }
  platform::use_fake_message_box(answers, true);
  platform::use_key_state_source([](int) -> int16_t { return 0; });
  window_modifiers = report_modifiers;
  input_key_reader = read_key_and_serve;
  key_wait_pass_hook = serve_state_request;
  startup_tables(static_cast<int>(program_args.size()), program_args.data());
  startup_threads();

  std::string line;
  while (std::getline(std::cin, line)) {
    std::stringstream words(line);
    std::string command;
    words >> command;
    std::string rest;
    std::getline(words, rest);
    if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
    if (command == "type" || command == "burst") {
      for (unsigned char c : rest) {
        type_character(c);
        if (command == "type") wait_until_read();
      }
    } else if (command == "key" || command == "down" || command == "up") {
      const named_key* k = find_key(rest);
      if (!k) {
        std::fprintf(stderr, "unknown key %s\n", rest.c_str());
        return 2;
      }
      if (command != "up") send(*k, true);
      if (command != "down") send(*k, false);
      if (command == "key") wait_until_read();
    } else if (command == "ctrl" || command == "alt") {
      const named_key* modifier = find_key(command == "ctrl" ? "Ctrl" : "Alt");
      send(*modifier, true);
      const named_key* k = find_key(rest);
      if (k) {
        send(*k, true);
        send(*k, false);
      } else if (!rest.empty()) {
        unsigned char c = static_cast<unsigned char>(rest[0]);
        // The window layer delivers Ctrl+letter as its control code.
        if (command == "ctrl" && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) c &= 31;
        type_character(c);
      }
      send(*modifier, false);
      wait_until_read();
    } else if (command == "sleep") {
      platform::Sleep(static_cast<uint32_t>(std::atoi(rest.c_str())));
    } else if (command == "sync") {
      wait_until_read();
    } else if (command == "wait_for") {
      wait_for_text(rest);
    } else if (command == "screen") {
      print_screen();
    } else if (command == "state") {
      request_state();
    } else if (command == "close") {
      window_event_hook(1, 0, 0, nullptr);
    } else if (command == "wait_exit") {
      platform::Sleep(static_cast<uint32_t>(std::atoi(rest.c_str())));
      std::printf("TIMEOUT\n");
      std::fflush(stdout);
      platform::end_process(3);
    } else if (!command.empty() && command[0] != '#') {
      std::fprintf(stderr, "unknown command %s\n", command.c_str());
      return 2;
    }
  }
  // Script done without an end: give the program time, then report.
  platform::Sleep(5000);
  std::printf("TIMEOUT\n");
  std::fflush(stdout);
  platform::end_process(3);
}
