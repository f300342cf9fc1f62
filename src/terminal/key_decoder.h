// Terminal input into the keys the window layer hands the key intake:
// characters in code page 1252 and the window library's special-key
// numbers, each with the modifiers held (1 Shift, 2 Ctrl, 4 Alt), plus
// Pause and pasted text.
//
// Pure: bytes in, keys out. What a read leaves unfinished (a sequence cut
// between two reads) is kept for the next one; waiting() says so, and
// force() ends the wait when no more bytes came in time (a lone ESC is
// then the Escape key, ESC followed by a key is that key with Alt).
// Unknown, cut-off or overlong sequences and invalid UTF-8 are dropped, and
// nothing grows without bound.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

enum class input_kind : uint8_t {
  character,  // code: a code page 1252 character (0-255) as the keyboard callback gets it
  special,    // code: the window library's special key (1-12 F-keys, 100-108)
  pause,      // the Pause key
  paste,      // text: a bracketed paste, UTF-8 as the terminal sent it
};

struct terminal_input {
  input_kind kind = input_kind::character;
  int32_t code = 0;
  int modifiers = 0;  // 1 Shift, 2 Ctrl, 4 Alt
  std::string text;
  bool operator==(const terminal_input&) const = default;
};

struct key_decoder_options {
  // The terminal's erase character (termios VERASE): the Backspace key.
  uint8_t erase = 0x7F;
  // false: the terminal sends one byte per character (Latin-1).
  bool utf8 = true;
};

class key_decoder {
 public:
  explicit key_decoder(key_decoder_options options = {});
  void feed(std::string_view bytes, std::vector<terminal_input>& out);
  // An incomplete sequence waits for more bytes.
  bool waiting() const;
  // No more bytes came in time: decide what the held bytes were.
  void force(std::vector<terminal_input>& out);
  // Bytes held between reads (sequence and paste text), for tests.
  size_t held_bytes() const { return held_.size() + paste_text_.size(); }

  // The longest sequence kept whole; a longer one is skipped to its end.
  static constexpr size_t longest_sequence = 64;
  // The most bytes of one paste kept; the paste road types at most 4096
  // characters of it anyway.
  static constexpr size_t longest_paste = 4096 * 4;

 private:
  enum class mode : uint8_t { keys, paste, skip_sequence, skip_string, skip_string_escape };
  void decode_held(std::vector<terminal_input>& out);
  void paste_byte(uint8_t byte, std::vector<terminal_input>& out);

  key_decoder_options options_;
  mode mode_ = mode::keys;
  std::string held_;
  std::string paste_text_;
  size_t paste_end_matched_ = 0;
};

// The code page 1252 character of a Unicode code point, -1 when it has none.
int unicode_to_cp1252(char32_t code_point);
