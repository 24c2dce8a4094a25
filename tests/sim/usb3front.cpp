// usb3front.cpp: the simulated USB 3 bridges behind the stand-in's socket.
// Reads wait on a condition with the pipe's time-out; an abort of the pipe
// ends them.
#include "usb3front.h"

#include <stdlib.h>

#include <algorithm>
#include <chrono>

#include "simusb2.h"
#include "usb3simwire.h"

namespace zavsim {

namespace {

using usb3wire::Frame;

constexpr uint32_t kInvalidHandle = 1;
constexpr uint32_t kDeviceNotFound = 2;
constexpr uint32_t kDeviceNotOpened = 3;
constexpr uint32_t kInvalidParameter = 6;
constexpr uint32_t kOperationAborted = 20;
constexpr uint8_t kOutFifo0 = 0x02, kOutFifo1 = 0x03, kInFifo0 = 0x82;

std::string Hex(uint32_t v) {
  char text[16];
  snprintf(text, sizeof text, "%X", v);
  return text;
}

}  // namespace

Usb3Front::Usb3Front()
    : server_(std::make_unique<UsbSocketServer>("zavusb3", [this](int fd) { Serve(fd); })) {}

Usb3Front::~Usb3Front() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
  server_->Stop();
  // Devices may push from threads of their own until they are gone.
  std::vector<std::shared_ptr<Usb2Device>> devices;
  {
    std::lock_guard<std::mutex> lock(mu_);
    for (auto& br : bridges_) devices.push_back(std::move(br->device));
  }
  devices.clear();
}

bool Usb3Front::TakeFault(Usb3Call call, int bridge, uint32_t* status, int fifo) {
  for (auto it = faults_.begin(); it != faults_.end(); ++it) {
    if (it->call != call || (it->bridge != kAnyBridge && it->bridge != bridge)) continue;
    if (it->fifo != kAnyFifo && it->fifo != fifo) continue;
    *status = it->status;
    if (it->times > 0 && --it->times == 0) faults_.erase(it);
    return true;
  }
  return false;
}

void Usb3Front::PushLocked(int bridge, int fifo, std::string bytes) {
  // Transfers are multiples of 4 bytes.
  bytes.resize((bytes.size() + 3) / 4 * 4, '\0');
  bridges_.at(static_cast<size_t>(bridge))->rx[fifo].push_back(std::move(bytes));
  cv_.notify_all();
}

std::string Usb3Front::ListBody(uint32_t* count) {
  std::vector<usb3wire::Entry> entries;
  for (size_t b = 0; b < bridges_.size(); ++b) {
    const Bridge& br = *bridges_[b];
    usb3wire::Entry e;
    e.flags = br.token != 0 ? 1 : 0;
    e.type = br.config.type;
    e.id = static_cast<uint32_t>(br.config.vendor_id) << 16 | br.config.product_id;
    e.loc_id = static_cast<uint32_t>(b + 1);
    e.serial = br.config.serial;
    e.description = br.config.model;
    TakeFault(Usb3Call::GetDeviceInfoDetail, static_cast<int>(b), &e.detail_status);
    entries.push_back(std::move(e));
  }
  if (!entries.empty()) TakeFault(Usb3Call::GetDeviceInfoList, kAnyBridge, &entries[0].list_status);
  std::string body;
  for (const auto& e : entries) usbsimwire::PutEntry(&body, e);
  *count = static_cast<uint32_t>(entries.size());
  return body;
}

uint32_t Usb3Front::Read(std::unique_lock<std::mutex>& lock, Bridge& br, uint32_t token, int fifo, uint32_t want,
                         std::string* out) {
  br.stats.read_offers[fifo].push_back(want);
  const auto it = br.stats.pipe_timeouts.find(static_cast<uint8_t>(kInFifo0 + fifo));
  const uint32_t timeout = it == br.stats.pipe_timeouts.end() ? kDefaultTimeoutMs : it->second;
  const unsigned aborts = br.aborts[fifo];
  cv_.wait_for(lock, std::chrono::milliseconds(timeout), [&] {
    return stopping_ || !br.rx[fifo].empty() || br.token != token || br.aborts[fifo] != aborts;
  });
  if (stopping_ || br.token != token || br.aborts[fifo] != aborts) return kOperationAborted;
  // A time-out is no failure: the read comes back with what there is.
  if (br.rx[fifo].empty()) return 0;
  std::string& transfer = br.rx[fifo].front();
  const size_t n = std::min<size_t>(want, transfer.size());
  *out = transfer.substr(0, n);
  transfer.erase(0, n);
  if (transfer.empty()) br.rx[fifo].pop_front();
  return 0;
}

void Usb3Front::Serve(int fd) {
  uint32_t token = 0;  // the open handle this connection serves
  int readFifo = -1;   // the FIFO whose reads it carries, -1: control
  Frame req;
  while (usbsimwire::RecvFrame(fd, &req)) {
    Frame rep;
    std::unique_lock<std::mutex> lock(mu_);
    if (stopping_) break;
    switch (req.code) {
      case usb3wire::kList:
        ++calls_[static_cast<int>(Usb3Call::CreateDeviceInfoList)];
        if (!TakeFault(Usb3Call::CreateDeviceInfoList, kAnyBridge, &rep.code)) rep.body = ListBody(&rep.a);
        break;
      case usb3wire::kCreate: {
        ++calls_[static_cast<int>(Usb3Call::Create)];
        last_open_text_ = req.body;
        last_open_mode_ = req.a;
        int found = -1;
        for (size_t b = 0; b < bridges_.size(); ++b) {
          const Bridge& br = *bridges_[b];
          const std::string& text = req.a == 1 ? br.config.serial : br.config.model;
          // Several matches: the first one not yet open.
          if (text == req.body && (found < 0 || (bridges_[found]->token != 0 && br.token == 0))) {
            found = static_cast<int>(b);
          }
        }
        if (TakeFault(Usb3Call::Create, found, &rep.code)) break;
        if (found < 0) {
          rep.code = kDeviceNotFound;
          break;
        }
        Bridge& br = *bridges_[found];
        if (br.token != 0) {
          rep.code = kDeviceNotOpened;
          break;
        }
        token = next_token_++;
        br.token = token;
        br.rx[0].clear();
        br.rx[1].clear();
        br.stats.open = true;
        ++br.stats.opens;
        br.stats.pipe_timeouts.clear();
        tokens_[token] = found;
        rep.a = token;
        break;
      }
      case usb3wire::kAttachRead:
        if (tokens_.count(req.a) != 0 && req.b < 2) {
          token = req.a;
          readFifo = static_cast<int>(req.b);
        } else {
          rep.code = kInvalidHandle;
        }
        break;
      default: {
        auto it = tokens_.find(token);
        if (it == tokens_.end()) {
          rep.code = kInvalidHandle;
          break;
        }
        const int b = it->second;
        Bridge& br = *bridges_[b];
        Usb3BridgeStats& st = br.stats;
        const Usb3Call call = req.code == usb3wire::kPipeTimeout ? Usb3Call::SetPipeTimeout
                              : req.code == usb3wire::kEnableGpio ? Usb3Call::EnableGPIO
                              : req.code == usb3wire::kWriteGpio  ? Usb3Call::WriteGPIO
                              : req.code == usb3wire::kWritePipe  ? Usb3Call::WritePipe
                              : req.code == usb3wire::kRead       ? Usb3Call::ReadPipe
                              : req.code == usb3wire::kAbort      ? Usb3Call::AbortPipe
                                                                  : Usb3Call::Close;
        ++calls_[static_cast<int>(call)];
        if (call == Usb3Call::Close) {
          TakeFault(call, b, &rep.code);
          // A failed close still ends the handle, as the caller forgets it.
          tokens_.erase(it);
          br.token = 0;
          st.open = false;
          token = 0;
          cv_.notify_all();
          break;
        }
        if (TakeFault(call, b, &rep.code, call == Usb3Call::ReadPipe ? readFifo : kAnyFifo)) break;
        switch (call) {
          case Usb3Call::SetPipeTimeout:
            st.pipe_timeouts[static_cast<uint8_t>(req.a)] = req.b;
            st.setup.push_back("timeout " + Hex(req.a) + " " + std::to_string(req.b));
            break;
          case Usb3Call::EnableGPIO:
            st.gpio_mask = req.a;
            st.gpio_direction = req.b;
            st.setup.push_back("enable " + Hex(req.a) + " " + Hex(req.b));
            break;
          case Usb3Call::WriteGPIO:
            st.gpio_levels = (st.gpio_levels & ~req.a) | (req.b & req.a);
            st.setup.push_back("write " + Hex(req.a) + " " + Hex(req.b));
            break;
          case Usb3Call::WritePipe: {
            if (req.a != kOutFifo0 && req.a != kOutFifo1) {
              rep.code = kInvalidParameter;
              break;
            }
            st.write_lengths.push_back(static_cast<uint32_t>(req.body.size()));
            st.host_bytes += req.body;
            rep.a = static_cast<uint32_t>(req.body.size());
            if (br.device && !req.body.empty()) {
              const char channel = req.a == kOutFifo0 ? 'A' : 'B';
              // The device runs without our lock: it may push itself.
              lock.unlock();
              std::lock_guard<std::mutex> devLock(br.device_mu);
              br.device->OnHostBytes(channel, req.body, [this, b, channel](const std::string& out) {
                std::lock_guard<std::mutex> relock(mu_);
                PushLocked(b, channel == 'A' ? 0 : 1, out);
              });
            }
            break;
          }
          case Usb3Call::ReadPipe:
            if (readFifo < 0) {
              rep.code = kInvalidHandle;
              break;
            }
            rep.code = Read(lock, br, token, readFifo, req.a, &rep.body);
            break;
          case Usb3Call::AbortPipe:
            st.aborts.push_back(static_cast<uint8_t>(req.a));
            if (req.a == kInFifo0 || req.a == kInFifo0 + 1u) ++br.aborts[req.a - kInFifo0];
            cv_.notify_all();
            break;
          default:
            break;
        }
        break;
      }
    }
    if (lock.owns_lock()) lock.unlock();
    if (!usbsimwire::SendFrame(fd, rep)) break;
  }
  std::lock_guard<std::mutex> lock(mu_);
  // A host that went away without closing leaves the bridge free again.
  if (token != 0 && readFifo < 0) {
    auto it = tokens_.find(token);
    if (it != tokens_.end()) {
      Bridge& br = *bridges_[it->second];
      br.token = 0;
      br.stats.open = false;
      tokens_.erase(it);
      cv_.notify_all();
    }
  }
}

int Usb3Front::AddBridge(const Usb3BridgeConfig& config, std::shared_ptr<Usb2Device> device) {
  std::lock_guard<std::mutex> lock(mu_);
  auto br = std::make_unique<Bridge>();
  br->config = config;
  br->device = std::move(device);
  bridges_.push_back(std::move(br));
  return static_cast<int>(bridges_.size() - 1);
}

void Usb3Front::Push(int bridge, int fifo, const std::string& bytes) {
  std::lock_guard<std::mutex> lock(mu_);
  PushLocked(bridge, fifo, bytes);
}

void Usb3Front::FailCall(Usb3Call call, uint32_t status, int times, int bridge, int fifo) {
  std::lock_guard<std::mutex> lock(mu_);
  faults_.push_back(Fault{call, bridge, times, status, fifo});
}

void Usb3Front::ClearFaults() {
  std::lock_guard<std::mutex> lock(mu_);
  faults_.clear();
}

Usb3BridgeStats Usb3Front::Stats(int bridge) {
  std::lock_guard<std::mutex> lock(mu_);
  Bridge& br = *bridges_.at(static_cast<size_t>(bridge));
  Usb3BridgeStats s = br.stats;
  for (int f = 0; f < 2; ++f) s.rx_pending[f] = br.rx[f].size();
  return s;
}

int Usb3Front::Calls(Usb3Call call) {
  std::lock_guard<std::mutex> lock(mu_);
  return calls_[static_cast<int>(call)];
}

std::string Usb3Front::LastOpenText() {
  std::lock_guard<std::mutex> lock(mu_);
  return last_open_text_;
}

uint32_t Usb3Front::LastOpenMode() {
  std::lock_guard<std::mutex> lock(mu_);
  return last_open_mode_;
}

ScopedUsb3Socket::ScopedUsb3Socket(const Usb3Front& front) {
  setenv(usb3wire::kSocketEnv, front.socket_path().c_str(), 1);
}

ScopedUsb3Socket::~ScopedUsb3Socket() { unsetenv(usb3wire::kSocketEnv); }

int AddSimUsb3Bridge(Usb3Front& front, const Usb3BridgeConfig& config, SimDevice& device) {
  auto adapter = std::make_shared<SimUsb2Device>(device, SimUsb2Device::Framing::Transfers4);
  SimUsb2Device* raw = adapter.get();
  const int bridge = front.AddBridge(config, std::move(adapter));
  Usb3Front* f = &front;
  raw->Attach([f, bridge](char channel, const std::string& bytes) { f->Push(bridge, channel == 'A' ? 0 : 1, bytes); },
              bridge);
  return bridge;
}

}  // namespace zavsim
