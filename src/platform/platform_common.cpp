// What both platforms share: reading a file's first line, the windowed
// client size, the scale of a resolution, and the test seams.
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/platform.h"
#include "platform/private/platform_state.h"
#include "platform/terminal_io.h"

namespace platform {

// Collects chunks from read_some until a newline, a return of 0 or a full buffer. Input that ends
// without a newline still counts as a line, and empty input gives an empty line and true. On
// false, line keeps its old content.
bool read_first_line(const std::function<size_t(char* into, size_t room)>& read_some,
                     size_t max_length, std::string& line) {
  // One byte more than the longest line, to tell a longer one.
  std::string buffer(max_length + 1, '\0');
  size_t used = 0;
  while (used < buffer.size()) {
    size_t n = read_some(buffer.data() + used, buffer.size() - used);
    if (n == 0) break;
    used += n;
    if (std::memchr(buffer.data(), '\n', used) != nullptr) break;
  }
  const char* end = static_cast<const char*>(std::memchr(buffer.data(), '\n', used));
  size_t length = end != nullptr ? static_cast<size_t>(end - buffer.data()) : used;
  // With max_length 4 the buffer holds 5 bytes: "abcd" and a newline give length 4 and pass, while
  // "abcde" fills it without a newline, gives 5 and fails.
  if (length > max_length) return false;
  line.assign(buffer.data(), length);
  return true;
}

// ---- fake message box -------------------------------------------------

fake_box_state& fake_box() {
  // Built on first use, so it is ready even for a caller that runs during static initialization.
  static fake_box_state state;
  return state;
}

void use_fake_message_box(std::vector<int> answers, bool echo) {
  fake_box_state& f = fake_box();
  std::lock_guard<std::mutex> lock(f.mutex);
  f.active = true;
  f.echo = echo;
  f.answers = std::move(answers);
  f.next_answer = 0;
  f.calls.clear();
}

bool fake_message_box_active() {
  fake_box_state& f = fake_box();
  std::lock_guard<std::mutex> lock(f.mutex);
  return f.active;
}

std::vector<message_box_call> fake_message_box_calls() {
  fake_box_state& f = fake_box();
  std::lock_guard<std::mutex> lock(f.mutex);
  return f.calls;
}

// Records the call and picks the answer under one lock, so that simultaneous boxes each use up
// their own scripted answer. The echo is printed after the lock is released, so slow output holds
// up no other caller.
int fake_message_box(native_window owner, const char* text, const char* caption, unsigned style) {
  fake_box_state& f = fake_box();
  int answer;
  bool echo;
  {
    std::lock_guard<std::mutex> lock(f.mutex);
    f.calls.push_back({text ? text : "", caption ? caption : "", style, owner});
    // The low four bits of the style select the buttons: 0x1004 (system modal, yes/no) masks to 4
    // and so defaults to IDYES.
    bool yes_no = (style & 0xF) == MB_YESNO;
    if (f.next_answer < f.answers.size()) {
      answer = f.answers[f.next_answer++];
    } else {
      answer = yes_no ? IDYES : IDOK;
    }
    echo = f.echo;
  }
  if (echo) {
    std::fprintf(stderr, "[message box] caption=\"%s\" style=0x%X answer=%d\n%s\n[end]\n",
                 caption ? caption : "", style, answer, text ? text : "");
    std::fflush(stderr);
  }
  return answer;
}

// ---- message boxes of a front end without a window -------------------------

namespace {
// Atomic, so one thread may set the handler while another reads it; null until one is set.
std::atomic<message_box_handler> box_handler{nullptr};
}

void use_message_box_handler(message_box_handler handler) { box_handler.store(handler); }

message_box_handler current_message_box_handler() { return box_handler.load(); }

namespace {
std::atomic<void (*)()> last_words_hook{nullptr};
}

void at_process_end(void (*last_words)()) { last_words_hook.store(last_words); }

void (*process_end_hook())() { return last_words_hook.load(); }

// ---- key state source -------------------------------------------------

std::function<int16_t(int)>& key_state_source() {
  // Handed out by reference without a lock, so replacing the source must not overlap a call
  // through it.
  static std::function<int16_t(int)> source;
  return source;
}

void use_key_state_source(std::function<int16_t(int)> source) {
  key_state_source() = std::move(source);
}

const char*& display_name() {
  static const char* name = nullptr;
  return name;
}

// Keeps the pointer, not a copy: the string must outlive every later use of the name.
void set_display_name(const char* name) { display_name() = name; }

// ---- window size --------------------------------------------------------

client_size& windowed_client_size() {
  static client_size size;
  return size;
}

void set_windowed_client_size(int32_t width, int32_t height) {
  windowed_client_size() = client_size{width, height};
}

int32_t scale_from_dpi(double dpi) {
  // A NaN or a negative value names no scale either.
  if (!(dpi >= 96.0)) return 0;
  // Far beyond any zoom; also keeps the conversion defined.
  if (dpi > 96.0 * 1000) return 1000;
  // Rounds down, so 144 dpi (1.5) gives 1.
  return static_cast<int32_t>(std::floor(dpi / 96.0));
}

}  // namespace platform
