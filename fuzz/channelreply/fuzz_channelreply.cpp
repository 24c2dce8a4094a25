// fuzz_channelreply.cpp: the channel engine fed arbitrary replies. Whatever
// arrives, a read ends (within its 5 sends of 10 receives, mismatches
// included), never touches memory past its buffers, and accepts a reply only
// when it repeats the request header it sent, returning that reply's data.
//
// Input: byte 0 picks the operation (bits 0-1: word read, byte buffer read,
// FIFO word buffer read, double word buffer read), bit 2 the header version,
// bits 3-5 the message size (USB 3, USB 2, UDP and smaller ones), bit 6 the
// trace option; byte 1 the element count. The rest is a series of received
// messages, each a length byte followed by that many bytes; a length of 255
// stands for a receive that times out.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "dbgoptions.h"
#include "dprchannel.h"
#include "errcodes.h"

namespace {

void Check(bool ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "property broken: %s\n", what);
    abort();
  }
}

class FuzzChannel : public CHost2Dpr {
 public:
  FuzzChannel(const uint8_t* data, size_t size, unsigned maxMessage) : data_(data), left_(size) {
    mMaxMessageSizeSupported = maxMessage;
    mDeviceIsOpen = true;
    mMLoopThreadParams.deviceIsConnected = true;
  }
  std::vector<uint8_t> sent;      // the last request header sent
  std::vector<uint8_t> accepted;  // the last message handed to the engine
  int sends = 0;
  int receives = 0;

 private:
  void mOpen() override {}
  void mCloseDerived() override {}
  void mWriteMessageToDpr(unsigned int n) override {
    mClearLastError();
    Check(n <= sizeof mWriteMessage, "a request fits the buffer");
    sent.assign(mWriteMessage, mWriteMessage + n);
    ++sends;
  }
  void mReadMessageFromDpr(unsigned int n) override {
    mClearLastError();
    ++receives;
    Check(n <= sizeof mReadMessage, "a reply fits the buffer");
    if (left_ == 0) {
      mLastError = eReadPacketTimeout;
      return;
    }
    const size_t len = data_[0];
    ++data_;
    --left_;
    if (len == 255) {
      mLastError = eReadPacketTimeout;
      return;
    }
    const size_t have = len < left_ ? len : left_;
    memcpy(mReadMessage, data_, have < n ? have : n);
    accepted.assign(data_, data_ + have);
    data_ += have;
    left_ -= have;
    if (have == 0) {
      mLastError = eZeroBytePayloadPkt;
    } else if (have < n) {
      mLastError = eReceivedFewerBytePkt;
    } else if (have > n) {
      mLastError = eReceivedGreaterBytePkt;
    }
  }
  void mWriteBufferToDevice(unsigned char*, unsigned int, unsigned int* p) override { *p = 0; }
  bool mReadBufferFromDevice(unsigned char*, unsigned int, unsigned int* p) override {
    *p = 0;
    return false;
  }
  void mSetRWTimeouts() override {}
  void mWait_For_Module_Interrupt(unsigned short, unsigned int, unsigned int, int* err) override {
    *err = 0;
  }

  const uint8_t* data_;
  size_t left_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  static const unsigned kSizes[8] = {224, 256, 1471, 64, 40, 16, 9, 2048};
  InitOptions();
  iniOptions.option_Debug_MsgHeaders = (data[0] >> 6) & 1;
  const unsigned op = data[0] & 3;
  const unsigned count = data[1];
  FuzzChannel ch(data + 2, size - 2, kSizes[(data[0] >> 3) & 7]);
  ch.SetMsgHeaderVersion((data[0] >> 2) & 1);
  std::vector<uint8_t> buf(4 * 256 + 16, 0xA5);
  unsigned width = 2;
  switch (op) {
    case 0: {
      const WORD v = ch.ReadWordFromDpr(3, 0x40);
      memcpy(buf.data(), &v, 2);
      break;
    }
    case 1:
      width = 1;
      ch.ReadByteBufferFromDpr(3, 0x40, buf.data(), count);
      break;
    case 2:
      ch.ReadWordBufferFromDpr(3, 0x40, reinterpret_cast<WORD*>(buf.data()), count, CMDWORD_FIFO);
      break;
    default:
      width = 4;
      ch.ReadDWordBufferFromDpr(3, 0x40, reinterpret_cast<DWORD*>(buf.data()), count, 0);
      break;
  }
  Check(ch.sends <= 5 * 256, "sends are bounded");
  for (size_t i = static_cast<size_t>(count) * width; i < buf.size() && op != 0; ++i)
    Check(buf[i] == 0xA5, "nothing is written past the elements asked for");
  if (ch.GetLastError() == 0 && !(op != 0 && count == 0)) {
    const size_t h = ch.sent.size();
    Check(ch.accepted.size() >= h && memcmp(ch.accepted.data(), ch.sent.data(), h) == 0,
          "the accepted reply repeats the request header");
  }
  return 0;
}
