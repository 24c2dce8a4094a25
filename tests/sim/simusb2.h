// simusb2.h: the simulated remote device behind a simulated USB bridge.
// USB 2: channel A carries the data port's requests and replies as one byte
// stream, channel B the interrupt arm writes and the interrupt replies.
// USB 3: requests (arm writes included) come on FIFO 0 as transfers padded
// to 4 bytes, replies leave on FIFO 0 and interrupt replies on FIFO 1 (the
// channels 'A' and 'B' of the adapter); a plain write of byte 0 at a
// module's arm offset disarms the module.
#ifndef ZAV_TESTS_SIM_SIMUSB2_H
#define ZAV_TESTS_SIM_SIMUSB2_H

#include <stdint.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "simdevice.h"
#include "usb2front.h"

namespace zavsim {

// Attaches `device` to `front` as a bridge with `config`'s serial number and
// model text and returns the bridge number. The device must outlive the
// front; the front stops using it when it is destroyed.
int AddSimBridge(Usb2Front& front, const Usb2BridgeConfig& config, SimDevice& device);

// Feeds a SimDevice from a bridge's two channels. Use AddSimBridge.
class SimUsb2Device : public Usb2Device {
 public:
  // Queues bytes for the host on channel 'A' or 'B'.
  using Push = std::function<void(char channel, const std::string& bytes)>;
  enum class Framing { Stream, Transfers4 };
  explicit SimUsb2Device(SimDevice& device, Framing framing = Framing::Stream);
  ~SimUsb2Device() override;
  void Attach(Push push, int bridge);
  void OnHostBytes(char channel, const std::string& bytes, const Reply& reply) override;

 private:
  struct Later {
    std::chrono::steady_clock::time_point due;
    Outgoing msg;
  };
  void Send(Outgoing&& msg);
  void Deliver(const Outgoing& msg);
  void Worker();

  SimDevice& device_;
  const Framing framing_;
  Push push_;
  int bridge_ = -1;
  std::map<unsigned, uint32_t> armOffsets_;  // by module, for USB 3 disarms
  std::string pending_[2];                   // bytes of a request not complete yet, per channel

  std::mutex mu_;  // guards later_ and stop_
  std::condition_variable cv_;
  std::deque<Later> later_;  // replies the device delays, in due order
  bool stop_ = false;
  std::thread worker_;
};

}  // namespace zavsim

#endif  // ZAV_TESTS_SIM_SIMUSB2_H
