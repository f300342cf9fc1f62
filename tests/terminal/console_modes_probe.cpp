// Runs a console program in its own console and reads the console's state
// before it starts and after it has ended, as the next program in that
// console (a shell) would find it: the input and output modes and the
// cursor. The report goes to a file, one line each:
//   before in=<hex> out=<hex> cursor=<visible>,<size>
//   after  in=<hex> out=<hex> cursor=<visible>,<size>
// The probe ends with the program's exit status.
//
// Usage: console_modes_probe REPORT ACTION TRIGGER PROGRAM [ARGUMENTS...]
// ACTION is done to the program once the file TRIGGER exists:
//   none   nothing
//   crash  a thread of the program started at address 0: an access
//          violation that nothing in the program handles
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>

namespace {

std::string console_state() {
  DWORD in = 0, out = 0;
  CONSOLE_CURSOR_INFO cursor{};
  GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &in);
  GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &out);
  GetConsoleCursorInfo(GetStdHandle(STD_OUTPUT_HANDLE), &cursor);
  char text[96];
  std::snprintf(text, sizeof text, "in=%04lx out=%04lx cursor=%d,%lu",
                static_cast<unsigned long>(in), static_cast<unsigned long>(out),
                cursor.bVisible != 0 ? 1 : 0, static_cast<unsigned long>(cursor.dwSize));
  return text;
}

// The console's Ctrl+C and Ctrl+Break go to every process in it: the
// probe outlives them to read the console afterwards.
BOOL WINAPI ignore_control(DWORD) { return TRUE; }

// The command line from the fourth argument on, as it was given.
const wchar_t* program_command_line() {
  const wchar_t* p = GetCommandLineW();
  for (int skipped = 0; skipped < 4; ++skipped) {
    while (*p == L' ' || *p == L'\t') ++p;
    bool quoted = false;
    while (*p != L'\0' && (quoted || (*p != L' ' && *p != L'\t'))) {
      if (*p == L'"') quoted = !quoted;
      ++p;
    }
  }
  while (*p == L' ' || *p == L'\t') ++p;
  return p;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: console_modes_probe REPORT ACTION TRIGGER PROGRAM [ARGS...]\n");
    return 125;
  }
  const char* report = argv[1];
  const std::string action = argv[2];
  const char* trigger = argv[3];
  SetConsoleCtrlHandler(ignore_control, TRUE);
  std::string before = console_state();

  std::wstring command = program_command_line();
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                      &startup, &process)) {
    std::fprintf(stderr, "console_modes_probe: cannot start the program (%lu)\n",
                 static_cast<unsigned long>(GetLastError()));
    return 126;
  }
  bool acted = action == "none";
  while (WaitForSingleObject(process.hProcess, 20) == WAIT_TIMEOUT) {
    if (acted || GetFileAttributesA(trigger) == INVALID_FILE_ATTRIBUTES) continue;
    acted = true;
    if (action == "break") {
      GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, 0);
    } else if (action == "crash") {
      HANDLE thread =
          CreateRemoteThread(process.hProcess, nullptr, 0, nullptr, nullptr, 0, nullptr);
      if (thread != nullptr) CloseHandle(thread);
    }
  }
  DWORD status = 0;
  GetExitCodeProcess(process.hProcess, &status);

  FILE* file = std::fopen(report, "w");
  if (file == nullptr) return 125;
  std::fprintf(file, "before %s\nafter  %s\n", before.c_str(), console_state().c_str());
  std::fclose(file);
  return static_cast<int>(status);
}
