#include "keyboard/paste.h"

#include <deque>

#include "keyboard/key_queue.h"

namespace {

std::deque<int32_t> waiting;
// The count of key waits begun when the last pasted key was typed.
uint32_t waits_at_last_key = 0;
// The Escape that stopped a paste is held: its release is ours too.
bool stopping_escape_held = false;
constexpr int32_t escape_key = 27;

}  // namespace

std::vector<int32_t> paste_keys(const std::string& utf8) {
  std::vector<int32_t> keys;
  size_t characters = 0;
  for (size_t i = 0; i < utf8.size() && characters < paste_character_limit; ++characters) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    if (c >= 0x80) {
      // Not ASCII: no key. Skip the whole sequence as one character.
      size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
      size_t step = 1;
      while (step < length && i + step < utf8.size() &&
             (static_cast<unsigned char>(utf8[i + step]) & 0xC0) == 0x80)
        ++step;
      i += step;
      continue;
    }
    ++i;
    if (c == '\r') {
      // "\r\n" is one line end.
      if (i < utf8.size() && utf8[i] == '\n') ++i;
      keys.push_back(13);
    } else if (c == '\n') {
      keys.push_back(13);
    } else if (c == '\t') {
      keys.push_back(9);
    } else if (c >= 32 && c < 127) {
      keys.push_back(c);
    }
  }
  return keys;
}

void paste_text(const std::string& utf8) {
  const std::vector<int32_t> keys = paste_keys(utf8);
  if (keys.size() > paste_queue_limit - waiting.size()) return;
  waiting.insert(waiting.end(), keys.begin(), keys.end());
}

void paste_feed(void (*type_key)(int32_t key)) {
  if (waiting.empty()) return;
  // Read before the key goes in: a wait that begins meanwhile may have
  // missed it and gets the next one.
  const uint32_t waits = key_waits_begun();
  if (keyboard_buffer_pending() > 0 && waits == waits_at_last_key) return;
  waits_at_last_key = waits;
  const int32_t key = waiting.front();
  waiting.pop_front();
  type_key(key);
}

size_t paste_keys_waiting() { return waiting.size(); }

bool paste_stop_key(int32_t key, bool down, void (*cancel)()) {
  if (key != escape_key) return false;
  if (!down) {
    const bool ours = stopping_escape_held;
    stopping_escape_held = false;
    return ours;
  }
  // A paste asked for but not yet come is stopped too; the Escape is then
  // the user's to type.
  if (cancel != nullptr) cancel();
  if (waiting.empty()) return stopping_escape_held;
  waiting.clear();
  stopping_escape_held = true;
  return true;
}

void paste_startup() {
  waiting.clear();
  waits_at_last_key = key_waits_begun();
  stopping_escape_held = false;
}
