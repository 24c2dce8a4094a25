// simudp.cpp: the UDP front. One thread polls the data and interrupt sockets
// and a wake pipe, hands each datagram to the device and sends the replies,
// holding back the delayed ones until they are due.
#include "simudp.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

namespace zavsim {

namespace {

// A monotonic clock keeps the due times of delayed replies unaffected by changes to the wall
// clock.
uint64_t NowNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

uint64_t PeerTag(const sockaddr_in& a) {
  return (static_cast<uint64_t>(ntohl(a.sin_addr.s_addr)) << 16) | ntohs(a.sin_port);
}

sockaddr_in PeerAddr(uint64_t tag) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(static_cast<uint32_t>(tag >> 16));
  a.sin_port = htons(static_cast<uint16_t>(tag & 0xFFFF));
  return a;
}

bool LoopbackAddress(const std::string& text, in_addr* out) {
  if (inet_pton(AF_INET, text.c_str(), out) != 1) return false;
  return (ntohl(out->s_addr) >> 24) == 127;
}

// A datagram socket bound to addr:port, or -1. `typeFlags`: SOCK_NONBLOCK
// for the serving thread's sockets.
int BoundSocket(const in_addr& addr, uint16_t port, int typeFlags = SOCK_NONBLOCK) {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | typeFlags, 0);
  if (fd < 0) return -1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr = addr;
  a.sin_port = htons(port);
  if (bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Returns 0 when getsockname fails, which Start treats as unusable.
uint16_t BoundPort(int fd) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) return 0;
  return ntohs(a.sin_port);
}

// Resetting to -1 lets Stop run more than once, as it does when the destructor follows an explicit
// Stop.
void CloseFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

}  // namespace

int LoopbackSocket() {
  in_addr loopback{};
  loopback.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system choose; flags 0 leave the socket blocking.
  return BoundSocket(loopback, 0, 0);
}

SimUdpFront::SimUdpFront(SimDevice& device, const UdpFrontConfig& config)
    : device_(device), config_(config) {}

SimUdpFront::~SimUdpFront() { Stop(); }

bool SimUdpFront::Start(std::string* why) {
  in_addr addr{};
  in_addr foreign{};
  if (!LoopbackAddress(config_.address, &addr)) {
    *why = "address " + config_.address + " is not a loopback address";
    return false;
  }
  if (!LoopbackAddress(config_.foreignAddress, &foreign)) {
    *why = "foreign address " + config_.foreignAddress + " is not a loopback address";
    return false;
  }
  // The interrupt port is the data port plus one, so a system-chosen data port
  // is retried until its neighbour is free too.
  for (int attempt = 0; attempt < 64 && dataFd_ < 0; ++attempt) {
    int data = BoundSocket(addr, config_.dataPort);
    if (data < 0) break;
    const uint16_t port = BoundPort(data);
    // 0xFFFF has no neighbouring port, and 0 means the bound port could not be read back.
    int intr =
        port != 0 && port != 0xFFFF ? BoundSocket(addr, static_cast<uint16_t>(port + 1)) : -1;
    if (intr >= 0) {
      dataFd_ = data;
      intFd_ = intr;
      dataPort_ = port;
    } else {
      CloseFd(data);
      // A fixed data port is not retried, because binding it again would meet the same busy
      // neighbour.
      if (config_.dataPort != 0) break;
    }
  }
  if (dataFd_ < 0) {
    *why =
        "cannot bind the data and interrupt ports on " + config_.address + ": " + strerror(errno);
    return false;
  }
  foreignFd_ = BoundSocket(foreign, 0);
  // On failure Stop closes the sockets that are already bound; no thread has started yet, so
  // nothing is joined.
  if (foreignFd_ < 0 || pipe2(wakeFds_, O_CLOEXEC | O_NONBLOCK) != 0) {
    *why = "cannot bind the foreign sender on " + config_.foreignAddress + ": " + strerror(errno);
    Stop();
    return false;
  }
  // The device may raise interrupts on another thread, such as the test's; the sink only queues
  // under mu_ and writes to the wake pipe, because later_ belongs to the serving thread alone.
  device_.SetInterruptSink([this](Outgoing&& msg) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      incoming_.push_back(std::move(msg));
    }
    const char c = 1;
    if (write(wakeFds_[1], &c, 1) < 0) {
      // The pipe is full: the thread is awake anyway.
    }
  });
  // Cleared before the thread starts, so the front can serve again after a Stop.
  stop_ = false;
  thread_ = std::thread([this] { Run(); });
  return true;
}

void SimUdpFront::Stop() {
  // The sink is removed first, so the device cannot call into this front while it is closing or
  // after it has been destroyed.
  device_.SetInterruptSink(nullptr);
  if (thread_.joinable()) {
    // stop_ is set before the wake byte, so the thread sees it as soon as poll returns.
    stop_ = true;
    const char c = 0;
    if (write(wakeFds_[1], &c, 1) < 0) {
      // The pipe is full: the thread wakes anyway.
    }
    thread_.join();
  }
  CloseFd(dataFd_);
  CloseFd(intFd_);
  CloseFd(foreignFd_);
  CloseFd(wakeFds_[0]);
  CloseFd(wakeFds_[1]);
}

void SimUdpFront::Send(const Outgoing& msg) {
  // Foreign replies leave from the socket on the foreign address, so the client sees a different
  // source.
  const int fd = msg.foreign ? foreignFd_ : msg.port == Port::Data ? dataFd_ : intFd_;
  const sockaddr_in to = PeerAddr(msg.peer);
  const ssize_t n = sendto(fd, msg.bytes.data(), msg.bytes.size(), 0,
                           reinterpret_cast<const sockaddr*>(&to), sizeof to);
  if (n < 0) return;  // a peer that went away loses its reply, as on a network
  ++sent_;
  if (msg.foreign) ++foreignSent_;
}

// Runs only on the serving thread. upper_bound keeps later_ sorted by due time, with equal times
// in arrival order; a delayMs of 150 gives a due time of now + 150000000 ns.
void SimUdpFront::Schedule(Outgoing&& msg) {
  if (msg.delayMs == 0) {
    Send(msg);
    return;
  }
  const uint64_t due = NowNs() + static_cast<uint64_t>(msg.delayMs) * 1000000ull;
  auto at = std::upper_bound(later_.begin(), later_.end(), due,
                             [](uint64_t d, const Scheduled& s) { return d < s.dueNs; });
  later_.insert(at, Scheduled{due, std::move(msg)});
}

void SimUdpFront::Run() {
  // 65536 bytes hold any UDP datagram, so none is truncated.
  std::vector<uint8_t> buf(65536);
  std::vector<Outgoing> out;
  while (!stop_) {
    int timeout = -1;
    if (!later_.empty()) {
      const uint64_t now = NowNs();
      const uint64_t due = later_.front().dueNs;
      // Rounds up to whole milliseconds, so poll does not wake just before the due time and spin:
      // 1.2 ms left gives (1200000 + 999999) / 1000000 = 2.
      timeout = due <= now ? 0 : static_cast<int>((due - now + 999999) / 1000000);
    }
    pollfd fds[3] = {{dataFd_, POLLIN, 0}, {intFd_, POLLIN, 0}, {wakeFds_[0], POLLIN, 0}};
    // A signal only repeats the loop; any other poll error ends the serving thread.
    if (poll(fds, 3, timeout) < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      if ((fds[i].revents & POLLIN) == 0) continue;
      // Take what is waiting, a bounded number at a time, so that one busy
      // port cannot starve the other.
      for (int k = 0; k < 64; ++k) {
        sockaddr_in from{};
        socklen_t fromLen = sizeof from;
        const ssize_t n = recvfrom(fds[i].fd, buf.data(), buf.size(), MSG_DONTWAIT,
                                   reinterpret_cast<sockaddr*>(&from), &fromLen);
        // n < 0 here normally means that the socket's queue is empty.
        if (n < 0) break;
        out.clear();
        device_.Receive(i == 0 ? Port::Data : Port::Interrupt, PeerTag(from), buf.data(),
                        static_cast<size_t>(n), out);
        for (auto& o : out) Schedule(std::move(o));
      }
    }
    if (fds[2].revents & POLLIN) {
      char drain[64];
      // Every wake byte is drained, or the pipe would stay readable and poll would return at once.
      while (read(wakeFds_[0], drain, sizeof drain) > 0) {
      }
    }
    {
      std::vector<Outgoing> raised;
      {
        std::lock_guard<std::mutex> lock(mu_);
        // The queue is taken whole under the lock and scheduled outside it, so the sink never
        // waits on sending.
        raised.swap(incoming_);
      }
      for (auto& o : raised) Schedule(std::move(o));
    }
    const uint64_t now = NowNs();
    // Because later_ is sorted, the first reply that is not yet due ends the loop.
    while (!later_.empty() && later_.front().dueNs <= now) {
      Send(later_.front().msg);
      later_.pop_front();
    }
  }
}

// The device is built before the front because members start in declaration order and the front
// keeps a reference to the device.
UdpSim::UdpSim(const DeviceConfig& device, const UdpFrontConfig& front)
    : device_(std::make_unique<SimDevice>(device)),
      front_(std::make_unique<SimUdpFront>(*device_, front)) {
  ok_ = front_->Start(&why_);
}

}  // namespace zavsim
