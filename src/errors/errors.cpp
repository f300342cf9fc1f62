// raise_error, the error dialog, critical errors and the alert boxes.
#include "errors/errors.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "calculator/statement_frame.h"
#include "platform/platform.h"
#include "runtime/startup.h"
#include "runtime/threads.h"

// Sorts raised errors into those that end the process at once and those that wait for the error
// dialog. raise_error shows a box and ends the process for critical numbers; another number is
// kept in new_error and event_pending is set. error_dialog reads that number with
// error_source_line, builds its message and caption, and either ends the process, asks for an exit
// or clears new_error. Until it is cleared, further ordinary errors are dropped. The alert boxes
// stand apart and touch none of this state.
std::atomic<int32_t> new_error{0};
int32_t error_source_line = 0;
std::atomic<std::uintptr_t> window_handle{0};

namespace {

struct critical_entry {
  int32_t number;
  const char* caption;
  const char* text;
};

// Searched by number, so the order of rows is free. Adding a row makes that number fatal in
// raise_error and critical in error_is_critical_in_raise.
constexpr critical_entry critical_table[] = {
    {11, "Critical Error", "Division by zero"},
    {256, "Critical Error", "Out of stack space"},
    {257, "Critical Error #1", "Out of memory"},
    {259, "Critical Error", "Cannot find dynamic library file"},
    {260, "Critical Error", "Sub/Function does not exist in dynamic library"},
    {261, "Critical Error", "Sub/Function does not exist in dynamic library"},
    {270, "Critical Error", "_GL command called outside of SUB _GL's scope"},
    {271, "Critical Error", "END/SYSTEM called within SUB _GL's scope"},
};

// Formats into a buffer sized by a measuring pass; an empty result means
// the buffer could not be had.
template <typename... Args>
bool format_measured(std::string& out, const char* format, Args... args) {
  // The count leaves out the terminating zero, so the buffer gets one byte more for the second
  // pass and is cut back afterwards.
  int n = std::snprintf(nullptr, 0, format, args...);
  if (n < 0) return false;
  // A failed allocation becomes false, so that error_dialog can still end the process in order
  // when memory is short.
  try {
    out.assign(static_cast<size_t>(n) + 1, '\0');
  } catch (...) {
    return false;
  }
  std::snprintf(out.data(), out.size(), format, args...);
  out.resize(static_cast<size_t>(n));
  return true;
}

}  // namespace

// Makes the same two tests as raise_error without acting on them; the range and the table lookup
// must be kept in step there.
bool error_is_critical_in_raise(int32_t number) {
  if (number >= 502 && number <= 518) return true;
  for (const auto& e : critical_table)
    if (e.number == number) return true;
  return false;
}

void raise_error(int32_t number) {
  if (number >= 502 && number <= 518) {
    char caption[32];
    // The caption counts from 500: 502 shows #2 and 518 shows #18.
    std::snprintf(caption, sizeof caption, "Critical Error #%d", number - 500);
    owned_message_box("Out of memory", caption, platform::MB_SYSTEMMODAL | platform::MB_OK);
    platform::end_process(0);
  }
  // Critical numbers are handled before new_error is looked at, so an error already waiting does
  // not hold them back.
  for (const auto& e : critical_table) {
    if (e.number == number) {
      owned_message_box(e.text, e.caption, platform::MB_SYSTEMMODAL | platform::MB_OK);
      platform::end_process(0);
    }
  }
  // The first error wins; a later one is dropped while it waits.
  if (new_error.load(std::memory_order_relaxed) != 0) return;
  // Zero means "no error" in new_error, so zero and negative numbers are stored as 5.
  new_error.store(number <= 0 ? 5 : number, std::memory_order_relaxed);
  event_pending.store(1, std::memory_order_relaxed);
}

// Both kinds of slash separate, so "/usr/bin/prog" gives "prog". A path ending in a slash gives an
// empty name, as does null.
std::string error_dialog_program_name(const char* argument0) {
  if (argument0 == nullptr) return std::string();
  const char* name = argument0;
  for (const char* p = argument0; *p; ++p)
    if (*p == '/' || *p == '\\') name = p + 1;
  return name;
}

namespace {

// These numbers are not critical to raise_error: it records 300 to 315 like ordinary errors, and
// the process ends only when the dialog shows them.
bool dialog_is_critical(int32_t number) { return number >= 300 && number <= 315; }

// The two texts of the dialog; false when a buffer could not be had.
bool format_dialog_message(std::string& message, int32_t number, int32_t source_line) {
  // The question is added only where the box will offer Yes and No.
  return format_measured(message, "Line: %u (in %s)\n%s%s", static_cast<unsigned>(source_line),
                         "main module", error_text(number),
                         dialog_is_critical(number) ? "" : "\nContinue?");
}

// Number 5 with "/usr/bin/prog" gives "Unhandled Error #5 - prog".
bool format_dialog_caption(std::string& caption, int32_t number, const char* argument0) {
  std::string name = error_dialog_program_name(argument0);
  return format_measured(caption, "%s%u - %s",
                         dialog_is_critical(number) ? "Critical Error #" : "Unhandled Error #",
                         static_cast<unsigned>(number), name.c_str());
}

}  // namespace

std::string error_dialog_message(int32_t number, int32_t source_line) {
  std::string message;
  // The result is not checked: a failed format leaves the message empty.
  format_dialog_message(message, number, source_line);
  return message;
}

std::string error_dialog_caption(int32_t number, const char* argument0) {
  std::string caption;
  format_dialog_caption(caption, number, argument0);
  return caption;
}

void error_dialog() {
  int32_t e = new_error.load(std::memory_order_relaxed);
  bool critical = dialog_is_critical(e);
  const char* argument0 = (argument_values && argument_count > 0) ? argument_values[0] : "";
  std::string message, caption;
  // Without both texts there is nothing to show, so the process ends with no box.
  if (!format_dialog_message(message, e, error_source_line) ||
      !format_dialog_caption(caption, e, argument0)) {
    platform::end_process(0);
  }
  if (critical) {
    owned_message_box(message.c_str(), caption.c_str(), platform::MB_OK);
    platform::end_process(0);
  }
  int answer = owned_message_box(message.c_str(), caption.c_str(),
                                 platform::MB_SYSTEMMODAL | platform::MB_YESNO);
  // Only No asks for an exit; another answer goes on to clear the error.
  if (answer == platform::IDNO) {
    exit_requested.store(1, std::memory_order_relaxed);
    park_program_thread();
  }
  // From here raise_error can record again; ordinary errors raised while the box was open were
  // dropped.
  new_error.store(0, std::memory_order_relaxed);
}

// The handle is read at each call, so the box belongs to the window current at that moment.
int owned_message_box(const char* text, const char* caption, unsigned style) {
  return platform::MessageBoxA(window_handle.load(std::memory_order_relaxed), text, caption, style);
}

void alert(const char* text) { platform::MessageBoxA(0, text, "Alert", platform::MB_OK); }

void alert_number(int32_t value) {
  char buffer[100];
  // The longest value, -2147483648, takes 11 characters, well within the buffer.
  std::snprintf(buffer, sizeof buffer, "%d", value);
  alert(buffer);
}
