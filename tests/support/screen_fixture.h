// A fresh start-up screen for console tests: runs the console's and the
// string store's start-up steps in the program's order, and offers short
// ways to print and to read cells back.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

struct image_record;

// Runs the start-up steps that build the tables, the stores and the
// start-up screen, and clears any pending error.
void reset_console_state();

class screen_fixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The destination page.
  image_record& page() const;
  // print_text of the bytes (a std::string may hold any code, 0 included).
  void print(const std::string& text, bool line_end);
  // One row of the destination page as text, 1-based.
  std::string row(int row) const;
  uint8_t character_at(int row, int column) const;
  uint8_t attribute_at(int row, int column) const;
  // Fills every cell of the destination with a row-specific letter, so that
  // tests can see which rows moved or were blanked.
  void mark_rows();
  // The letter mark_rows put into a row.
  static char row_mark(int row);
  void move_cursor(int row, int column);
};
