// usb3front.h: simulated USB 3 FIFO bridges, served to the bridge library
// stand-in over a local socket. Each bridge lists once; an open handle has
// FIFO 0 (requests out on pipe 0x02, replies in on 0x82) and FIFO 1
// (interrupt replies in on 0x83). What the host writes goes to the bridge's
// device; what the device answers waits as transfers, padded to 4 bytes, in
// the FIFO's receive queue. GPIO state, pipe time-outs and aborts are kept
// where a test can see them; statuses are injected per call.
#ifndef ZAV_TESTS_SIM_USB3FRONT_H
#define ZAV_TESTS_SIM_USB3FRONT_H

#include <stdint.h>

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "simdevice.h"
#include "usbfront.h"

namespace zavsim {

struct Usb3BridgeConfig {
  std::string serial;
  std::string model = "ZAV-QORB2";  // the description
  uint16_t vendor_id = 0x0403;
  uint16_t product_id = 0x601F;
  uint32_t type = 601;
};

enum class Usb3Call {
  CreateDeviceInfoList,
  GetDeviceInfoList,
  GetDeviceInfoDetail,
  Create,
  SetPipeTimeout,
  EnableGPIO,
  WriteGPIO,
  WritePipe,
  ReadPipe,
  AbortPipe,
  Close,
  kCount
};

// What the host did to one bridge.
struct Usb3BridgeStats {
  bool open = false;
  int opens = 0;
  std::map<uint8_t, uint32_t> pipe_timeouts;   // by pipe id, as last set
  uint32_t gpio_mask = 0, gpio_direction = 0;  // as the last enable set them
  uint32_t gpio_levels = 0;                    // GPIO lines now
  std::vector<std::string>
      setup;  // time-out and GPIO calls in order: "timeout 82 50", "enable 3 1", "write 1 0"
  std::vector<uint32_t> write_lengths;   // each transfer's length
  std::string host_bytes;                // every byte written, padding included
  std::vector<uint32_t> read_offers[2];  // each read's buffer length, by FIFO
  std::vector<uint8_t> aborts;           // pipes aborted, in order
  size_t rx_pending[2] = {0, 0};         // transfers waiting, by FIFO
};

// Thread-safe: tests may call any member from any thread while the front
// serves the stand-in.
class Usb3Front : public UsbFront {
 public:
  using UsbFront::kAnyBridge;
  static constexpr int kAnyFifo = -1;
  // A pipe's time-out until the host sets one.
  static constexpr uint32_t kDefaultTimeoutMs = 5000;

  Usb3Front();
  ~Usb3Front() override;

  // Attaches a bridge and returns its number. `device` gets the host's
  // transfers on channel 'A' (FIFO 0) and pushes on 'A' (FIFO 0) or 'B'
  // (FIFO 1); it may be null.
  int AddBridge(const Usb3BridgeConfig& config, std::shared_ptr<Usb2Device> device = nullptr);
  // Queues one transfer for the host on FIFO 0 or 1.
  void Push(int bridge, int fifo, const std::string& bytes);
  // The next `times` calls (-1: all) of `call` on the bridge answer `status`
  // and do nothing else. For the list calls the bridge names the entry. A
  // `fifo` of 0 or 1 limits a ReadPipe fault to the reads of that FIFO.
  void FailCall(Usb3Call call, uint32_t status, int times = 1, int bridge = kAnyBridge,
                int fifo = kAnyFifo);
  void ClearFaults();

  Usb3BridgeStats Stats(int bridge);
  int Calls(Usb3Call call);

 private:
  struct Bridge {
    Usb3BridgeConfig config;
    Usb3BridgeStats stats;
    std::deque<std::string> rx[2];
    unsigned aborts[2] = {0, 0};  // counts per IN pipe, to end a pending read
  };
  std::vector<Listed> Ports() override;
  void Opened(const Port& port) override;
  void Released(const Port& port) override;
  bool CarriesReads(uint32_t fifo) const override { return fifo < 2; }
  // A read's FIFO, as '0' or '1', so a fault can take the reads of one FIFO.
  char FaultLane(int call, const Request& r) const override;
  void FromDeviceLocked(int bridge, char channel, std::string bytes) override;
  void PipeTimeout(Request& r);
  void EnableGpio(Request& r);
  void WriteGpio(Request& r);
  void WritePipe(Request& r);
  void Read(Request& r);
  void Abort(Request& r);
  Bridge& Of(const Port& port) { return *bridges_[static_cast<size_t>(port.bridge)]; }
  void PushLocked(int bridge, int fifo, std::string bytes);

  std::vector<std::unique_ptr<Bridge>> bridges_;
};

// Points the stand-in of this process at a front while in scope.
class ScopedUsb3Socket {
 public:
  explicit ScopedUsb3Socket(const Usb3Front& front);
  ~ScopedUsb3Socket();
  ScopedUsb3Socket(const ScopedUsb3Socket&) = delete;
  ScopedUsb3Socket& operator=(const ScopedUsb3Socket&) = delete;
};

// Attaches `device` to `front` as a bridge with `config` and returns the
// bridge number. The device must outlive the front.
int AddSimUsb3Bridge(Usb3Front& front, const Usb3BridgeConfig& config, SimDevice& device);

}  // namespace zavsim

#endif  // ZAV_TESTS_SIM_USB3FRONT_H
