// simdevice.h: the simulated remote device, independent of any front. It
// holds eight module memories (module 4 is the carrier register block), speaks
// the request/reply protocol in both header versions, plays module firmware
// through per-offset hooks and injects faults into what it sends back.
//
// The protocol is written here from the wire forms alone and shares no code
// with the product's header or channel classes, so that a fault in one is
// caught by the other.
//
// A front (UDP, USB 2, USB 3) feeds each message it receives to Receive() and
// delivers what comes back; interrupt replies raised later (RaiseInterrupt,
// automatic interrupts) reach the front through its interrupt sink. Every
// public member is safe to call from several threads at once; hooks run on
// the thread that feeds the request and may call back into the device.
#ifndef ZAV_TESTS_SIM_SIMDEVICE_H
#define ZAV_TESTS_SIM_SIMDEVICE_H

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace zavsim {

// Command word bits as the device decodes them.
enum : uint16_t {
  kCmdVersionMask = 0xE000,
  kCmd32Bit = 0x0100,
  kCmdFifo = 0x0080,
  kCmdClearEom = 0x0040,
  kCmdInterrupt = 0x0020,
  kCmd16Bit = 0x0010,
  kCmdWrite = 0x0008,
  kCmdModuleMask = 0x0007,
};

// Carrier register block (module 4) offsets the device fills in.
enum : uint32_t {
  kRegModuleInfo = 8,     // 4 words, modules 0-3
  kRegBoardType = 50,     // u16
  kRegModuleInfo2 = 56,   // 4 words, modules 4-7
  kRegCommOptions = 260,  // u32, bits 2-0: header version spoken
  kRegOptionsReg = 304,   // u16: bit 0 clear-EOM, bit 1 FIFO, bit 2 32-bit
};

constexpr unsigned kNumModules = 8;
constexpr unsigned kCarrierModule = 4;
constexpr size_t kDefaultModuleBytes = 0x10000;

// Which endpoint of the device a message arrived on or leaves from. Over UDP
// these are the data port P and the interrupt port P+1.
enum class Port { Data = 0, Interrupt = 1 };

// A decoded request header.
struct Header {
  unsigned version = 0;  // 0: 6 bytes, 1: 8 bytes
  uint16_t cmd = 0;      // whole command word, version bits included
  uint16_t count = 0;
  uint8_t debug = 0;  // version 1 only
  uint32_t offset = 0;
  size_t size() const { return version == 0 ? 6 : 8; }
  unsigned module() const { return cmd & kCmdModuleMask; }
  bool write() const { return (cmd & kCmdWrite) != 0; }
  unsigned width() const { return (cmd & kCmd32Bit) ? 4 : (cmd & kCmd16Bit) ? 2 : 1; }
};

// Decodes the header at `msg`; false when fewer bytes than the header needs
// are there or the version is neither 0 nor 1.
bool DecodeHeader(const uint8_t* msg, size_t len, Header* out);
// Writes the wire form of `h` (6 or 8 bytes) to `out`; returns its size.
size_t EncodeHeader(const Header& h, uint8_t* out);
// Length of the whole request that starts at `msg` (header plus write data),
// for fronts that carry a byte stream; 0 when the header is not complete yet
// or not valid.
size_t RequestLength(const uint8_t* msg, size_t len);

enum class FaultKind {
  DropRequest,     // the request is ignored (reads and writes)
  DropReply,       // the reply is not sent
  DelayReply,      // the reply leaves `delayMs` later, data as at request time
  DuplicateReply,  // the reply is sent twice
  StaleFirst,      // a stale reply (other offset, other data) goes first; the reply
                   // follows `delayMs` later
  ShortReply,      // the reply loses its last `bytes` bytes (default 1)
  LongReply,       // the reply gains `bytes` extra bytes (default 2)
  CorruptHeader,   // one header byte of the reply is changed
  ForeignSender,   // a copy with other data comes first from another address
};

// One fault, applied to the messages it matches: requests for DropRequest,
// replies (read replies and interrupt replies) for the others. The first
// `skip` matches pass untouched; the next `count` get the fault (count < 0:
// every match from then on).
struct FaultSpec {
  FaultKind kind = FaultKind::DropReply;
  int port = -1;        // -1 any, else static_cast<int>(Port)
  int module = -1;      // -1 any
  int64_t offset = -1;  // -1 any
  int skip = 0;
  int count = 1;
  uint32_t delayMs = 0;
  uint32_t bytes = 0;
};

// Parses "kind[:key=value,...]" as the command line gives it, e.g.
// "delay-reply:ms=200,count=5" or "drop-reply:port=int,skip=1". Keys: port
// (data|int), module, offset, skip, count, ms, bytes. False on a bad text.
bool ParseFault(const std::string& text, FaultSpec* out, std::string* why);

// What the device sends: a message, from which port, to which peer, when.
struct Outgoing {
  Port port = Port::Data;
  uint64_t peer = 0;     // the front's tag of the request's sender
  uint32_t delayMs = 0;  // 0: at once
  bool foreign = false;  // send from another address than the device's
  std::vector<uint8_t> bytes;
};

// One request as the device saw it.
struct RequestRecord {
  Port port = Port::Data;
  Header header;
  size_t length = 0;  // bytes of the whole message
  bool dropped = false;
};

// The longest run of write messages in `requests` with no read between
// them: what the write throttle bounds.
size_t LongestWriteRun(const std::vector<RequestRecord>& requests);

struct DeviceConfig {
  uint16_t boardType = 0;
  uint32_t commOptions = 0;                  // bits 2-0: the header version the device speaks
  uint16_t optionsReg = 0x7;                 // clear-EOM, FIFO and 32-bit supported
  size_t moduleBytes = kDefaultModuleBytes;  // per module; larger for version-1 offsets
  bool recordRequests = true;                // keep a log of the requests (Requests())
  int autoInterruptMs = -1;                  // >= 0: every arm is answered this much later
  uint8_t interruptDebugDelta = 0;           // added to the arm's debug byte in the interrupt reply
};

class SimDevice {
 public:
  // Called with the previous value of the element; returns the value to send.
  using ReadHook =
      std::function<uint32_t(unsigned module, uint32_t offset, unsigned width, uint32_t stored)>;
  // Called after the element has been stored.
  using WriteHook =
      std::function<void(unsigned module, uint32_t offset, unsigned width, uint32_t value)>;
  using Sink = std::function<void(Outgoing&&)>;

  explicit SimDevice(const DeviceConfig& config = DeviceConfig());
  SimDevice(const SimDevice&) = delete;
  SimDevice& operator=(const SimDevice&) = delete;

  // Feeds one message that arrived on `port` from `peer`; appends what the
  // device sends in answer to `out` (which is not cleared).
  void Receive(Port port, uint64_t peer, const uint8_t* msg, size_t len,
               std::vector<Outgoing>& out);

  // Where interrupt replies go that are not the answer to a request.
  void SetInterruptSink(Sink sink);

  // Raises the module's interrupt: an armed module answers its arm request
  // with an interrupt reply carrying `dataByte`; an unarmed one keeps it
  // pending for the next arm.
  void RaiseInterrupt(unsigned module, uint8_t dataByte = 1);
  bool IsArmed(unsigned module) const;

  // Memory, little-endian, as the device holds it. Out-of-range accesses read
  // 0 and write nothing.
  uint8_t Peek8(unsigned module, uint32_t offset) const;
  uint16_t Peek16(unsigned module, uint32_t offset) const;
  uint32_t Peek32(unsigned module, uint32_t offset) const;
  void Poke8(unsigned module, uint32_t offset, uint8_t value);
  void Poke16(unsigned module, uint32_t offset, uint16_t value);
  void Poke32(unsigned module, uint32_t offset, uint32_t value);
  void Load(unsigned module, uint32_t offset, const std::vector<uint8_t>& bytes);
  std::vector<uint8_t> Dump(unsigned module, uint32_t offset, size_t len) const;
  size_t ModuleBytes() const { return moduleBytes_; }

  // Carrier register block shortcuts.
  void SetBoardType(uint16_t type) { Poke16(kCarrierModule, kRegBoardType, type); }
  void SetCommOptions(uint32_t options) { Poke32(kCarrierModule, kRegCommOptions, options); }
  void SetModuleInfo(unsigned module, uint16_t word);

  void SetReadHook(unsigned module, uint32_t offset, ReadHook hook);
  void SetWriteHook(unsigned module, uint32_t offset, WriteHook hook);
  // Called once for each clear-EOM read, after the data were taken.
  void SetClearEomHook(std::function<void(unsigned module, uint32_t offset)> hook);
  void ClearHooks();

  void AddFault(const FaultSpec& fault);
  void ClearFaults();

  std::vector<RequestRecord> Requests() const;
  void ClearRequests();
  uint64_t RequestCount() const;  // every message received, dropped or not
  void SetInterruptDebugDelta(uint8_t delta);

 private:
  struct Arm {
    bool armed = false;
    bool pending = false;
    uint8_t pendingData = 1;
    Port port = Port::Interrupt;
    uint64_t peer = 0;
    Header header;
  };
  struct Fault {
    FaultSpec spec;
    int skipLeft;
    int countLeft;
  };

  uint32_t LoadElement(unsigned module, uint32_t offset, unsigned width) const;
  void StoreElement(unsigned module, uint32_t offset, unsigned width, uint32_t value);
  uint32_t ReadElement(unsigned module, uint32_t offset, unsigned width);
  void WriteElement(unsigned module, uint32_t offset, unsigned width, uint32_t value);
  // Finds the fault that the next request (request = true) or reply matches;
  // true with the fault in *taken when one applies now.
  bool TakeFault(bool request, Port port, const Header& h, FaultSpec* taken);
  void BuildInterruptReply(const Arm& arm, uint8_t dataByte, Outgoing* out) const;
  void Emit(const FaultSpec* fault, Outgoing&& reply, std::vector<Outgoing>& out) const;

  mutable std::recursive_mutex mu_;
  size_t moduleBytes_;
  DeviceConfig config_;
  std::vector<uint8_t> mem_[kNumModules];
  std::map<uint64_t, ReadHook> readHooks_;  // key: module << 32 | offset
  std::map<uint64_t, WriteHook> writeHooks_;
  unsigned hookedModules_ = 0;  // bit n: module n has a hook
  std::function<void(unsigned, uint32_t)> clearEomHook_;
  std::vector<Fault> faults_;
  std::vector<RequestRecord> requests_;
  uint64_t requestCount_ = 0;
  Arm arms_[kNumModules];
  Sink sink_;
};

}  // namespace zavsim

#endif  // ZAV_TESTS_SIM_SIMDEVICE_H
