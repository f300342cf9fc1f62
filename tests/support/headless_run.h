// Runs the headless driver with a key script and reads back what it printed:
// the screens (25 rows each), the state lines and the message boxes.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "child_process.h"

struct headless_screen {
  std::vector<std::string> rows;  // 25 rows of 80 characters
  int cursor_row = 0;
  int cursor_column = 0;
  int cursor_visible = 0;
  std::vector<uint8_t> attributes;  // one per cell, row by row
  bool blink_enabled = true;        // bit 7 blinks, rather than brightening the background
  // Row r (1-based) with trailing blanks removed.
  std::string row(int r) const;
};

struct headless_box {
  std::string caption;
  unsigned style = 0;
  int answer = 0;
  std::string text;
};

struct headless_run {
  child_result process;
  std::vector<headless_screen> screens;
  std::vector<std::string> states;
  std::vector<headless_box> boxes;
};

headless_run run_headless(const std::string& script, const std::string& answers = "",
                          int timeout_ms = 30000, const std::vector<std::string>& args = {});

// Script lines that type the inputs of one round: capital, rate, periods,
// "years,months", each followed by Enter.
std::string round_script(const std::string& capital, const std::string& rate,
                         const std::string& periods, const std::string& term);
