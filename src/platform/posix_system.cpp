// The system calls on Linux: the clock, sleeping, threads, the program path,
// directories, local time and the files the program reads. The C library's
// clock() counts processor time here, so the clock is a monotonic one taken
// from process start.
#include <fcntl.h>
#include <limits.h>
#include <malloc.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "platform/private/platform_state.h"
#include "platform/private/posix_terminal_state.h"
#include "platform/terminal_io.h"

namespace platform {

namespace {
// Taken when the program is loaded: "milliseconds since process start".
const auto process_start = std::chrono::steady_clock::now();
}  // namespace

int32_t clock_ms() {
  auto elapsed = std::chrono::steady_clock::now() - process_start;
  return static_cast<int32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

bool wall_clock(wall_clock_reading& out) {
  timespec now{};
  if (clock_gettime(CLOCK_REALTIME, &now) != 0) return false;
  out.second = now.tv_sec;
  out.millisecond = static_cast<int32_t>(now.tv_nsec / 1000000);
  return true;
}

void Sleep(uint32_t delay_ms) {
  if (delay_ms == 0) {
    std::this_thread::yield();
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
}

void begin_thread(void (*procedure)()) {
  std::thread([procedure] {
    // A stack of the thread's own for the fatal signal handlers, so that a
    // thread whose stack overflows still gives the terminal back.
    std::vector<char> signal_stack(64 * 1024);
    stack_t stack{};
    stack.ss_sp = signal_stack.data();
    stack.ss_size = signal_stack.size();
    sigaltstack(&stack, nullptr);
    procedure();
    stack.ss_flags = SS_DISABLE;
    sigaltstack(&stack, nullptr);
  }).detach();
}

std::string GetModuleFileNameA() {
  std::string path(65536, '\0');
  ssize_t n = readlink("/proc/self/exe", path.data(), path.size() - 1);
  if (n <= 0) return std::string();
  path.resize(static_cast<size_t>(n));
  return path;
}

bool SetProcessDPIAware() { return true; }

bool change_directory(const std::string& path) { return chdir(path.c_str()) == 0; }

bool local_time(std::time_t when, std::tm& out) { return localtime_r(&when, &out) != nullptr; }

bool read_first_line_of_regular_file(const std::string& path, size_t max_length,
                                     std::string& line) {
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  struct stat info;
  bool ok = false;
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    ok = read_first_line(
        [fd](char* into, size_t room) {
          ssize_t n = read(fd, into, room);
          return n > 0 ? static_cast<size_t>(n) : size_t{0};
        },
        max_length, line);
  }
  close(fd);
  return ok;
}

void remove_regular_file(const std::string& path) {
  struct stat info;
  if (lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) std::remove(path.c_str());
}

size_t path_length_limit() { return PATH_MAX; }

void end_process(int status) {
  // The full screen gives the terminal back on every way out.
  terminal_end_if_begun();
  if (void (*last_words)() = process_end_hook()) last_words();
  std::fflush(nullptr);
  std::_Exit(status);
}

bool output_reader_gone(int error) { return error == EPIPE; }

void end_without_reader() {
  terminal_end_if_begun();
  std::fflush(stderr);
  // The program may ignore SIGPIPE (the window's and the full screen's
  // connections must not die of it mid-write), and may have inherited it
  // ignored: the reader's end is still told as a filter tells it.
  signal(SIGPIPE, SIG_DFL);
  sigset_t pipe_only;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  pthread_sigmask(SIG_UNBLOCK, &pipe_only, nullptr);
  raise(SIGPIPE);
  std::_Exit(141);
}

// Freed memory stays with the process for the next allocation of its size.
// Every new frame on screen is a new texture of the frame's size (1 MB at
// 640 x 400), and the GL driver allocates its storage with malloc and
// clears it. Handed back to the system at each free, as the C library does
// on its own for blocks this large, every drawing would fault the pages in
// afresh, which costs the window thread more than the drawing itself.
// Blocks up to 8 MB come from the heap, and up to 32 MB of free heap top
// is kept.
void keep_freed_memory() {
  mallopt(M_MMAP_THRESHOLD, 8 * 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, 32 * 1024 * 1024);
}

}  // namespace platform
