// udpsimfixture.h: the fixture the UDP channel tests share: the simulated
// device serving on loopback, and the options set to their defaults for
// each test and restored after it.
#ifndef ZAV_TESTS_UDP_UDPSIMFIXTURE_H
#define ZAV_TESTS_UDP_UDPSIMFIXTURE_H

#include <gtest/gtest.h>

#include "dbgoptions.h"
#include "simudp.h"

class UdpSimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = iniOptions;
    InitOptions();
    ASSERT_TRUE(sim.ok()) << sim.why();
  }
  void TearDown() override { iniOptions = saved_; }

  zavsim::SimDevice& dev() { return sim.device(); }

  zavsim::UdpSim sim;
  t_IniOptions saved_;
};

#endif  // ZAV_TESTS_UDP_UDPSIMFIXTURE_H
