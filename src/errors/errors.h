// Run-time errors: numbers, their texts, the error dialog, critical errors
// that end the process, and the alert boxes of the display code.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>

// Number of the pending run-time error, 0 = none. Every runtime operation
// that a statement calls does nothing while it is set.
extern std::atomic<int32_t> new_error;
// Source line the poll passed when it found the error (0 from the key wait).
extern int32_t error_source_line;
// Native window of the program, 0 before the window exists.
extern std::atomic<std::uintptr_t> window_handle;

// The one way to raise an error: critical numbers show their box and end
// the process; otherwise the first error of a statement is recorded.
void raise_error(int32_t number);
bool error_is_critical_in_raise(int32_t number);
const char* error_text(int32_t number);

// Called by the statement poll while new_error is set; returns after
// clearing it (Yes, or a box that failed) or never returns.
void error_dialog();

// Texts of the dialog, exposed so that they can be checked on their own.
std::string error_dialog_program_name(const char* argument0);
std::string error_dialog_message(int32_t number, int32_t source_line);
std::string error_dialog_caption(int32_t number, const char* argument0);

int owned_message_box(const char* text, const char* caption, unsigned style);
void alert(const char* text);
void alert_number(int32_t value);
