// The input statement: a line editor at the text cursor that echoes, takes
// back every keystroke that would make the line invalid, splits fields at
// commas and stores each field into its variable.
#pragma once
#include <cstdint>

struct rt_string;

constexpr int max_input_variables = 256;
// 1-based argument tables, filled by the caller before each call.
extern uint32_t input_types[max_input_variables + 1];
extern void* input_targets[max_input_variables + 1];

void input_statement(int32_t count, uint8_t line_end);
// Oldest keyboard-buffer entry as a temporary of length 0, 1 or 2.
rt_string* next_key_text();

// Test seams: the pause between two looks for a key (10 ms; 0 looks again
// at once, without giving up the processor), and the reader of the next
// key (next_key_text).
extern uint32_t input_poll_delay_ms;
extern rt_string* (*input_key_reader)();
