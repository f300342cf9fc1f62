// The statement frame: every statement polls before and after its body when
// another thread or an operation has asked for the program thread's
// attention. The poll holds the thread while paused, parks it when the
// process is stopping, shows pending errors, and dispatches events.
#pragma once
#include <atomic>
#include <cstdint>

// Shared words between the threads (relaxed atomics: plain words in effect).
extern std::atomic<int32_t> event_pending;
extern std::atomic<uint8_t> stop_program;
extern std::atomic<uint8_t> program_paused;

struct key_event_slot {
  int32_t id = 0;
  void (*handler)() = nullptr;
  uint8_t state = 0;
  uint8_t pending = 0;
};

struct numbered_event_slot {
  int32_t id = 0;
  void (*handler)() = nullptr;
  uint8_t state = 0;
  uint8_t pending = 0;
  int32_t trigger_code = 0;
  int32_t second_trigger_code = 0;
  uint8_t scan_code = 0;
  uint8_t modifiers = 0;
};

struct timer_slot {
  uint8_t active = 0;
  int32_t id = 0;
  void (*handler)() = nullptr;
  uint8_t state = 0;
  std::atomic<uint8_t> pending{0};  // 0 none, 1 fired, 2 being run
  double interval = 0.0;            // seconds
  double last_fired = 0.0;          // seconds
};

constexpr int key_event_slots = 65536;
constexpr int numbered_event_slots = 32;
constexpr int max_timer_slots = 1;

extern key_event_slot* key_event_table;  // 65,536 slots
extern numbered_event_slot numbered_event_table[numbered_event_slots];
extern timer_slot timer_table[max_timer_slots];
extern int32_t timer_count;

// Start-up step 3: trigger codes of the numbered slots, the main timer.
void event_tables_startup();

void statement_poll(int32_t source_line);
void dispatch_events();

// Runs one statement inside its frame.
template <typename Body>
inline void run_statement(int32_t source_line, Body&& body) {
  if (event_pending.load(std::memory_order_relaxed)) statement_poll(source_line);
  body();
  if (event_pending.load(std::memory_order_relaxed)) statement_poll(source_line);
}
