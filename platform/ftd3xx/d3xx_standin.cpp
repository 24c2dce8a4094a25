// d3xx_standin.cpp: the USB 3 bridge library calls, served by simulated
// bridges over the local socket that ZAV_USB3_SIM_SOCKET names. Without that
// variable, or with nothing listening there, no bridge is attached. Linked
// into libfifo3 with hidden symbols, so only libfifo3 reaches these calls.
#include "d3xx.h"

#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>

#include "usb3simwire.h"
#include "usbsimstandin.h"

namespace {

using usb3wire::Frame;
using usbsimwire::Call;

// Opens a fresh connection on each call. It returns -1 when the variable is unset or empty, or
// when nothing listens on the socket.
int Connect() { return usbsimwire::Connect(usb3wire::kSocketEnv); }

// An open device: one connection per FIFO for its reads, one for the rest.
struct Device {
  // Carries everything except reads: pipe time-outs, GPIO, writes, aborts and close. ctl_mu keeps
  // each request and its reply together.
  int ctl_fd = -1;
  // Slot n carries the reads of FIFO n only. FT_ReadPipeEx picks the slot from its FIFO number, 0
  // or 1.
  int read_fd[2] = {-1, -1};
  std::mutex ctl_mu;
  // One lock per FIFO, so reads on FIFO 0 and FIFO 1 can block at the same time.
  std::mutex read_mu[2];
  // Closes whichever of the three sockets were opened, including a device abandoned partway
  // through FT_Create.
  ~Device() {
    for (int fd : {ctl_fd, read_fd[0], read_fd[1]}) {
      if (fd >= 0) ::close(fd);
    }
  }
};

// Open handles. A handle is the Device's address, and lookups return shared_ptrs, so a closed
// device lives on until its last reader returns.
usbsimstandin::OpenHandles<Device> g_open;

FT_STATUS ControlCall(FT_HANDLE h, const Frame& request, Frame* reply) {
  return g_open.ControlCall(h, request, reply);
}

}  // namespace

const usbsimstandin::StandinWire usbsimstandin::kStandinWire = {usb3wire::kSocketEnv,
                                                                usb3wire::kList};

extern "C" {

FT_STATUS FT_Create(void* pvArg, uint32_t dwFlags, FT_HANDLE* pftHandle) {
  if (pvArg == nullptr || pftHandle == nullptr) return FT_INVALID_PARAMETER;
  // Only open by serial number or by description is accepted.
  if (dwFlags != FT_OPEN_BY_SERIAL_NUMBER && dwFlags != FT_OPEN_BY_DESCRIPTION)
    return FT_INVALID_PARAMETER;
  const char* text = static_cast<const char*>(pvArg);
  auto dev = std::make_shared<Device>();
  dev->ctl_fd = Connect();
  if (dev->ctl_fd < 0) return FT_DEVICE_NOT_FOUND;
  Frame reply;
  if (!Call(dev->ctl_fd,
            Frame{usb3wire::kCreate, dwFlags, 0, std::string(text, strnlen(text, 1024))}, &reply)) {
    return FT_IO_ERROR;
  }
  // The simulator's refusal, for example FT_DEVICE_NOT_FOUND, goes back as is.
  if (reply.code != FT_OK) return reply.code;
  const uint32_t token = reply.a;
  // Attaches one read connection per FIFO, in order 0 then 1. The loop stops at the first failure.
  for (uint32_t fifo = 0; fifo < 2; ++fifo) {
    dev->read_fd[fifo] = Connect();
    Frame attached;
    if (dev->read_fd[fifo] < 0 ||
        !Call(dev->read_fd[fifo], Frame{usb3wire::kAttachRead, token, fifo, {}}, &attached) ||
        attached.code != FT_OK) {
      // Undoes the open on the simulator side. The sockets already made close when dev goes out of
      // scope.
      Call(dev->ctl_fd, Frame{usb3wire::kClose, 0, 0, {}}, &reply);
      return FT_IO_ERROR;
    }
  }
  *pftHandle = g_open.Add(std::move(dev));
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

FT_STATUS FT_WritePipe(FT_HANDLE ftHandle, uint8_t ucPipeID, uint8_t* pucBuffer,
                       uint32_t ulBufferLength, uint32_t* pulBytesTransferred, void* pOverlapped) {
  // Only blocking writes are served, so a non-null overlapped pointer is refused.
  if (pulBytesTransferred == nullptr || pOverlapped != nullptr ||
      (pucBuffer == nullptr && ulBufferLength > 0)) {
    return FT_INVALID_PARAMETER;
  }
  *pulBytesTransferred = 0;
  // RecvFrame on the simulator side rejects bodies over kMaxBody, so larger transfers are refused
  // before sending.
  if (ulBufferLength > usbsimwire::kMaxBody) return FT_INVALID_PARAMETER;
  Frame reply;
  const FT_STATUS status =
      ControlCall(ftHandle,
                  Frame{usb3wire::kWritePipe, ucPipeID, 0,
                        std::string(reinterpret_cast<const char*>(pucBuffer), ulBufferLength)},
                  &reply);
  *pulBytesTransferred = std::min(reply.a, ulBufferLength);
  return status;
}

FT_STATUS FT_ReadPipeEx(FT_HANDLE ftHandle, uint8_t ucFifo, uint8_t* pucBuffer,
                        uint32_t ulBufferLength, uint32_t* pulBytesTransferred,
                        uint32_t /*dwTimeoutInMs*/) {
  // Only FIFOs 0 and 1 have read connections, so ucFifo must be one of them.
  if (pulBytesTransferred == nullptr || ucFifo > 1 ||
      (pucBuffer == nullptr && ulBufferLength > 0)) {
    return FT_INVALID_PARAMETER;
  }
  *pulBytesTransferred = 0;
  auto dev = g_open.Find(ftHandle);
  if (!dev) return FT_INVALID_HANDLE;
  // Serialises readers of this FIFO only. Aborts travel on ctl_fd, so they can reach the simulator
  // while a read blocks here.
  std::lock_guard<std::mutex> lock(dev->read_mu[ucFifo]);
  Frame reply;
  if (!Call(dev->read_fd[ucFifo], Frame{usb3wire::kRead, ulBufferLength, 0, {}}, &reply))
    return FT_IO_ERROR;
  // A reply body longer than the buffer is cut to ulBufferLength.
  const size_t n = std::min<size_t>(reply.body.size(), ulBufferLength);
  if (n > 0) memcpy(pucBuffer, reply.body.data(), n);
  *pulBytesTransferred = static_cast<uint32_t>(n);
  // FT_OPERATION_ABORTED or FT_OK comes back from the simulator along with any bytes received.
  return reply.code;
}

FT_STATUS FT_AbortPipe(FT_HANDLE ftHandle, uint8_t ucPipeID) {
  Frame reply;
  // Sent on the control connection, which a reader blocked on read_fd does not hold.
  return ControlCall(ftHandle, Frame{usb3wire::kAbort, ucPipeID, 0, {}}, &reply);
}

// The handle is gone afterwards whatever the status.
FT_STATUS FT_Close(FT_HANDLE ftHandle) {
  // The handle is removed first, so calls that follow get FT_INVALID_HANDLE even if the close
  // fails.
  std::shared_ptr<Device> dev = g_open.Take(ftHandle);
  if (!dev) return FT_INVALID_HANDLE;
  std::lock_guard<std::mutex> lock(dev->ctl_mu);
  Frame reply;
  if (!Call(dev->ctl_fd, Frame{usb3wire::kClose, 0, 0, {}}, &reply)) return FT_IO_ERROR;
  return reply.code;
}

}  // extern "C"
