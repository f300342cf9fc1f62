// statement_poll and the event dispatch. The calculator registers no
// handlers, so a dispatch scans the tables and runs nothing; the poll's real
// work is pausing, parking and reporting errors.
#include "calculator/statement_frame.h"

#include "errors/errors.h"
#include "keyboard/key_queue.h"
#include "platform/platform.h"
#include "runtime/startup.h"
#include "runtime/threads.h"

std::atomic<int32_t> event_pending{0};
std::atomic<uint8_t> stop_program{0};
std::atomic<uint8_t> program_paused{0};

namespace {
key_event_slot key_event_storage[key_event_slots];
int32_t key_event_guard = 0;
int32_t numbered_event_guard = 0;
// The key table (1.5 MB) starts out empty in a new process; only a start-up
// after an earlier run in the same process (the tests') has slots to empty.
// Leaving the untouched pages alone spares the start their faults.
bool key_events_written = false;
}  // namespace

key_event_slot* key_event_table = key_event_storage;
numbered_event_slot numbered_event_table[numbered_event_slots];
timer_slot timer_table[max_timer_slots];
int32_t timer_count = 1;

void event_tables_startup() {
  if (key_events_written)
    for (auto& s : key_event_storage) s = key_event_slot{};
  key_events_written = true;
  for (auto& s : numbered_event_table) s = numbered_event_slot{};
  for (int slot = 1; slot <= 10; ++slot)
    numbered_event_table[slot].trigger_code = 0x3B00 + 256 * (slot - 1);
  numbered_event_table[11].trigger_code = 0x4800;
  numbered_event_table[11].second_trigger_code = 100264;
  numbered_event_table[12].trigger_code = 0x4B00;
  numbered_event_table[12].second_trigger_code = 100260;
  numbered_event_table[13].trigger_code = 0x4D00;
  numbered_event_table[13].second_trigger_code = 100262;
  numbered_event_table[14].trigger_code = 0x5000;
  numbered_event_table[14].second_trigger_code = 100258;
  numbered_event_table[30].trigger_code = 0x8500;
  numbered_event_table[31].trigger_code = 0x8600;
  timer_count = 1;
  timer_slot& main_timer = timer_table[0];
  main_timer.active = 1;
  main_timer.id = 0;
  main_timer.handler = nullptr;
  main_timer.state = 0;
  main_timer.pending = 0;
  main_timer.interval = 0.0;
  main_timer.last_fired = 0.0;
}

void statement_poll(int32_t source_line) {
  event_pending.store(0, std::memory_order_relaxed);
  while (program_paused.load(std::memory_order_relaxed) ||
         stop_program.load(std::memory_order_relaxed)) {
    if (stop_program.load(std::memory_order_relaxed)) park_program_thread();
    platform::Sleep(10);
  }
  if (new_error.load(std::memory_order_relaxed) != 0) {
    error_source_line = source_line;
    error_dialog();
    return;
  }
  dispatch_events();
}

void dispatch_events() {
  // Key events: one row of 256 slots per device of type 1.
  for (bool ran = true; ran;) {
    ran = false;
    int32_t row = 0;
    for (int32_t device = 1; device <= device_count && !ran; ++device) {
      if (device_table[device].type != 1) continue;
      if (row < 256) {
        for (int32_t i = 0; i < 256; ++i) {
          key_event_slot& s = key_event_table[row * 256 + i];
          if (s.id != 0 && s.state == 1 && s.pending != 0 && key_event_guard == 0) {
            key_event_guard = 1;
            --s.pending;
            if (s.handler) s.handler();
            key_event_guard = 0;
            ran = true;
            break;
          }
        }
      }
      ++row;
    }
  }
  // Numbered events, slots 1 to 31.
  for (bool ran = true; ran;) {
    ran = false;
    for (int32_t i = 1; i < numbered_event_slots; ++i) {
      numbered_event_slot& s = numbered_event_table[i];
      if (s.id != 0 && s.state == 1 && s.pending != 0 && numbered_event_guard == 0) {
        numbered_event_guard = 1;
        --s.pending;
        if (s.handler) s.handler();
        numbered_event_guard = 0;
        ran = true;
        break;
      }
    }
  }
  // Timers, one scan.
  for (int32_t i = 0; i < timer_count; ++i) {
    timer_slot& t = timer_table[i];
    if (t.active != 0 && t.id != 0 && t.state == 1 && t.pending == 1) {
      t.pending = 2;
      if (t.handler) t.handler();
      t.pending = 0;
      wait_interrupt.store(1, std::memory_order_relaxed);
    }
  }
}
