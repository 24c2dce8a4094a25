// usb3front.cpp: the simulated USB 3 bridges behind the stand-in's socket:
// their ports are whole bridges. Reads wait on the front's condition with
// the pipe's time-out; an abort of the pipe ends them.
#include "usb3front.h"

#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>

#include "simusb2.h"
#include "usb3simwire.h"

namespace zavsim {

namespace {

constexpr uint32_t kInvalidParameter = 6;
constexpr uint32_t kOperationAborted = 20;
// Only the two OUT pipes are accepted by WritePipe; IN pipe ids minus kInFifo0 give the FIFO, so
// 0x82 is FIFO 0 and 0x83 FIFO 1.
constexpr uint8_t kOutFifo0 = 0x02, kOutFifo1 = 0x03, kInFifo0 = 0x82;

// Uppercase hex with no prefix or padding, as in the setup log: 0x82 becomes "82".
std::string Hex(uint32_t v) {
  char text[16];
  snprintf(text, sizeof text, "%X", v);
  return text;
}

constexpr int Call(Usb3Call call) { return static_cast<int>(call); }
// FIFO 0 becomes '0' and 1 becomes '1', the lane a ReadPipe fault is matched against.
constexpr char FifoLane(uint32_t fifo) { return static_cast<char>('0' + fifo); }

}  // namespace

Usb3Front::Usb3Front()
    : UsbFront({"zavusb3", Call(Usb3Call::kCount), usb3wire::kList, usb3wire::kCreate,
                usb3wire::kAttachRead, usb3wire::kClose, Call(Usb3Call::CreateDeviceInfoList),
                Call(Usb3Call::GetDeviceInfoList), Call(Usb3Call::GetDeviceInfoDetail),
                Call(Usb3Call::Create), Call(Usb3Call::Close)}) {
  // Each route binds a wire op to a counted vendor call and its handler.
  Route(usb3wire::kPipeTimeout, Call(Usb3Call::SetPipeTimeout), &Usb3Front::PipeTimeout);
  Route(usb3wire::kEnableGpio, Call(Usb3Call::EnableGPIO), &Usb3Front::EnableGpio);
  Route(usb3wire::kWriteGpio, Call(Usb3Call::WriteGPIO), &Usb3Front::WriteGpio);
  Route(usb3wire::kWritePipe, Call(Usb3Call::WritePipe), &Usb3Front::WritePipe);
  Route(usb3wire::kRead, Call(Usb3Call::ReadPipe), &Usb3Front::Read);
  Route(usb3wire::kAbort, Call(Usb3Call::AbortPipe), &Usb3Front::Abort);
  Listen();
}

Usb3Front::~Usb3Front() { Shutdown(); }

// Caller holds mu_. Each push stays a separate transfer in the deque; 5 bytes are padded with NULs
// to 8, and an empty push queues an empty transfer.
void Usb3Front::PushLocked(int bridge, int fifo, std::string bytes) {
  // Transfers are multiples of 4 bytes.
  bytes.resize((bytes.size() + 3) / 4 * 4, '\0');
  bridges_.at(static_cast<size_t>(bridge))->rx[fifo].push_back(std::move(bytes));
  cv_.notify_all();
}

void Usb3Front::FromDeviceLocked(int bridge, char channel, std::string bytes) {
  // Channel 'A' feeds FIFO 0; any other letter feeds FIFO 1.
  PushLocked(bridge, channel == 'A' ? 0 : 1, std::move(bytes));
}

// Every bridge is listed exactly once, as port index 0 with loc_id bridge + 1; there is no
// unplugged state here.
std::vector<UsbFront::Listed> Usb3Front::Ports() {
  std::vector<Listed> ports;
  for (size_t b = 0; b < bridges_.size(); ++b) {
    const Usb3BridgeConfig& config = bridges_[b]->config;
    Listed l;
    l.port = Port{static_cast<int>(b), 0};
    l.entry.type = config.type;
    l.entry.id = static_cast<uint32_t>(config.vendor_id) << 16 | config.product_id;
    l.entry.loc_id = static_cast<uint32_t>(b + 1);
    l.entry.serial = config.serial;
    l.entry.description = config.model;
    ports.push_back(std::move(l));
  }
  return ports;
}

// Both queues and all pipe time-outs are cleared, so reads fall back to kDefaultTimeoutMs until
// the host sets a time-out again.
void Usb3Front::Opened(const Port& port) {
  Bridge& br = Of(port);
  br.rx[0].clear();
  br.rx[1].clear();
  br.stats.open = true;
  ++br.stats.opens;
  br.stats.pipe_timeouts.clear();
}

void Usb3Front::Released(const Port& port) { Of(port).stats.open = false; }

void Usb3Front::PipeTimeout(Request& r) {
  Usb3BridgeStats& st = Of(r.port).stats;
  // Keyed by the low 8 bits of the pipe id; pipe 0x82 with 50 ms logs "timeout 82 50".
  st.pipe_timeouts[static_cast<uint8_t>(r.in.a)] = r.in.b;
  st.setup.push_back("timeout " + Hex(r.in.a) + " " + std::to_string(r.in.b));
}

void Usb3Front::EnableGpio(Request& r) {
  Usb3BridgeStats& st = Of(r.port).stats;
  st.gpio_mask = r.in.a;
  st.gpio_direction = r.in.b;
  st.setup.push_back("enable " + Hex(r.in.a) + " " + Hex(r.in.b));
}

void Usb3Front::WriteGpio(Request& r) {
  Usb3BridgeStats& st = Of(r.port).stats;
  // Only masked bits change: levels 0b101, mask 0b011, value 0b010 give 0b110.
  st.gpio_levels = (st.gpio_levels & ~r.in.a) | (r.in.b & r.in.a);
  st.setup.push_back("write " + Hex(r.in.a) + " " + Hex(r.in.b));
}

void Usb3Front::WritePipe(Request& r) {
  // Any other pipe fails with kInvalidParameter before anything is recorded.
  if (r.in.a != kOutFifo0 && r.in.a != kOutFifo1) {
    r.out.code = kInvalidParameter;
    return;
  }
  Usb3BridgeStats& st = Of(r.port).stats;
  st.write_lengths.push_back(static_cast<uint32_t>(r.in.body.size()));
  st.host_bytes += r.in.body;
  // The whole body is always accepted.
  r.out.a = static_cast<uint32_t>(r.in.body.size());
  // Last step, as ToDevice may release r.lock.
  ToDevice(r, r.in.a == kOutFifo0 ? 'A' : 'B', r.in.body);
}

char Usb3Front::FaultLane(int call, const Request& r) const {
  // ReadPipe faults match the reader connection's FIFO; other calls match the port's letter.
  return call == Call(Usb3Call::ReadPipe) ? FifoLane(r.conn.fifo) : Letter(r.port.index);
}

void Usb3Front::Read(Request& r) {
  // Only a connection bound by AttachRead knows its FIFO.
  if (!r.conn.reader) {
    r.out.code = kInvalidHandle;
    return;
  }
  Bridge& br = Of(r.port);
  const uint32_t fifo = r.conn.fifo;
  const uint32_t token = r.conn.token;
  const uint32_t want = r.in.a;
  // The offer is recorded before the wait, so failed and timed-out reads are counted too.
  br.stats.read_offers[fifo].push_back(want);
  const auto it = br.stats.pipe_timeouts.find(static_cast<uint8_t>(kInFifo0 + fifo));
  const uint32_t timeout = it == br.stats.pipe_timeouts.end() ? kDefaultTimeoutMs : it->second;
  // Snapshot: an AbortPipe on this FIFO while the read waits changes the count and ends the read
  // with kOperationAborted, but an abort made before the read started has no effect on it.
  const unsigned aborts = br.aborts[fifo];
  const auto ended = [&] {
    return stopping_ || OpenToken(r.port) != token || br.aborts[fifo] != aborts;
  };
  cv_.wait_for(r.lock, std::chrono::milliseconds(timeout),
               [&] { return ended() || !br.rx[fifo].empty(); });
  if (ended()) {
    r.out.code = kOperationAborted;
    return;
  }
  // A time-out is no failure: the read comes back with what there is.
  if (br.rx[fifo].empty()) return;
  // One read takes from one transfer only: with an 8-byte transfer and want 4, four bytes stay at
  // the front for the next read.
  std::string& transfer = br.rx[fifo].front();
  const size_t n = std::min<size_t>(want, transfer.size());
  r.out.body = transfer.substr(0, n);
  transfer.erase(0, n);
  if (transfer.empty()) br.rx[fifo].pop_front();
}

void Usb3Front::Abort(Request& r) {
  Bridge& br = Of(r.port);
  br.stats.aborts.push_back(static_cast<uint8_t>(r.in.a));
  // Every aborted pipe is logged, but only the two IN pipes end pending reads.
  if (r.in.a == kInFifo0 || r.in.a == kInFifo0 + 1u) ++br.aborts[r.in.a - kInFifo0];
  cv_.notify_all();
}

int Usb3Front::AddBridge(const Usb3BridgeConfig& config, std::shared_ptr<Usb2Device> device) {
  std::lock_guard<std::mutex> lock(mu_);
  auto br = std::make_unique<Bridge>();
  br->config = config;
  bridges_.push_back(std::move(br));
  return AttachDeviceLocked(std::move(device));
}

void Usb3Front::Push(int bridge, int fifo, const std::string& bytes) {
  std::lock_guard<std::mutex> lock(mu_);
  PushLocked(bridge, fifo, bytes);
}

void Usb3Front::FailCall(Usb3Call call, uint32_t status, int times, int bridge, int fifo) {
  AddFault(Call(call), status, times, bridge, fifo == kAnyFifo ? kAnyChannel : FifoLane(fifo));
}

void Usb3Front::ClearFaults() {
  std::lock_guard<std::mutex> lock(mu_);
  ClearFaultsLocked();
}

// rx_pending counts queued transfers, not bytes.
Usb3BridgeStats Usb3Front::Stats(int bridge) {
  std::lock_guard<std::mutex> lock(mu_);
  Bridge& br = *bridges_.at(static_cast<size_t>(bridge));
  Usb3BridgeStats s = br.stats;
  for (int f = 0; f < 2; ++f) s.rx_pending[f] = br.rx[f].size();
  return s;
}

int Usb3Front::Calls(Usb3Call call) { return CallsOf(Call(call)); }

ScopedUsb3Socket::ScopedUsb3Socket(const Usb3Front& front) {
  setenv(usb3wire::kSocketEnv, front.socket_path().c_str(), 1);
}

ScopedUsb3Socket::~ScopedUsb3Socket() { unsetenv(usb3wire::kSocketEnv); }

// The adapter frames host bytes as 4-byte transfers. The raw pointer is taken before the
// shared_ptr moves into the front, and Attach follows AddBridge because the callback needs the
// bridge number.
int AddSimUsb3Bridge(Usb3Front& front, const Usb3BridgeConfig& config, SimDevice& device) {
  auto adapter = std::make_shared<SimUsb2Device>(device, SimUsb2Device::Framing::Transfers4);
  SimUsb2Device* raw = adapter.get();
  const int bridge = front.AddBridge(config, std::move(adapter));
  Usb3Front* f = &front;
  raw->Attach(
      [f, bridge](char channel, const std::string& bytes) {
        // Goes through the public Push, which takes mu_, so the adapter must call back without mu_
        // held.
        f->Push(bridge, channel == 'A' ? 0 : 1, bytes);
      },
      bridge);
  return bridge;
}

}  // namespace zavsim
