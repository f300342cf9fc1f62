// The full-screen terminal front end, on the main thread:
//   1. wait for input, a signal or the next frame tick (the main loop's
//      rhythm that the window runs too: every 16 ms, the first 8 ms after
//      start; sooner while an ESC waits for the rest of its sequence);
//   2. decode the bytes into keys and hand each to the key intake as the
//      window hands a key over: modifiers down, key down, key up,
//      modifiers up (Ctrl+C and SIGINT as Break, a paste to the paste road);
//   3. on the frame tick: type the next pasted key, read the displayed
//      page, lay an open message box over it, and write what changed in
//      one write.
// The message boxes of the program thread come here through the platform's
// handler and wait for their answer; nothing graphical opens.
#include "terminal/terminal_front_end.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>

#include "calculator/statement_frame.h"
#include "display/frame_snapshot.h"
#include "display/window_callbacks.h"
#include "errors/errors.h"
#include "keyboard/key_codes.h"
#include "keyboard/key_intake.h"
#include "keyboard/key_queue.h"
#include "keyboard/paste.h"
#include "platform/loop_rhythm.h"
#include "platform/platform.h"
#include "platform/terminal_io.h"
#include "runtime/startup.h"
#include "runtime/threads.h"
#include "terminal/cp437.h"
#include "terminal/key_decoder.h"
#include "terminal/screen_writer.h"
#include "terminal/terminal_dialog.h"

namespace {

// The window library's special-key numbers of the modifier keys.
constexpr int32_t special_shift_left = 112, special_ctrl_left = 114, special_alt_left = 116;
constexpr int shift = 1, ctrl = 2, alt = 4;

struct front_end_state {
  platform::terminal_capabilities capabilities;
  std::thread::id main_thread;
  // Modifiers of the key being handed over (what the intake asks for).
  std::atomic<int> held_modifiers{0};
};
front_end_state terminal_state;

struct dialog_exchange {
  std::mutex mutex;
  std::condition_variable answered_signal;
  bool open = false;
  bool answered = false;
  int answer = 0;
  terminal_dialog dialog;
};
dialog_exchange exchange;

int terminal_modifiers() { return terminal_state.held_modifiers.load(std::memory_order_relaxed); }

void press_modifiers(int modifiers, bool down) {
  const int order[3] = {shift, ctrl, alt};
  const int32_t keys[3] = {special_shift_left, special_ctrl_left, special_alt_left};
  for (int i = down ? 0 : 2; down ? i < 3 : i >= 0; i += down ? 1 : -1)
    if (modifiers & order[i]) special_key(keys[i], down ? 1 : 0);
}

void hand_over(const terminal_input& key) {
  terminal_state.held_modifiers.store(key.modifiers, std::memory_order_relaxed);
  press_modifiers(key.modifiers, true);
  if (key.kind == input_kind::character) {
    character_key(key.code, 1);
    character_key(key.code, 0);
  } else if (key.kind == input_kind::special) {
    special_key(key.code, 1);
    special_key(key.code, 0);
  } else if (key.kind == input_kind::pause) {
    window_event_hook_key(key::pause, 1);
    window_event_hook_key(key::pause, 0);
  }
  press_modifiers(key.modifiers, false);
  terminal_state.held_modifiers.store(0, std::memory_order_relaxed);
}

// A terminal has no Break key.
void press_break() {
  window_event_hook_key(key::brk, 1);
  window_event_hook_key(key::brk, 0);
}

// A pasted key types its character, whatever modifiers the last key had.
void type_pasted_key(int32_t key) { type_key_alone(key); }

[[noreturn]] void terminal_lost() {
  platform::terminal_end();
  platform::terminal_say(error_dialog_program_name(argument_count > 0 ? argument_values[0] : "") +
                         ": the terminal went away\n");
  platform::end_process(1);
}

// The program thread's message box: shown by the main loop, answered there.
int terminal_message_box(const char* text, const char* caption, unsigned style) {
  if (std::this_thread::get_id() == terminal_state.main_thread) {
    // The loop that would draw it is this thread: say it plainly instead.
    platform::terminal_end();
    std::fprintf(stderr, "%s\n%s\n", caption, text);
    return 0;
  }
  std::unique_lock<std::mutex> lock(exchange.mutex);
  exchange.dialog = terminal_dialog{text, caption, (style & 0xF) == platform::MB_YESNO, 0};
  exchange.open = true;
  exchange.answered = false;
  while (!exchange.answered) {
    exchange.answered_signal.wait_for(lock, std::chrono::milliseconds(100));
    // The process is ending: no answer will come.
    if (stop_program.load(std::memory_order_relaxed)) break;
  }
  exchange.open = false;
  return exchange.answered ? exchange.answer : 0;
}

colour_mode colours_of(const platform::terminal_capabilities& c) {
  if (std::getenv("NO_COLOR") != nullptr && *std::getenv("NO_COLOR") != '\0')
    return colour_mode::none;
  if (c.colours >= 16) return colour_mode::colours_16;
  if (c.colours >= 8) return colour_mode::colours_8;
  return colour_mode::none;
}

class terminal_loop {
 public:
  terminal_loop()
      : writer_(terminal_look{
            colours_of(terminal_state.capabilities), terminal_state.capabilities.utf8,
            terminal_state.capabilities.show_cursor, terminal_state.capabilities.hide_cursor}),
        decoder_(key_decoder_options{platform::terminal_erase_character(),
                                     terminal_state.capabilities.utf8}) {
    platform::terminal_size size = platform::terminal_get_size();
    writer_.resize(size.columns, size.rows);
  }

  [[noreturn]] void run() {
    running_loop = this;
    timers_.arm(platform::loop_clock::now(), platform::first_frame_delay_ms, frame_tick, 0);
    auto escape_deadline = platform::loop_clock::now();
    for (;;) {
      auto now = platform::loop_clock::now();
      auto wait = timers_.time_until_next(now, platform::longest_loop_sleep);
      if (decoder_.waiting())
        wait = std::min<std::chrono::nanoseconds>(wait, escape_deadline - now);
      int32_t timeout =
          static_cast<int32_t>(std::chrono::ceil<std::chrono::milliseconds>(wait).count());
      platform::terminal_wait_result r = platform::terminal_wait(timeout > 0 ? timeout : 0);
      if (r.input_closed || r.signal == platform::terminal_signal::hang_up) terminal_lost();
      if (r.signal == platform::terminal_signal::terminate) close_requested.fetch_or(1);
      if (r.signal == platform::terminal_signal::interrupt) press_break();
      if (r.resized) {
        platform::terminal_size size = platform::terminal_get_size();
        writer_.resize(size.columns, size.rows);
      }
      std::vector<terminal_input> keys;
      if (!r.input.empty()) {
        decoder_.feed(r.input, keys);
        escape_deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(decoder_.wait_ms());
      } else if (decoder_.waiting() && std::chrono::steady_clock::now() >= escape_deadline) {
        decoder_.force(keys);
      }
      // A console that reads keys gives them decoded already.
      for (const platform::terminal_key& key : r.keys) keys.push_back(input_of(key));
      for (terminal_input& key : keys) take(std::move(key));
      hand_over_waiting_keys();
      timers_.run_due(platform::loop_clock::now());
    }
  }

 private:
  // The frame tick re-arms itself once its work is done, as the window's
  // redisplay timer does.
  static void frame_tick(int) {
    running_loop->tick();
    running_loop->timers_.arm(platform::loop_clock::now(),
                              static_cast<uint32_t>(platform::frame_interval_ms(display_rate)),
                              frame_tick, 0);
  }

  // Keys that came in one read all at once (typed ahead, or over a slow
  // line) go in as the keyboard buffer has room for them, rather than
  // overflow it: a terminal delivers in bursts what a keyboard delivers
  // one by one.
  void hand_over_waiting_keys() {
    while (!waiting_keys_.empty() && keyboard_buffer_pending() < room_kept_for_typing) {
      hand_over(waiting_keys_.front());
      waiting_keys_.pop_front();
    }
  }

  void take(terminal_input key) {
    if (key.kind == input_kind::character && key.code == 12 && (key.modifiers & ctrl)) {
      writer_.invalidate();  // Ctrl+L: the screen drawn anew
      return;
    }
    // Ctrl+C and Ctrl+Z act as the signals the terminal would have sent,
    // an open message box or not.
    if (key.kind == input_kind::character && key.code == 3 && (key.modifiers & ctrl)) {
      press_break();
      return;
    }
    if (key.kind == input_kind::character && key.code == 26 && key.modifiers == ctrl &&
        platform::terminal_suspend())
      return;
    {
      std::lock_guard<std::mutex> lock(exchange.mutex);
      if (exchange.open && !exchange.answered) {
        // While the box is open the page takes no keys, as a window under
        // its box takes none.
        if (int answer = exchange.dialog.answer_key(key)) {
          exchange.answer = answer;
          exchange.answered = true;
          exchange.answered_signal.notify_all();
        }
        return;
      }
    }
    // Escape stops a paste that is typing at once, ahead of the keys typed
    // before it, and is then not typed itself.
    if (key.kind == input_kind::character && key.code == 27 && key.modifiers == 0 &&
        paste_stop_key(27, true, nullptr)) {
      paste_stop_key(27, false, nullptr);
      return;
    }
    if (key.kind == input_kind::paste) {
      paste_text(key.text);
      return;
    }
    // Pause acts at once, as it does in the window.
    if (key.kind == input_kind::pause) {
      hand_over(key);
      return;
    }
    if (waiting_keys_.size() < waiting_keys_limit) waiting_keys_.push_back(std::move(key));
  }

  void tick() {
    paste_feed(type_pasted_key);
    if (!read_display_page_text(page_)) return;
    page_view view;
    view.columns = page_.columns;
    view.rows = page_.rows;
    view.cursor_column = page_.cursor_column;
    view.cursor_row = page_.cursor_row;
    view.cursor_visible = page_.cursor_visible;
    view.blink_enabled = blink_enabled.load(std::memory_order_relaxed) != 0;
    {
      std::lock_guard<std::mutex> lock(exchange.mutex);
      if (exchange.open && !exchange.answered) {
        exchange.dialog.draw(page_.cells, page_.columns, page_.rows, view.cursor_column,
                             view.cursor_row);
        view.cursor_visible = true;
      }
    }
    view.cells = page_.cells.data();
    if (!platform::terminal_takes_sequences()) {
      draw_cells(view);
      return;
    }
    std::string bytes = writer_.update(view);
    if (!bytes.empty()) platform::terminal_write(bytes);
    platform::terminal_page_rows(writer_.rows_shown());
  }

  static terminal_input input_of(const platform::terminal_key& key) {
    terminal_input input;
    input.kind = key.kind == platform::terminal_key::key_kind::special ? input_kind::special
                 : key.kind == platform::terminal_key::key_kind::pause ? input_kind::pause
                                                                       : input_kind::character;
    input.code = key.code;
    input.modifiers = key.modifiers;
    return input;
  }

  // A console without escape sequences takes the cells themselves: the
  // characters as Unicode, the attributes as they are (a blinking cell's
  // bit is its bright background there).
  void draw_cells(const page_view& view) {
    cells_.resize(static_cast<size_t>(view.columns) * view.rows);
    for (size_t i = 0; i < cells_.size(); ++i) {
      char32_t c = cp437_to_unicode(view.cells[2 * i]);
      uint8_t attribute = view.cells[2 * i + 1];
      if (view.blink_enabled) attribute &= 0x7F;
      cells_[i] = platform::console_cell{static_cast<char16_t>(c), attribute};
    }
    platform::terminal_draw_cells(cells_.data(), view.columns, view.rows, view.cursor_column,
                                  view.cursor_row, view.cursor_visible);
  }

  // The buffer holds 15 keys; one place is left for whatever comes next.
  static constexpr int room_kept_for_typing = 14;
  static constexpr size_t waiting_keys_limit = 4096;
  static inline terminal_loop* running_loop = nullptr;
  platform::loop_timers timers_;
  std::deque<terminal_input> waiting_keys_;
  screen_writer writer_;
  key_decoder decoder_;
  displayed_text_page page_;
  std::vector<platform::console_cell> cells_;
};

}  // namespace

bool terminal_front_end_begin(std::string& reason) {
  if (!platform::terminal_begin(terminal_state.capabilities, reason)) return false;
  terminal_state.main_thread = std::this_thread::get_id();
  window_modifiers = terminal_modifiers;
  // No window: nothing is held but what the terminal's keys say.
  platform::use_key_state_source([](int) -> int16_t { return 0; });
  platform::use_message_box_handler(terminal_message_box);
  return true;
}

void run_terminal_front_end() {
  terminal_loop loop;
  loop.run();
}
