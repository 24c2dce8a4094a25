// waituntil.h: waiting in a test for something another thread or process
// does, always with a deadline, so a fault shows as a failure, not a hang.
#ifndef ZAV_TESTS_HARNESS_WAITUNTIL_H
#define ZAV_TESTS_HARNESS_WAITUNTIL_H

#include <chrono>
#include <functional>

// Asks `done` until it answers true or `limit` has passed, sleeping a
// millisecond between questions; returns its last answer.
bool WaitUntil(const std::function<bool()>& done,
               std::chrono::milliseconds limit = std::chrono::seconds(10));

#endif  // ZAV_TESTS_HARNESS_WAITUNTIL_H
