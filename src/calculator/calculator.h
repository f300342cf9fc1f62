// The calculator: the fixed sequence of 29 statements that computes the
// future value of a capital investment, and its single-precision arithmetic.
#pragma once
#include <cstdint>
#include <string>

// The program's variables (cells taken from the static store).
struct calculator_variables {
  float* K = nullptr;
  float* P = nullptr;
  float* M = nullptr;
  float* N = nullptr;
  float* MO = nullptr;
  float* J = nullptr;
  float* Z = nullptr;
  float* A = nullptr;
};
extern calculator_variables calc_vars;
// Temporary mark taken when the program thread started.
extern uint32_t calculator_temporary_mark;

constexpr uint32_t single_type_code = 0x20000020u;

// Body of the program thread; never returns.
[[noreturn]] void calculator_main();

// Program-thread start-up steps 1 to 5 (control word, SIGFPE handler, mark,
// variables, chain-state check).
void calculator_thread_startup();

// The arithmetic of lines 114, 140, 160 and 190, exactly as computed.
float term_in_years(float N, float MO);
float rate_per_period(float P, float M);
float future_value(float K, float P, float M, float J);  // may raise error 5
float round_to_cents(float Z);

// Chain-state marker: true when the command line ends in the marker.
bool chain_marker_present(const std::string& command_line);
// A marker whose file name could leave the program's folder is not honoured.
bool chain_marker_safe(const std::string& command_line);
// The directory named by a chain-state file: its first line, read without
// blocking from a regular file only, at most a path's length; empty when
// there is no such file or line.
std::string read_chain_state_directory(const std::string& state_file);
// Restores the working directory handed over by a chaining program, deletes
// the state file and drops the marker from the command line.
void chain_state_check();
