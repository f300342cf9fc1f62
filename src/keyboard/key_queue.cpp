// Minimal placeholder: replaced by the real key queue.
#include "keyboard/key_queue.h"
#include "console/image.h"
#include "calculator/statement_frame.h"
#include "platform/platform.h"
std::atomic<int32_t> wait_interrupt{0};
static const key_translation_entry no_entries[key_translation_size] = {};
const key_translation_entry* key_translation = no_entries;
void keyboard_buffer_startup() {
  conventional_memory[0x41A] = 0x1E; conventional_memory[0x41B] = 0;
  conventional_memory[0x41C] = 0x1E; conventional_memory[0x41D] = 0;
}
void keyboard_buffer_put(int32_t code) {
  int tail = conventional_memory[0x41C], head = conventional_memory[0x41A];
  int next = tail + 2 == 62 ? 30 : tail + 2;
  if (next == head) return;
  conventional_memory[1024 + tail] = code & 255; conventional_memory[1024 + tail + 1] = 0;
  conventional_memory[0x41C] = next;
}
bool keyboard_buffer_take(uint8_t& c, uint8_t& s) {
  int head = conventional_memory[0x41A];
  if (head == conventional_memory[0x41C]) return false;
  c = conventional_memory[1024 + head]; s = conventional_memory[1024 + head + 1];
  conventional_memory[0x41A] = head == 60 ? 30 : head + 2;
  return true;
}
int keyboard_buffer_pending() { return ((conventional_memory[0x41C] - conventional_memory[0x41A] + 32) % 32) / 2; }
void key_hit_append(int32_t, int32_t) {}
void key_hit_ring_startup() {}
int key_hit_ring_count() { return 0; }
int64_t key_hit_ring_entry(int) { return 0; }
void wait_for_key(double, int32_t) {
  wait_interrupt = 0;
  for (;;) {
    statement_poll(0);
    if (wait_interrupt || stop_program) return;
    platform::Sleep(9);
  }
}
