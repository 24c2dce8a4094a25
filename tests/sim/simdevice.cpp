// simdevice.cpp: the device model behind every front of the simulated remote
// device: memories, request decoding, replies, interrupts and faults.
#include "simdevice.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <utility>

namespace zavsim {

namespace {

// Little-endian readers for the wire: the low byte comes first, so bytes 0x34 0x12 read as 0x1234.
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
// Stores the low `width` bytes of v, low byte first; PutLe(p, 0x12345678, 2) writes 0x78 then 0x56
// and drops the upper half, and GetLe with the same width reads back only what was kept.
void PutLe(uint8_t* p, uint32_t v, unsigned width) {
  for (unsigned i = 0; i < width; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t GetLe(const uint8_t* p, unsigned width) {
  uint32_t v = 0;
  for (unsigned i = 0; i < width; ++i) v |= static_cast<uint32_t>(p[i]) << (8 * i);
  return v;
}
// Puts the module in the upper 32 bits, so the key for module 4, offset 494 differs from the key
// for any other module at the same offset; one map then holds the hooks of every module.
uint64_t HookKey(unsigned module, uint32_t offset) {
  return (static_cast<uint64_t>(module) << 32) | offset;
}

// Changes the offset field of an encoded reply header so that it no longer
// repeats the request, and inverts the data after it.
void MakeStale(std::vector<uint8_t>& bytes) {
  Header h;
  if (!DecodeHeader(bytes.data(), bytes.size(), &h)) return;
  // For a version-0 header the offset wraps to 16 bits when encoded, so 0xFFFF becomes 0x0001; the
  // stale offset still differs from the request's.
  h.offset += 2;
  EncodeHeader(h, bytes.data());
  for (size_t i = h.size(); i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(~bytes[i]);
}

}  // namespace

// The top three bits of the command word give the version and also stay in h.cmd; for example,
// 0x2009 is version 1, a write to module 1, and needs eight bytes.
bool DecodeHeader(const uint8_t* msg, size_t len, Header* out) {
  if (len < 2) return false;
  const uint16_t cmd = Le16(msg);
  const unsigned version = cmd >> 13;
  if (version > 1) return false;
  Header h;
  h.version = version;
  h.cmd = cmd;
  // The length check waits until the version is known, because the header size (6 or 8) depends on
  // it.
  if (len < h.size()) return false;
  if (version == 0) {
    h.offset = Le16(msg + 2);
    h.count = Le16(msg + 4);
  } else {
    h.count = Le16(msg + 2);
    const uint32_t word = Le32(msg + 4);
    // Version 1 packs a 24-bit offset and the debug byte into one 32-bit word, with the debug byte
    // on top.
    h.offset = word & 0xFFFFFF;
    h.debug = static_cast<uint8_t>(word >> 24);
  }
  *out = h;
  return true;
}

// Writes the version bits from h.version over whatever version bits h.cmd holds; `out` must have
// room for six bytes (version 0) or eight (version 1).
size_t EncodeHeader(const Header& h, uint8_t* out) {
  const uint16_t cmd = static_cast<uint16_t>((h.cmd & ~kCmdVersionMask) | (h.version << 13));
  PutLe(out, cmd, 2);
  if (h.version == 0) {
    // Version 0 has only 16 offset bits, so an offset of 0x12345 goes out as 0x2345.
    PutLe(out + 2, h.offset & 0xFFFF, 2);
    PutLe(out + 4, h.count, 2);
    return 6;
  }
  PutLe(out + 2, h.count, 2);
  PutLe(out + 4, (h.offset & 0xFFFFFF) | (static_cast<uint32_t>(h.debug) << 24), 4);
  return 8;
}

// A read resets the run; for write, write, read, write the result is 2.
size_t LongestWriteRun(const std::vector<RequestRecord>& requests) {
  size_t run = 0;
  size_t longest = 0;
  for (const auto& r : requests) {
    run = r.header.write() ? run + 1 : 0;
    if (run > longest) longest = run;
  }
  return longest;
}

// For a version-0 write of three 16-bit elements this is 6 + 3 * 2 = 12; reads carry no data, so
// their length is just the header.
size_t RequestLength(const uint8_t* msg, size_t len) {
  Header h;
  if (!DecodeHeader(msg, len, &h)) return 0;
  return h.size() + (h.write() ? static_cast<size_t>(h.count) * h.width() : 0);
}

bool ParseFault(const std::string& text, FaultSpec* out, std::string* why) {
  static const std::pair<const char*, FaultKind> kinds[] = {
      {"drop-request", FaultKind::DropRequest},     {"drop-reply", FaultKind::DropReply},
      {"delay-reply", FaultKind::DelayReply},       {"duplicate-reply", FaultKind::DuplicateReply},
      {"stale-first", FaultKind::StaleFirst},       {"short-reply", FaultKind::ShortReply},
      {"long-reply", FaultKind::LongReply},         {"corrupt-header", FaultKind::CorruptHeader},
      {"foreign-sender", FaultKind::ForeignSender},
  };
  // Without a colon, npos makes substr take the whole text as the name and leaves no settings.
  const size_t colon = text.find(':');
  const std::string name = text.substr(0, colon);
  FaultSpec f;
  bool known = false;
  // The loop checks every name; the names are distinct, so at most one can match.
  for (const auto& k : kinds) {
    if (name == k.first) {
      f.kind = k.second;
      known = true;
    }
  }
  if (!known) {
    *why = "unknown fault '" + name + "'";
    return false;
  }
  std::string rest = colon == std::string::npos ? "" : text.substr(colon + 1);
  while (!rest.empty()) {
    const size_t comma = rest.find(',');
    const std::string item = rest.substr(0, comma);
    // A trailing comma ends the loop cleanly, but an empty item between two commas has no '=' and
    // fails below.
    rest = comma == std::string::npos ? "" : rest.substr(comma + 1);
    const size_t eq = item.find('=');
    if (eq == std::string::npos) {
      *why = "fault setting '" + item + "' has no '='";
      return false;
    }
    const std::string key = item.substr(0, eq);
    const std::string value = item.substr(eq + 1);
    if (key == "port") {
      if (value == "data") {
        f.port = static_cast<int>(Port::Data);
      } else if (value == "int") {
        f.port = static_cast<int>(Port::Interrupt);
      } else {
        *why = "port must be data or int";
        return false;
      }
      continue;
    }
    char* end = nullptr;
    // Base 0 accepts decimal, 0x hex and leading-zero octal; -1 is let through so that settings
    // can mean "any" or "every match".
    const long long n = strtoll(value.c_str(), &end, 0);
    // The empty check is needed because strtoll on "" leaves end at the terminator and would pass
    // the other test.
    if (value.empty() || *end != '\0' || n < -1) {
      *why = "bad number in '" + item + "'";
      return false;
    }
    // A key given twice keeps its last value.
    if (key == "module") {
      f.module = static_cast<int>(n);
    } else if (key == "offset") {
      f.offset = n;
    } else if (key == "skip") {
      f.skip = static_cast<int>(n);
    } else if (key == "count") {
      f.count = static_cast<int>(n);
    } else if (key == "ms") {
      f.delayMs = static_cast<uint32_t>(n);
    } else if (key == "bytes") {
      f.bytes = static_cast<uint32_t>(n);
    } else {
      *why = "unknown fault setting '" + key + "'";
      return false;
    }
  }
  *out = f;
  return true;
}

// Each module holds at least 512 bytes, so the carrier registers written below, up to
// kRegOptionsReg, always fit.
SimDevice::SimDevice(const DeviceConfig& config)
    : moduleBytes_(std::max<size_t>(config.moduleBytes, 512)), config_(config) {
  // The memories are sized and zeroed before the Poke calls, which would otherwise fall outside
  // the range and store nothing.
  for (auto& m : mem_) m.assign(moduleBytes_, 0);
  Poke16(kCarrierModule, kRegBoardType, config.boardType);
  Poke32(kCarrierModule, kRegCommOptions, config.commOptions);
  Poke16(kCarrierModule, kRegOptionsReg, config.optionsReg);
}

void SimDevice::SetInterruptSink(Sink sink) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  sink_ = std::move(sink);
}

void SimDevice::SetInterruptDebugDelta(uint8_t delta) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  config_.interruptDebugDelta = delta;
}

uint32_t SimDevice::LoadElement(unsigned module, uint32_t offset, unsigned width) const {
  // The sum is taken in size_t so that an offset near 0xFFFFFFFF cannot wrap past the check;
  // out-of-range elements read as 0.
  if (module >= kNumModules || static_cast<size_t>(offset) + width > moduleBytes_) return 0;
  return GetLe(mem_[module].data() + offset, width);
}

void SimDevice::StoreElement(unsigned module, uint32_t offset, unsigned width, uint32_t value) {
  if (module >= kNumModules || static_cast<size_t>(offset) + width > moduleBytes_) return;
  PutLe(mem_[module].data() + offset, value, width);
}

uint32_t SimDevice::ReadElement(unsigned module, uint32_t offset, unsigned width) {
  const uint32_t stored = LoadElement(module, offset, width);
  // The per-module bit skips the map lookup for modules that have no hooks at all.
  if ((hookedModules_ & (1u << module)) == 0) return stored;
  const auto it = readHooks_.find(HookKey(module, offset));
  if (it == readHooks_.end()) return stored;
  const ReadHook hook = it->second;  // the hook may replace itself
  return hook(module, offset, width, stored);
}

void SimDevice::WriteElement(unsigned module, uint32_t offset, unsigned width, uint32_t value) {
  StoreElement(module, offset, width, value);
  if ((hookedModules_ & (1u << module)) == 0) return;
  const auto it = writeHooks_.find(HookKey(module, offset));
  if (it == writeHooks_.end()) return;
  const WriteHook hook = it->second;
  hook(module, offset, width, value);
}

// Faults are tried in the order they were added, and the first one that matches decides; a match
// that still has skips left uses up one skip and returns false, without trying any later fault.
bool SimDevice::TakeFault(bool request, Port port, const Header& h, FaultSpec* taken) {
  for (auto& f : faults_) {
    // DropRequest faults apply only to requests, and every other kind applies only to replies.
    if (request != (f.spec.kind == FaultKind::DropRequest)) continue;
    if (f.spec.port >= 0 && f.spec.port != static_cast<int>(port)) continue;
    if (f.spec.module >= 0 && static_cast<unsigned>(f.spec.module) != h.module()) continue;
    if (f.spec.offset >= 0 && static_cast<uint32_t>(f.spec.offset) != h.offset) continue;
    // A count of zero means the fault is used up; a negative count never reaches zero, because
    // only positive counts are decremented.
    if (f.countLeft == 0) continue;
    if (f.skipLeft > 0) {
      --f.skipLeft;
      return false;
    }
    if (f.countLeft > 0) --f.countLeft;
    *taken = f.spec;
    return true;
  }
  return false;
}

// Appends zero, one or two messages to `out`; whenever a fault adds an extra message, that message
// goes before the real reply.
void SimDevice::Emit(const FaultSpec* fault, Outgoing&& reply, std::vector<Outgoing>& out) const {
  if (fault == nullptr) {
    out.push_back(std::move(reply));
    return;
  }
  switch (fault->kind) {
    case FaultKind::DropRequest:
    case FaultKind::DropReply: return;
    case FaultKind::DelayReply: reply.delayMs = fault->delayMs; break;
    // The copy goes first and the reply itself is appended at the end, so two identical messages
    // are sent.
    case FaultKind::DuplicateReply: out.push_back(reply); break;
    case FaultKind::StaleFirst: {
      Outgoing stale = reply;
      MakeStale(stale.bytes);
      out.push_back(std::move(stale));
      reply.delayMs = fault->delayMs;
      break;
    }
    case FaultKind::ShortReply: {
      // With no byte count the cut is 1, and it never exceeds the reply, so a 10-byte reply loses
      // 1 byte by default, or all of them with bytes=20.
      const size_t cut = std::min<size_t>(fault->bytes ? fault->bytes : 1, reply.bytes.size());
      reply.bytes.resize(reply.bytes.size() - cut);
      break;
    }
    case FaultKind::LongReply:
      // With no byte count, two filler bytes are added.
      reply.bytes.insert(reply.bytes.end(), fault->bytes ? fault->bytes : 2, 0xEE);
      break;
    case FaultKind::CorruptHeader:
      // Byte 2 is the low byte of the offset in version 0 and the low byte of the count in version
      // 1.
      if (reply.bytes.size() > 2) reply.bytes[2] ^= 0xFF;
      break;
    case FaultKind::ForeignSender: {
      Outgoing copy = reply;
      copy.foreign = true;
      Header h;
      // If the header cannot be decoded, every byte of the copy is inverted.
      const size_t hs = DecodeHeader(copy.bytes.data(), copy.bytes.size(), &h) ? h.size() : 0;
      for (size_t i = hs; i < copy.bytes.size(); ++i)
        copy.bytes[i] = static_cast<uint8_t>(~copy.bytes[i]);
      out.push_back(std::move(copy));
      break;
    }
  }
  out.push_back(std::move(reply));
}

// The reply takes its module, offset, version and port from the arm request; its command word
// keeps only the module and interrupt bits, so it reads as a one-byte read reply.
void SimDevice::BuildInterruptReply(const Arm& arm, uint8_t dataByte, Outgoing* out) const {
  Header r;
  r.version = arm.header.version;
  r.cmd = static_cast<uint16_t>(arm.header.module() | kCmdInterrupt);
  r.count = 1;
  r.offset = arm.header.offset;
  r.debug = static_cast<uint8_t>(arm.header.debug + config_.interruptDebugDelta);
  out->port = arm.port;
  out->peer = arm.peer;
  out->delayMs = 0;
  out->foreign = false;
  // Nine bytes make room for the larger header; the vector is then cut to the encoded size, and
  // the data byte follows.
  out->bytes.resize(9);
  const size_t n = EncodeHeader(r, out->bytes.data());
  out->bytes.resize(n);
  out->bytes.push_back(dataByte);
}

// Takes the lock for the whole call, so the hooks run under it; the recursive mutex lets them call
// back into Peek, Poke and other locked members.
void SimDevice::Receive(Port port, uint64_t peer, const uint8_t* msg, size_t len,
                        std::vector<Outgoing>& out) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  // Counted before decoding, so even a message that cannot be decoded counts.
  ++requestCount_;
  Header h;
  if (!DecodeHeader(msg, len, &h)) return;  // not a request of either version
  FaultSpec fault;
  const bool dropped = TakeFault(true, port, h, &fault);
  // Recorded before the length check below, so a short write shows up in the log even though it
  // has no effect.
  if (config_.recordRequests) requests_.push_back(RequestRecord{port, h, len, dropped});
  if (dropped) return;

  const unsigned module = h.module();
  const unsigned width = h.width();
  const bool fifo = (h.cmd & kCmdFifo) != 0;
  if (h.write()) {
    // Extra bytes beyond count * width are ignored.
    if (len < h.size() + static_cast<size_t>(h.count) * width) return;  // malformed: ignored
    const uint8_t* data = msg + h.size();
    uint32_t last = 0;
    for (unsigned i = 0; i < h.count; ++i) {
      last = GetLe(data + static_cast<size_t>(i) * width, width);
      // FIFO writes store every element at the same offset, and each store can fire that offset's
      // write hook again.
      WriteElement(module, fifo ? h.offset : h.offset + i * width, width, last);
    }
    // An arm is a one-byte interrupt write of a single element; its value decides whether the
    // module is armed, after the value has also been stored.
    if ((h.cmd & kCmdInterrupt) && h.count == 1 && width == 1) {
      Arm& arm = arms_[module];
      if (last == 0) {
        arm.armed = false;
        return;
      }
      arm.armed = true;
      arm.port = port;
      arm.peer = peer;
      arm.header = h;
      // An interrupt raised while unarmed is answered at once with its data; otherwise, with
      // automatic interrupts, the arm is answered with data 1 after autoInterruptMs. Either way,
      // one reply uses up the arm.
      if (arm.pending || config_.autoInterruptMs >= 0) {
        Outgoing reply;
        BuildInterruptReply(arm, arm.pending ? arm.pendingData : 1, &reply);
        if (!arm.pending) reply.delayMs = static_cast<uint32_t>(config_.autoInterruptMs);
        arm.pending = false;
        arm.armed = false;
        Header rh;
        // Faults are matched against the reply's own header, so a module or offset filter sees the
        // arm's module and offset; this reply goes to `out`, not to the interrupt sink.
        DecodeHeader(reply.bytes.data(), reply.bytes.size(), &rh);
        const bool faulty = TakeFault(false, port, rh, &fault);
        Emit(faulty ? &fault : nullptr, std::move(reply), out);
      }
    }
    return;
  }

  Outgoing reply;
  reply.port = port;
  reply.peer = peer;
  reply.bytes.resize(h.size() + static_cast<size_t>(h.count) * width);
  // Because the header is copied unchanged, the reply's version, command bits and debug byte all
  // match the request.
  memcpy(reply.bytes.data(), msg, h.size());  // the request header, byte for byte
  uint8_t* data = reply.bytes.data() + h.size();
  const size_t span = static_cast<size_t>(h.count) * width;
  // The block copy is used only when no hook or FIFO element could change what a read returns;
  // otherwise each element is read on its own, and out-of-range elements read 0.
  if (!fifo && (hookedModules_ & (1u << module)) == 0 &&
      static_cast<size_t>(h.offset) + span <= moduleBytes_) {
    // No firmware to play: the memory holds the little-endian wire form.
    memcpy(data, mem_[module].data() + h.offset, span);
  } else {
    for (unsigned i = 0; i < h.count; ++i) {
      const uint32_t off = fifo ? h.offset : h.offset + i * width;
      PutLe(data + static_cast<size_t>(i) * width, ReadElement(module, off, width), width);
    }
  }
  // The clear-EOM hook runs after the data are in the reply, so what it changes affects only later
  // reads.
  if ((h.cmd & kCmdClearEom) && clearEomHook_) clearEomHook_(module, h.offset);
  const bool faulty = TakeFault(false, port, h, &fault);
  Emit(faulty ? &fault : nullptr, std::move(reply), out);
}

// The sink gets the replies; an unarmed module keeps only the latest data byte pending, and a
// module number out of range is ignored.
void SimDevice::RaiseInterrupt(unsigned module, uint8_t dataByte) {
  if (module >= kNumModules) return;
  std::vector<Outgoing> out;
  Sink sink;
  {
    std::lock_guard<std::recursive_mutex> lock(mu_);
    Arm& arm = arms_[module];
    if (!arm.armed) {
      arm.pending = true;
      arm.pendingData = dataByte;
      return;
    }
    arm.armed = false;
    Outgoing reply;
    BuildInterruptReply(arm, dataByte, &reply);
    Header rh;
    DecodeHeader(reply.bytes.data(), reply.bytes.size(), &rh);
    FaultSpec fault;
    const bool faulty = TakeFault(false, arm.port, rh, &fault);
    Emit(faulty ? &fault : nullptr, std::move(reply), out);
    // The sink is copied under the lock and called after the lock is released, so it may block or
    // call back into the device. Without a sink, the arm is still used up and the reply is
    // discarded.
    sink = sink_;
  }
  if (!sink) return;
  for (auto& o : out) sink(std::move(o));
}

bool SimDevice::IsArmed(unsigned module) const {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  return module < kNumModules && arms_[module].armed;
}

uint8_t SimDevice::Peek8(unsigned module, uint32_t offset) const {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  return static_cast<uint8_t>(LoadElement(module, offset, 1));
}
uint16_t SimDevice::Peek16(unsigned module, uint32_t offset) const {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  return static_cast<uint16_t>(LoadElement(module, offset, 2));
}
uint32_t SimDevice::Peek32(unsigned module, uint32_t offset) const {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  return LoadElement(module, offset, 4);
}
void SimDevice::Poke8(unsigned module, uint32_t offset, uint8_t value) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  StoreElement(module, offset, 1, value);
}
void SimDevice::Poke16(unsigned module, uint32_t offset, uint16_t value) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  StoreElement(module, offset, 2, value);
}
void SimDevice::Poke32(unsigned module, uint32_t offset, uint32_t value) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  StoreElement(module, offset, 4, value);
}

void SimDevice::Load(unsigned module, uint32_t offset, const std::vector<uint8_t>& bytes) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  // Bytes past the module end are dropped: with 512-byte modules, 20 bytes at offset 500 store
  // only 12.
  if (module >= kNumModules || offset >= moduleBytes_) return;
  const size_t n = std::min(bytes.size(), moduleBytes_ - offset);
  memcpy(mem_[module].data() + offset, bytes.data(), n);
}

std::vector<uint8_t> SimDevice::Dump(unsigned module, uint32_t offset, size_t len) const {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  if (module >= kNumModules || offset >= moduleBytes_) return {};
  // Clipped the same way as Load, so the result can be shorter than `len`.
  const size_t n = std::min(len, moduleBytes_ - offset);
  return std::vector<uint8_t>(mem_[module].begin() + offset, mem_[module].begin() + offset + n);
}

void SimDevice::SetModuleInfo(unsigned module, uint16_t word) {
  if (module >= kNumModules) return;
  // Modules 0-3 use the first block of four words and modules 4-7 the second, so module 5 writes
  // offset 56 + 2 = 58.
  const uint32_t base = module < 4 ? kRegModuleInfo : kRegModuleInfo2;
  Poke16(kCarrierModule, base + 2 * (module % 4), word);
}

void SimDevice::SetReadHook(unsigned module, uint32_t offset, ReadHook hook) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  if (module >= kNumModules) return;
  readHooks_[HookKey(module, offset)] = std::move(hook);
  // Setting a hook replaces any earlier hook on the same module and offset, and turns off the
  // block-copy read path for the whole module.
  hookedModules_ |= 1u << module;
}

void SimDevice::SetWriteHook(unsigned module, uint32_t offset, WriteHook hook) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  if (module >= kNumModules) return;
  writeHooks_[HookKey(module, offset)] = std::move(hook);
  hookedModules_ |= 1u << module;
}

void SimDevice::SetClearEomHook(std::function<void(unsigned, uint32_t)> hook) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  clearEomHook_ = std::move(hook);
}

// Removes every hook of every module, including hooks that other objects installed.
void SimDevice::ClearHooks() {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  readHooks_.clear();
  writeHooks_.clear();
  hookedModules_ = 0;
  clearEomHook_ = nullptr;
}

void SimDevice::AddFault(const FaultSpec& fault) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  // The skip and count counters start from the spec's values and count down in TakeFault.
  faults_.push_back(Fault{fault, fault.skip, fault.count});
}

void SimDevice::ClearFaults() {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  faults_.clear();
}

std::vector<RequestRecord> SimDevice::Requests() const {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  return requests_;
}

void SimDevice::ClearRequests() {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  requests_.clear();
}

uint64_t SimDevice::RequestCount() const {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  return requestCount_;
}

}  // namespace zavsim
