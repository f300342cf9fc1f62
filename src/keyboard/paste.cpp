#include "keyboard/paste.h"

#include <deque>

#include "keyboard/key_queue.h"

namespace {

// The keyboard buffer holds 15 entries. A typed character puts at most one
// entry there (soft-key texts could put more; this program sets none), so
// a key is typed only while an entry is free.
constexpr int keyboard_buffer_entries = 15;
// Keys typed per feed at most, so that the timer's pass stays short.
constexpr int keys_per_feed = 32;

std::deque<int32_t> waiting;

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
  for (int32_t key : paste_keys(utf8)) waiting.push_back(key);
}

void paste_feed(void (*type_key)(int32_t key)) {
  for (int typed = 0; typed < keys_per_feed && !waiting.empty(); ++typed) {
    if (keyboard_buffer_pending() >= keyboard_buffer_entries) return;
    const int32_t key = waiting.front();
    waiting.pop_front();
    type_key(key);
  }
}

size_t paste_keys_waiting() { return waiting.size(); }

void paste_startup() { waiting.clear(); }
