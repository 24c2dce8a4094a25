// simudp.h: the UDP front of the simulated remote device: a data port P and an
// interrupt port P+1 on a loopback address, served by one thread of its own;
// and the loopback socket a test talks to it or to a channel with.
#ifndef ZAV_TESTS_SIM_SIMUDP_H
#define ZAV_TESTS_SIM_SIMUDP_H

#include <stdint.h>

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "simdevice.h"

namespace zavsim {

struct UdpFrontConfig {
  std::string address = "127.0.0.1";         // only 127.0.0.0/8 is accepted
  uint16_t dataPort = 0;                     // 0: the system chooses P (with P+1 free)
  std::string foreignAddress = "127.0.0.2";  // source of ForeignSender replies
};

// Serves one SimDevice over UDP. Start() binds and starts the thread; the
// destructor stops it. DataPort() and the counters may be read from any
// thread.
class SimUdpFront {
 public:
  SimUdpFront(SimDevice& device, const UdpFrontConfig& config = UdpFrontConfig());
  ~SimUdpFront();
  SimUdpFront(const SimUdpFront&) = delete;
  SimUdpFront& operator=(const SimUdpFront&) = delete;

  // Binds both ports (and the foreign sender) and starts serving. False with
  // the reason when an address is not loopback or a port cannot be bound.
  bool Start(std::string* why);
  void Stop();

  uint16_t DataPort() const { return dataPort_; }
  uint16_t InterruptPort() const { return static_cast<uint16_t>(dataPort_ + 1); }
  const std::string& Address() const { return config_.address; }
  uint64_t DatagramsSent() const { return sent_.load(); }
  uint64_t ForeignDatagramsSent() const { return foreignSent_.load(); }

 private:
  struct Scheduled {
    uint64_t dueNs;
    Outgoing msg;
  };
  void Run();
  void Send(const Outgoing& msg);
  void Schedule(Outgoing&& msg);

  SimDevice& device_;
  UdpFrontConfig config_;
  int dataFd_ = -1;
  int intFd_ = -1;
  int foreignFd_ = -1;
  int wakeFds_[2] = {-1, -1};
  uint16_t dataPort_ = 0;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<uint64_t> sent_{0};
  std::atomic<uint64_t> foreignSent_{0};
  std::mutex mu_;                   // guards incoming_
  std::vector<Outgoing> incoming_;  // interrupt replies from other threads
  std::deque<Scheduled> later_;     // the serving thread's delayed replies
};

// A blocking datagram socket on 127.0.0.1 and a port the system chooses, or
// -1: for a test that plays a client of the device, or a peer that speaks
// from the device's address. The caller closes it.
int LoopbackSocket();

// A device with its UDP front, bound and serving when the constructor returns
// (ok() tells; why() says what failed). The usual fixture of a test.
class UdpSim {
 public:
  explicit UdpSim(const DeviceConfig& device = DeviceConfig(),
                  const UdpFrontConfig& front = UdpFrontConfig());
  bool ok() const { return ok_; }
  const std::string& why() const { return why_; }
  SimDevice& device() { return *device_; }
  SimUdpFront& front() { return *front_; }
  uint16_t port() const { return front_->DataPort(); }

 private:
  std::unique_ptr<SimDevice> device_;
  std::unique_ptr<SimUdpFront> front_;
  bool ok_ = false;
  std::string why_;
};

}  // namespace zavsim

#endif  // ZAV_TESTS_SIM_SIMUDP_H
