// simprocess.cpp: starting and stopping the zavsim program for tests.
#include "simprocess.h"

#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace zavsim {

// The pipe is made before the fork so the child inherits its write end; `argv` points into
// `program` and `args`, which stay alive in the parent while the child execs a copy of them.
pid_t SpawnSim(const char* program, const std::vector<std::string>& args, int* out) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    // The child's standard output becomes the pipe, and both original pipe ends are closed so that
    // only descriptor 1 keeps the write end open; _exit(127) stops a failed child from running the
    // test's own code.
    dup2(fds[1], 1);
    close(fds[0]);
    close(fds[1]);
    execv(program, argv.data());
    _exit(127);
  }
  // The parent drops its write end on both paths, so a reader sees end of file once the child has
  // gone.
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    return -1;
  }
  *out = fds[0];
  return pid;
}

std::string ReadSimLine(int fd, int ms) {
  std::string line;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  // Reading byte by byte leaves anything after the line feed in the pipe for the next call; the
  // time left is recomputed on each pass, so the whole line shares one deadline.
  while (line.empty() || line.back() != '\n') {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    pollfd p{fd, POLLIN, 0};
    if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) != 1) return "";
    char c;
    if (read(fd, &c, 1) != 1) return "";
    line += c;
  }
  return line;
}

int ReadSimPort(int fd, int ms) {
  const std::string line = ReadSimLine(fd, ms);
  unsigned port = 0;
  if (sscanf(line.c_str(), "zavsim: listening on %*s port %u", &port) != 1) return -1;
  return static_cast<int>(port);
}

int WaitSimExit(pid_t pid, int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    int status = 0;
    // Checked every 10 ms without blocking; a process that did not exit normally reports 128.
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Past the deadline the process is killed and then reaped, so no zombie stays behind.
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return -1;
}

}  // namespace zavsim
