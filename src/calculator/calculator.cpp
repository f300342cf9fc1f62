// The calculator: 29 numbered statements, each run inside the statement
// frame. Source line s is the statement's position in the listing; line
// labels (10, 20, ...) are noted beside each case.
#include "calculator/calculator.h"

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "calculator/statement_frame.h"
#include "console/clear.h"
#include "console/print.h"
#include "errors/errors.h"
#include "input/input_statement.h"
#include "keyboard/key_queue.h"
#include "platform/platform.h"
#include "runtime/startup.h"
#include "runtime/threads.h"
#include "strings/number_text.h"
#include "strings/rt_string.h"

// Runs a dialogue that asks for a capital, a yearly rate, the periods per year and a term, prints
// the compounded value and offers another round. calculator_main first calls
// calculator_thread_startup, which allocates the cells behind calc_vars, and then steps a
// statement number through a switch. The statements hand values to each other only through those
// cells: input_variables fills them, the arithmetic functions work on plain floats, and
// print_result reads the outcome.
calculator_variables calc_vars;
uint32_t calculator_temporary_mark = 0;

// The months are added before the one division: 2 years and 6 months give 24, then 30, then 2.5.
float term_in_years(float N, float MO) {
  float t = N * 12.0f;
  t = MO + t;
  return t / 12.0f;
}

// Turns a yearly percentage into a fraction per period: 6 percent over 12 periods gives 0.5, then
// 0.005.
float rate_per_period(float P, float M) {
  float t = P / M;
  return t / 100.0f;
}

float future_value(float K, float P, float M, float J) {
  float b = P + 1.0f;
  float e = M * J;
  long double r = power_extended(static_cast<long double>(b), static_cast<long double>(e));
  long double z = static_cast<long double>(K) * r;
  return static_cast<float>(z);
}

// Halves go upwards because of the floor: 1.125 becomes 112.5, 113, 1.13, while -1.125 becomes
// -112.5, -112, -1.12.
float round_to_cents(float Z) {
  float t = Z * 100.0f;
  double d = static_cast<double>(t);
  d = 0.5 + d;
  d = std::floor(d);
  d = d / 100.0;
  return static_cast<float>(d);
}

namespace {

const char chain_tag[] = "(unique-tag:=/@*$+-)chain";

void floating_point_exception(int) { raise_error(11); }

// An error already pending, or raised while the text is built, skips the printing, but the work
// string and the temporaries are still released.
void print_literal(const char* literal, bool line_end) {
  rt_string* work = string_new(0, 0);
  string_assign(work, string_from_chars(literal, static_cast<int32_t>(std::strlen(literal))));
  if (new_error.load(std::memory_order_relaxed) == 0) {
    print_fit_check(work);
    print_text(work, 0);
    if (line_end) print_text(empty_string, 1);
  }
  string_free(work);
  release_temporaries(calculator_temporary_mark, 0);
}

// Reads one value, or two when second is not null. The type and target slots are filled from index
// 1, and both must be set before input_statement runs.
void input_variables(float* first, float* second) {
  print_text(string_from_literal("? "), 0);
  int32_t count = 1;
  input_types[1] = single_type_code;
  input_targets[1] = first;
  if (second) {
    input_types[2] = single_type_code;
    input_targets[2] = second;
    count = 2;
  }
  input_statement(count, 1);
  if (stop_program.load(std::memory_order_relaxed)) park_program_thread();
  release_temporaries(calculator_temporary_mark, 0);
}

// Rounds only the printed text; the cell of Z keeps the unrounded value.
void print_result() {
  rt_string* work = string_new(0, 0);
  string_assign(work, string_concat(single_to_text(round_to_cents(*calc_vars.Z)), blank_string));
  if (new_error.load(std::memory_order_relaxed) == 0) {
    print_fit_check(work);
    print_text(work, 0);
    print_text(empty_string, 1);
  }
  string_free(work);
  release_temporaries(calculator_temporary_mark, 0);
}

float* new_variable() {
  float* cell = static_cast<float*>(static_alloc(4));
  *cell = 0.0f;
  return cell;
}

}  // namespace

// The last 32 characters must be the 25 of the tag, 3 free ones and ".tmp". The length test comes
// first because the subtractions are unsigned and would wrap on a shorter line.
bool chain_marker_present(const std::string& line) {
  if (line.size() < 32) return false;
  if (line.compare(line.size() - 4, 4, ".tmp") != 0) return false;
  return line.compare(line.size() - 32, 25, chain_tag) == 0;
}

std::string read_chain_state_directory(const std::string& state_file) {
  // Only a regular file is a state file, read without blocking so that a
  // pipe or a device in its place cannot hold the program thread. One line
  // of at most a path's length; a longer one is no directory.
  const size_t limit = platform::path_length_limit();
  std::string directory;
  if (!platform::read_first_line_of_regular_file(state_file, limit, directory)) return {};
  // A line ending in CR LF leaves the CR behind, which would otherwise become part of the
  // directory name.
  if (!directory.empty() && directory.back() == '\r') directory.pop_back();
  if (directory.size() >= limit) directory.clear();
  return directory;
}

void chain_state_check() {
  if (command_line == nullptr) return;
  std::string line(command_line->chars, static_cast<size_t>(command_line->length));
  if (!chain_marker_present(line)) return;
  if (!chain_marker_safe(line)) return;
  std::string state_file = line.substr(line.size() - 12);
  // Read before the removal below, which takes the file's content with it.
  std::string directory = read_chain_state_directory(state_file);
  // Only a regular file is ours to delete.
  platform::remove_regular_file(state_file);
  // A directory that cannot be entered leaves the current one.
  if (!directory.empty()) platform::change_directory(directory);
  // Cuts the marker and the one character before it: a length of 40 becomes 8, then 7. If the
  // marker is the whole line, the length is 0 and nothing more is taken.
  int32_t length = command_line->length - 32;
  if (length > 0) length -= 1;
  command_line->length = length;
}

// The file name is the last 12 characters, so it shares "chain" with the end of the tag. A
// separator among the 3 free characters would make it a path, as in "chain/ab.tmp". The line must
// have at least 12 characters; chain_marker_present has checked that.
bool chain_marker_safe(const std::string& line) {
  std::string name = line.substr(line.size() - 12);
  return name.find('/') == std::string::npos && name.find('\\') == std::string::npos;
}

void calculator_thread_startup() {
  // Extended precision, round to nearest, every exception masked.
  const uint16_t control_word = 0x37F;
  // The control word belongs to the calling thread, so this must run on the thread that does the
  // arithmetic.
  __asm__ volatile("fldcw %0" : : "m"(control_word));
  std::signal(SIGFPE, floating_point_exception);
  calculator_temporary_mark = temporary_mark();
  float** cells[] = {&calc_vars.K,  &calc_vars.P, &calc_vars.M, &calc_vars.N,
                     &calc_vars.MO, &calc_vars.J, &calc_vars.Z, &calc_vars.A};
  // Only null cells are allocated, so existing ones keep their address and value.
  for (float** cell : cells)
    if (*cell == nullptr) *cell = new_variable();
  chain_state_check();
}

void calculator_main() {
  calculator_thread_startup();
  calculator_variables& v = calc_vars;
  int32_t line = 1;
  for (;;) {
    if (event_pending.load(std::memory_order_relaxed)) statement_poll(line);
    // Numbers without a case fall to default and simply move on; only statement 28 changes next.
    int32_t next = line + 1;
    switch (line) {
      case 1: print_literal("Zukunftswert einer Kapitalanlage", true); break;  // 10
      case 2: print_text(empty_string, 1); break;                              // 20
      case 4: print_literal("Anfangskapital", false); break;                   // 40
      case 5: input_variables(v.K, nullptr); break;                            // 50
      case 6: print_literal("Nominalzinsfuss", false); break;                  // 60
      case 7: input_variables(v.P, nullptr); break;                            // 70
      case 8: print_literal("Abrechnungsperiode", false); break;               // 80
      case 9: input_variables(v.M, nullptr); break;                            // 90
      case 10: print_literal("Anzahl der Jahre", false); break;                // 100
      case 11: input_variables(v.N, v.MO); break;                              // 110
      case 13: *v.J = term_in_years(*v.N, *v.MO); break;                       // 114
      // Overwrites the percentage with the fraction that statement 18 needs, so it may run only
      // once per input. A new round reads P again at statement 7.
      case 16: *v.P = rate_per_period(*v.P, *v.M); break;                      // 140
      case 18: *v.Z = future_value(*v.K, *v.P, *v.M, *v.J); break;             // 160
      case 19: print_literal("Zukunftswert", false); break;                    // 170
      case 21: print_result(); break;                                          // 190
      case 23: print_text(empty_string, 1); break;                             // 210
      case 24: wait_for_key(0, 0); break;                                      // 215
      case 25: print_literal("noch einmal? (J=1 N=0)", false); break;          // 220
      case 26: input_variables(v.A, nullptr); break;                           // 230
      case 27: clear_screen(0, 0, 0); break;                                   // 240
      case 28:                                                                 // 250
        // Exactly 1 starts again, and so does a pending error; any other answer goes on to
        // statement 29.
        if (*v.A == 1.0f || new_error.load(std::memory_order_relaxed) != 0) next = 1;
        break;
      case 29: end_program();  // 260
      default: break;          // 30, 112, 120, 130, 150, 180, 200: no action
    }
    if (event_pending.load(std::memory_order_relaxed)) statement_poll(line);
    line = next;
  }
}
