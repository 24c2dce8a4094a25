// udpflood.cpp: loopback streams and the starved reader of the UDP tests.
#include "udpflood.h"

#include <arpa/inet.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>

#include "waituntil.h"

namespace udpflood {

// The local port is left at 0, so only the source address is chosen and the kernel picks the port.
// If bind fails, the socket is closed and fd_ becomes -1, which ok() reports. The destination is
// filled in either way.
Sender::Sender(uint16_t channelPort, uint32_t from) : fd_(socket(AF_INET, SOCK_DGRAM, 0)) {
  sockaddr_in own{};
  own.sin_family = AF_INET;
  own.sin_addr.s_addr = htonl(from);
  if (fd_ >= 0 && bind(fd_, reinterpret_cast<const sockaddr*>(&own), sizeof own) != 0) {
    close(fd_);
    fd_ = -1;
  }
  to_.sin_family = AF_INET;
  to_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to_.sin_port = htons(channelPort);
}

Sender::~Sender() {
  if (fd_ >= 0) close(fd_);
}

// True only when sendto took the whole datagram. A failed or partial send, or an fd_ of -1, gives
// false; Flood and Trickle do not look at the result.
bool Sender::Send(const Bytes& b) {
  return sendto(fd_, b.data(), b.size(), 0, reinterpret_cast<const sockaddr*>(&to_), sizeof to_) ==
         static_cast<ssize_t>(b.size());
}

// If sched_getaffinity fails, the set comes back empty, as CPU_ZERO left it.
cpu_set_t AnyProcessor() {
  cpu_set_t all;
  CPU_ZERO(&all);
  sched_getaffinity(0, sizeof all, &all);
  return all;
}

// Takes the lowest-numbered processor in the affinity mask. An empty mask gives an empty result.
cpu_set_t OneProcessor() {
  const cpu_set_t all = AnyProcessor();
  cpu_set_t one;
  CPU_ZERO(&one);
  for (int c = 0; c < CPU_SETSIZE; ++c) {
    if (CPU_ISSET(c, &all)) {
      CPU_SET(c, &one);
      break;
    }
  }
  return one;
}

Flood::Flood(uint16_t channelPort, Bytes copy, cpu_set_t cpu, uint32_t from, int senders,
             std::function<bool()> start)
    : senders_(senders), running_(senders) {
  for (int i = 0; i < senders; ++i) {
    // Each thread captures copy, cpu and start by value. running_ starts at senders and drops as
    // each thread ends, whether it sent, failed to make its socket, or never saw start. started_
    // counts only threads that got past the wait.
    threads_.emplace_back([this, channelPort, copy, cpu, from, start] {
      pthread_setaffinity_np(pthread_self(), sizeof cpu, &cpu);
      Sender sender(channelPort, from);
      // stop_ is tested inside the wait and again after it, so a Stop during the wait ends that
      // thread without counting it as started.
      if (sender.ok() && (!start || WaitUntil([&] { return stop_ || start(); })) && !stop_) {
        ++started_;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!stop_ && std::chrono::steady_clock::now() < end) sender.Send(copy);
      }
      --running_;
    });
  }
}

// stop_ is set before joining so that waiting and sending threads leave their loops. The
// destructor calls Stop again; joinable() makes that second pass do nothing.
void Flood::Stop() {
  stop_ = true;
  for (auto& t : threads_) {
    if (t.joinable()) t.join();
  }
}

Trickle::Trickle(uint16_t channelPort, Bytes copy, std::chrono::microseconds period,
                 uint32_t from) {
  // The shared Sender is made here so ok_ is known before the thread starts; the thread's copy
  // keeps it alive.
  auto sender = std::make_shared<Sender>(channelPort, from);
  ok_ = sender->ok();
  if (!ok_) return;
  thread_ = std::thread([this, sender, copy, period] {
    auto next = std::chrono::steady_clock::now();
    const auto end = next + std::chrono::seconds(20);
    while (!stop_ && next < end) {
      sender->Send(copy);
      // next moves on from the previous target, not from now. After a late send the following
      // sends go out without sleeping until they catch up, since sleep_until on a past time
      // returns at once.
      next += period;
      std::this_thread::sleep_until(next);
    }
  });
}

void Trickle::Stop() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

bool RunStarved(const cpu_set_t& cpu, const std::function<void()>& fn) {
  bool lowest = false;
  std::thread runner([&] {
    pthread_setaffinity_np(pthread_self(), sizeof cpu, &cpu);
    sched_param none{};
    // SCHED_IDLE takes priority 0, which none{} holds. If the call is refused, fn is skipped. The
    // join below makes lowest's value visible before it is returned.
    lowest = pthread_setschedparam(pthread_self(), SCHED_IDLE, &none) == 0;
    if (lowest) fn();
  });
  runner.join();
  return lowest;
}

}  // namespace udpflood
