// The line editor's rules, apart from the screen: how a line splits into
// fields, and how a keystroke that makes the line invalid is taken back.
#pragma once
#include <cstdint>
#include <string>

// Splits the line at commas (outside quotes, unless whole_line) into fields
// for the variables of input_types/input_targets, checks the field being
// typed (the last one) for its variable and stores it. False when the line
// is invalid: more fields than variables, a character after a closing
// quote, or a field its variable refuses.
bool parse_input_line(const std::string& line, int32_t count, bool whole_line);

// After a change of the line: while it does not parse, take its last
// character back and let the screen follow (redraw gets the shortened
// line). The page and the variables thus always show a valid line.
template <typename Parse, typename Redraw>
void settle_line(std::string& line, Parse&& parse, Redraw&& redraw) {
  while (!parse(line) && !line.empty()) {
    line.pop_back();
    redraw(line);
  }
}
