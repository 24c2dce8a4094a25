// usbsimstandin.h: what both USB bridge stand-ins keep the same way: the
// device list the list call built last (read by the list and detail calls),
// and the table of open handles, so that a stale or made-up handle is
// refused rather than followed. Each stand-in holds its own instances.
#ifndef ZAV_PLATFORM_USBSIMSTANDIN_H
#define ZAV_PLATFORM_USBSIMSTANDIN_H

#include <stdint.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "usbsimwire.h"

namespace usbsimstandin {

// The vendor status numbers the two bridge libraries share.
enum : uint32_t { kOk = 0, kDeviceNotFound = 2, kIoError = 4, kInvalidParameter = 6 };

// Where a stand-in's simulator listens and how it asks for the device list.
struct StandinWire {
  const char* socketEnv;  // the variable that names the socket
  uint32_t listOp;
};
// Each stand-in defines its own, for its list calls (usbsimlistcalls.cpp).
extern const StandinWire kStandinWire;

// Copies `s` into a buffer of `cap` bytes, always terminated.
inline void CopyText(char* dest, size_t cap, const std::string& s) {
  const size_t n = std::min(s.size(), cap - 1);
  memcpy(dest, s.data(), n);
  dest[n] = '\0';
}

// The device list as the vendor library keeps it between the list calls.
class ListCache {
 public:
  // Asks the simulator (socket named by `env`, op `listOp`) for the list;
  // without a simulator the list is empty.
  uint32_t Create(const char* env, uint32_t listOp, uint32_t* count) {
    if (count == nullptr) return kInvalidParameter;
    std::vector<usbsimwire::Entry> list;
    uint32_t status = kOk;
    const int fd = usbsimwire::Connect(env);
    if (fd >= 0) {
      usbsimwire::Frame reply;
      if (!usbsimwire::Call(fd, usbsimwire::Frame{listOp, 0, 0, {}}, &reply)) {
        status = kIoError;
      } else if (reply.code != kOk) {
        status = reply.code;
      } else {
        size_t pos = 0;
        for (uint32_t i = 0; i < reply.a; ++i) {
          usbsimwire::Entry e;
          if (!usbsimwire::GetEntry(reply.body, &pos, &e)) {
            status = kIoError;
            break;
          }
          list.push_back(std::move(e));
        }
      }
      ::close(fd);
    }
    if (status != kOk) list.clear();
    std::lock_guard<std::mutex> lock(mu_);
    list_ = std::move(list);
    *count = static_cast<uint32_t>(list_.size());
    return status;
  }

  // Copies the list into `dest`: *count is the room on entry and the
  // entries copied on return.
  template <typename Node>
  uint32_t CopyTo(Node* dest, uint32_t* count) {
    if (dest == nullptr || count == nullptr) return kInvalidParameter;
    std::lock_guard<std::mutex> lock(mu_);
    if (!list_.empty() && list_[0].list_status != kOk) return list_[0].list_status;
    const size_t n = std::min<size_t>(*count, list_.size());
    for (size_t i = 0; i < n; ++i) {
      const usbsimwire::Entry& e = list_[i];
      Node& d = dest[i];
      d.Flags = e.flags;
      d.Type = e.type;
      d.ID = e.id;
      d.LocId = e.loc_id;
      CopyText(d.SerialNumber, sizeof d.SerialNumber, e.serial);
      CopyText(d.Description, sizeof d.Description, e.description);
      d.ftHandle = nullptr;
    }
    *count = static_cast<uint32_t>(n);
    return kOk;
  }

  // One entry; `serial` has room for 256 characters, `description` for 64.
  uint32_t Detail(uint32_t index, uint32_t* flags, uint32_t* type, uint32_t* id, uint32_t* loc,
                  void* serial, void* description, void** handle) {
    std::lock_guard<std::mutex> lock(mu_);
    if (index >= list_.size()) return kDeviceNotFound;
    const usbsimwire::Entry& e = list_[index];
    if (e.detail_status != kOk) return e.detail_status;
    if (flags != nullptr) *flags = e.flags;
    if (type != nullptr) *type = e.type;
    if (id != nullptr) *id = e.id;
    if (loc != nullptr) *loc = e.loc_id;
    if (serial != nullptr) CopyText(static_cast<char*>(serial), 256, e.serial);
    if (description != nullptr) CopyText(static_cast<char*>(description), 64, e.description);
    if (handle != nullptr) *handle = nullptr;
    return kOk;
  }

 private:
  std::mutex mu_;
  std::vector<usbsimwire::Entry> list_;
};

// Open handles: the handle is the address of the stand-in's record for it.
template <typename Device>
class OpenHandles {
 public:
  std::shared_ptr<Device> Find(void* h) {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = open_.find(h);
    return it == open_.end() ? nullptr : it->second;
  }
  void* Add(std::shared_ptr<Device> dev) {
    std::lock_guard<std::mutex> lock(mu_);
    void* h = dev.get();
    open_[h] = std::move(dev);
    return h;
  }
  // Forgets the handle; null when it was not open.
  std::shared_ptr<Device> Take(void* h) {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = open_.find(h);
    if (it == open_.end()) return nullptr;
    std::shared_ptr<Device> dev = std::move(it->second);
    open_.erase(it);
    return dev;
  }
  // One call on the device's control connection.
  uint32_t ControlCall(void* h, const usbsimwire::Frame& request, usbsimwire::Frame* reply) {
    auto dev = Find(h);
    if (!dev) return 1;  // invalid handle, in both libraries
    std::lock_guard<std::mutex> lock(dev->ctl_mu);
    if (!usbsimwire::Call(dev->ctl_fd, request, reply)) return kIoError;
    return reply->code;
  }

 private:
  std::mutex mu_;
  std::map<void*, std::shared_ptr<Device>> open_;
};

}  // namespace usbsimstandin

#endif  // ZAV_PLATFORM_USBSIMSTANDIN_H
