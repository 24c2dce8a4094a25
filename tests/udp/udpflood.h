// udpflood.h: streams of datagrams at a UDP channel's socket on loopback,
// from the device's address or another one, and a reader that runs on the
// stream's processor at the lowest priority, so that the stream outpaces
// whatever the reader does with it, on any machine.
#ifndef ZAV_TESTS_UDP_UDPFLOOD_H
#define ZAV_TESTS_UDP_UDPFLOOD_H

#include <netinet/in.h>
#include <sched.h>
#include <stdint.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

namespace udpflood {

using Bytes = std::vector<uint8_t>;

// Where a stream comes from: the device's address (the simulated device
// serves on 127.0.0.1) or another address of the loopback network.
constexpr uint32_t kDeviceAddress = INADDR_LOOPBACK;
constexpr uint32_t kOtherAddress = INADDR_LOOPBACK + 1;

// A socket bound to `from` (host order) that sends to the channel's port on
// 127.0.0.1.
class Sender {
 public:
  Sender(uint16_t channelPort, uint32_t from);
  ~Sender();
  Sender(const Sender&) = delete;
  Sender& operator=(const Sender&) = delete;

  bool ok() const { return fd_ >= 0; }
  // Loopback delivers (or drops) the datagram before this returns.
  bool Send(const Bytes& b);

 private:
  int fd_;
  sockaddr_in to_{};
};

// The first processor this program may run on, alone; and all of them.
cpu_set_t OneProcessor();
cpu_set_t AnyProcessor();

// `senders` threads on `cpu`, each with a Sender of its own, send `copy`
// without pause once `start` answers true (at once when it is empty), until
// stopped or 20 s have passed. A start that never comes within 10 s sends
// nothing.
class Flood {
 public:
  Flood(uint16_t channelPort, Bytes copy, cpu_set_t cpu, uint32_t from = kDeviceAddress,
        int senders = 1, std::function<bool()> start = {});
  ~Flood() { Stop(); }
  Flood(const Flood&) = delete;
  Flood& operator=(const Flood&) = delete;

  void Stop();
  // Whether every sender got going, and whether one of them still sends.
  bool Started() const { return started_ == senders_; }
  bool Running() const { return running_ > 0; }

 private:
  const int senders_;
  std::atomic<bool> stop_{false};
  std::atomic<int> started_{0};
  std::atomic<int> running_;
  std::vector<std::thread> threads_;  // last: they start once the flags exist
};

// One sender that sends `copy` from `from` every `period` (paced by the
// monotonic clock, so a late send does not slow the rest) until stopped or
// 20 s have passed.
class Trickle {
 public:
  Trickle(uint16_t channelPort, Bytes copy, std::chrono::microseconds period,
          uint32_t from = kOtherAddress);
  ~Trickle() { Stop(); }
  Trickle(const Trickle&) = delete;
  Trickle& operator=(const Trickle&) = delete;

  void Stop();
  // Whether its socket could be made.
  bool ok() const { return ok_; }

 private:
  std::atomic<bool> stop_{false};
  bool ok_ = false;
  std::thread thread_;  // last: it starts once the flags exist
};

// Runs `fn` on a thread of its own, on `cpu`, at the lowest priority
// (SCHED_IDLE), and waits for it. False, without running `fn`, when the
// thread cannot take that priority here.
bool RunStarved(const cpu_set_t& cpu, const std::function<void()>& fn);

}  // namespace udpflood

#endif  // ZAV_TESTS_UDP_UDPFLOOD_H
