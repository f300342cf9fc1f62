// Terminal input into the keys the window layer hands the key intake:
// characters in code page 1252 and the window library's special-key
// numbers, each with the modifiers held (1 Shift, 2 Ctrl, 4 Alt), plus
// Pause and pasted text.
//
// Pure: bytes in, keys out. The keys depend on the bytes alone, never on
// how they were cut into reads. What a read leaves unfinished (a sequence
// cut between two reads, a string, a paste without its end) is kept for
// the next one; waiting() says so, and force() ends the wait when no more
// bytes came within wait_ms() (a lone ESC is then the Escape key, ESC
// followed by a key is that key with Alt). Unknown, cut-off or overlong
// sequences, strings and invalid UTF-8 are dropped, nothing grows without
// bound, and Ctrl+C (byte 3) is a key in every state.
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
  // "\r\n" is one Enter (text from pipes and files), also across reads.
  bool cr_lf_one_line_end = false;
};

class key_decoder {
 public:
  explicit key_decoder(key_decoder_options options = {});
  void feed(std::string_view bytes, std::vector<terminal_input>& out);
  // Something unfinished (a sequence, a string, a paste) waits for more
  // bytes: the caller calls force() once wait_ms() pass without any.
  bool waiting() const;
  int32_t wait_ms() const;
  // No more bytes came in time: decide what the held bytes were.
  void force(std::vector<terminal_input>& out);
  // Bytes held between reads (sequence and paste text), for tests.
  size_t held_bytes() const { return held_.size() + paste_text_.size(); }

  // The longest sequence kept whole; a longer one is skipped to its end.
  static constexpr size_t longest_sequence = 64;
  // The most bytes of a string (OSC, DCS, SOS, PM, APC) skipped; what
  // follows is read as keys again. The terminal is asked for none.
  static constexpr size_t longest_string = 1024;
  // The most bytes of one paste kept; the paste road types at most 4096
  // characters of it anyway. A longer paste is handed over there and its
  // rest dropped up to its end.
  static constexpr size_t longest_paste = 4096 * 4;
  // How long an ESC waits for the rest of its sequence (and a string for
  // its end), and how long a paste waits for its next bytes: a paste comes
  // in bursts that a slow line can space out.
  static constexpr int32_t escape_wait_ms = 50;
  static constexpr int32_t paste_wait_ms = 1000;

 private:
  enum class mode : uint8_t {
    keys,
    paste,
    paste_rest,  // a paste past longest_paste, already handed over
    skip_sequence,
    skip_string,
    skip_string_escape,
  };
  void decode_held(std::vector<terminal_input>& out);
  bool mode_byte(uint8_t byte, std::vector<terminal_input>& out);
  void paste_byte(uint8_t byte, std::vector<terminal_input>& out);

  key_decoder_options options_;
  mode mode_ = mode::keys;
  std::string held_;
  std::string paste_text_;
  size_t paste_end_matched_ = 0;
  size_t string_bytes_ = 0;
  bool after_cr_ = false;  // the last key was a CR (for cr_lf_one_line_end)
};

// The code page 1252 character of a Unicode code point, -1 when it has none.
int unicode_to_cp1252(char32_t code_point);
