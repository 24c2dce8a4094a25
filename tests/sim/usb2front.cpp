// usb2front.cpp: the simulated USB 2 bridges behind the stand-in's socket.
// One thread accepts connections, one thread serves each connection; a
// channel's reads wait on a condition with the channel's read time-out.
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

using usb2wire::Frame;

constexpr uint32_t kOk = 0;
constexpr uint32_t kInvalidHandle = 1;
constexpr uint32_t kDeviceNotFound = 2;
constexpr uint32_t kDeviceNotOpened = 3;
constexpr uint32_t kIoError = 4;
constexpr uint32_t kForever = 0xFFFFFFFF;

int Index(char channel) {
  if (channel == 'A') return 0;
  if (channel == 'B') return 1;
  throw std::invalid_argument("channel letter must be A or B");
}

char Letter(int index) { return index == 0 ? 'A' : 'B'; }

}  // namespace

Usb2Front::Usb2Front()
    : server_(std::make_unique<UsbSocketServer>("zavusb2", [this](int fd) { Serve(fd); })) {}

Usb2Front::~Usb2Front() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
  server_->Stop();
  // Devices may push from threads of their own until they are gone, so they
  // go while the bridges they push to still stand.
  std::vector<std::shared_ptr<Usb2Device>> devices;
  {
    std::lock_guard<std::mutex> lock(mu_);
    for (auto& br : bridges_) devices.push_back(std::move(br->device));
  }
  devices.clear();
}

Usb2Front::Channel& Usb2Front::Ch(int bridge, char channel) {
  return bridges_.at(static_cast<size_t>(bridge))->ch[Index(channel)];
}

bool Usb2Front::TakeFault(Usb2Call call, int bridge, char channel, uint32_t* status) {
  for (auto it = faults_.begin(); it != faults_.end(); ++it) {
    if (it->call != call || (it->bridge != kAnyBridge && it->bridge != bridge) ||
        (it->channel != kAnyChannel && it->channel != channel)) {
      continue;
    }
    *status = it->value;
    if (it->times > 0 && --it->times == 0) faults_.erase(it);
    return true;
  }
  return false;
}

bool Usb2Front::TakeSizeFault(SizeFault kind, int bridge, char channel, uint32_t* value) {
  for (auto it = size_faults_.begin(); it != size_faults_.end(); ++it) {
    const Fault& f = it->second;
    if (it->first != kind || f.bridge != bridge || f.channel != channel) continue;
    *value = f.value;
    if (it->second.times > 0 && --it->second.times == 0) size_faults_.erase(it);
    return true;
  }
  return false;
}

void Usb2Front::PushLocked(int bridge, char channel, std::string bytes) {
  uint32_t keep = 0;
  if (TakeSizeFault(SizeFault::CutReply, bridge, channel, &keep) && keep < bytes.size()) {
    bytes.resize(keep);
  }
  Ch(bridge, channel).rx += bytes;
  cv_.notify_all();
}

std::string Usb2Front::ListBody(uint32_t* count) {
  std::vector<usb2wire::Entry> entries;
  for (size_t b = 0; b < bridges_.size(); ++b) {
    const Bridge& br = *bridges_[b];
    if (!br.plugged) continue;
    for (int i = 0; i < 2; ++i) {
      if (!(i == 0 ? br.config.list_a : br.config.list_b)) continue;
      usb2wire::Entry e;
      e.flags = br.ch[i].token != 0 ? 1 : 0;  // bit 0: opened
      e.type = br.config.type;
      e.id = static_cast<uint32_t>(br.config.vendor_id) << 16 | br.config.product_id;
      e.loc_id = static_cast<uint32_t>(b * 16 + i + 1);
      e.serial = br.config.serial + Letter(i);
      e.description = br.config.model + ' ' + Letter(i);
      TakeFault(Usb2Call::GetDeviceInfoDetail, static_cast<int>(b), Letter(i), &e.detail_status);
      entries.push_back(std::move(e));
    }
  }
  if (!entries.empty()) {
    TakeFault(Usb2Call::GetDeviceInfoList, kAnyBridge, kAnyChannel, &entries[0].list_status);
  }
  std::string body;
  for (const auto& e : entries) usb2wire::PutEntry(&body, e);
  *count = static_cast<uint32_t>(entries.size());
  return body;
}

void Usb2Front::Serve(int fd) {
  uint32_t token = 0;  // the open channel this connection serves
  bool reader = false;
  Frame req;
  while (usb2wire::RecvFrame(fd, &req)) {
    Frame rep;
    std::unique_lock<std::mutex> lock(mu_);
    if (stopping_) break;
    switch (req.code) {
      case usb2wire::kList:
        ++calls_[static_cast<int>(Usb2Call::CreateDeviceInfoList)];
        if (!TakeFault(Usb2Call::CreateDeviceInfoList, kAnyBridge, kAnyChannel, &rep.code)) {
          rep.body = ListBody(&rep.a);
        }
        break;
      case usb2wire::kOpen: {
        ++calls_[static_cast<int>(Usb2Call::OpenEx)];
        last_open_text_ = req.body;
        last_open_mode_ = req.a;
        int found_b = -1, found_i = -1;
        for (size_t b = 0; b < bridges_.size() && found_b < 0; ++b) {
          const Bridge& br = *bridges_[b];
          if (!br.plugged) continue;
          for (int i = 0; i < 2; ++i) {
            if (!(i == 0 ? br.config.list_a : br.config.list_b)) continue;
            const std::string text = req.a == 1 ? br.config.serial + Letter(i)
                                                 : br.config.model + ' ' + Letter(i);
            if (text != req.body) continue;
            // Several matches: the first one not yet open.
            if (found_b < 0 || (bridges_[found_b]->ch[found_i].token != 0 && br.ch[i].token == 0)) {
              found_b = static_cast<int>(b);
              found_i = i;
            }
          }
        }
        if (TakeFault(Usb2Call::OpenEx, found_b, found_b < 0 ? kAnyChannel : Letter(found_i),
                      &rep.code)) {
          break;
        }
        if (found_b < 0) {
          rep.code = kDeviceNotFound;
          break;
        }
        Channel& ch = bridges_[found_b]->ch[found_i];
        if (ch.token != 0) {
          rep.code = kDeviceNotOpened;
          break;
        }
        token = next_token_++;
        ch.token = token;
        ch.rx.clear();
        ch.stats.open = true;
        ++ch.stats.opens;
        ch.stats.read_timeout_ms = ch.stats.write_timeout_ms = kForever;
        tokens_[token] = {found_b, found_i};
        rep.a = token;
        break;
      }
      case usb2wire::kAttachRead:
        if (tokens_.count(req.a) != 0) {
          token = req.a;
          reader = true;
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
        const int b = it->second.first;
        const char letter = Letter(it->second.second);
        Bridge& br = *bridges_[b];
        Channel& ch = br.ch[it->second.second];
        const Usb2Call call = req.code == usb2wire::kReset      ? Usb2Call::ResetDevice
                              : req.code == usb2wire::kPurge    ? Usb2Call::Purge
                              : req.code == usb2wire::kInfo     ? Usb2Call::GetDeviceInfo
                              : req.code == usb2wire::kTimeouts ? Usb2Call::SetTimeouts
                              : req.code == usb2wire::kWrite    ? Usb2Call::Write
                              : req.code == usb2wire::kRead     ? Usb2Call::Read
                                                                : Usb2Call::Close;
        ++calls_[static_cast<int>(call)];
        if (call == Usb2Call::Close) {
          TakeFault(call, b, letter, &rep.code);
          // A failed close still ends the handle, as the caller forgets it.
          tokens_.erase(it);
          ch.token = 0;
          ch.stats.open = false;
          token = 0;
          cv_.notify_all();
          break;
        }
        if (!br.plugged) {
          rep.code = kIoError;
          break;
        }
        if (TakeFault(call, b, letter, &rep.code)) break;
        switch (call) {
          case Usb2Call::ResetDevice:
            ++ch.stats.resets;
            ch.rx.clear();
            break;
          case Usb2Call::Purge:
            ++ch.stats.purges;
            ch.stats.last_purge_mask = req.a;
            if (req.a & 1) ch.rx.clear();
            break;
          case Usb2Call::GetDeviceInfo:
            rep.a = br.config.type;
            rep.b = static_cast<uint32_t>(br.config.vendor_id) << 16 | br.config.product_id;
            rep.body = br.config.serial + letter + '\0' + br.config.model + ' ' + letter;
            break;
          case Usb2Call::SetTimeouts:
            ch.stats.read_timeout_ms = req.a;
            ch.stats.write_timeout_ms = req.b;
            break;
          case Usb2Call::Write: {
            ++ch.stats.writes;
            uint32_t accept = static_cast<uint32_t>(req.body.size());
            uint32_t cap = 0;
            if (TakeSizeFault(SizeFault::ShortWrite, b, letter, &cap)) accept = std::min(accept, cap);
            const std::string bytes = req.body.substr(0, accept);
            ch.stats.host_bytes += bytes;
            rep.a = accept;
            if (br.device && !bytes.empty()) {
              // The device runs without our lock: it may push bytes itself.
              lock.unlock();
              std::lock_guard<std::mutex> dev_lock(br.device_mu);
              br.device->OnHostBytes(letter, bytes, [this, b, letter](const std::string& out) {
                std::lock_guard<std::mutex> relock(mu_);
                PushLocked(b, letter, out);
              });
            }
            break;
          }
          case Usb2Call::Read: {
            ++ch.stats.reads;
            uint32_t want = req.a;
            uint32_t cap = 0;
            if (TakeSizeFault(SizeFault::SplitRead, b, letter, &cap)) want = std::min(want, cap);
            const uint32_t timeout = ch.stats.read_timeout_ms;
            const auto ready = [&] {
              return stopping_ || ch.rx.size() >= want || ch.token != token || !br.plugged;
            };
            if (timeout == kForever) {
              cv_.wait(lock, ready);
            } else {
              cv_.wait_for(lock, std::chrono::milliseconds(timeout), ready);
            }
            if (stopping_ || ch.token != token || !br.plugged) {
              rep.code = kIoError;
              break;
            }
            const size_t n = std::min<size_t>(want, ch.rx.size());
            rep.body = ch.rx.substr(0, n);
            ch.rx.erase(0, n);
            break;
          }
          default:
            break;
        }
        break;
      }
    }
    if (lock.owns_lock()) lock.unlock();
    if (!usb2wire::SendFrame(fd, rep)) break;
  }
  std::lock_guard<std::mutex> lock(mu_);
  // A host that went away without closing leaves the channel free again.
  if (token != 0 && !reader) {
    auto it = tokens_.find(token);
    if (it != tokens_.end()) {
      Channel& ch = bridges_[it->second.first]->ch[it->second.second];
      ch.token = 0;
      ch.stats.open = false;
      tokens_.erase(it);
      cv_.notify_all();
    }
  }
}

int Usb2Front::AddBridge(const Usb2BridgeConfig& config, std::shared_ptr<Usb2Device> device) {
  std::lock_guard<std::mutex> lock(mu_);
  auto br = std::make_unique<Bridge>();
  br->config = config;
  br->device = std::move(device);
  bridges_.push_back(std::move(br));
  return static_cast<int>(bridges_.size() - 1);
}

void Usb2Front::Unplug(int bridge) {
  std::lock_guard<std::mutex> lock(mu_);
  bridges_.at(static_cast<size_t>(bridge))->plugged = false;
  cv_.notify_all();
}

void Usb2Front::Plug(int bridge) {
  std::lock_guard<std::mutex> lock(mu_);
  Bridge& br = *bridges_.at(static_cast<size_t>(bridge));
  for (Channel& ch : br.ch) {
    if (ch.token != 0) tokens_.erase(ch.token);
    ch.token = 0;
    ch.stats.open = false;
    ch.rx.clear();
  }
  br.plugged = true;
  cv_.notify_all();
}

void Usb2Front::Push(int bridge, char channel, const std::string& bytes) {
  std::lock_guard<std::mutex> lock(mu_);
  PushLocked(bridge, channel, bytes);
}

void Usb2Front::FailCall(Usb2Call call, uint32_t status, int times, int bridge, char channel) {
  std::lock_guard<std::mutex> lock(mu_);
  faults_.push_back(Fault{call, bridge, channel, times, status});
}

void Usb2Front::ShortWrite(int bridge, char channel, uint32_t accept, int times) {
  std::lock_guard<std::mutex> lock(mu_);
  size_faults_.push_back({SizeFault::ShortWrite, Fault{Usb2Call::Write, bridge, channel, times, accept}});
}

void Usb2Front::SplitRead(int bridge, char channel, uint32_t at_most, int times) {
  std::lock_guard<std::mutex> lock(mu_);
  size_faults_.push_back({SizeFault::SplitRead, Fault{Usb2Call::Read, bridge, channel, times, at_most}});
}

void Usb2Front::CutReply(int bridge, char channel, uint32_t keep, int times) {
  std::lock_guard<std::mutex> lock(mu_);
  size_faults_.push_back({SizeFault::CutReply, Fault{Usb2Call::Read, bridge, channel, times, keep}});
}

void Usb2Front::ClearFaults() {
  std::lock_guard<std::mutex> lock(mu_);
  faults_.clear();
  size_faults_.clear();
}

Usb2ChannelStats Usb2Front::Stats(int bridge, char channel) {
  std::lock_guard<std::mutex> lock(mu_);
  Channel& ch = Ch(bridge, channel);
  Usb2ChannelStats s = ch.stats;
  s.rx_pending = ch.rx.size();
  return s;
}

int Usb2Front::Calls(Usb2Call call) {
  std::lock_guard<std::mutex> lock(mu_);
  return calls_[static_cast<int>(call)];
}

std::string Usb2Front::LastOpenText() {
  std::lock_guard<std::mutex> lock(mu_);
  return last_open_text_;
}

uint32_t Usb2Front::LastOpenMode() {
  std::lock_guard<std::mutex> lock(mu_);
  return last_open_mode_;
}

ScopedUsb2Socket::ScopedUsb2Socket(const Usb2Front& front) {
  setenv(usb2wire::kSocketEnv, front.socket_path().c_str(), 1);
}

ScopedUsb2Socket::~ScopedUsb2Socket() { unsetenv(usb2wire::kSocketEnv); }

}  // namespace zavsim
