// simprocess.h: running the zavsim program as a process of its own from a
// test: start it, wait for its port line with a deadline, stop it.
#ifndef ZAV_TESTS_SIM_SIMPROCESS_H
#define ZAV_TESTS_SIM_SIMPROCESS_H

#include <sys/types.h>

#include <string>
#include <vector>

namespace zavsim {

// Starts `program` with `args`, its standard output on a pipe whose read end
// goes to *out. Returns the pid, or -1.
pid_t SpawnSim(const char* program, const std::vector<std::string>& args, int* out);

// One line of the program's output, line feed included, waiting at most
// `ms`; empty when no whole line came in time.
std::string ReadSimLine(int fd, int ms);

// The data port from the program's "listening" line, waiting at most `ms`;
// -1 when no such line came in time.
int ReadSimPort(int fd, int ms);

// Waits at most `ms` for the process to end: its exit status, 128 when a
// signal ended it, or -1 when it had to be killed.
int WaitSimExit(pid_t pid, int ms);

}  // namespace zavsim

#endif  // ZAV_TESTS_SIM_SIMPROCESS_H
