// simusb2.cpp: cuts the host's byte streams into the device's requests and
// queues the device's answers on the channel of the port they leave from.
#include "simusb2.h"

#include <algorithm>
#include <memory>

namespace zavsim {

int AddSimBridge(Usb2Front& front, const Usb2BridgeConfig& config, SimDevice& device) {
  auto adapter = std::make_shared<SimUsb2Device>(device);
  SimUsb2Device* raw = adapter.get();
  const int bridge = front.AddBridge(config, std::move(adapter));
  Usb2Front* f = &front;
  raw->Attach(
      [f, bridge](char channel, const std::string& bytes) { f->Push(bridge, channel, bytes); },
      bridge);
  return bridge;
}

SimUsb2Device::SimUsb2Device(SimDevice& device, Framing framing)
    : device_(device), framing_(framing) {}

SimUsb2Device::~SimUsb2Device() {
  device_.SetInterruptSink(nullptr);
  {
    std::lock_guard<std::mutex> lock(mu_);
    stop_ = true;
  }
  cv_.notify_all();
  if (worker_.joinable()) worker_.join();
}

void SimUsb2Device::Attach(Push push, int bridge) {
  push_ = std::move(push);
  bridge_ = bridge;
  worker_ = std::thread(&SimUsb2Device::Worker, this);
  device_.SetInterruptSink([this](Outgoing&& msg) { Send(std::move(msg)); });
}

void SimUsb2Device::Deliver(const Outgoing& msg) {
  // A USB link has no other sender address: such copies never arrive.
  if (msg.foreign) return;
  push_(msg.port == Port::Data ? 'A' : 'B', std::string(msg.bytes.begin(), msg.bytes.end()));
}

void SimUsb2Device::Send(Outgoing&& msg) {
  if (msg.delayMs == 0) {
    Deliver(msg);
    return;
  }
  std::lock_guard<std::mutex> lock(mu_);
  const auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(msg.delayMs);
  auto at = std::upper_bound(later_.begin(), later_.end(), due,
                             [](const auto& d, const Later& l) { return d < l.due; });
  later_.insert(at, Later{due, std::move(msg)});
  cv_.notify_all();
}

void SimUsb2Device::Worker() {
  std::unique_lock<std::mutex> lock(mu_);
  while (!stop_) {
    if (later_.empty()) {
      cv_.wait(lock);
      continue;
    }
    if (cv_.wait_until(lock, later_.front().due) == std::cv_status::no_timeout) continue;
    if (later_.empty() || later_.front().due > std::chrono::steady_clock::now()) continue;
    Outgoing msg = std::move(later_.front().msg);
    later_.pop_front();
    lock.unlock();
    Deliver(msg);
    lock.lock();
  }
}

void SimUsb2Device::OnHostBytes(char channel, const std::string& bytes, const Reply& /*reply*/) {
  const int i = channel == 'A' ? 0 : 1;
  const Port port = channel == 'A' ? Port::Data : Port::Interrupt;
  std::string& buf = pending_[i];
  buf += bytes;
  std::vector<Outgoing> out;
  for (;;) {
    const auto* p = reinterpret_cast<const uint8_t*>(buf.data());
    const size_t len = RequestLength(p, buf.size());
    if (len == 0) {
      // Eight bytes hold any header: if they do not decode, the stream has
      // lost its framing; drop a byte and look again, as the device would.
      if (buf.size() >= 8) {
        buf.erase(0, 1);
        continue;
      }
      break;
    }
    if (buf.size() < len) break;
    if (framing_ == Framing::Transfers4) {
      // One channel carries every request: the arm write says so by its
      // interrupt bit, a disarm only by its place.
      std::string msg(buf, 0, len);
      Header h;
      DecodeHeader(p, len, &h);
      const uint8_t value = static_cast<uint8_t>(msg[len - 1]);
      if (h.write() && h.count == 1 && h.width() == 1) {
        if (h.cmd & kCmdInterrupt) {
          armOffsets_[h.module()] = h.offset;
        } else if (value == 0 && armOffsets_.count(h.module()) &&
                   armOffsets_[h.module()] == h.offset) {
          msg[0] = static_cast<char>(msg[0] | kCmdInterrupt);
        }
      }
      // Interrupt replies leave on FIFO 1: the arm counts as the interrupt
      // port's request.
      const Port to = (msg[0] & kCmdInterrupt) ? Port::Interrupt : Port::Data;
      device_.Receive(to, static_cast<uint64_t>(bridge_),
                      reinterpret_cast<const uint8_t*>(msg.data()), len, out);
    } else {
      device_.Receive(port, static_cast<uint64_t>(bridge_), p, len, out);
    }
    buf.erase(0, len);
  }
  // A transfer ends in up to 3 bytes of padding.
  if (framing_ == Framing::Transfers4 && buf.size() < 4) buf.clear();
  for (auto& o : out) Send(std::move(o));
}

}  // namespace zavsim
