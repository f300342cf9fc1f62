// The Windows console as the program's terminal.
//
// Keys come as the console gives them, from ReadConsoleInputW: each key
// record's virtual key, scan code and character become the keys the
// terminal front end hands the key intake (the window library's special
// keys, code page 1252 characters, Pause), with the modifiers the record
// says were held. The console's VT input mode is not used: it would turn
// the keys into escape sequences only for the key decoder to turn them
// back, and it drops what the records know (Pause, the keypad, Alt on a
// character, repeat counts). The records' translation is in
// win32_console_keys.cpp.
//
// Output goes to a screen buffer of our own, made active for as long as
// the program runs: the console's alternate screen. Where the console acts
// on virtual-terminal sequences (Windows 10 from 1511, Windows Terminal),
// the front end's sequences are written as they are, converted to UTF-16;
// elsewhere (older consoles, and wine's, which passes sequences on without
// acting on them) the page's cells go out with WriteConsoleOutputW.
//
// Ctrl+C and Ctrl+Break come through the console's control handler, which
// runs on a thread of its own: it notes the event and wakes the main loop.
// The console's modes are put back on every way out: the normal end and
// end_process, the control events, and a crash (the unhandled-exception
// filter).
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/private/win32_console_keys.h"
#include "platform/terminal_io.h"

#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif
#ifndef DISABLE_NEWLINE_AUTO_RETURN
#define DISABLE_NEWLINE_AUTO_RETURN 0x0008
#endif

namespace platform {

namespace {

struct console_state {
  std::atomic<bool> active{false};
  HANDLE input = INVALID_HANDLE_VALUE;
  HANDLE output = INVALID_HANDLE_VALUE;
  // Our own screen buffer, the alternate screen (null: none could be made).
  HANDLE own_buffer = nullptr;
  DWORD saved_input_mode = 0;
  DWORD saved_output_mode = 0;
  CONSOLE_CURSOR_INFO saved_cursor{};
  bool sequences = false;
  // Set by the control handler, taken by terminal_wait.
  HANDLE wake = nullptr;
  std::atomic<int> pending{0};  // a terminal_signal
  console_key_reader key_reader;
  // What the legacy console shows, to write only what changed.
  std::vector<CHAR_INFO> shown;
  COORD shown_size{0, 0};
};
console_state state;
// One writer at a time; nothing is written after the modes went back.
std::mutex write_mutex;

bool console_mode(HANDLE handle, DWORD& mode) {
  return handle != INVALID_HANDLE_VALUE && handle != nullptr && GetConsoleMode(handle, &mode) != 0;
}

// Which subsystem the running program was linked for: a console program
// runs in the terminal modes, a window program opens its window.
bool console_program() {
  const auto* base = reinterpret_cast<const unsigned char*>(GetModuleHandleW(nullptr));
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  return nt->OptionalHeader.Subsystem == IMAGE_SUBSYSTEM_WINDOWS_CUI;
}

HANDLE screen() { return state.own_buffer != nullptr ? state.own_buffer : state.output; }

void write_utf16(HANDLE output, const char* bytes, size_t length) {
  if (length == 0) return;
  int wide_length = MultiByteToWideChar(CP_UTF8, 0, bytes, static_cast<int>(length), nullptr, 0);
  if (wide_length <= 0) return;
  std::wstring wide(static_cast<size_t>(wide_length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, bytes, static_cast<int>(length), wide.data(), wide_length);
  const wchar_t* p = wide.data();
  DWORD left = static_cast<DWORD>(wide.size());
  while (left > 0) {
    DWORD written = 0;
    if (!WriteConsoleW(output, p, left, &written, nullptr) || written == 0) return;
    p += written;
    left -= written;
  }
}

// Puts the console back as it was: input modes first (a shell left with
// our modes is the worse failure), then the screen. Called with
// write_mutex held, or from the crash filter.
void give_back_console() {
  SetConsoleMode(state.input, state.saved_input_mode);
  if (state.own_buffer != nullptr) SetConsoleActiveScreenBuffer(state.output);
  SetConsoleMode(state.output, state.saved_output_mode);
  SetConsoleCursorInfo(state.output, &state.saved_cursor);
}

// Whether the console acts on the sequences it takes: one that only
// passes them on (wine's) counts them as text and moves its cursor by
// their length. Asked in our own buffer, which is then cleared.
bool interprets_sequences(HANDLE buffer) {
  const wchar_t probe[] = L"\x1b[2;3H";
  DWORD written = 0;
  SetConsoleCursorPosition(buffer, COORD{0, 0});
  WriteConsoleW(buffer, probe, static_cast<DWORD>(std::wcslen(probe)), &written, nullptr);
  CONSOLE_SCREEN_BUFFER_INFO info{};
  bool acted = GetConsoleScreenBufferInfo(buffer, &info) && info.dwCursorPosition.X == 2 &&
               info.dwCursorPosition.Y == 1;
  DWORD cells = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y);
  FillConsoleOutputCharacterW(buffer, L' ', cells, COORD{0, 0}, &written);
  FillConsoleOutputAttribute(buffer, 0x07, cells, COORD{0, 0}, &written);
  SetConsoleCursorPosition(buffer, COORD{0, 0});
  return acted;
}

BOOL WINAPI on_control_event(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      state.pending.store(static_cast<int>(terminal_signal::interrupt));
      SetEvent(state.wake);
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      // The console goes away, and the process with it once this returns:
      // give the main loop the time to end the program itself.
      state.pending.store(static_cast<int>(event == CTRL_CLOSE_EVENT ? terminal_signal::hang_up
                                                                     : terminal_signal::terminate));
      SetEvent(state.wake);
      Sleep(4000);
      return TRUE;
    default: return FALSE;
  }
}

LPTOP_LEVEL_EXCEPTION_FILTER previous_filter = nullptr;

LONG WINAPI on_crash(EXCEPTION_POINTERS* info) {
  if (state.active.exchange(false)) give_back_console();
  return previous_filter != nullptr ? previous_filter(info) : EXCEPTION_CONTINUE_SEARCH;
}

// Standard input read on a thread of its own, for the line mode: a pipe,
// a file or a console alike, and the main loop waits only as long as it
// wants to. The thread reads one block ahead and no more: it waits until
// the line loop has taken the block before it reads the next, so endless
// input is read only as fast as the program uses it.
struct input_reader {
  std::mutex mutex;
  std::condition_variable arrived;
  std::condition_variable taken;
  std::string bytes;
  bool ended = false;
  bool started = false;
};
input_reader reader;

constexpr DWORD read_ahead = 4096;

void read_input_forever() {
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  char buffer[read_ahead];
  for (;;) {
    DWORD got = 0;
    BOOL ok = ReadFile(input, buffer, sizeof buffer, &got, nullptr);
    std::unique_lock<std::mutex> lock(reader.mutex);
    if (!ok || got == 0) {
      reader.ended = true;
      reader.arrived.notify_all();
      return;
    }
    reader.bytes.assign(buffer, got);
    reader.arrived.notify_all();
    reader.taken.wait(lock, [] { return reader.bytes.empty(); });
  }
}

}  // namespace

bool standard_streams_are_terminals() {
  DWORD mode = 0;
  return console_mode(GetStdHandle(STD_INPUT_HANDLE), mode) &&
         console_mode(GetStdHandle(STD_OUTPUT_HANDLE), mode);
}

bool standard_input_is_terminal() {
  DWORD mode = 0;
  return console_mode(GetStdHandle(STD_INPUT_HANDLE), mode);
}

bool window_system_available() { return !console_program(); }

program_file running_program_file() {
  return console_program() ? program_file::console_only : program_file::window_only;
}

const char* terminal_name() {
  // A Windows console has no TERM; one set (a POSIX shell's) still counts.
  const char* term = std::getenv("TERM");
  return term != nullptr && *term != '\0' ? term : "windows-console";
}

bool terminal_begin(terminal_capabilities& capabilities, std::string& reason) {
  if (state.active.load()) return true;
  state.input = GetStdHandle(STD_INPUT_HANDLE);
  state.output = GetStdHandle(STD_OUTPUT_HANDLE);
  if (!console_mode(state.input, state.saved_input_mode) ||
      !console_mode(state.output, state.saved_output_mode)) {
    reason = "standard input and output are not a console";
    return false;
  }
  GetConsoleCursorInfo(state.output, &state.saved_cursor);
  state.wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (state.wake == nullptr) {
    reason = "cannot make an event for the console's control keys";
    return false;
  }
  // A screen buffer of our own is the alternate screen: the user's
  // buffer, with what it showed, comes back as it was.
  state.own_buffer =
      CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, CONSOLE_TEXTMODE_BUFFER, nullptr);
  if (state.own_buffer == INVALID_HANDLE_VALUE) state.own_buffer = nullptr;
  HANDLE target = screen();
  DWORD wanted =
      ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING | DISABLE_NEWLINE_AUTO_RETURN;
  // Sequences only in a buffer of our own, where asking whether they work
  // leaves no trace.
  state.sequences = state.own_buffer != nullptr &&
                    (SetConsoleMode(target, wanted) != 0 ||
                     SetConsoleMode(target, wanted & ~DISABLE_NEWLINE_AUTO_RETURN) != 0) &&
                    interprets_sequences(state.own_buffer);
  if (!state.sequences && state.own_buffer != nullptr)
    SetConsoleMode(state.own_buffer, ENABLE_PROCESSED_OUTPUT);
  // Ctrl+C and Ctrl+Break to the control handler; the window's size
  // changes as records; the user's quick-edit and insert settings kept.
  DWORD input_mode = ENABLE_PROCESSED_INPUT | ENABLE_WINDOW_INPUT |
                     (state.saved_input_mode &
                      (ENABLE_EXTENDED_FLAGS | ENABLE_QUICK_EDIT_MODE | ENABLE_INSERT_MODE));
  SetConsoleMode(state.input, input_mode);
  capabilities.colours = state.sequences ? 16 : 0;
  capabilities.utf8 = true;  // written as UTF-16, converted from UTF-8
  SetConsoleCtrlHandler(on_control_event, TRUE);
  previous_filter = SetUnhandledExceptionFilter(on_crash);
  state.active.store(true);
  if (state.own_buffer != nullptr) SetConsoleActiveScreenBuffer(state.own_buffer);
  return true;
}

void terminal_end() {
  std::lock_guard<std::mutex> lock(write_mutex);
  if (!state.active.exchange(false)) return;
  give_back_console();
}

bool terminal_takes_sequences() { return state.sequences; }

// The page is drawn in a screen buffer of its own where the console gives
// one, and the user's buffer comes back at the end: nothing to step below.
// A console's writes do not wait for a reader: written as it is.
void terminal_say(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

void terminal_page_rows(int32_t) {}

// A console has no job control: Ctrl+Z is a key like any other.
bool terminal_suspend() { return false; }

void terminal_write(std::string_view bytes) {
  std::lock_guard<std::mutex> lock(write_mutex);
  if (!state.active.load() || !state.sequences) return;
  write_utf16(screen(), bytes.data(), bytes.size());
}

void terminal_draw_cells(const console_cell* cells, int32_t columns, int32_t rows,
                         int32_t cursor_column, int32_t cursor_row, bool cursor_visible) {
  std::lock_guard<std::mutex> lock(write_mutex);
  if (!state.active.load() || state.sequences) return;
  HANDLE target = screen();
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(target, &info)) return;
  SHORT left = info.srWindow.Left, top = info.srWindow.Top;
  SHORT width = static_cast<SHORT>(std::min<int32_t>(columns, info.srWindow.Right - left + 1));
  SHORT height = static_cast<SHORT>(std::min<int32_t>(rows, info.srWindow.Bottom - top + 1));
  if (width <= 0 || height <= 0) return;
  if (state.shown_size.X != columns || state.shown_size.Y != rows) {
    state.shown.assign(static_cast<size_t>(columns) * rows, CHAR_INFO{});
    state.shown_size = COORD{static_cast<SHORT>(columns), static_cast<SHORT>(rows)};
    for (CHAR_INFO& c : state.shown) c.Attributes = 0xFFFF;  // nothing known yet
  }
  // Row by row, the run from the first to the last changed cell.
  std::vector<CHAR_INFO> row(static_cast<size_t>(columns));
  for (SHORT y = 0; y < height; ++y) {
    int32_t first = -1, last = -1;
    for (SHORT x = 0; x < width; ++x) {
      const console_cell& cell = cells[y * columns + x];
      CHAR_INFO& shown = state.shown[static_cast<size_t>(y) * columns + x];
      row[x].Char.UnicodeChar = static_cast<WCHAR>(cell.character);
      row[x].Attributes = cell.attribute;  // the page's attribute bits are the console's
      if (shown.Char.UnicodeChar != row[x].Char.UnicodeChar ||
          shown.Attributes != row[x].Attributes) {
        if (first < 0) first = x;
        last = x;
        shown = row[x];
      }
    }
    if (first < 0) continue;
    SMALL_RECT region{static_cast<SHORT>(left + first), static_cast<SHORT>(top + y),
                      static_cast<SHORT>(left + last), static_cast<SHORT>(top + y)};
    WriteConsoleOutputW(target, row.data() + first, COORD{static_cast<SHORT>(last - first + 1), 1},
                        COORD{0, 0}, &region);
  }
  CONSOLE_CURSOR_INFO cursor{};
  GetConsoleCursorInfo(target, &cursor);
  bool show = cursor_visible && cursor_column < width && cursor_row < height;
  if (show)
    SetConsoleCursorPosition(target, COORD{static_cast<SHORT>(left + cursor_column),
                                           static_cast<SHORT>(top + cursor_row)});
  if ((cursor.bVisible != 0) != show) {
    cursor.bVisible = show ? TRUE : FALSE;
    SetConsoleCursorInfo(target, &cursor);
  }
}

terminal_size terminal_get_size() {
  terminal_size result;
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (GetConsoleScreenBufferInfo(state.active.load() ? screen() : GetStdHandle(STD_OUTPUT_HANDLE),
                                 &info)) {
    result.columns = info.srWindow.Right - info.srWindow.Left + 1;
    result.rows = info.srWindow.Bottom - info.srWindow.Top + 1;
  }
  return result;
}

// The console's Backspace arrives as a key record, never as this byte.
uint8_t terminal_erase_character() { return 8; }

terminal_wait_result terminal_wait(int32_t timeout_ms) {
  terminal_wait_result result;
  HANDLE handles[2] = {state.wake, state.input};
  DWORD ready = WaitForMultipleObjects(2, handles, FALSE,
                                       static_cast<DWORD>(timeout_ms > 0 ? timeout_ms : 0));
  int pending = state.pending.exchange(0);
  if (pending != 0) result.signal = static_cast<terminal_signal>(pending);
  if (ready == WAIT_FAILED) {
    result.input_closed = true;
    return result;
  }
  DWORD available = 0;
  if (!GetNumberOfConsoleInputEvents(state.input, &available)) {
    result.input_closed = true;
    return result;
  }
  if (available == 0) return result;
  INPUT_RECORD records[64];
  DWORD got = 0;
  if (!ReadConsoleInputW(state.input, records, 64, &got)) {
    result.input_closed = true;
    return result;
  }
  for (DWORD i = 0; i < got; ++i) {
    if (records[i].EventType == KEY_EVENT)
      read_key_record(records[i].Event.KeyEvent, state.key_reader, result.keys);
    else if (records[i].EventType == WINDOW_BUFFER_SIZE_EVENT)
      result.resized = true;
  }
  return result;
}

bool read_standard_input(int32_t timeout_ms, std::string& bytes) {
  bytes.clear();
  std::unique_lock<std::mutex> lock(reader.mutex);
  if (!reader.started) {
    reader.started = true;
    std::thread(read_input_forever).detach();
  }
  reader.arrived.wait_for(lock, std::chrono::milliseconds(timeout_ms > 0 ? timeout_ms : 0),
                          [] { return !reader.bytes.empty() || reader.ended; });
  bytes.swap(reader.bytes);
  if (!bytes.empty()) reader.taken.notify_all();
  return !bytes.empty() || !reader.ended;
}

}  // namespace platform
