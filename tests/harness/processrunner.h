// processrunner.h: running a program as a process of its own, as a person
// at a terminal would: what it is given on its standard input, what it
// prints on its standard output and how it ended, within a deadline.
#ifndef ZAV_TESTS_HARNESS_PROCESSRUNNER_H
#define ZAV_TESTS_HARNESS_PROCESSRUNNER_H

#include <chrono>
#include <string>
#include <vector>

struct ProcessResult {
  // The exit status; -1 when the process did not exit normally (a signal,
  // or killed at the deadline), -2 when its input could not be written
  // whole.
  int status = -1;
  std::string out;  // its standard output
};

// Runs `command` (the program's path, then its arguments) with `input` on
// its standard input and the environment of this process, in which each
// "NAME=value" of `env` takes the place of the variable of that name and
// each bare "NAME" is left out. Reads its output until it ends; a process
// still writing after `limit` is killed.
ProcessResult RunProcess(const std::vector<std::string>& command, const std::string& input,
                         const std::vector<std::string>& env = {},
                         std::chrono::milliseconds limit = std::chrono::seconds(30));

// The same for `program` without arguments.
ProcessResult RunProcess(const std::string& program, const std::string& input,
                         const std::vector<std::string>& env = {},
                         std::chrono::milliseconds limit = std::chrono::seconds(30));

#endif  // ZAV_TESTS_HARNESS_PROCESSRUNNER_H
