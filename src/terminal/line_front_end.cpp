// The line mode, on the main thread:
//   1. read what standard input has (waiting at most one frame tick of the
//      main loop's rhythm, 16 ms, as the window's) and turn it into keys
//      with the full screen's key decoder; what waits for more bytes (an
//      ESC, a paste without its end) is decided once no byte came for the
//      decoder's wait, or at the end of input. A paste is typed as its
//      keys, as the paste road types them;
//   2. look at the page and print what the transcript owes;
//   3. type the next key once the program waits for it: it has taken and
//      handled the one before and polls the empty keyboard buffer again,
//      or a new wait for a key has begun. So every key's effect on the
//      page is seen before the next key goes in;
//   4. at the end of input, once every key is taken and the program waits
//      again: the closing prompt gets its key (status 0), any other wait
//      ends the process with one line on standard error.
// A message box is written to standard error and answered by the next key
// (Y, J or 1 Yes, N or 0 No; any key answers an OK box); the end of input
// answers it as Escape would: OK, or no answer from a Yes/No box.
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "calculator/statement_frame.h"
#include "console/clear.h"
#include "console/image.h"
#include "display/frame_snapshot.h"
#include "display/window_callbacks.h"
#include "errors/errors.h"
#include "keyboard/key_intake.h"
#include "keyboard/key_queue.h"
#include "keyboard/paste.h"
#include "platform/loop_rhythm.h"
#include "platform/platform.h"
#include "platform/terminal_io.h"
#include "runtime/program_info.h"
#include "runtime/startup.h"
#include "runtime/threads.h"
#include "terminal/line_mode.h"
#include "terminal/terminal_front_end.h"

namespace {

int32_t tick_ms() { return platform::frame_interval_ms(display_rate); }

// Pages as they were just before the program cleared them: a row written
// and cleared between two looks of the loop is printed all the same. The
// program thread waits on the mutex while the loop looks at the page, so
// the loop sees the pages in the order they were shown.
struct cleared_pages {
  std::mutex mutex;
  std::deque<displayed_text_page> pages;
};
cleared_pages cleared;

void keep_page_before_clear(const image_record& page) {
  if (&page != display_page.load(std::memory_order_relaxed)) return;
  displayed_text_page copy;
  std::lock_guard<std::mutex> lock(cleared.mutex);
  if (read_display_page_text(copy)) cleared.pages.push_back(std::move(copy));
}
// Empty reads of the keyboard buffer after the last key that show the
// program keeps polling for input (the input statement polls every 10 ms),
// before the end of input is taken for good.
constexpr uint32_t polls_that_show_a_wait = 3;

struct line_box {
  std::mutex mutex;
  std::condition_variable answered_signal;
  bool open = false;
  bool shown = false;
  bool answered = false;
  bool yes_no = false;
  int answer = 0;
  std::string text, caption;
};
line_box box;
std::thread::id main_thread;
std::mutex output_mutex;
line_transcript* transcript = nullptr;

int no_modifiers() { return 0; }

int line_message_box(const char* text, const char* caption, unsigned style) {
  if (std::this_thread::get_id() == main_thread) {
    std::fprintf(stderr, "%s\n%s\n", caption, text);
    return 0;
  }
  std::unique_lock<std::mutex> lock(box.mutex);
  box.text = text;
  box.caption = caption;
  box.yes_no = (style & 0xF) == platform::MB_YESNO;
  box.open = true;
  box.shown = false;
  box.answered = false;
  while (!box.answered && !stop_program.load(std::memory_order_relaxed))
    box.answered_signal.wait_for(lock, std::chrono::milliseconds(100));
  box.open = false;
  return box.answered ? box.answer : 0;
}

// The answer a key gives the open box, 0 for none.
int box_answer(const terminal_input& input, bool yes_no) {
  if (!yes_no) return platform::IDOK;
  if (input.kind != input_kind::character) return 0;
  int32_t key = input.code;
  if (key == 'y' || key == 'Y' || key == 'j' || key == 'J' || key == '1') return platform::IDYES;
  if (key == 'n' || key == 'N' || key == '0') return platform::IDNO;
  return 0;
}

// Once standard output has failed nothing more is written to it, also not
// on the way out that the failure starts.
std::atomic<bool> output_failed{false};

std::string program_name() {
  return error_dialog_program_name(argument_count > 0 ? argument_values[0] : "");
}

// The transcript is the program's output: a reader that went away ends the
// program as it ends a filter, and a write that fails otherwise (a full
// disk) ends it with one line on standard error, never with status 0.
void write_out(const std::string& text) {
  if (text.empty() || output_failed.load()) return;
  errno = 0;
  bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
  if (std::fflush(stdout) != 0) written = false;
  if (written) return;
  const int error = errno;
  output_failed.store(true);
  if (platform::output_reader_gone(error)) platform::end_without_reader();
  std::fprintf(stderr, "%s: cannot write standard output: %s\n", program_name().c_str(),
               error != 0 ? std::strerror(error) : "write error");
  platform::end_process(output_error_status);
}

// The line end a prompt still owes, as the process ends.
void finish_transcript() {
  if (output_failed.load()) return;
  std::lock_guard<std::mutex> lock(output_mutex);
  if (transcript != nullptr) write_out(transcript->finish());
}

// A key goes in as the full screen hands it over, without the modifiers:
// a pipe holds no keys down (a control byte types its character, as it
// always has here).
void type_key(const terminal_input& key) {
  if (key.kind == input_kind::character) {
    character_key(key.code, 1);
    character_key(key.code, 0);
  } else if (key.kind == input_kind::special) {
    special_key(key.code, 1);
    special_key(key.code, 0);
  }
}

terminal_input character(int32_t code) { return {input_kind::character, code, 0, {}}; }

class line_loop {
 public:
  // The terminal echoes what is typed to itself: only where the output
  // goes to that terminal too is the echo part of what is printed.
  line_loop() : transcript_(platform::standard_streams_are_terminals()) {
    std::lock_guard<std::mutex> lock(output_mutex);
    transcript = &transcript_;
  }

  [[noreturn]] void run() {
    for (;;) {
      read_input();
      answer_box();
      bool waits = program_waits(1);
      print_page(waits);
      if (waits) feed_key();
      if (input_ended_ && keys_.empty()) end_of_input();
    }
  }

 private:
  void read_input() {
    // Keys ahead are read only a little at a time: the program takes them
    // one by one anyway.
    if (input_ended_ || keys_.size() >= 256) {
      platform::Sleep(static_cast<uint32_t>(tick_ms()));
      return;
    }
    std::string bytes;
    std::vector<terminal_input> keys;
    auto now = std::chrono::steady_clock::now();
    if (!platform::read_standard_input(tick_ms(), bytes)) {
      input_ended_ = true;
      input_.force(keys);  // a lone ESC at the very end is Escape
    } else if (!bytes.empty()) {
      input_.feed(bytes, keys);
      last_bytes_ = now;
    } else if (input_.waiting() &&
               now - last_bytes_ >= std::chrono::milliseconds(input_.wait_ms())) {
      input_.force(keys);
    }
    for (terminal_input& key : keys) {
      if (key.kind == input_kind::paste) {
        for (int32_t pasted : paste_keys(key.text)) keys_.push_back(character(pasted));
      } else if (key.kind != input_kind::pause) {
        // Pause is left out: a paused program would wait for a key that
        // the pacing below types only once the program waits.
        keys_.push_back(std::move(key));
      }
    }
  }

  void answer_box() {
    std::lock_guard<std::mutex> lock(box.mutex);
    if (!box.open || box.answered) return;
    if (!box.shown) {
      std::fprintf(stderr, "%s\n%s\n", box.caption.c_str(), box.text.c_str());
      std::fflush(stderr);
      box.shown = true;
    }
    while (!keys_.empty() && !box.answered) {
      int answer = box_answer(keys_.front(), box.yes_no);
      keys_.pop_front();
      if (answer != 0) {
        box.answer = answer;
        box.answered = true;
      }
    }
    if (!box.answered && keys_.empty() && input_ended_) {
      box.answer = box.yes_no ? 0 : platform::IDOK;
      box.answered = true;
    }
    if (box.answered) box.answered_signal.notify_all();
  }

  bool box_open() {
    std::lock_guard<std::mutex> lock(box.mutex);
    return box.open && !box.answered;
  }

  void feed_key() {
    if (keys_.empty() || box_open()) return;
    waits_at_last_key_ = key_waits_begun();
    type_key(keys_.front());
    keys_.pop_front();
    reads_at_last_key_ = keyboard_empty_reads();
  }

  // The program waits for a key: a key wait began since the last key, or
  // it found the keyboard buffer empty at least polls times since.
  bool program_waits(uint32_t polls) {
    if (keyboard_buffer_pending() > 0) return false;
    if (key_waits_begun() != waits_at_last_key_) return true;
    return keyboard_empty_reads() - reads_at_last_key_ >= polls;
  }

  void print_page(bool waits) {
    std::lock_guard<std::mutex> pages_lock(cleared.mutex);
    while (!cleared.pages.empty()) {
      show(cleared.pages.front(), false);
      cleared.pages.pop_front();
    }
    if (read_display_page_text(page_)) show(page_, waits);
  }

  void show(const displayed_text_page& page, bool waits) {
    page_view view;
    view.columns = page.columns;
    view.rows = page.rows;
    view.cells = page.cells.data();
    view.cursor_column = page.cursor_column;
    view.cursor_row = page.cursor_row;
    std::lock_guard<std::mutex> lock(output_mutex);
    write_out(transcript_.update(view, waits));
  }

  void end_of_input() {
    if (box_open() || !program_waits(polls_that_show_a_wait)) return;
    if (closing_prompt_waiting.load(std::memory_order_relaxed) != 0) {
      // The end of input is the key the closing prompt waits for.
      if (!closing_key_typed_) type_key(character(13));
      closing_key_typed_ = true;
      return;
    }
    // The prompt's open line is ended on the way out (at_process_end).
    std::fprintf(stderr, "%s: input ended while the program was waiting for it\n",
                 program_name().c_str());
    platform::end_process(input_ended_status);
  }

  line_transcript transcript_;
  line_input input_;
  std::deque<terminal_input> keys_;
  std::chrono::steady_clock::time_point last_bytes_ = std::chrono::steady_clock::now();
  bool input_ended_ = false;
  bool closing_key_typed_ = false;
  uint32_t waits_at_last_key_ = 0;
  uint32_t reads_at_last_key_ = 0;
  displayed_text_page page_;
};

}  // namespace

void line_front_end_begin() {
  main_thread = std::this_thread::get_id();
  window_modifiers = no_modifiers;
  platform::use_key_state_source([](int) -> int16_t { return 0; });
  platform::use_message_box_handler(line_message_box);
  before_text_page_clear = keep_page_before_clear;
  platform::at_process_end(finish_transcript);
}

void run_line_front_end() {
  line_loop loop;
  loop.run();
}
