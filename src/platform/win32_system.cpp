// The system calls on Windows, made for real: the C run time's clock() (wall
// time since process start there), Sleep, _beginthread with
// SetThreadPriority, GetModuleFileNameA, SetProcessDPIAware looked up in
// user32.dll, _chdir, and the files the program reads.

// windows.h first: the system's other headers build on it.
#include <windows.h>

#include <direct.h>
#include <process.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "platform/platform.h"
#include "platform/private/platform_state.h"
#include "platform/terminal_io.h"

namespace platform {

int32_t clock_ms() {
  // CLOCKS_PER_SEC is 1000 here: the value is already in milliseconds.
  return static_cast<int32_t>(std::clock());
}

bool wall_clock(wall_clock_reading& out) {
  // The precise clock (Windows 8 on) follows the calendar to the
  // microsecond; the plain one moves in scheduler ticks of up to 16 ms.
  using read_clock = void(WINAPI*)(LPFILETIME);
  static const read_clock precise = [] {
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    FARPROC found = kernel ? GetProcAddress(kernel, "GetSystemTimePreciseAsFileTime") : nullptr;
    return reinterpret_cast<read_clock>(reinterpret_cast<void*>(found));
  }();
  FILETIME now{};
  if (precise != nullptr)
    precise(&now);
  else
    GetSystemTimeAsFileTime(&now);
  // 100 ns steps since 1601; the calendar second counts from 1970.
  const unsigned long long steps =
      (static_cast<unsigned long long>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
  constexpr unsigned long long steps_to_1970 = 116444736000000000ull;
  if (steps < steps_to_1970) return false;
  const unsigned long long since_1970 = steps - steps_to_1970;
  out.second = static_cast<std::time_t>(since_1970 / 10000000ull);
  out.millisecond = static_cast<int32_t>(since_1970 % 10000000ull / 10000ull);
  return true;
}

void Sleep(uint32_t delay_ms) { ::Sleep(delay_ms); }

namespace {
void __cdecl thread_start(void* procedure) { reinterpret_cast<void (*)()>(procedure)(); }
}  // namespace

void begin_thread(void (*procedure)()) {
  uintptr_t handle = _beginthread(thread_start, 0, reinterpret_cast<void*>(procedure));
  if (handle == static_cast<uintptr_t>(-1) || handle == 0) return;
  SetThreadPriority(reinterpret_cast<HANDLE>(handle), THREAD_PRIORITY_NORMAL);
}

std::string GetModuleFileNameA() {
  std::string path(65536, '\0');
  DWORD n = ::GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
  path.resize(n);
  return path;
}

bool SetProcessDPIAware() {
  HMODULE user32 = LoadLibraryA("user32.dll");
  if (user32 == nullptr) return false;
  using dpi_aware_call = BOOL(WINAPI*)();
  auto call = reinterpret_cast<dpi_aware_call>(
      reinterpret_cast<void*>(GetProcAddress(user32, "SetProcessDPIAware")));
  if (call != nullptr) call();
  FreeLibrary(user32);
  return call != nullptr;
}

bool change_directory(const std::string& path) { return _chdir(path.c_str()) == 0; }

bool local_time(std::time_t when, std::tm& out) {
  // The run time keeps localtime's result per thread.
  const std::tm* t = std::localtime(&when);
  if (t == nullptr) return false;
  out = *t;
  return true;
}

// The run time's own conversions round through double; these are correctly
// rounded to the target type and know the 80-bit extended type.
float text_to_single(const char* text) { return __mingw_strtof(text, nullptr); }

long double text_to_extended(const char* text) { return __mingw_strtold(text, nullptr); }

bool read_first_line_of_regular_file(const std::string& path, size_t max_length,
                                     std::string& line) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  bool ok = false;
  BY_HANDLE_FILE_INFORMATION info;
  // A device (CON, a serial port) or a pipe in the file's place is no state
  // file, and neither is a directory.
  if (GetFileType(file) == FILE_TYPE_DISK && GetFileInformationByHandle(file, &info) &&
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    ok = read_first_line(
        [file](char* into, size_t room) {
          DWORD n = 0;
          if (!ReadFile(file, into, static_cast<DWORD>(room), &n, nullptr)) return size_t{0};
          return static_cast<size_t>(n);
        },
        max_length, line);
  }
  CloseHandle(file);
  return ok;
}

void remove_regular_file(const std::string& path) {
  DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return;
  if (attributes &
      (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE))
    return;
  DeleteFileA(path.c_str());
}

size_t path_length_limit() { return MAX_PATH; }

void end_process(int status) {
  // The console's modes back before anything else is said.
  terminal_end();
  if (void (*last_words)() = process_end_hook()) last_words();
  std::fflush(nullptr);
  // Not ExitProcess: that would detach the DLLs (the GL driver among them)
  // under the main thread, which may be inside one of them.
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status));
  std::_Exit(status);
}

bool output_reader_gone(int error) {
  // The C run time says EPIPE for a broken pipe; a pipe whose reader is
  // closing may come as ERROR_NO_DATA, which it maps to EINVAL.
  DWORD last = GetLastError();
  return error == EPIPE || last == ERROR_NO_DATA || last == ERROR_BROKEN_PIPE;
}

void end_without_reader() {
  terminal_end();
  std::fflush(stderr);
  // No SIGPIPE here: the status a shell gives a filter that died of it.
  TerminateProcess(GetCurrentProcess(), 141);
  std::_Exit(141);
}

// The C run time's heap keeps freed blocks for the next allocation itself.
void keep_freed_memory() {}

}  // namespace platform
