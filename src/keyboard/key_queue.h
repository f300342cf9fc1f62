// The keyboard buffer in emulated BIOS memory (head 0x41A, tail 0x41C,
// 16 two-byte entries from 0x41E), the key-hit ring and the wait for a key.
#pragma once
#include <atomic>
#include <cstdint>

extern std::atomic<int32_t> wait_interrupt;

constexpr uint32_t keyboard_head_offset = 0x41A;
constexpr uint32_t keyboard_tail_offset = 0x41C;

// Start-up step 13: head and tail to 0x1E.
void keyboard_buffer_startup();
void keyboard_buffer_put(int32_t code);
// Takes the entry at the head: true and the pair when one was there.
bool keyboard_buffer_take(uint8_t& character, uint8_t& scan);
int keyboard_buffer_pending();
// How many reads found the buffer empty so far.
uint32_t keyboard_empty_reads();

constexpr int key_hit_ring_size = 8192;
void key_hit_append(int32_t value, int32_t keypad_flag);
void key_hit_ring_startup();
// Number of entries held and entry i from the oldest (tests).
int key_hit_ring_count();
int64_t key_hit_ring_entry(int i);

struct key_translation_entry {
  uint8_t scan = 0;
  int32_t plain = 0, shift = 0, ctrl = 0, alt = 0, num_lock = 0, num_lock_shift = 0;
};
constexpr int key_translation_size = 528;
extern const key_translation_entry* key_translation;

void wait_for_key(double seconds, int32_t seconds_given);
// How many key waits have begun: a wait ends only on a press made after it
// began, so a key pressed before it cannot end it.
uint32_t key_waits_begun();
// Called on the program thread at every pass of the key wait, when set: a
// place where tests can look at the program while it is known to wait.
extern void (*key_wait_pass_hook)();
