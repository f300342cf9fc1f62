// The two key queues and the wait for a key.
//
// keyboard_buffer: the PC BIOS keyboard buffer inside conventional_memory.
// Head (0x41A) and tail (0x41C) are byte offsets from 0x400 that run through
// 30, 32, ..., 60 and wrap to 30; head == tail means empty, so 15 entries fit.
// The producers (main and housekeeping threads, under keyboard_mutex) write
// the entry first and then publish the tail with release order; the program
// thread reads the tail with acquire order, reads the entry and only then
// publishes the new head, so neither side sees half an entry.
//
// key_hit_ring: every press (+value) and release (-value) with the keypad
// flag in bit 32, newest 8191 kept.
#include "keyboard/key_queue.h"

#include <array>
#include <atomic>

#include "calculator/statement_frame.h"
#include "console/image.h"
#include "errors/errors.h"
#include "keyboard/key_intake.h"
#include "keyboard/private/keyboard_state.h"
#include "platform/platform.h"

std::atomic<int32_t> wait_interrupt{0};

namespace {

constexpr uint32_t buffer_base = 0x400;
constexpr uint8_t buffer_first = 30;  // offset of entry 0 from 0x400
constexpr uint8_t buffer_last = 60;   // offset of entry 15

std::atomic_ref<uint8_t> head_byte() {
  return std::atomic_ref<uint8_t>(conventional_memory[keyboard_head_offset]);
}
std::atomic_ref<uint8_t> tail_byte() {
  return std::atomic_ref<uint8_t>(conventional_memory[keyboard_tail_offset]);
}

using translation_table = std::array<key_translation_entry, key_translation_size>;

// The US-layout values of the PC BIOS keyboard services: the scan code and
// what the key gives plain, with Shift, Ctrl, Alt, Num Lock and Num Lock +
// Shift (0: nothing; a value above 255 is an extended key, scan x 256).
constexpr translation_table build_translation() {
  translation_table t{};
  auto set = [&t](int index, uint8_t scan, int32_t plain, int32_t shift, int32_t ctrl, int32_t alt,
                  int32_t num_lock = 0, int32_t num_lock_shift = 0) {
    key_translation_entry& e = t[static_cast<size_t>(index)];
    e.scan = scan;
    e.plain = plain;
    e.shift = shift;
    e.ctrl = ctrl;
    e.alt = alt;
    e.num_lock = num_lock;
    e.num_lock_shift = num_lock_shift;
  };
  // Letters in alphabetical order with their key's scan code.
  constexpr uint8_t letter_scan[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                       0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                       0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
  for (int i = 0; i < 26; ++i) {
    uint8_t scan = letter_scan[i];
    set('A' + i, scan, 'A' + i, 'A' + i, i + 1, scan << 8);
    set('a' + i, scan, 'a' + i, 'a' + i, i + 1, scan << 8);
  }
  struct row {
    int character;
    uint8_t scan;
    int32_t ctrl, alt;
  };
  // Plain and Shift give the character itself.
  constexpr row rows[] = {
      {8, 0x0E, 127, 0x0E00},      {13, 0x1C, 10, 0},        {27, 0x01, 27, 0},
      {32, 0x39, 32, 0},           {'!', 0x02, 0, 0x7800},   {'"', 0x28, 0, 0x2800},
      {'#', 0x04, 0, 0x7A00},      {'$', 0x05, 0, 0x7B00},   {'%', 0x06, 0, 0x7C00},
      {'&', 0x08, 0, 0x7E00},      {'\'', 0x28, 0, 0x2800},  {'(', 0x0A, 0, 0x8000},
      {')', 0x0B, 0, 0x8100},      {'*', 0x09, 0, 0x7F00},   {'+', 0x0D, 0, 0x8300},
      {',', 0x33, 0, 0x3300},      {'-', 0x0C, 31, 0x8200},  {'.', 0x34, 0, 0x3400},
      {'/', 0x35, 0, 0x3500},      {'0', 0x0B, 0, 0x8100},   {'1', 0x02, 0, 0x7800},
      {'2', 0x03, 0x0300, 0x7900}, {'3', 0x04, 0, 0x7A00},   {'4', 0x05, 0, 0x7B00},
      {'5', 0x06, 0, 0x7C00},      {'6', 0x07, 30, 0x7D00},  {'7', 0x08, 0, 0x7E00},
      {'8', 0x09, 0, 0x7F00},      {'9', 0x0A, 0, 0x8000},   {':', 0x27, 0, 0x2700},
      {';', 0x27, 0, 0x2700},      {'<', 0x33, 0, 0x3300},   {'=', 0x0D, 0, 0x8300},
      {'>', 0x34, 0, 0x3400},      {'?', 0x35, 0, 0x3500},   {'@', 0x03, 0x0300, 0x7900},
      {'[', 0x1A, 27, 0x1A00},     {'\\', 0x2B, 28, 0x2B00}, {']', 0x1B, 29, 0x1B00},
      {'^', 0x07, 30, 0x7D00},     {'_', 0x0C, 31, 0x8200},  {'`', 0x29, 0, 0x2900},
      {'{', 0x1A, 27, 0x1A00},     {'|', 0x2B, 28, 0x2B00},  {'}', 0x1B, 29, 0x1B00},
      {'~', 0x29, 0, 0x2900},
  };
  for (const row& r : rows) set(r.character, r.scan, r.character, r.character, r.ctrl, r.alt);
  set(9, 0x0F, 9, 0x0F00, 0x9400, 0);  // Shift+Tab is the extended back-tab

  // Extended keys: entry 256 + scan code.
  for (int i = 0; i < 10; ++i)  // F1 to F10
    set(256 + 0x3B + i, static_cast<uint8_t>(0x3B + i), (0x3B + i) << 8, (0x54 + i) << 8,
        (0x5E + i) << 8, (0x68 + i) << 8);
  struct extended_row {
    uint8_t scan;
    int32_t ctrl, alt;
  };
  constexpr extended_row cursor_keys[] = {
      {0x47, 0x7700, 0x9700}, {0x48, 0x8D00, 0x9800}, {0x49, 0x8400, 0x9900},
      {0x4B, 0x7300, 0x9B00}, {0x4D, 0x7400, 0x9D00}, {0x4F, 0x7500, 0x9F00},
      {0x50, 0x9100, 0xA000}, {0x51, 0x7600, 0xA100}, {0x52, 0x9200, 0xA200},
      {0x53, 0x9300, 0xA300},
  };
  for (const extended_row& r : cursor_keys)
    set(256 + r.scan, r.scan, r.scan << 8, r.scan << 8, r.ctrl, r.alt);
  set(256 + 0x85, 0x57, 0x8500, 0x8500, 0x8900, 0x8B00);  // F11
  set(256 + 0x86, 0x58, 0x8600, 0x8600, 0x8A00, 0x8C00);  // F12

  // Keypad: 512 + n, n = digits 0-9, point, /, *, -, +, Enter.
  constexpr uint8_t keypad_scan[11] = {0x52, 0x4F, 0x50, 0x51, 0x4B, 0x4C,
                                       0x4D, 0x47, 0x48, 0x49, 0x53};
  constexpr int32_t keypad_ctrl[11] = {0x9200, 0x7500, 0x9100, 0x7600, 0x7300, 0x8F00,
                                       0x7400, 0x7700, 0x8D00, 0x8400, 0x9300};
  for (int n = 0; n < 11; ++n) {
    int32_t character = n < 10 ? '0' + n : '.';
    int32_t extended = keypad_scan[n] << 8;
    set(512 + n, keypad_scan[n], extended, character, keypad_ctrl[n], 0, character, extended);
  }
  set(523, 0x35, '/', '/', 0x9500, 0xA400, '/', '/');
  set(524, 0x37, '*', '*', 0x9600, 0x3700, '*', '*');
  set(525, 0x4A, '-', '-', 0x8E00, 0x4A00, '-', '-');
  set(526, 0x4E, '+', '+', 0x9000, 0x4E00, '+', '+');
  set(527, 0x1C, 13, 13, 10, 0xA600, 13, 13);
  return t;
}

constexpr translation_table translation_entries = build_translation();

struct key_hit_ring_state {
  int64_t entries[key_hit_ring_size] = {};
  int write = 0;
  int read = 0;
};
key_hit_ring_state key_hit_ring;

// The pair a translated value gives: a character keeps the entry's scan
// code, an extended value is (0, its scan code).
void pair_from_value(int32_t value, uint8_t entry_scan, uint8_t& character, uint8_t& scan) {
  if (value > 255) {
    character = 0;
    scan = static_cast<uint8_t>(value >> 8);
  } else {
    character = static_cast<uint8_t>(value);
    scan = entry_scan;
  }
}

}  // namespace

const key_translation_entry* key_translation = translation_entries.data();

void keyboard_buffer_startup() {
  conventional_memory[keyboard_head_offset] = buffer_first;
  conventional_memory[keyboard_head_offset + 1] = 0;
  conventional_memory[keyboard_tail_offset] = buffer_first;
  conventional_memory[keyboard_tail_offset + 1] = 0;
}

void keyboard_buffer_put(int32_t code) {
  std::lock_guard<std::recursive_mutex> lock(keyboard_mutex);
  if (code == 200013) code = 0;  // the key with character 0
  uint8_t character = 0;
  uint8_t scan = 0;
  const bool alt = alt_is_down(), ctrl = ctrl_is_down(), shift = shift_is_down();
  if (code >= 0 && code <= 255) {
    const key_translation_entry& e = key_translation[code];
    if (e.scan != 0) {
      scan_code_append(e.scan);
      int32_t value = alt ? e.alt : ctrl ? e.ctrl : shift ? e.shift : e.plain;
      if (value == 0) return;
      pair_from_value(value, e.scan, character, scan);
    } else {
      character = static_cast<uint8_t>(code);  // e.g. a national character: (code, 0)
    }
  } else {
    int index = keypad_entry_index(code);
    if (index < 0) {
      if (code < 256 || code > 65535) return;  // no key of the buffer
      index = (code >> 8) + 256;
    }
    const key_translation_entry& e = key_translation[index];
    if (e.plain != 0) {
      scan_code_append(e.scan);
      int32_t value;
      if (alt)
        value = e.alt;
      else if (ctrl)
        value = e.ctrl;
      else if (keypad_num_lock_key(code))
        value = shift ? e.num_lock_shift : e.num_lock;
      else
        value = shift ? e.shift : e.plain;
      if (value == 0) return;
      pair_from_value(value, e.scan, character, scan);
    } else {
      character = 0;
      scan = static_cast<uint8_t>(code >> 8);
    }
  }
  const uint8_t tail = tail_byte().load(std::memory_order_relaxed);
  const uint8_t next = tail + 2 > buffer_last ? buffer_first : static_cast<uint8_t>(tail + 2);
  if (next == head_byte().load(std::memory_order_acquire)) return;  // full: the key is lost
  conventional_memory[buffer_base + tail] = character;
  conventional_memory[buffer_base + tail + 1] = scan;
  tail_byte().store(next, std::memory_order_release);
}

// Reads that found the buffer empty: a reader that keeps finding nothing is
// waiting for a key.
static std::atomic<uint32_t> empty_reads{0};

bool keyboard_buffer_take(uint8_t& character, uint8_t& scan) {
  const uint8_t head = head_byte().load(std::memory_order_relaxed);
  if (head == tail_byte().load(std::memory_order_acquire)) {
    empty_reads.fetch_add(1, std::memory_order_relaxed);
    return false;
  }
  character = conventional_memory[buffer_base + head];
  scan = conventional_memory[buffer_base + head + 1];
  head_byte().store(head >= buffer_last ? buffer_first : static_cast<uint8_t>(head + 2),
                    std::memory_order_release);
  return true;
}

int keyboard_buffer_pending() {
  int head = head_byte().load(std::memory_order_acquire);
  int tail = tail_byte().load(std::memory_order_acquire);
  return ((tail - head + 32) % 32) / 2;
}

void key_hit_append(int32_t value, int32_t keypad_flag) {
  std::lock_guard<std::recursive_mutex> lock(keyboard_mutex);
  key_hit_ring_state& r = key_hit_ring;
  int next = (r.write + 1) & (key_hit_ring_size - 1);
  if (next == r.read) r.read = (r.read + 1) & (key_hit_ring_size - 1);  // oldest dropped
  uint64_t entry = static_cast<uint32_t>(value);
  if (keypad_flag) entry |= uint64_t{1} << 32;
  r.entries[r.write] = static_cast<int64_t>(entry);
  r.write = next;
}

void key_hit_ring_startup() {
  std::lock_guard<std::recursive_mutex> lock(keyboard_mutex);
  key_hit_ring.write = 0;
  key_hit_ring.read = 0;
}

int key_hit_ring_count() {
  std::lock_guard<std::recursive_mutex> lock(keyboard_mutex);
  return (key_hit_ring.write - key_hit_ring.read) & (key_hit_ring_size - 1);
}

int64_t key_hit_ring_entry(int i) {
  std::lock_guard<std::recursive_mutex> lock(keyboard_mutex);
  return key_hit_ring.entries[(key_hit_ring.read + i) & (key_hit_ring_size - 1)];
}

void (*key_wait_pass_hook)() = nullptr;

namespace {
std::atomic<uint32_t> key_waits{0};
}

uint32_t keyboard_empty_reads() { return empty_reads.load(std::memory_order_relaxed); }

uint32_t key_waits_begun() { return key_waits.load(std::memory_order_acquire); }

void wait_for_key(double seconds, int32_t /*seconds_given*/) {
  if (new_error.load(std::memory_order_relaxed) != 0) return;
  // Without seconds the value is 0 and there is no limit.
  wait_interrupt.store(0, std::memory_order_relaxed);
  key_waits.fetch_add(1, std::memory_order_release);
  const double limit_ms = 1000.0 * seconds;
  const int32_t start_ms = platform::clock_ms();
  for (;;) {
    statement_poll(0);
    if (key_wait_pass_hook != nullptr) key_wait_pass_hook();
    if (wait_interrupt.load(std::memory_order_relaxed) == 1 ||
        stop_program.load(std::memory_order_relaxed))
      return;
    if (limit_ms > 0) {
      const int32_t now_ms = platform::clock_ms();
      if (now_ms < start_ms) return;  // the clock went backwards
      const double elapsed_ms = static_cast<double>(now_ms - start_ms);
      if (elapsed_ms >= limit_ms) return;
      double remaining_ms = limit_ms - elapsed_ms;
      if (remaining_ms < 1) remaining_ms = 1;
      if (remaining_ms < 10) {
        platform::Sleep(static_cast<uint32_t>(remaining_ms));
        return;
      }
    }
    platform::Sleep(9);
  }
}
