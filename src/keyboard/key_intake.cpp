// Keyboard intake. The window layer's four keyboard callbacks and the Pause
// and Break hook arrive here on the main thread; the lock keys arrive from
// the housekeeping thread's sync_lock_keys. A press walks this road:
//   key code -> keys_down -> system keys (Break, Alt+F4, Pause, resume,
//   Alt+Enter) -> key-hit value and scan code -> event slots -> soft-key
//   text -> key_hit_ring -> keyboard_buffer or the modifier flag bytes.
// Everything from keys_down to the queues is guarded by keyboard_mutex; the
// program thread only reads the queues.
#include "keyboard/key_intake.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "calculator/statement_frame.h"
#include "console/image.h"
#include "display/frame_snapshot.h"
#include "display/renderer.h"
#include "keyboard/key_codes.h"
#include "keyboard/key_queue.h"
#include "keyboard/private/keyboard_state.h"
#include "platform/platform.h"
#include "runtime/threads.h"

std::recursive_mutex keyboard_mutex;

namespace {
int no_modifiers() { return 0; }
}  // namespace

int (*window_modifiers)() = no_modifiers;
int32_t fullscreen_permission = 0;
int32_t fullscreen_smooth_constraint = 0;

namespace {

constexpr int glut_active_shift = 1;
constexpr int glut_active_ctrl = 2;

// The exit-query facility (a program asking to handle Break itself) is not
// used by this program: Break and Alt+F4 end it.
constexpr bool exit_query_enabled = false;

// Modifier classes of a key of its own (event-slot matching).
enum class modifier_class { none, shift, ctrl, alt, num_lock, caps_lock };

struct keyboard_state {
  // keys_down: in the order pressed, no duplicates; grows one element at a
  // time, as keys are pressed one at a time.
  int32_t* keys = nullptr;
  int32_t key_count = 0;
  int32_t key_capacity = 0;

  int32_t swallowed[256] = {};
  int32_t swallowed_used = 0;  // highest index used so far + 1

  uint8_t scan_codes[256] = {};
  int32_t scan_count = 0;

  std::string soft_key_text[numbered_event_slots];
  bool injecting = false;         // soft-key characters skip the event slots
  bool held_keys_hidden = false;  // a key typed alone: no modifier counts
};
keyboard_state kb;

int keys_down_find(int32_t code) {
  for (int32_t i = 0; i < kb.key_count; ++i)
    if (kb.keys[i] == code) return i;
  return -1;
}

bool listed(int32_t code) { return keys_down_find(code) >= 0; }

void keys_down_add(int32_t code) {
  if (listed(code)) return;
  if (kb.key_count == kb.key_capacity) {
    void* grown = std::realloc(kb.keys, sizeof(int32_t) * static_cast<size_t>(kb.key_capacity + 1));
    if (grown == nullptr) return;  // no memory: the key is simply not listed
    kb.keys = static_cast<int32_t*>(grown);
    ++kb.key_capacity;
  }
  kb.keys[kb.key_count++] = code;
}

void keys_down_remove(int32_t code) {
  int i = keys_down_find(code);
  if (i < 0) return;
  std::memmove(kb.keys + i, kb.keys + i + 1,
               sizeof(int32_t) * static_cast<size_t>(kb.key_count - i - 1));
  --kb.key_count;
}

void keys_down_toggle(int32_t code) {
  if (listed(code))
    keys_down_remove(code);
  else
    keys_down_add(code);
}

void swallow_release(int32_t code) {
  for (int32_t i = 0; i < kb.swallowed_used; ++i) {
    if (kb.swallowed[i] == 0) {
      kb.swallowed[i] = code;
      return;
    }
  }
  if (kb.swallowed_used < 256) kb.swallowed[kb.swallowed_used++] = code;
  // All 256 in use: the release will be reported after all.
}

bool take_swallowed_release(int32_t code) {
  for (int32_t i = 0; i < kb.swallowed_used; ++i) {
    if (kb.swallowed[i] == code) {
      kb.swallowed[i] = 0;
      return true;
    }
  }
  return false;
}

bool is_keypad_code(int32_t code) {
  return (code >= key::keypad_0 && code <= key::keypad_enter) ||
         (code >= key::keypad_off_ins && code <= key::keypad_off_ins + 10);
}

// The key-hit value of a key: keypad keys report the key they stand for.
int32_t key_hit_value(int32_t code, int32_t& keypad_flag) {
  keypad_flag = is_keypad_code(code) ? 1 : 0;
  if (code >= key::keypad_0 && code <= key::keypad_0 + 9) return '0' + (code - key::keypad_0);
  if (code >= key::keypad_point && code <= key::keypad_enter) {
    constexpr int32_t values[6] = {'.', '/', '*', '-', '+', 13};
    return values[code - key::keypad_point];
  }
  if (code >= key::keypad_off_ins && code <= key::keypad_off_ins + 10) {
    constexpr int32_t values[11] = {0x5200, 0x4F00, 0x5000, 0x5100, 0x4B00, 0x4C00,
                                    0x4D00, 0x4700, 0x4800, 0x4900, 0x5300};
    return values[code - key::keypad_off_ins];
  }
  return code;
}

// Scan code of a modifier or lock key, 0 for any other code.
uint8_t modifier_scan(int32_t code) {
  switch (code) {
    case key::left_shift: return 42;
    case key::right_shift: return 54;
    case key::left_alt:
    case key::right_alt: return 56;
    case key::left_ctrl:
    case key::right_ctrl: return 29;
    case key::num_lock: return 69;
    case key::caps_lock: return 58;
    case key::scroll_lock: return 70;
    default: return 0;
  }
}

modifier_class class_of(int32_t code) {
  switch (code) {
    case key::left_shift:
    case key::right_shift: return modifier_class::shift;
    case key::left_alt:
    case key::right_alt: return modifier_class::alt;
    case key::left_ctrl:
    case key::right_ctrl: return modifier_class::ctrl;
    case key::num_lock: return modifier_class::num_lock;
    case key::caps_lock: return modifier_class::caps_lock;
    default: return modifier_class::none;
  }
}

// Scan code of a character, extended or keypad key through key_translation
// (only entries that give something plain).
uint8_t translated_scan(int32_t code) {
  if (code >= 0 && code <= 255) return key_translation[code].scan;
  int index = keypad_entry_index(code);
  if (index < 0 && code >= 256 && code <= 65535) index = (code >> 8) + 256;
  if (index < 0) return 0;
  const key_translation_entry& e = key_translation[index];
  return e.plain != 0 ? e.scan : 0;
}

bool extended_flag(int32_t code) {
  switch (code) {
    case key::left:
    case key::up:
    case key::right:
    case key::down:
    case key::insert:
    case key::home:
    case key::page_up:
    case key::del:
    case key::end:
    case key::page_down:
    case key::keypad_slash:
    case key::keypad_enter:
    case key::right_ctrl:
    case key::right_alt: return true;
    default: return false;
  }
}

bool num_lock_on() { return key_is_down(key::num_lock) == 1; }
bool caps_lock_on() { return key_is_down(key::caps_lock) == 1; }

// A numbered event slot's own scan code and modifier byte against this key.
bool slot_modifiers_match(uint8_t wanted, modifier_class m, bool extended) {
  if (m != modifier_class::shift && shift_is_down() != ((wanted & 0x03) != 0)) return false;
  if (m != modifier_class::ctrl && ctrl_is_down() != ((wanted & 0x04) != 0)) return false;
  if (m != modifier_class::alt && alt_is_down() != ((wanted & 0x08) != 0)) return false;
  if ((wanted & 0x20) && m != modifier_class::num_lock && !num_lock_on()) return false;
  if ((wanted & 0x40) && m != modifier_class::caps_lock && !caps_lock_on()) return false;
  return ((wanted & 0x80) != 0) == extended;
}

numbered_event_slot* matching_event_slot(int32_t code, int32_t value, uint8_t scan,
                                         modifier_class m, bool extended) {
  if (scan != 0) {
    for (numbered_event_slot& s : numbered_event_table)
      if (s.scan_code == scan && s.state != 0 && s.id != 0 &&
          slot_modifiers_match(s.modifiers, m, extended))
        return &s;
  }
  for (numbered_event_slot& s : numbered_event_table)
    if (s.state != 0 && s.id != 0 && (s.trigger_code == value || s.second_trigger_code == code))
      return &s;
  return nullptr;
}

// The full-screen cycle: 0 windowed, 1 mode 1, 2 mode 1 smooth, 3 mode 2,
// 4 mode 2 smooth.
int step_mode(int step) { return step == 0 ? 0 : step <= 2 ? 1 : 2; }
int step_smooth(int step) { return step == 2 || step == 4 ? 1 : 0; }

void alt_enter() {
  renderer_state& r = renderer;
  int mode = r.fullscreen_request != -1 ? r.fullscreen_request : r.fullscreen_mode;
  int step = fullscreen_cycle_next(mode, r.fullscreen_smooth, fullscreen_permission,
                                   fullscreen_smooth_constraint);
  r.fullscreen_smooth = step_smooth(step);
  // A request still waiting for the renderer is replaced, and withdrawn when
  // the cycle is back at the mode in force, so that the window never ends
  // up in a mode the cycle has already left.
  r.fullscreen_request = step_mode(step) != r.fullscreen_mode ? step_mode(step) : -1;
  force_full_redraw.store(1, std::memory_order_relaxed);
}

void request_exit(int32_t query_bit) {
  if (exit_query_enabled)
    close_requested.fetch_or(query_bit, std::memory_order_relaxed);
  else
    exit_requested.store(1, std::memory_order_relaxed);
}

// Sets wait_interrupt on every way out of key_down_event.
struct interrupt_on_exit {
  ~interrupt_on_exit() { wait_interrupt.store(1, std::memory_order_relaxed); }
};

}  // namespace

// ---- shared with the queues -------------------------------------------

void scan_code_append(uint8_t code) {
  if (kb.scan_count != 0 && kb.scan_codes[kb.scan_count - 1] == code) return;
  if (kb.scan_count == 256) {
    std::memmove(kb.scan_codes, kb.scan_codes + 1, 255);
    kb.scan_count = 255;
  }
  kb.scan_codes[kb.scan_count++] = code;
}

bool shift_is_down() {
  return !kb.held_keys_hidden && (key_is_down(key::right_shift) || key_is_down(key::left_shift));
}
bool ctrl_is_down() {
  return !kb.held_keys_hidden && (key_is_down(key::right_ctrl) || key_is_down(key::left_ctrl));
}
bool alt_is_down() {
  return !kb.held_keys_hidden && (key_is_down(key::right_alt) || key_is_down(key::left_alt));
}

int keypad_entry_index(int32_t code) {
  if (code >= key::keypad_0 && code <= key::keypad_enter) return 512 + (code - key::keypad_0);
  if (code >= key::keypad_off_ins && code <= key::keypad_off_ins + 9)
    return 512 + (code - key::keypad_off_ins);
  if (code == key::keypad_off_ins + 10) return 522;  // Del shares the point key
  return -1;
}

// ---- operations ---------------------------------------------------------

int fullscreen_cycle_next(int32_t mode, int32_t smooth, int32_t permission,
                          int32_t smooth_constraint) {
  int step = mode <= 0 ? 0 : mode == 1 ? 1 + (smooth ? 1 : 0) : 3 + (smooth ? 1 : 0);
  for (;;) {
    step = (step + 1) % 5;
    if (step == 0) return 0;
    if (permission > 0 && step_mode(step) != permission) continue;
    if (smooth_constraint == 1 && step_smooth(step) != 1) continue;
    if (smooth_constraint == -1 && step_smooth(step) != 0) continue;
    return step;
  }
}

void keyboard_startup() {
  std::lock_guard<std::recursive_mutex> lock(keyboard_mutex);
  kb.key_count = 0;
  std::memset(kb.swallowed, 0, sizeof kb.swallowed);
  kb.swallowed_used = 0;
  kb.scan_count = 0;
  for (std::string& text : kb.soft_key_text) text.clear();
  kb.injecting = false;
  kb.held_keys_hidden = false;
}

void set_soft_key_text(int slot, const std::string& text) {
  std::lock_guard<std::recursive_mutex> lock(keyboard_mutex);
  if (slot >= 0 && slot < numbered_event_slots) kb.soft_key_text[slot] = text;
}

void character_key(int32_t key, int32_t down) {
  int modifiers = window_modifiers();
  if (modifiers & glut_active_ctrl) {
    // Ctrl+letter arrives as its control code; the rest of the road wants
    // the letter with Ctrl held.
    if (key == 10)
      key = 13;
    else if (key >= 1 && key <= 26)
      key += (modifiers & glut_active_shift) ? 64 : 96;
  }
  if (key == 127) key = key::del;
  if (down)
    key_down_event(key);
  else
    key_up_event(key);
}

void type_key_alone(int32_t key) {
  std::lock_guard<std::recursive_mutex> lock(keyboard_mutex);
  if (key == 127) key = key::del;
  kb.held_keys_hidden = true;
  key_down_event(key);
  key_up_event(key);
  kb.held_keys_hidden = false;
}

void special_key(int32_t key, int32_t down) {
  int32_t code;
  if (key >= 1 && key <= 10)
    code = key::f1 + 256 * (key - 1);
  else
    switch (key) {
      case 11: code = key::f11; break;
      case 12: code = key::f12; break;
      case 100: code = key::left; break;
      case 101: code = key::up; break;
      case 102: code = key::right; break;
      case 103: code = key::down; break;
      case 104: code = key::page_up; break;
      case 105: code = key::page_down; break;
      case 106: code = key::home; break;
      case 107: code = key::end; break;
      case 108: code = key::insert; break;
      case 112: code = key::left_shift; break;
      case 113: code = key::right_shift; break;
      case 114: code = key::left_ctrl; break;
      case 115: code = key::right_ctrl; break;
      case 116: code = key::left_alt; break;
      case 117: code = key::right_alt; break;
      default: return;  // keys this system has no code for
    }
  if (down)
    key_down_event(code);
  else
    key_up_event(code);
}

int32_t window_event_hook_key(int32_t a, int32_t b) {
  if (a != key::pause && a != key::brk) return -1;
  if (b > 0)
    key_down_event(a);
  else
    key_up_event(a);
  return 0;
}

int32_t key_is_down(int32_t code) {
  std::lock_guard<std::recursive_mutex> lock(keyboard_mutex);
  if (listed(code)) return 1;
  int32_t twin = 0;
  if (code == 13)
    twin = key::keypad_enter;
  else if (code == '*')
    twin = key::keypad_star;
  else if (code == '+')
    twin = key::keypad_plus;
  else if (code == '-')
    twin = key::keypad_minus;
  else if (code == '.')
    twin = key::keypad_point;
  else if (code == '/')
    twin = key::keypad_slash;
  else if (code >= '0' && code <= '9')
    twin = key::keypad_0 + (code - '0');
  else if (code >= 256 && code <= 65535) {
    // Ins End Down PgDn Left centre Right Home Up PgUp Del by scan code 71-83.
    constexpr int32_t keypad_off[13] = {7, 8, 9, -1, 4, 5, 6, -1, 1, 2, 3, 0, 10};
    int high = code >> 8;
    if (high >= 71 && high <= 83 && keypad_off[high - 71] >= 0)
      twin = key::keypad_off_ins + keypad_off[high - 71];
  }
  return twin != 0 && listed(twin) ? 1 : 0;
}

void key_down_event(int32_t code) {
  std::lock_guard<std::recursive_mutex> lock(keyboard_mutex);
  interrupt_on_exit interrupt;
  if (code == 0) code = key::null_character;
  const bool insert_was_down = code == key::insert && listed(code);
  const bool scroll_was_down = code == key::scroll_lock && listed(code);
  keys_down_add(code);

  const bool ctrl = ctrl_is_down();
  const bool alt = alt_is_down();
  if (code == key::brk || ((code == key::scroll_lock || code == key::ctrl_break_alias) && ctrl)) {
    request_exit(2);
    return;
  }
  if (code == key::f4 && alt) {
    request_exit(1);
    return;
  }
  if (code == key::pause || (code == key::num_lock && ctrl)) {
    program_paused.store(program_paused.load(std::memory_order_relaxed) | 1,
                         std::memory_order_relaxed);
    event_pending.store(1, std::memory_order_relaxed);
    return;
  }
  if (program_paused.load(std::memory_order_relaxed) & 1) {
    // The key that resumes does nothing else.
    program_paused.store(program_paused.load(std::memory_order_relaxed) & ~1,
                         std::memory_order_relaxed);
    return;
  }
  if (code == 13 && alt && fullscreen_permission >= 0) {
    alt_enter();
    return;
  }

  int32_t keypad_flag = 0;
  const int32_t value = key_hit_value(code, keypad_flag);
  uint8_t scan = modifier_scan(code);
  if (scan == 0) scan = translated_scan(code);
  const modifier_class m = class_of(code);

  if (!kb.injecting) {
    if (numbered_event_slot* slot =
            matching_event_slot(code, value, scan, m, extended_flag(code))) {
      if (slot->state == 1) {
        if (slot->pending < 255) ++slot->pending;
      } else {
        slot->pending = 1;
      }
      event_pending.store(1, std::memory_order_relaxed);
      swallow_release(code);
      return;
    }
    // Soft-key text stands in for its key. Injected characters never look
    // for soft keys again, so a text cannot trigger itself.
    for (int i = 0; i < numbered_event_slots; ++i) {
      const numbered_event_slot& s = numbered_event_table[i];
      if (kb.soft_key_text[i].empty()) continue;
      if (s.trigger_code != value && s.second_trigger_code != code) continue;
      swallow_release(code);
      const std::string text = kb.soft_key_text[i];
      kb.injecting = true;
      for (unsigned char c : text) {
        key_down_event(c);
        key_up_event(c);
      }
      kb.injecting = false;
      return;
    }
  }

  key_hit_append(value, keypad_flag);

  const uint8_t own_scan = modifier_scan(code);
  if (own_scan != 0) {
    scan_code_append(own_scan);
    if (code == key::scroll_lock && !scroll_was_down && !ctrl)
      keys_down_toggle(key::scroll_lock_on);
    update_keyboard_flags();
  } else if (code <= 65535 || code == key::null_character || is_keypad_code(code)) {
    keyboard_buffer_put(code);
    if (code == key::insert && !insert_was_down && !shift_is_down() && !ctrl && !alt) {
      keys_down_toggle(key::insert_on);
      update_keyboard_flags();
    }
  }
}

void key_up_event(int32_t code) {
  std::lock_guard<std::recursive_mutex> lock(keyboard_mutex);
  if (code == 0) code = key::null_character;
  keys_down_remove(code);
  int32_t keypad_flag = 0;
  const int32_t value = key_hit_value(code, keypad_flag);
  if (take_swallowed_release(code)) return;
  key_hit_append(-value, keypad_flag);
  const uint8_t own_scan = modifier_scan(code);
  if (own_scan != 0) {
    scan_code_append(static_cast<uint8_t>(own_scan + 128));
    update_keyboard_flags();
    return;
  }
  const uint8_t scan = translated_scan(code);
  if (scan != 0) scan_code_append(static_cast<uint8_t>(scan + 128));
  if (code == key::insert) update_keyboard_flags();
}

void update_keyboard_flags() {
  std::lock_guard<std::recursive_mutex> lock(keyboard_mutex);
  auto bit = [](int32_t code, int shift) {
    return static_cast<uint8_t>(key_is_down(code) << shift);
  };
  uint8_t flags_417 = bit(key::right_shift, 0) | bit(key::left_shift, 1) |
                      static_cast<uint8_t>(ctrl_is_down() << 2) |
                      static_cast<uint8_t>(alt_is_down() << 3) | bit(key::scroll_lock_on, 4) |
                      bit(key::num_lock, 5) | bit(key::caps_lock, 6) | bit(key::insert_on, 7);
  uint8_t flags_418 = bit(key::left_ctrl, 0) | bit(key::left_alt, 1) | bit(key::sys_req, 2) |
                      bit(key::pause, 3) | bit(key::scroll_lock, 4) | bit(key::insert, 7);
  uint8_t flags_496 = bit(key::right_ctrl, 0) | bit(key::right_alt, 1) | 0x10;
  conventional_memory[0x417] = flags_417;
  conventional_memory[0x418] = flags_418;
  conventional_memory[0x496] = flags_496;
}

namespace {

// Caps Lock and Num Lock are listed as held while on: each change becomes a
// press or a release, so it reaches the queues and ends a key wait.
void follow_lock(bool on, int32_t code) {
  if (on == listed(code)) return;
  if (on)
    key_down_event(code);
  else
    key_up_event(code);
  update_keyboard_flags();
}
}  // namespace

void sync_lock_keys() {
  // Ask the system before taking the lock: the query may talk to the X
  // server.
  const int asked[3] = {platform::VK_SCROLL, platform::VK_CAPITAL, platform::VK_NUMLOCK};
  int16_t states[3] = {};
  platform::read_key_states(asked, states, 3);
  const bool scroll = (states[0] & 1) != 0;
  const bool caps = (states[1] & 1) != 0;
  const bool num = (states[2] & 1) != 0;
  std::lock_guard<std::recursive_mutex> lock(keyboard_mutex);
  if (scroll != listed(key::scroll_lock_on)) {
    keys_down_toggle(key::scroll_lock_on);
    update_keyboard_flags();
  }
  follow_lock(caps, key::caps_lock);
  follow_lock(num, key::num_lock);
}

void record_startup_key_states() {
  struct held_key {
    int virtual_key;
    int32_t code;
  };
  constexpr held_key held_keys[] = {
      {platform::VK_SCROLL, key::scroll_lock},  {platform::VK_LSHIFT, key::left_shift},
      {platform::VK_RSHIFT, key::right_shift},  {platform::VK_LCONTROL, key::left_ctrl},
      {platform::VK_RCONTROL, key::right_ctrl}, {platform::VK_LMENU, key::left_alt},
      {platform::VK_RMENU, key::right_alt},
  };
  // One question for all ten: before the window exists each question asks
  // the X server.
  int asked[10] = {platform::VK_SCROLL, platform::VK_CAPITAL, platform::VK_NUMLOCK};
  for (int i = 0; i < 7; ++i) asked[3 + i] = held_keys[i].virtual_key;
  int16_t states[10] = {};
  platform::read_key_states(asked, states, 10);
  const bool scroll = (states[0] & 1) != 0;
  const bool caps = (states[1] & 1) != 0;
  const bool num = (states[2] & 1) != 0;
  bool is_held[7];
  for (int i = 0; i < 7; ++i) is_held[i] = (states[3 + i] & 0x8000) != 0;

  std::lock_guard<std::recursive_mutex> lock(keyboard_mutex);
  if (scroll) keys_down_add(key::scroll_lock_on);
  for (int i = 0; i < 7; ++i)
    if (is_held[i]) key_down_event(held_keys[i].code);
  if (caps) key_down_event(key::caps_lock);
  if (num) key_down_event(key::num_lock);
  update_keyboard_flags();
}

std::vector<int32_t> keys_down_snapshot() {
  std::lock_guard<std::recursive_mutex> lock(keyboard_mutex);
  return std::vector<int32_t>(kb.keys, kb.keys + kb.key_count);
}

std::vector<uint8_t> scan_code_buffer_snapshot() {
  std::lock_guard<std::recursive_mutex> lock(keyboard_mutex);
  return std::vector<uint8_t>(kb.scan_codes, kb.scan_codes + kb.scan_count);
}
