// usb2front.cpp: the simulated USB 2 bridges behind the stand-in's socket:
// their ports are channels, and a channel's reads wait on the front's
// condition with the channel's read time-out.
#include "usb2front.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>

#include "usb2simwire.h"

namespace zavsim {

namespace {

// Status that PortStatus answers for an unplugged bridge and Read answers when its wait has ended
// (front stopping, handle gone, bridge unplugged).
constexpr uint32_t kIoError = 4;
// Time-out value that Opened gives a fresh handle; while the read time-out equals it, Read waits
// with no limit.
constexpr uint32_t kForever = 0xFFFFFFFF;

// Maps a test's channel letter to its slot in Bridge::ch and throws std::invalid_argument for any
// other letter, so Push or Stats with a bad letter fails before touching a channel.
int Index(char channel) {
  if (channel == 'A') return 0;
  if (channel == 'B') return 1;
  throw std::invalid_argument("channel letter must be A or B");
}

// Turns a vendor call into the int index that UsbFront's call counters and fault lists use.
constexpr int Call(Usb2Call call) { return static_cast<int>(call); }

}  // namespace

// The protocol hands the base the socket prefix, the number of calls, and the wire ops and call
// indices of list, open, attach and close; the remaining ops are routed below.
Usb2Front::Usb2Front()
    : UsbFront({"zavusb2", Call(Usb2Call::kCount), usb2wire::kList, usb2wire::kOpen,
                usb2wire::kAttachRead, usb2wire::kClose, Call(Usb2Call::CreateDeviceInfoList),
                Call(Usb2Call::GetDeviceInfoList), Call(Usb2Call::GetDeviceInfoDetail),
                Call(Usb2Call::OpenEx), Call(Usb2Call::Close)}) {
  Route(usb2wire::kReset, Call(Usb2Call::ResetDevice), &Usb2Front::Reset);
  Route(usb2wire::kPurge, Call(Usb2Call::Purge), &Usb2Front::Purge);
  Route(usb2wire::kInfo, Call(Usb2Call::GetDeviceInfo), &Usb2Front::Info);
  Route(usb2wire::kTimeouts, Call(Usb2Call::SetTimeouts), &Usb2Front::Timeouts);
  Route(usb2wire::kWrite, Call(Usb2Call::Write), &Usb2Front::Write);
  Route(usb2wire::kRead, Call(Usb2Call::Read), &Usb2Front::Read);
  // Listen comes last, so every route is registered before the server can pass a connection to
  // Dispatch.
  Listen();
}

// Shutting down here, while bridges_ still exists, lets devices that still push reach
// FromDeviceLocked and the bridges it writes to.
Usb2Front::~Usb2Front() { Shutdown(); }

// Checked lookup for test-facing calls: at() throws std::out_of_range for an unknown bridge
// number, and Index throws for a bad letter.
Usb2Front::Channel& Usb2Front::Ch(int bridge, char channel) {
  return bridges_.at(static_cast<size_t>(bridge))->ch[Index(channel)];
}

// Unlike TakeFault there are no wildcards: bridge and letter must match exactly, and the first
// matching entry in insertion order wins. With times 2 the entry serves two calls and is then
// erased; with -1 it never expires.
bool Usb2Front::TakeSizeFault(SizeFault kind, int bridge, char channel, uint32_t* value) {
  for (auto it = size_faults_.begin(); it != size_faults_.end(); ++it) {
    const Fault& f = it->second;
    if (it->first != kind || f.bridge != bridge || f.channel != channel) continue;
    *value = f.value;
    // The function returns right after erase, so the invalidated iterator is never advanced.
    if (it->second.times > 0 && --it->second.times == 0) size_faults_.erase(it);
    return true;
  }
  return false;
}

// Caller holds mu_. rx is a plain byte stream, so successive pushes join with no boundary between
// them.
void Usb2Front::PushLocked(int bridge, char channel, std::string bytes) {
  uint32_t keep = 0;
  // The fault is consumed even when keep is not below the size: keep 4 on a 10-byte reply queues 4
  // bytes, and keep 20 queues all 10.
  if (TakeSizeFault(SizeFault::CutReply, bridge, channel, &keep) && keep < bytes.size()) {
    bytes.resize(keep);
  }
  Ch(bridge, channel).rx += bytes;
  // Wakes a Read waiting for enough bytes.
  cv_.notify_all();
}

// Device replies arrive under the relocked mu_ from ToDevice's callback and go through PushLocked,
// so CutReply applies to them just as to Push.
void Usb2Front::FromDeviceLocked(int bridge, char channel, std::string bytes) {
  PushLocked(bridge, channel, std::move(bytes));
}

// Unplugged bridges and channels whose list flag is off are left out. loc_id is bridge*16 +
// channel + 1, so bridge 1 channel B gives 18; id packs vendor over product, 0x0403 and 0x6010
// giving 0x04036010.
std::vector<UsbFront::Listed> Usb2Front::Ports() {
  std::vector<Listed> ports;
  for (size_t b = 0; b < bridges_.size(); ++b) {
    const Bridge& br = *bridges_[b];
    if (!br.plugged) continue;
    for (int i = 0; i < 2; ++i) {
      if (!(i == 0 ? br.config.list_a : br.config.list_b)) continue;
      Listed l;
      l.port = Port{static_cast<int>(b), i};
      l.entry.type = br.config.type;
      l.entry.id = static_cast<uint32_t>(br.config.vendor_id) << 16 | br.config.product_id;
      l.entry.loc_id = static_cast<uint32_t>(b * 16 + i + 1);
      l.entry.serial = br.config.serial + Letter(i);
      l.entry.description = br.config.model + ' ' + Letter(i);
      ports.push_back(std::move(l));
    }
  }
  return ports;
}

// Drops bytes left from an earlier handle and sets both time-outs to kForever until the host calls
// SetTimeouts; the counters carry on across opens.
void Usb2Front::Opened(const Port& port) {
  Channel& ch = Ch(port);
  ch.rx.clear();
  ch.stats.open = true;
  ++ch.stats.opens;
  ch.stats.read_timeout_ms = ch.stats.write_timeout_ms = kForever;
}

// Only marks the channel closed; queued bytes stay until the next open, Reset or Plug.
void Usb2Front::Released(const Port& port) { Ch(port).stats.open = false; }

// Dispatch checks this before every checked route, so an unplugged bridge's open channels fail
// those calls before any injected fault or handler.
uint32_t Usb2Front::PortStatus(const Port& port) {
  return bridges_[static_cast<size_t>(port.bridge)]->plugged ? 0 : kIoError;
}

void Usb2Front::Reset(Request& r) {
  Channel& ch = Ch(r.port);
  ++ch.stats.resets;
  ch.rx.clear();
}

// Only bit 0 of the mask empties rx: mask 3 clears it, mask 2 leaves it, and both are recorded.
void Usb2Front::Purge(Request& r) {
  Channel& ch = Ch(r.port);
  ++ch.stats.purges;
  ch.stats.last_purge_mask = r.in.a;
  if (r.in.a & 1) ch.rx.clear();
}

void Usb2Front::Info(Request& r) {
  const Usb2BridgeConfig& config = bridges_[static_cast<size_t>(r.port.bridge)]->config;
  const char letter = Letter(r.port.index);
  r.out.a = config.type;
  r.out.b = static_cast<uint32_t>(config.vendor_id) << 16 | config.product_id;
  // A NUL separates the serial from the description in one body.
  r.out.body = config.serial + letter + '\0' + config.model + ' ' + letter;
}

void Usb2Front::Timeouts(Request& r) {
  Channel& ch = Ch(r.port);
  // Read's next wait uses this; the write time-out is only recorded.
  ch.stats.read_timeout_ms = r.in.a;
  ch.stats.write_timeout_ms = r.in.b;
}

// A ShortWrite cap keeps only a prefix: a 10-byte body with cap 4 reports 4 in out.a, records and
// forwards bytes 0 to 3, and drops the rest.
void Usb2Front::Write(Request& r) {
  Channel& ch = Ch(r.port);
  const char letter = Letter(r.port.index);
  ++ch.stats.writes;
  uint32_t accept = static_cast<uint32_t>(r.in.body.size());
  uint32_t cap = 0;
  if (TakeSizeFault(SizeFault::ShortWrite, r.port.bridge, letter, &cap))
    accept = std::min(accept, cap);
  const std::string bytes = r.in.body.substr(0, accept);
  ch.stats.host_bytes += bytes;
  r.out.a = accept;
  // ToDevice may unlock r.lock, so it stays the last step.
  ToDevice(r, letter, bytes);
}

// Waits until rx holds want bytes or the wait has ended. A time-out is a success returning
// whatever is queued, even nothing; want 8 with 5 queued returns those 5.
void Usb2Front::Read(Request& r) {
  Bridge& br = *bridges_[static_cast<size_t>(r.port.bridge)];
  Channel& ch = br.ch[r.port.index];
  ++ch.stats.reads;
  uint32_t want = r.in.a;
  uint32_t cap = 0;
  if (TakeSizeFault(SizeFault::SplitRead, r.port.bridge, Letter(r.port.index), &cap))
    want = std::min(want, cap);
  // Read once, so a SetTimeouts arriving during the wait does not change this read's limit.
  const uint32_t timeout = ch.stats.read_timeout_ms;
  const uint32_t token = r.conn.token;
  // A token that no longer matches means the handle was closed, or released by Plug, while the
  // lock was released during the wait.
  const auto ended = [&] { return stopping_ || OpenToken(r.port) != token || !br.plugged; };
  const auto ready = [&] { return ended() || ch.rx.size() >= want; };
  if (timeout == kForever) {
    cv_.wait(r.lock, ready);
  } else {
    cv_.wait_for(r.lock, std::chrono::milliseconds(timeout), ready);
  }
  // Checked before the data, so an ended read fails with kIoError even when enough bytes are
  // queued.
  if (ended()) {
    r.out.code = kIoError;
    return;
  }
  const size_t n = std::min<size_t>(want, ch.rx.size());
  r.out.body = ch.rx.substr(0, n);
  ch.rx.erase(0, n);
}

// Bridges and devices grow together under mu_, so the device index AttachDeviceLocked returns is
// the bridge's number.
int Usb2Front::AddBridge(const Usb2BridgeConfig& config, std::shared_ptr<Usb2Device> device) {
  std::lock_guard<std::mutex> lock(mu_);
  auto br = std::make_unique<Bridge>();
  br->config = config;
  bridges_.push_back(std::move(br));
  return AttachDeviceLocked(std::move(device));
}

// Handles stay registered: later checked calls fail through PortStatus, and the wake-up ends
// pending reads with kIoError.
void Usb2Front::Unplug(int bridge) {
  std::lock_guard<std::mutex> lock(mu_);
  bridges_.at(static_cast<size_t>(bridge))->plugged = false;
  cv_.notify_all();
}

// Any handle still open on either channel is released, so the bridge comes back closed with empty
// queues and a read still waiting on an old token ends.
void Usb2Front::Plug(int bridge) {
  std::lock_guard<std::mutex> lock(mu_);
  Bridge& br = *bridges_.at(static_cast<size_t>(bridge));
  for (int i = 0; i < 2; ++i) {
    ReleaseLocked(OpenToken(Port{bridge, i}));
    br.ch[i].stats.open = false;
    br.ch[i].rx.clear();
  }
  br.plugged = true;
  cv_.notify_all();
}

void Usb2Front::Push(int bridge, char channel, const std::string& bytes) {
  std::lock_guard<std::mutex> lock(mu_);
  PushLocked(bridge, channel, bytes);
}

void Usb2Front::FailCall(Usb2Call call, uint32_t status, int times, int bridge, char channel) {
  AddFault(Call(call), status, times, bridge, channel);
}

// The call is stored with the fault, but TakeSizeFault selects by kind alone.
void Usb2Front::AddSizeFault(SizeFault kind, Usb2Call call, int bridge, char channel,
                             uint32_t value, int times) {
  std::lock_guard<std::mutex> lock(mu_);
  size_faults_.push_back({kind, Fault{Call(call), bridge, channel, times, value}});
}

void Usb2Front::ShortWrite(int bridge, char channel, uint32_t accept, int times) {
  AddSizeFault(SizeFault::ShortWrite, Usb2Call::Write, bridge, channel, accept, times);
}

void Usb2Front::SplitRead(int bridge, char channel, uint32_t at_most, int times) {
  AddSizeFault(SizeFault::SplitRead, Usb2Call::Read, bridge, channel, at_most, times);
}

void Usb2Front::CutReply(int bridge, char channel, uint32_t keep, int times) {
  AddSizeFault(SizeFault::CutReply, Usb2Call::Read, bridge, channel, keep, times);
}

void Usb2Front::ClearFaults() {
  std::lock_guard<std::mutex> lock(mu_);
  ClearFaultsLocked();
  size_faults_.clear();
}

Usb2ChannelStats Usb2Front::Stats(int bridge, char channel) {
  std::lock_guard<std::mutex> lock(mu_);
  Channel& ch = Ch(bridge, channel);
  Usb2ChannelStats s = ch.stats;
  // rx_pending is taken from the live queue, as stats never tracks it.
  s.rx_pending = ch.rx.size();
  return s;
}

int Usb2Front::Calls(Usb2Call call) { return CallsOf(Call(call)); }

ScopedUsb2Socket::ScopedUsb2Socket(const Usb2Front& front) {
  // Overwrites any earlier value; the destructor unsets the variable rather than restoring it.
  setenv(usb2wire::kSocketEnv, front.socket_path().c_str(), 1);
}

ScopedUsb2Socket::~ScopedUsb2Socket() { unsetenv(usb2wire::kSocketEnv); }

}  // namespace zavsim
