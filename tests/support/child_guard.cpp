#include "child_guard.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>

namespace {

// Read by a signal handler: plain slots, no allocation.
constexpr int max_children = 64;
std::atomic<pid_t> children[max_children];
std::atomic<bool> wine_used{false};
// The test binary's end of the watcher's pipe.
int watcher_pipe = -1;

// `wineserver -k` without the shell (from the watcher process).
void end_wine_session_now() {
  pid_t pid = fork();
  if (pid == 0) {
    int null_fd = open("/dev/null", O_RDWR);
    dup2(null_fd, 0);
    dup2(null_fd, 1);
    dup2(null_fd, 2);
    execlp("wineserver", "wineserver", "-k", static_cast<char*>(nullptr));
    _exit(127);
  }
  if (pid > 0) waitpid(pid, nullptr, 0);
}

// Only what is safe in a signal handler: kill and raise. A wine session is
// ended by the watcher, which sees the test binary's end.
void on_fatal_signal(int sig) {
  for (auto& slot : children) {
    pid_t pid = slot.exchange(0);
    if (pid > 0) kill(pid, SIGKILL);
  }
  signal(sig, SIG_DFL);
  raise(sig);
}

void install_handlers_once() {
  static const bool installed = [] {
    for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL}) {
      struct sigaction action = {};
      action.sa_handler = on_fatal_signal;
      sigemptyset(&action.sa_mask);
      action.sa_flags = SA_RESETHAND;
      sigaction(sig, &action, nullptr);
    }
    return true;
  }();
  (void)installed;
}

}  // namespace

void child_after_fork(pid_t parent) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  // The parent may have gone between the fork and the prctl.
  if (getppid() != parent) _exit(127);
  int null_fd = open("/dev/null", O_RDWR);
  dup2(null_fd, 0);
  dup2(null_fd, 1);
  if (null_fd > 2) close(null_fd);
}

void guard_child(pid_t pid) {
  if (pid <= 0) return;
  install_handlers_once();
  for (auto& slot : children) {
    pid_t expected = 0;
    if (slot.compare_exchange_strong(expected, pid)) return;
  }
}

void unguard_child(pid_t pid) {
  if (pid <= 0) return;
  for (auto& slot : children) {
    pid_t expected = pid;
    if (slot.compare_exchange_strong(expected, 0)) return;
  }
}

void guard_wine_session() {
  if (wine_used.exchange(true)) {
    if (watcher_pipe >= 0 && write(watcher_pipe, "1", 1) != 1) {
    }
    return;
  }
  install_handlers_once();
  // The watcher waits for the end of a pipe that only the test binary
  // holds open; the kernel closes it however the binary ends.
  int gone[2];
  if (pipe2(gone, O_CLOEXEC) != 0) return;
  pid_t watcher = fork();
  if (watcher == 0) {
    setsid();  // out of reach of a Ctrl+C to the test's process group
    signal(SIGINT, SIG_IGN);
    signal(SIGTERM, SIG_IGN);
    int null_fd = open("/dev/null", O_RDWR);
    dup2(null_fd, 0);
    dup2(null_fd, 1);
    dup2(null_fd, 2);
    // Hold nothing else of the test binary's, the runner's pipe least of all.
    for (int fd = 3; fd < 1024; ++fd)
      if (fd != gone[0]) close(fd);
    // "1": a session runs; "0": the test binary ended it itself. Only a
    // session left running is ended here: a late `wineserver -k` would end
    // the session of the next suite.
    char byte, last = '1';
    while (read(gone[0], &byte, 1) > 0) last = byte;
    if (last == '1') end_wine_session_now();
    _exit(0);
  }
  close(gone[0]);
  watcher_pipe = gone[1];
  // gone[1] stays open, unseen by exec'd children (close-on-exec), until
  // this process ends.
}

void wine_session_ended() {
  if (watcher_pipe >= 0 && write(watcher_pipe, "0", 1) != 1) {
  }
}

int run_quietly(const char* command) {
  std::string quiet = std::string("( ") + command + " ) </dev/null >/dev/null 2>&1";
  return std::system(quiet.c_str());
}
