// usb2front.h: simulated two-channel USB 2 bridges, served to the bridge
// library stand-in over a local socket. Each bridge lists as two channels,
// A (requests and replies) and B (interrupt arm writes and replies); what
// the host writes goes to the bridge's device, and what the device answers
// waits in the channel's receive queue for the host's reads. Faults are set
// per call: vendor statuses, short writes, split reads, replies cut short,
// unplugging.
#ifndef ZAV_TESTS_SIM_USB2FRONT_H
#define ZAV_TESTS_SIM_USB2FRONT_H

#include <stddef.h>
#include <stdint.h>

#include <list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "usbfront.h"

namespace zavsim {

struct Usb2BridgeConfig {
  std::string serial;  // without the channel letter
  std::string model;   // 15 characters for the system's own devices
  uint16_t vendor_id = 0x0403;
  uint16_t product_id = 0x6010;
  uint32_t type = 6;   // two-channel high-speed bridge
  bool list_a = true;  // whether each channel appears in the device list
  bool list_b = true;
};

// The vendor calls, for faults and counts.
enum class Usb2Call {
  CreateDeviceInfoList,
  GetDeviceInfoList,
  GetDeviceInfoDetail,
  OpenEx,
  ResetDevice,
  Purge,
  GetDeviceInfo,
  SetTimeouts,
  Write,
  Read,
  Close,
  kCount
};

// What the host did to one channel.
struct Usb2ChannelStats {
  bool open = false;
  int opens = 0;
  int resets = 0;
  int purges = 0;
  uint32_t last_purge_mask = 0;
  uint32_t read_timeout_ms = 0xFFFFFFFF;
  uint32_t write_timeout_ms = 0xFFFFFFFF;
  int writes = 0;
  int reads = 0;
  std::string host_bytes;  // every byte the host wrote, in order
  size_t rx_pending = 0;   // bytes waiting for the host
};

// Thread-safe: tests may call any member from any thread while the front
// serves the stand-in.
class Usb2Front : public UsbFront {
 public:
  using UsbFront::kAnyBridge;
  using UsbFront::kAnyChannel;

  // Listens on a fresh socket path in a private temporary directory.
  Usb2Front();
  ~Usb2Front() override;

  // Attaches a bridge and returns its number. `device` may be null: the
  // host's bytes are then only recorded.
  int AddBridge(const Usb2BridgeConfig& config, std::shared_ptr<Usb2Device> device = nullptr);
  // Unplugged: gone from the list; its open channels fail every call with
  // an I/O error and pending reads end. Plug() attaches it again (closed).
  void Unplug(int bridge);
  void Plug(int bridge);

  // Queues bytes for the host on a channel, as the device would.
  void Push(int bridge, char channel, const std::string& bytes);

  // The next `times` calls (-1: all) of `call` on the bridge and channel
  // (kAnyBridge, kAnyChannel: any) answer `status` and do nothing else.
  // For the list calls the bridge and channel name the list entry.
  void FailCall(Usb2Call call, uint32_t status, int times = 1, int bridge = kAnyBridge,
                char channel = kAnyChannel);
  // The next `times` writes on the channel accept at most `accept` bytes.
  void ShortWrite(int bridge, char channel, uint32_t accept, int times = 1);
  // The next `times` reads on the channel return at most `at_most` bytes,
  // leaving the rest queued.
  void SplitRead(int bridge, char channel, uint32_t at_most, int times = 1);
  // The next `times` replies of the device on the channel keep only their
  // first `keep` bytes.
  void CutReply(int bridge, char channel, uint32_t keep, int times = 1);
  void ClearFaults();

  Usb2ChannelStats Stats(int bridge, char channel);
  int Calls(Usb2Call call);

 private:
  enum class SizeFault { ShortWrite, SplitRead, CutReply };
  struct Channel {
    Usb2ChannelStats stats;
    std::string rx;
  };
  struct Bridge {
    Usb2BridgeConfig config;
    bool plugged = true;
    Channel ch[2];
  };
  std::vector<Listed> Ports() override;
  void Opened(const Port& port) override;
  void Released(const Port& port) override;
  uint32_t PortStatus(const Port& port) override;
  void FromDeviceLocked(int bridge, char channel, std::string bytes) override;
  void Reset(Request& r);
  void Purge(Request& r);
  void Info(Request& r);
  void Timeouts(Request& r);
  void Write(Request& r);
  void Read(Request& r);
  void AddSizeFault(SizeFault kind, Usb2Call call, int bridge, char channel, uint32_t value,
                    int times);
  bool TakeSizeFault(SizeFault kind, int bridge, char channel, uint32_t* value);
  Channel& Ch(int bridge, char channel);
  Channel& Ch(const Port& port) {
    return bridges_[static_cast<size_t>(port.bridge)]->ch[port.index];
  }
  void PushLocked(int bridge, char channel, std::string bytes);

  std::vector<std::unique_ptr<Bridge>> bridges_;
  std::list<std::pair<SizeFault, Fault>> size_faults_;
};

// Points the stand-in of this process at a front while in scope.
class ScopedUsb2Socket {
 public:
  explicit ScopedUsb2Socket(const Usb2Front& front);
  ~ScopedUsb2Socket();
  ScopedUsb2Socket(const ScopedUsb2Socket&) = delete;
  ScopedUsb2Socket& operator=(const ScopedUsb2Socket&) = delete;
};

}  // namespace zavsim

#endif  // ZAV_TESTS_SIM_USB2FRONT_H
