// simusb2.h: the simulated remote device behind a simulated USB 2 bridge.
// Channel A carries the data port's requests and replies as one byte stream,
// channel B the interrupt arm writes and the interrupt replies.
#ifndef ZAV_TESTS_SIM_SIMUSB2_H
#define ZAV_TESTS_SIM_SIMUSB2_H

#include <stdint.h>

#include <chrono>
#include <condition_variable>
#include <deque>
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

// Feeds a SimDevice from a bridge's two byte streams. Use AddSimBridge.
class SimUsb2Device : public Usb2Device {
 public:
  explicit SimUsb2Device(SimDevice& device);
  ~SimUsb2Device() override;
  void Attach(Usb2Front* front, int bridge);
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
  Usb2Front* front_ = nullptr;
  int bridge_ = -1;
  std::string pending_[2];  // bytes of a request not complete yet, per channel

  std::mutex mu_;  // guards later_ and stop_
  std::condition_variable cv_;
  std::deque<Later> later_;  // replies the device delays, in due order
  bool stop_ = false;
  std::thread worker_;
};

}  // namespace zavsim

#endif  // ZAV_TESTS_SIM_SIMUSB2_H
