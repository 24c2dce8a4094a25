// a429fixture.h: the test fixture the ARINC 429 library tests share: one
// module opened on each kind of target (channels 0-2 enabled, channel 1
// transmitting), every module released afterwards.
#ifndef ZAV_TESTS_ARINC429_A429FIXTURE_H
#define ZAV_TESTS_ARINC429_A429FIXTURE_H

#include <memory>

#include <gtest/gtest.h>

#include "a429target.h"
#include "vykinstance.h"
#include "zava429.h"

// Word k of a test stream: its data and time tags tell k.
inline zavsim::A429Word A429StreamWord(uint32_t k, uint8_t label) {
  zavsim::A429Word w;
  w.value = zavsim::A429MakeWord(label, k);
  w.timeTag = k * 0x10001u;
  zavsim::A429IrigWords(k % 366, k % 24, k % 60, (k / 60) % 60, k % 1000000, w.irig);
  return w;
}

class A429Kinds : public ::testing::TestWithParam<A429Kind3> {
 protected:
  void SetUp() override {
    target_ = MakeA429Target(GetParam());
    ASSERT_TRUE(target_->ok()) << target_->why();
    h_ = target_->Init(0x0007, 0x0002);
    ASSERT_GE(h_, 0);
  }
  void TearDown() override {
    for (int h = 0; h < VYK_SLOTS; ++h)
      if (cardvyk[h].allocated) Release_Module_Vyk(h);
  }
  // The module, once every write the library sent has arrived (remote
  // writes are not answered; a read behind them on the same channel is).
  zavsim::A429Model& model() {
    if (GetParam() == A429Kind3::Remote)
      b2drmReadWordFromDpr(VykAddr(h_, 0), "settle", VykBridge(h_));
    return target_->model();
  }
  // The module and the host agree on the receive mode (entry sizes); IRIG
  // entries come with the newer processor.
  void SetRcvMode(WORD rcvMode) {
    model().Memory().Write16(static_cast<uint32_t>(offsetof(GLOBAL, rcv_mode)), rcvMode);
    cardvyk[h_].mrcv_mode = rcvMode;
    if (rcvMode & VYK_RCV_IRIG) cardvyk[h_].isNiosProcessor = 1;
  }

  std::unique_ptr<A429Target> target_;
  int h_ = -1;
};

#endif  // ZAV_TESTS_ARINC429_A429FIXTURE_H
