// d3xx_standin.cpp: the USB 3 bridge library calls, served by simulated
// bridges over the local socket that ZAV_USB3_SIM_SOCKET names. Without that
// variable, or with nothing listening there, no bridge is attached. Linked
// into libfifo3 with hidden symbols, so only libfifo3 reaches these calls.
#include "d3xx.h"

#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "usb3simwire.h"

namespace {

using usb3wire::Frame;
using usbsimwire::Call;

int Connect() { return usbsimwire::Connect(usb3wire::kSocketEnv); }

void CopyText(char* dest, size_t cap, const std::string& s) {
  const size_t n = std::min(s.size(), cap - 1);
  memcpy(dest, s.data(), n);
  dest[n] = '\0';
}

// The list that FT_CreateDeviceInfoList built last.
std::mutex g_list_mu;
std::vector<usb3wire::Entry> g_list;

// An open device: one connection per FIFO for its reads, one for the rest.
struct Device {
  int ctl_fd = -1;
  int read_fd[2] = {-1, -1};
  std::mutex ctl_mu;
  std::mutex read_mu[2];
  ~Device() {
    for (int fd : {ctl_fd, read_fd[0], read_fd[1]}) {
      if (fd >= 0) ::close(fd);
    }
  }
};

std::mutex g_open_mu;
std::map<FT_HANDLE, std::shared_ptr<Device>> g_open;

std::shared_ptr<Device> Find(FT_HANDLE h) {
  std::lock_guard<std::mutex> lock(g_open_mu);
  auto it = g_open.find(h);
  return it == g_open.end() ? nullptr : it->second;
}

FT_STATUS ControlCall(FT_HANDLE h, const Frame& request, Frame* reply) {
  auto dev = Find(h);
  if (!dev) return FT_INVALID_HANDLE;
  std::lock_guard<std::mutex> lock(dev->ctl_mu);
  if (!Call(dev->ctl_fd, request, reply)) return FT_IO_ERROR;
  return reply->code;
}

}  // namespace

extern "C" {

FT_STATUS FT_CreateDeviceInfoList(uint32_t* lpdwNumDevs) {
  if (lpdwNumDevs == nullptr) return FT_INVALID_PARAMETER;
  std::vector<usb3wire::Entry> list;
  FT_STATUS status = FT_OK;
  const int fd = Connect();
  if (fd >= 0) {
    Frame reply;
    if (!Call(fd, Frame{usb3wire::kList, 0, 0, {}}, &reply)) {
      status = FT_IO_ERROR;
    } else if (reply.code != FT_OK) {
      status = reply.code;
    } else {
      size_t pos = 0;
      for (uint32_t i = 0; i < reply.a; ++i) {
        usb3wire::Entry e;
        if (!usbsimwire::GetEntry(reply.body, &pos, &e)) {
          status = FT_IO_ERROR;
          break;
        }
        list.push_back(std::move(e));
      }
    }
    ::close(fd);
  }
  if (status != FT_OK) list.clear();
  std::lock_guard<std::mutex> lock(g_list_mu);
  g_list = std::move(list);
  *lpdwNumDevs = static_cast<uint32_t>(g_list.size());
  return status;
}

FT_STATUS FT_GetDeviceInfoList(FT_DEVICE_LIST_INFO_NODE* pDest, uint32_t* lpdwNumDevs) {
  if (pDest == nullptr || lpdwNumDevs == nullptr) return FT_INVALID_PARAMETER;
  std::lock_guard<std::mutex> lock(g_list_mu);
  if (!g_list.empty() && g_list[0].list_status != FT_OK) return g_list[0].list_status;
  const size_t n = std::min<size_t>(*lpdwNumDevs, g_list.size());
  for (size_t i = 0; i < n; ++i) {
    const usb3wire::Entry& e = g_list[i];
    FT_DEVICE_LIST_INFO_NODE& d = pDest[i];
    d.Flags = e.flags;
    d.Type = e.type;
    d.ID = e.id;
    d.LocId = e.loc_id;
    CopyText(d.SerialNumber, sizeof d.SerialNumber, e.serial);
    CopyText(d.Description, sizeof d.Description, e.description);
    d.ftHandle = nullptr;
  }
  *lpdwNumDevs = static_cast<uint32_t>(n);
  return FT_OK;
}

FT_STATUS FT_GetDeviceInfoDetail(uint32_t dwIndex, uint32_t* lpdwFlags, uint32_t* lpdwType,
                                 uint32_t* lpdwID, uint32_t* lpdwLocId, void* lpSerialNumber,
                                 void* lpDescription, FT_HANDLE* pftHandle) {
  std::lock_guard<std::mutex> lock(g_list_mu);
  if (dwIndex >= g_list.size()) return FT_DEVICE_NOT_FOUND;
  const usb3wire::Entry& e = g_list[dwIndex];
  if (e.detail_status != FT_OK) return e.detail_status;
  if (lpdwFlags != nullptr) *lpdwFlags = e.flags;
  if (lpdwType != nullptr) *lpdwType = e.type;
  if (lpdwID != nullptr) *lpdwID = e.id;
  if (lpdwLocId != nullptr) *lpdwLocId = e.loc_id;
  if (lpSerialNumber != nullptr) CopyText(static_cast<char*>(lpSerialNumber), 256, e.serial);
  if (lpDescription != nullptr) CopyText(static_cast<char*>(lpDescription), 64, e.description);
  if (pftHandle != nullptr) *pftHandle = nullptr;
  return FT_OK;
}

FT_STATUS FT_Create(void* pvArg, uint32_t dwFlags, FT_HANDLE* pftHandle) {
  if (pvArg == nullptr || pftHandle == nullptr) return FT_INVALID_PARAMETER;
  if (dwFlags != FT_OPEN_BY_SERIAL_NUMBER && dwFlags != FT_OPEN_BY_DESCRIPTION) return FT_INVALID_PARAMETER;
  const char* text = static_cast<const char*>(pvArg);
  auto dev = std::make_shared<Device>();
  dev->ctl_fd = Connect();
  if (dev->ctl_fd < 0) return FT_DEVICE_NOT_FOUND;
  Frame reply;
  if (!Call(dev->ctl_fd, Frame{usb3wire::kCreate, dwFlags, 0, std::string(text, strnlen(text, 1024))}, &reply)) {
    return FT_IO_ERROR;
  }
  if (reply.code != FT_OK) return reply.code;
  const uint32_t token = reply.a;
  for (uint32_t fifo = 0; fifo < 2; ++fifo) {
    dev->read_fd[fifo] = Connect();
    Frame attached;
    if (dev->read_fd[fifo] < 0 ||
        !Call(dev->read_fd[fifo], Frame{usb3wire::kAttachRead, token, fifo, {}}, &attached) ||
        attached.code != FT_OK) {
      Call(dev->ctl_fd, Frame{usb3wire::kClose, 0, 0, {}}, &reply);
      return FT_IO_ERROR;
    }
  }
  std::lock_guard<std::mutex> lock(g_open_mu);
  FT_HANDLE h = dev.get();
  g_open[h] = std::move(dev);
  *pftHandle = h;
  return FT_OK;
}

FT_STATUS FT_SetPipeTimeout(FT_HANDLE ftHandle, uint8_t ucPipeID, uint32_t dwTimeoutInMs) {
  Frame reply;
  return ControlCall(ftHandle, Frame{usb3wire::kPipeTimeout, ucPipeID, dwTimeoutInMs, {}}, &reply);
}

FT_STATUS FT_EnableGPIO(FT_HANDLE ftHandle, uint32_t u32Mask, uint32_t u32Dir) {
  Frame reply;
  return ControlCall(ftHandle, Frame{usb3wire::kEnableGpio, u32Mask, u32Dir, {}}, &reply);
}

FT_STATUS FT_WriteGPIO(FT_HANDLE ftHandle, uint32_t u32Mask, uint32_t u32Data) {
  Frame reply;
  return ControlCall(ftHandle, Frame{usb3wire::kWriteGpio, u32Mask, u32Data, {}}, &reply);
}

FT_STATUS FT_WritePipe(FT_HANDLE ftHandle, uint8_t ucPipeID, uint8_t* pucBuffer, uint32_t ulBufferLength,
                       uint32_t* pulBytesTransferred, void* pOverlapped) {
  if (pulBytesTransferred == nullptr || pOverlapped != nullptr || (pucBuffer == nullptr && ulBufferLength > 0)) {
    return FT_INVALID_PARAMETER;
  }
  *pulBytesTransferred = 0;
  if (ulBufferLength > usbsimwire::kMaxBody) return FT_INVALID_PARAMETER;
  Frame reply;
  const FT_STATUS status = ControlCall(
      ftHandle,
      Frame{usb3wire::kWritePipe, ucPipeID, 0, std::string(reinterpret_cast<const char*>(pucBuffer), ulBufferLength)},
      &reply);
  *pulBytesTransferred = std::min(reply.a, ulBufferLength);
  return status;
}

FT_STATUS FT_ReadPipeEx(FT_HANDLE ftHandle, uint8_t ucFifo, uint8_t* pucBuffer, uint32_t ulBufferLength,
                        uint32_t* pulBytesTransferred, uint32_t /*dwTimeoutInMs*/) {
  if (pulBytesTransferred == nullptr || ucFifo > 1 || (pucBuffer == nullptr && ulBufferLength > 0)) {
    return FT_INVALID_PARAMETER;
  }
  *pulBytesTransferred = 0;
  auto dev = Find(ftHandle);
  if (!dev) return FT_INVALID_HANDLE;
  std::lock_guard<std::mutex> lock(dev->read_mu[ucFifo]);
  Frame reply;
  if (!Call(dev->read_fd[ucFifo], Frame{usb3wire::kRead, ulBufferLength, 0, {}}, &reply)) return FT_IO_ERROR;
  const size_t n = std::min<size_t>(reply.body.size(), ulBufferLength);
  if (n > 0) memcpy(pucBuffer, reply.body.data(), n);
  *pulBytesTransferred = static_cast<uint32_t>(n);
  return reply.code;
}

FT_STATUS FT_AbortPipe(FT_HANDLE ftHandle, uint8_t ucPipeID) {
  Frame reply;
  return ControlCall(ftHandle, Frame{usb3wire::kAbort, ucPipeID, 0, {}}, &reply);
}

// The handle is gone afterwards whatever the status.
FT_STATUS FT_Close(FT_HANDLE ftHandle) {
  std::shared_ptr<Device> dev;
  {
    std::lock_guard<std::mutex> lock(g_open_mu);
    auto it = g_open.find(ftHandle);
    if (it == g_open.end()) return FT_INVALID_HANDLE;
    dev = std::move(it->second);
    g_open.erase(it);
  }
  std::lock_guard<std::mutex> lock(dev->ctl_mu);
  Frame reply;
  if (!Call(dev->ctl_fd, Frame{usb3wire::kClose, 0, 0, {}}, &reply)) return FT_IO_ERROR;
  return reply.code;
}

}  // extern "C"
