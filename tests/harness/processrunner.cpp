// processrunner.cpp: a program run with pipes on its standard input and
// output.
#include "processrunner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// The name part of "NAME=value", or all of a bare "NAME".
std::string NameOf(const std::string& entry) { return entry.substr(0, entry.find('=')); }

// Builds the child's environment from this process's own: a variable named in `changes` is
// dropped, and each change holding '=' is appended. So "NAME=value" replaces NAME, while a bare
// "NAME" only removes it.
std::vector<std::string> Environment(const std::vector<std::string>& changes) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string name = NameOf(*e);
    bool changed = false;
    for (const std::string& c : changes) changed = changed || NameOf(c) == name;
    if (!changed) env.push_back(*e);
  }
  for (const std::string& c : changes) {
    if (c.find('=') != std::string::npos) env.push_back(c);
  }
  return env;
}

}  // namespace

// Runs `program` with no arguments, through the command form below.
ProcessResult RunProcess(const std::string& program, const std::string& input,
                         const std::vector<std::string>& env, std::chrono::milliseconds limit) {
  return RunProcess(std::vector<std::string>{program}, input, env, limit);
}

// `command[0]` is passed to execve as a path, with no PATH search. An empty command, or a failed
// pipe or fork, returns a default ProcessResult.
ProcessResult RunProcess(const std::vector<std::string>& command, const std::string& input,
                         const std::vector<std::string>& env, std::chrono::milliseconds limit) {
  if (command.empty()) return {};
  // Everything the child needs is made before the fork: it only execs.
  std::vector<std::string> vars = Environment(env);
  std::vector<char*> envp;
  for (std::string& s : vars) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = command;
  std::vector<char*> argv;
  for (std::string& s : args) argv.push_back(s.data());
  argv.push_back(nullptr);

  int in[2], out[2];
  // O_CLOEXEC keeps stray pipe ends out of the child; dup2 onto 0 and 1 clears the flag, so only
  // those survive the exec.
  if (pipe2(in, O_CLOEXEC) != 0) return {};
  if (pipe2(out, O_CLOEXEC) != 0) {
    close(in[0]);
    close(in[1]);
    return {};
  }
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    execve(argv[0], argv.data(), envp.data());
    // Reached only when execve fails, giving exit status 127.
    _exit(127);
  }
  // The parent drops the child's ends, so reading `out` sees end of file once the child exits.
  close(in[0]);
  close(out[1]);
  if (pid < 0) {
    close(in[1]);
    close(out[0]);
    return {};
  }
  ProcessResult r;
  const bool fed = write(in[1], input.data(), input.size()) == static_cast<ssize_t>(input.size());
  close(in[1]);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  char buf[4096];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd p{out[0], POLLIN, 0};
    // A deadline passed, a poll timeout or a poll error kills the child and stops reading.
    if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) {
      kill(pid, SIGKILL);
      break;
    }
    const ssize_t n = read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    r.out.append(buf, static_cast<size_t>(n));
  }
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // -2 when the input was not fully written, -1 when the child did not exit normally (the SIGKILL
  // above included), else its exit code.
  r.status = !fed ? -2 : WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}
