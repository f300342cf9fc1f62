/*
 * Sorts the command line into a normal start, a request for the version or the help text, or a
 * usage error, and answers all but the first. answer_command_line drives this: read_command_line
 * classifies the arguments without printing, the text functions build strings, and
 * answer_command_line writes the chosen one to standard output or standard error. The kind of
 * executable decides both which options are accepted and which help text is shown. The option
 * tables and shared text blocks are constant, so no state is carried from one call to the next.
 */
#include "runtime/program_info.h"

#include <cstdio>
#include <cstring>
#include <iterator>

#include "calculator/calculator.h"
#include "errors/errors.h"
#include "runtime/startup.h"

#ifndef ZW_VERSION
#error "ZW_VERSION comes from the project's version in CMakeLists.txt"
#endif

namespace {

// Compares whole words and case, so "-V" matches but "-v" and "--version=1" do not. The argument
// must not be null, because strcmp reads it; read_command_line tests each argv entry first.
bool is_any(const char* argument, const char* long_name, const char* short_name) {
  return std::strcmp(argument, long_name) == 0 || std::strcmp(argument, short_name) == 0;
}

bool asks_version(const char* argument) { return is_any(argument, "--version", "-V"); }
bool asks_help(const char* argument) { return is_any(argument, "--help", "-h"); }

// The window library's own options, which it takes out of the arguments
// when it opens the window: those with a value and those without.
const char* const window_options_with_value[] = {"-display", "-geometry"};
// These take no value, so the word after one of them is judged as an argument of its own.
const char* const window_options_alone[] = {"-iconic", "-direct", "-indirect", "-gldebug", "-sync"};

// The array arrives as a plain pointer that no longer knows its length, hence the separate count;
// callers take it from std::size, so a table can grow without other edits.
bool listed(const char* argument, const char* const* names, size_t count) {
  for (size_t i = 0; i < count; ++i)
    if (std::strcmp(argument, names[i]) == 0) return true;
  return false;
}

// Shared by all three help texts, so a change here shows in each. The same holds for field_keys.
const char* const description =
    "Zukunftswert einer Kapitalanlage: computes the future value of a capital\n"
    "investment under compound interest, on an 80 x 25 text screen. It asks for\n"
    "Anfangskapital (initial capital), Nominalzinsfuss (interest rate in per cent\n"
    "per year), Abrechnungsperiode (settlement periods per year) and Anzahl der\n"
    "Jahre (years and months, separated by a comma: 10,6).\n";

// Ends with a line break and no blank line, because each help text continues the key list with its
// own lines for ending the program.
const char* const field_keys =
    "Keys:\n"
    "  digits . - E   typed into the current field (a decimal point, no comma)\n"
    "  ,              next field, on the line with two values only\n"
    "  Backspace      deletes the last character\n"
    "  Enter          finishes the line\n"
    "  Pause          pauses the program until the next key\n";

// The leading std::string makes each + a string concatenation; two bare literals could not be
// added. In the printf example the doubled backslashes print as \n, which the shell's printf then
// turns into Enter. The signal statuses follow the shell's rule of 128 plus the signal number:
// SIGINT 2 gives 130, SIGPIPE 13 gives 141, SIGTERM 15 gives 143. The statuses are plain text
// here, while answer_command_line returns named constants, so the two must be kept in step by
// hand.
std::string help_window_and_terminal() {
  return std::string(
             "Usage: zukunftswert [--terminal | --lines]\n"
             "       zukunftswert -h | --help | -V | --version\n"
             "\n") +
         description +
         "\n"
         "Where it runs:\n"
         "  --terminal     full screen in this terminal (the 80 x 25 page as text)\n"
         "  --lines        plain lines: standard input typed as keys, the screen's\n"
         "                 rows printed once passed; for scripts, pipes and screen\n"
         "                 readers:  printf '1000\\n5\\n1\\n10,6\\n0\\n' | zukunftswert --lines\n"
         "  neither        a 640 x 400 window when a display opens; else --terminal\n"
         "                 when standard input and output are terminals and TERM is\n"
         "                 not dumb; else --lines\n"
         "  -display NAME  the X display of the window; the window library's other\n"
         "                 options (-geometry WxH+X+Y, -iconic, -direct, -indirect,\n"
         "                 -gldebug, -sync) are its own\n"
         "\n" +
         field_keys +
         "  Break, Alt+F4  end the program (in a terminal: Ctrl+C)\n"
         "  Alt+Enter      windowed, full screen, smooth, with aspect, back to windowed\n"
         "  Ctrl+L         draws the terminal's screen anew (--terminal)\n"
         "\n"
         "Exit status:\n"
         "  0    normal end, also after a critical error was reported; in the full\n"
         "       screen also Ctrl+C (Break) and SIGTERM\n"
         "  1    the display has no GLX, the connection to the display was lost, or\n"
         "       the terminal of the full screen went away (without a display the\n"
         "       program runs in the terminal or in lines instead)\n"
         "  2    --lines: standard input ended while the program waited for input\n"
         "  64   a command line it does not take (one usage line on standard error)\n"
         "  74   standard output could not be written (one line on standard error)\n"
         "  141  killed by SIGPIPE: the reader of standard output went away\n"
         "  In the window and in --lines, SIGINT (Ctrl+C in the shell) and SIGTERM\n"
         "  end the program at once by that signal (130 and 143 in a shell).\n";
}

// Lists no window options, in step with read_command_line, which rejects them for the console
// program.
std::string help_console_only() {
  return std::string(
             "Usage: zukunftswert-console [--terminal | --lines]\n"
             "       zukunftswert-console -h | --help | -V | --version\n"
             "\n") +
         description +
         "\n"
         "Where it runs (in the console of cmd.exe, PowerShell or Windows Terminal;\n"
         "the window is zukunftswert.exe):\n"
         "  --terminal     full screen in this console (the 80 x 25 page as text)\n"
         "  --lines        plain lines: standard input typed as keys, the screen's\n"
         "                 rows printed once passed; for scripts and pipes, in\n"
         "                 cmd.exe:     type rounds.txt | zukunftswert-console --lines\n"
         "                 PowerShell:  Get-Content rounds.txt |\n"
         "                                zukunftswert-console --lines\n"
         "  neither        full screen when standard input and output are the\n"
         "                 console, else --lines\n"
         "\n" +
         field_keys +
         "  Ctrl+C, Ctrl+Break  Break: end the program\n"
         "\n"
         "Exit status:\n"
         "  0    normal end, also Ctrl+C or Ctrl+Break in the full screen and after\n"
         "       a critical error was reported\n"
         "  1    the console window was closed while the full screen ran\n"
         "  2    --lines: standard input ended while the program waited for input\n"
         "  64   a command line it does not take (one usage line on standard error)\n"
         "  74   standard output could not be written (one line on standard error)\n"
         "  141  the reader of standard output went away\n"
         "  In --lines, Ctrl+C ends the program at once, as the console ends programs.\n";
}

std::string help_window_only() {
  return std::string(
             "Usage: zukunftswert\n"
             "       zukunftswert -h | --help | -V | --version\n"
             "\n") +
         description +
         "\n"
         "It opens a 640 x 400 window. In a console (full screen, or plain lines for\n"
         "scripts and pipes) the program beside this one runs instead:\n"
         "zukunftswert-console --help tells how.\n"
         "\n" +
         field_keys +
         "  Break, Alt+F4  end the program\n"
         "  Alt+Enter      windowed, full screen, smooth, with aspect, back to windowed\n"
         "\n"
         "Exit status:\n"
         "  0    normal end, also after a critical error was reported\n"
         "  1    OpenGL could not give the window its pixel format\n"
         "  64   a command line it does not take\n";
}

}  // namespace

// Returns either a request or a fault text with usage_error. The first fault in argument order
// ends the scan, so one message is reported even when several arguments are wrong.
command_line_reading read_command_line(int argc, char** argv, platform::program_file file) {
  command_line_reading reading;
  // A version or help request counts only as the sole argument; with more arguments the loop below
  // turns it into a fault.
  if (argc == 2 && argv[1] != nullptr) {
    if (asks_version(argv[1])) reading.request = program_info_request::version;
    if (asks_help(argv[1])) reading.request = program_info_request::help;
    if (reading.request != program_info_request::none) return reading;
  }
  const bool has_window = file != platform::program_file::console_only;
  // The chain marker comes from the program that started this one, with
  // that program's own arguments before it: they are the program's.
  const bool chained = chain_marker_present(join_arguments(argc, argv));
  // The first version or help option met among other arguments. It is kept until the scan ends, so
  // that a more specific fault further on takes precedence.
  const char* question = nullptr;
  for (int i = 1; i < argc && argv[i] != nullptr; ++i) {
    const char* argument = argv[i];
    if (std::strcmp(argument, "--terminal") == 0 || std::strcmp(argument, "--lines") == 0) continue;
    if (asks_version(argument) || asks_help(argument)) {
      if (question == nullptr) question = argument;
      continue;
    }
    if (has_window && listed(argument, window_options_alone, std::size(window_options_alone)))
      continue;
    if (has_window &&
        listed(argument, window_options_with_value, std::size(window_options_with_value))) {
      // "-display" as the last word has nothing to take as its value.
      if (i + 1 >= argc || argv[i + 1] == nullptr) {
        reading.fault = std::string("option '") + argument + "' needs a value";
        break;
      }
      // Steps over the value unexamined. In "-display --help" the second word is therefore the
      // display's name and not a request for help.
      ++i;
      continue;
    }
    // Tested before the chain marker is considered, so an unknown word with a leading '-' is a
    // fault in a chained start too.
    if (argument[0] == '-') {
      reading.fault = std::string("unknown option '") + argument + "'";
      break;
    }
    // In a start without the marker any other word is a fault, an empty argument included.
    if (!chained) {
      reading.fault = std::string("unexpected argument '") + argument + "'";
      break;
    }
  }
  // "--help --lines" ends here with "'--help' goes alone", whereas "--help --bogus" has already
  // failed with "unknown option '--bogus'".
  if (reading.fault.empty() && question != nullptr)
    reading.fault = std::string("'") + question + "' goes alone";
  if (!reading.fault.empty()) reading.request = program_info_request::usage_error;
  return reading;
}

// Adjacent literals are joined at compile time, so ZW_VERSION has to be defined as a quoted
// string.
std::string program_version_text() { return "zukunftswert " ZW_VERSION "\n"; }

std::string program_help_text(platform::program_file file) {
  switch (file) {
    case platform::program_file::console_only: return help_console_only();
    case platform::program_file::window_only: return help_window_only();
    case platform::program_file::window_and_terminal: break;
  }
  // Stands after the switch so that every path returns a text. With no default case, compilers can
  // warn when a new program_file value is not handled.
  return help_window_and_terminal();
}

// For the name "zukunftswert" and the fault "unknown option '-v'" the line begins "zukunftswert:
// unknown option '-v'; usage: zukunftswert [--terminal". The fault must hold no line break if the
// message is to stay on one line.
std::string program_usage_line(const std::string& program_name, const std::string& fault) {
  return program_name + ": " + fault + "; usage: " + program_name +
         " [--terminal | --lines] | --help | --version\n";
}

// True means the command line has been answered and status holds the exit status; false means
// there was nothing to answer, and status is 0.
bool answer_command_line(int argc, char** argv, int& status) {
  const platform::program_file file = platform::running_program_file();
  const command_line_reading reading = read_command_line(argc, argv, file);
  std::string text;
  status = 0;
  switch (reading.request) {
    case program_info_request::none: return false;
    case program_info_request::version: text = program_version_text(); break;
    case program_info_request::help: text = program_help_text(file); break;
    case program_info_request::usage_error: {
      // argc can be 0, and then argv[0] names no program, so a fixed name stands in.
      std::string line = program_usage_line(
          error_dialog_program_name(argc > 0 ? argv[0] : "zukunftswert"), reading.fault);
      std::fwrite(line.data(), 1, line.size(), stderr);
      std::fflush(stderr);
      status = usage_error_status;
      return true;
    }
  }
  std::fwrite(text.data(), 1, text.size(), stdout);
  // Standard output may be buffered, so a failed write, to a full disk for instance, can show only
  // at the flush. Checking it here lets a script see the failure in the exit status.
  if (std::fflush(stdout) != 0) status = output_error_status;
  return true;
}
