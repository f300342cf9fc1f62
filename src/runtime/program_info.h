// The command line read before anything starts: the two questions a user
// may ask the program file (its version, how to use it) and the command
// lines it does not take, answered without starting the calculator.
#pragma once
#include <string>

#include "platform/platform.h"

// Exit statuses of the program, in one place; the help text, the manual
// page and the README name the same numbers. 64 and 74 are the usage and
// input/output errors of BSD's sysexits, clear of the small numbers the
// program's own ends use.
constexpr int usage_error_status = 64;
constexpr int output_error_status = 74;
// A reader of standard output that went away ends the program as a shell
// filter ends: by SIGPIPE, or with 128 + 13 where there is no such signal.
constexpr int reader_gone_status = 141;

enum class program_info_request { none, version, help, usage_error };

struct command_line_reading {
  program_info_request request = program_info_request::none;
  std::string fault;  // for a usage error: what was wrong
};

// --version (-V) or --help (-h) as the one and only argument asks; an
// option the program does not know, a window-library option without its
// value, or any other argument (one of the two questions among others
// too) is a usage error. --terminal, --lines and, where the program file
// has a window, the window library's own options (-display NAME ...) go
// to the program. A command line that ends in the chain marker keeps its
// other arguments: the program reads the marker from it.
command_line_reading read_command_line(int argc, char** argv, platform::program_file file);

std::string program_version_text();
std::string program_help_text(platform::program_file file);
// One line: what was wrong and how the program is started.
std::string program_usage_line(const std::string& program_name, const std::string& fault);

// Answers what was asked (standard output) or refuses the command line (one
// line on standard error) and gives the status to end with; false when the
// command line goes to the program.
bool answer_command_line(int argc, char** argv, int& status);
