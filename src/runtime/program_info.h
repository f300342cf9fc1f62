// The two questions a user may ask the program file without starting the
// calculator: its version and how to use it.
#pragma once
#include <string>

enum class program_info_request { none, version, help };

// Only a command line of exactly one argument, "--version" or "--help",
// asks; every other command line goes to the program unchanged.
program_info_request program_info_requested(int argc, char** argv);

std::string program_version_text();
std::string program_help_text();

// Prints what was asked on standard output; false when nothing was asked.
bool print_program_info(int argc, char** argv);
