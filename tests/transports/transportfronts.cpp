// transportfronts.cpp: the UDP, USB 2 and USB 3 transports opened against
// the simulated device.
#include "transportfronts.h"

#include <fcntl.h>
#include <unistd.h>

#include <stdio.h>

#include "failingsendto.h"
#include "simudp.h"
#include "simusb2.h"
#include "udpchannel.h"
#include "usb2channel.h"
#include "usb2front.h"
#include "usb3channel.h"
#include "usb3front.h"

namespace transports {

namespace {

// Only commOptions is set from the header version; every other device setting keeps the
// DeviceConfig default.
zavsim::DeviceConfig Config(unsigned version) {
  zavsim::DeviceConfig c;
  c.commOptions = version;
  return c;
}

// The format takes timeoutMs twice, as decimal and as eight hex digits. For 30 that gives
// "timeOutInMilliSeconds = 30 (0x0000001E)". The result is the arm write, its completion and that
// read line.
std::vector<std::string> WaitTraces(const char* readText, unsigned timeoutMs) {
  char line[160];
  snprintf(line, sizeof line, readText, timeoutMs, timeoutMs);
  return {"mWait_For_Module_Interrupt::WriteByteToDpr(TurnOnInterrupts)",
          "mWait_For_Module_Interrupt::WriteByteToDpr(TurnOnInterrupts) - completed", line};
}

// Both USB transports trace the interrupt read and its end.
std::vector<std::string> UsbWaitTraces(unsigned timeoutMs) {
  auto t = WaitTraces(
      "mWait_For_Module_Interrupt::mReadInterruptMessageFromDpr(timeOutInMilliSeconds = %u (0x%08X))",
      timeoutMs);
  // USB transports add the read's completion line, for four lines in all.
  t.push_back(t.back() + " - completed");
  return t;
}

// Exposes the socket descriptor, so that the front can swap it out or fail its sends.
class UdpChannel : public CLinuxNicHost2Dpr {
 public:
  explicit UdpChannel(unsigned short port) : CLinuxNicHost2Dpr("127.0.0.1", port, "0.0.0.0", 0) {}
  int Socket() const { return mSocketDescriptorSaR; }
};

class UdpFront : public Front {
 public:
  explicit UdpFront(unsigned version) : sim_(Config(version)) {
    // When the simulator did not start, data_ stays null, and ok() tests data_ before using either
    // channel.
    if (!sim_.ok()) return;
    data_ = std::make_unique<UdpChannel>(sim_.port());
    ints_ = std::make_unique<UdpChannel>(sim_.front().InterruptPort());
    // The second channel talks to the simulator's interrupt port and is marked as the interrupt
    // channel.
    ints_->SetInterruptState(true);
  }
  // Puts the real socket back under its number and closes saved_ before the members, and with them
  // the channels, are destroyed.
  ~UdpFront() override { FailInterruptWrites(false); }
  bool ok() const override { return data_ && data_->IsReady() && ints_->IsReady(); }
  zavsim::SimDevice& device() override { return sim_.device(); }
  CHost2Dpr& data() override { return *data_; }
  CHost2Dpr& interrupts() override { return *ints_; }
  // A descriptor that is no socket takes the socket's number: every send
  // fails there, and the socket comes back afterwards.
  void FailInterruptWrites(bool fail) override {
    // saved_ < 0 makes a repeated FailInterruptWrites(true) do nothing, so the duplicate of the
    // real socket is never overwritten.
    if (fail && saved_ < 0) {
      saved_ = dup(ints_->Socket());
      // /dev/null takes the socket's number through dup2, so sends on it fail because it is no
      // socket. The extra descriptor is closed because dup2 already made the copy.
      const int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
      dup2(null, ints_->Socket());
      close(null);
    } else if (!fail && saved_ >= 0) {
      dup2(saved_, ints_->Socket());
      close(saved_);
      saved_ = -1;
    }
  }
  void FailDataSends(int times) override { failingsendto::FailNext(data_->Socket(), times); }
  std::vector<std::string> TimeoutTraces(unsigned timeoutMs) const override {
    auto t = WaitTraces(
        "mWait_For_Module_Interrupt::mCanIRead(timeOutInMilliSeconds = %u (0x%08X))", timeoutMs);
    // Over UDP, a wait that times out ends with this error line after the formatted read line, for
    // three lines.
    t.push_back(
        "mWait_For_Module_Interrupt::mCanIRead Error: Timeout expired before interrupt occurred");
    return t;
  }

 private:
  zavsim::UdpSim sim_;
  std::unique_ptr<UdpChannel> data_, ints_;
  int saved_ = -1;
};

constexpr const char* kJx = "ZAV-1553QORB/Jx";
// The vendor status of a transfer that failed on the bus.
constexpr uint32_t kIoError = 4;

class Usb2Front : public Front {
 public:
  explicit Usb2Front(unsigned version) : device_(Config(version)) {
    zavsim::Usb2BridgeConfig c;
    c.serial = "QJ1";
    c.model = kJx;
    // bridge_ identifies this bridge when faults are set on it.
    bridge_ = zavsim::AddSimBridge(front_, c, device_);
    // Both channels open the same serial number, the data on interface 'A' and the interrupts on
    // 'B'.
    data_ = std::make_unique<CUsbFtd2xx>(0x0403, 0x6010, "QJ1", kJx, 'A');
    ints_ = std::make_unique<CUsbFtd2xx>(0x0403, 0x6010, "QJ1", kJx, 'B');
    // The interrupt channel takes the header version the data channel reports.
    ints_->SetMsgHeaderVersion(data_->GetMsgHeaderVersion());
    ints_->SetInterruptState(true);
  }
  bool ok() const override { return data_->IsReady() && ints_->IsReady(); }
  zavsim::SimDevice& device() override { return device_; }
  CHost2Dpr& data() override { return *data_; }
  CHost2Dpr& interrupts() override { return *ints_; }
  void FailInterruptWrites(bool fail) override {
    if (fail) {
      // The fault is set only on interface 'B', so data writes on 'A' go on working.
      front_.FailCall(zavsim::Usb2Call::Write, kIoError, -1, bridge_, 'B');
    } else {
      front_.ClearFaults();
    }
  }
  void FailDataSends(int times) override {
    front_.FailCall(zavsim::Usb2Call::Write, kIoError, times, bridge_, 'A');
  }
  std::vector<std::string> TimeoutTraces(unsigned timeoutMs) const override {
    return UsbWaitTraces(timeoutMs);
  }

 private:
  zavsim::SimDevice device_;
  zavsim::Usb2Front front_;
  // env_ is built from front_, so front_ must be declared before it. Because members are destroyed
  // in reverse order, the channels close first, then env_, then front_.
  zavsim::ScopedUsb2Socket env_{front_};
  int bridge_ = -1;
  std::unique_ptr<CUsbFtd2xx> data_, ints_;
};

// One object carries data and interrupts, as the bridge uses it.
class Usb3Front : public Front {
 public:
  explicit Usb3Front(unsigned version) : device_(Config(version)) {
    zavsim::Usb3BridgeConfig c;
    c.serial = "Q3A1";
    bridge_ = zavsim::AddSimUsb3Bridge(front_, c, device_);
    // One channel on interface 'A' serves as both data() and interrupts().
    chan_ = std::make_unique<CUsbFtd3xx>(0x0403, 0x601F, "Q3A1", "ZAV-QORB2", 'A');
  }
  bool ok() const override { return chan_->IsReady(); }
  zavsim::SimDevice& device() override { return device_; }
  CHost2Dpr& data() override { return *chan_; }
  CHost2Dpr& interrupts() override { return *chan_; }
  void FailInterruptWrites(bool fail) override {
    if (fail) {
      // There is no interface argument, so any WritePipe on this bridge fails, data writes
      // included.
      front_.FailCall(zavsim::Usb3Call::WritePipe, kIoError, -1, bridge_);
    } else {
      front_.ClearFaults();
    }
  }
  void FailDataSends(int times) override {
    front_.FailCall(zavsim::Usb3Call::WritePipe, kIoError, times, bridge_);
  }
  std::vector<std::string> TimeoutTraces(unsigned timeoutMs) const override {
    return UsbWaitTraces(timeoutMs);
  }

 private:
  zavsim::SimDevice device_;
  zavsim::Usb3Front front_;
  zavsim::ScopedUsb3Socket env_{front_};
  int bridge_ = -1;
  std::unique_ptr<CUsbFtd3xx> chan_;
};

// Turns each front's constructor into the plain function pointer that FrontKind::open holds.
template <typename T>
std::unique_ptr<Front> Make(unsigned version) {
  return std::make_unique<T>(version);
}

}  // namespace

const std::vector<FrontKind>& AllFronts() {
  // Built once. Each name, joined with the header version, gives test names such as "udp_v0".
  static const std::vector<FrontKind> kFronts = {
      {"udp", Make<UdpFront>},
      {"usb2", Make<Usb2Front>},
      {"usb3", Make<Usb3Front>},
  };
  return kFronts;
}

}  // namespace transports
