#include "child_process.h"

#include "child_guard.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Starts the program with its three standard streams on pipes: the ends
// this side keeps are in_pipe[1], out_pipe[0] and err_pipe[0]. -1 when no
// pipe could be made.
pid_t start_on_pipes(const std::string& program, const std::vector<std::string>& args,
                     const std::vector<std::string>& extra_env, int (&in_pipe)[2],
                     int (&out_pipe)[2], int (&err_pipe)[2]) {
  if (pipe(in_pipe) || pipe(out_pipe) || pipe(err_pipe)) return -1;
  const pid_t parent = getpid();
  pid_t pid = fork();
  if (pid == 0) {
    child_after_fork(parent);
    dup2(in_pipe[0], 0);
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    close(in_pipe[1]);
    close(out_pipe[0]);
    close(err_pipe[0]);
    for (const auto& e : extra_env) putenv(strdup(e.c_str()));
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  guard_child(pid);
  close(in_pipe[0]);
  close(out_pipe[1]);
  close(err_pipe[1]);
  signal(SIGPIPE, SIG_IGN);
  return pid;
}

}  // namespace

child_result run_child(const std::string& program, const std::vector<std::string>& args,
                       const std::string& stdin_text, int timeout_ms,
                       const std::vector<std::string>& extra_env) {
  child_result result;
  int in_pipe[2], out_pipe[2], err_pipe[2];
  const pid_t pid = start_on_pipes(program, args, extra_env, in_pipe, out_pipe, err_pipe);
  if (pid < 0) return result;
  if (!stdin_text.empty()) {
    ssize_t ignored = write(in_pipe[1], stdin_text.data(), stdin_text.size());
    (void)ignored;
  }
  close(in_pipe[1]);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  bool out_open = true, err_open = true;
  char buffer[4096];
  while (out_open || err_open) {
    int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                    deadline - std::chrono::steady_clock::now())
                                    .count());
    if (left <= 0) {
      result.timed_out = true;
      kill(pid, SIGKILL);
      break;
    }
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    if (!out_open) fds[0].fd = -1;
    if (!err_open) fds[1].fd = -1;
    if (poll(fds, 2, left) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) {
        ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
        if (n <= 0) {
          (i == 0 ? out_open : err_open) = false;
        } else {
          (i == 0 ? result.out : result.err).append(buffer, static_cast<size_t>(n));
        }
      }
    }
  }
  close(out_pipe[0]);
  close(err_pipe[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  unguard_child(pid);
  if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

reader_gone_run feed_until_reader_leaves(const std::string& program,
                                         const std::vector<std::string>& args,
                                         const std::vector<std::string>& extra_env,
                                         const std::string& line, int deadline_ms) {
  reader_gone_run run;
  int in_pipe[2], out_pipe[2], err_pipe[2];
  const pid_t pid = start_on_pipes(program, args, extra_env, in_pipe, out_pipe, err_pipe);
  if (pid < 0) return run;
  fcntl(in_pipe[1], F_SETFL, fcntl(in_pipe[1], F_GETFL) | O_NONBLOCK);
  std::string block;
  while (block.size() < 4096) block += line;
  size_t block_at = 0;

  using clock = std::chrono::steady_clock;
  auto deadline = clock::now() + std::chrono::milliseconds(deadline_ms);
  clock::time_point closed_at;
  int status = 0;
  bool reaped = false;
  char buffer[4096];
  while (!reaped) {
    const auto now = clock::now();
    if (now >= deadline) break;
    if (run.closed && waitpid(pid, &status, WNOHANG) == pid) {
      reaped = true;
      run.ended = true;
      run.ms_after_close =
          std::chrono::duration_cast<std::chrono::milliseconds>(clock::now() - closed_at).count();
      break;
    }
    pollfd fds[3] = {{in_pipe[1], POLLOUT, 0},
                     {run.closed ? -1 : out_pipe[0], POLLIN, 0},
                     {err_pipe[0], POLLIN, 0}};
    // Short polls once the reader has left: the end is seen by waitpid.
    if (poll(fds, 3, run.closed ? 5 : 100) < 0) continue;
    if (fds[0].revents & POLLOUT) {
      ssize_t n = write(in_pipe[1], block.data() + block_at, block.size() - block_at);
      if (n > 0) block_at = (block_at + static_cast<size_t>(n)) % block.size();
    }
    if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
      ssize_t n = read(out_pipe[0], buffer, 1);  // byte by byte: nothing past the line end
      if (n <= 0) break;
      run.first_line.push_back(buffer[0]);
      if (buffer[0] == '\n') {
        close(out_pipe[0]);
        run.closed = true;
        closed_at = clock::now();
        deadline = closed_at + std::chrono::milliseconds(deadline_ms);
      }
    }
    if (fds[2].revents & (POLLIN | POLLHUP | POLLERR)) {
      ssize_t n = read(err_pipe[0], buffer, sizeof buffer);
      if (n > 0) run.err.append(buffer, static_cast<size_t>(n));
      if (n <= 0) {
        close(err_pipe[0]);
        err_pipe[0] = -1;
      }
    }
  }
  if (!reaped) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  unguard_child(pid);
  close(in_pipe[1]);
  if (!run.closed) close(out_pipe[0]);
  if (err_pipe[0] >= 0) close(err_pipe[0]);
  if (run.ended && WIFEXITED(status)) run.exit_status = WEXITSTATUS(status);
  if (run.ended && WIFSIGNALED(status)) run.signal = WTERMSIG(status);
  return run;
}

long resident_kib(pid_t pid) {
  if (pid <= 0) return -1;
  std::string path = "/proc/" + std::to_string(pid) + "/status";
  FILE* file = std::fopen(path.c_str(), "r");
  if (file == nullptr) return -1;
  long kib = -1;
  char text[256];
  while (std::fgets(text, sizeof text, file) != nullptr) {
    if (std::sscanf(text, "VmRSS: %ld kB", &kib) == 1) break;
  }
  std::fclose(file);
  return kib;
}

endless_input_run feed_endlessly(const std::string& program, const std::vector<std::string>& args,
                                 const std::vector<std::string>& extra_env, const std::string& line,
                                 const std::string& round_mark, int rounds, int warm_up_deadline_ms,
                                 int window_ms, int sample_ms, pid_t (*find_process)(pid_t child)) {
  endless_input_run run;
  int in_pipe[2], out_pipe[2], err_pipe[2];
  const pid_t pid = start_on_pipes(program, args, extra_env, in_pipe, out_pipe, err_pipe);
  if (pid < 0) return run;
  fcntl(in_pipe[1], F_SETFL, fcntl(in_pipe[1], F_GETFL) | O_NONBLOCK);

  // The line repeated to a pipe's worth, written from where the last
  // write stopped.
  std::string block;
  while (block.size() < 65536) block += line;
  size_t block_at = 0;
  // The round marks seen, and the end of the output kept for a mark that
  // spans two reads.
  int marks = 0;
  std::string tail;

  using clock = std::chrono::steady_clock;
  const auto started = clock::now();
  auto deadline = started + std::chrono::milliseconds(warm_up_deadline_ms);
  auto next_sample = clock::time_point::max();
  bool out_open = true, err_open = true;
  char buffer[65536];
  for (;;) {
    auto now = clock::now();
    if (!run.warmed_up && marks >= rounds) {
      run.warmed_up = true;
      run.baseline_kib = run.peak_kib = resident_kib(find_process(pid));
      deadline = now + std::chrono::milliseconds(window_ms);
      next_sample = now;
    }
    if (now >= next_sample) {
      long kib = resident_kib(find_process(pid));
      run.peak_kib = std::max(run.peak_kib, kib);
      run.samples +=
          std::to_string(
              std::chrono::duration_cast<std::chrono::milliseconds>(now - started).count() /
              1000.0) +
          " s: " + std::to_string(kib) + " KiB\n";
      next_sample = now + std::chrono::milliseconds(sample_ms);
    }
    if (now >= deadline) break;
    if (!out_open && !err_open) {
      run.ended = true;
      break;
    }
    auto until = std::min(deadline, next_sample);
    int wait_ms = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count() + 1);
    pollfd fds[3] = {{in_pipe[1], POLLOUT, 0},
                     {out_open ? out_pipe[0] : -1, POLLIN, 0},
                     {err_open ? err_pipe[0] : -1, POLLIN, 0}};
    if (poll(fds, 3, wait_ms) <= 0) continue;
    if (fds[0].revents & POLLOUT) {
      ssize_t n = write(in_pipe[1], block.data() + block_at, block.size() - block_at);
      if (n > 0) {
        run.input_bytes += n;
        block_at = (block_at + static_cast<size_t>(n)) % block.size();
      }
    }
    if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
      ssize_t n = read(out_pipe[0], buffer, sizeof buffer);
      if (n <= 0) {
        out_open = false;
      } else if (marks < rounds) {
        tail.append(buffer, static_cast<size_t>(n));
        for (size_t at = tail.find(round_mark); at != std::string::npos;
             at = tail.find(round_mark, at + round_mark.size()))
          ++marks;
        // The mark does not overlap itself: what is kept cannot count twice.
        size_t keep = std::min(tail.size(), round_mark.size() - 1);
        tail.erase(0, tail.size() - keep);
      }
    }
    if (fds[2].revents & (POLLIN | POLLHUP | POLLERR)) {
      ssize_t n = read(err_pipe[0], buffer, sizeof buffer);
      if (n <= 0)
        err_open = false;
      else
        run.err.append(buffer, static_cast<size_t>(n));
    }
  }
  kill(pid, SIGKILL);
  close(in_pipe[1]);
  close(out_pipe[0]);
  close(err_pipe[0]);
  waitpid(pid, nullptr, 0);
  unguard_child(pid);
  return run;
}
