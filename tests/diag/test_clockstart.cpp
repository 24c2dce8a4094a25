// test_clockstart.cpp: the first clock reading of a process is its start.
#include "steptiming.h"

#include <gtest/gtest.h>

namespace {

TEST(ClockStart, FirstRunningTimeOfTheProcessIsZero) {
  double running = -1, delta = -1;
  GetRunningNDeltaTime(&running, &delta);
  EXPECT_EQ(running, 0.0);
  EXPECT_EQ(delta, 0.0);
  GetRunningNDeltaTime(&running, &delta);
  EXPECT_GE(running, 0.0);
  EXPECT_GE(delta, 0.0);
}

}  // namespace
