// d2xx_standin.cpp: the USB 2 bridge library calls, served by simulated
// bridges over the local socket that ZAV_USB2_SIM_SOCKET names. Without that
// variable, or with nothing listening there, no bridge is attached. Linked
// into libfifo2 with hidden symbols, so only libfifo2 reaches these calls.
#include "d2xx.h"

#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>

#include "usb2simwire.h"
#include "usbsimstandin.h"

namespace {

using usb2wire::Frame;

// Opens a fresh connection on each call. It returns -1 when the variable is unset or empty, or
// when nothing accepts the connection.
int Connect() { return usbsimwire::Connect(usb2wire::kSocketEnv); }

using usbsimwire::Call;

// An open channel: one connection for its reads, one for the rest.
struct Channel {
  // Carries every request except reads. ControlCall holds ctl_mu across each request and its
  // reply, so frames from two threads never interleave on this socket.
  int ctl_fd = -1;
  // Carries only kRead requests, which can block up to the read time-out. FT_OpenEx binds it to
  // the channel with kAttachRead and the token from the open.
  int read_fd = -1;
  std::mutex ctl_mu;
  std::mutex read_mu;
  // Runs when the last shared_ptr goes. A channel abandoned partway through FT_OpenEx, or one a
  // reader still holds after FT_Close, closes its sockets only then.
  ~Channel() {
    if (ctl_fd >= 0) ::close(ctl_fd);
    if (read_fd >= 0) ::close(read_fd);
  }
};

// Maps each handle to its channel. Find and Take hand out shared_ptrs, so a close racing a read
// cannot free the channel under the reader.
usbsimstandin::OpenHandles<Channel> g_open;

FT_STATUS ControlCall(FT_HANDLE h, const Frame& request, Frame* reply) {
  return g_open.ControlCall(h, request, reply);
}

}  // namespace

const usbsimstandin::StandinWire usbsimstandin::kStandinWire = {usb2wire::kSocketEnv,
                                                                usb2wire::kList};

extern "C" {

FT_STATUS FT_OpenEx(void* pArg1, uint32_t Flags, FT_HANDLE* pHandle) {
  if (pArg1 == nullptr || pHandle == nullptr) return FT_INVALID_PARAMETER;
  // Any other open mode is refused before a connection is made.
  if (Flags != FT_OPEN_BY_SERIAL_NUMBER && Flags != FT_OPEN_BY_DESCRIPTION) {
    return FT_INVALID_PARAMETER;
  }
  const char* text = static_cast<const char*>(pArg1);
  auto ch = std::make_shared<Channel>();
  ch->ctl_fd = Connect();
  if (ch->ctl_fd < 0) return FT_DEVICE_NOT_FOUND;
  Frame reply;
  // Sends the text up to its first NUL, and never more than 1024 bytes of it.
  if (!Call(ch->ctl_fd, Frame{usb2wire::kOpen, Flags, 0, std::string(text, strnlen(text, 1024))},
            &reply)) {
    return FT_IO_ERROR;
  }
  // A refusal from the simulator, such as FT_DEVICE_NOT_FOUND, goes back unchanged. Dropping ch
  // then closes the control socket.
  if (reply.code != FT_OK) return reply.code;
  // The token ties the second connection to this open on the simulator side.
  const uint32_t token = reply.a;
  ch->read_fd = Connect();
  Frame attached;
  if (ch->read_fd < 0 ||
      !Call(ch->read_fd, Frame{usb2wire::kAttachRead, token, 0, {}}, &attached) ||
      attached.code != FT_OK) {
    // Releases the device the simulator already opened, then returns. The reply to this close is
    // not checked.
    Call(ch->ctl_fd, Frame{usb2wire::kClose, 0, 0, {}}, &reply);
    return FT_IO_ERROR;
  }
  *pHandle = g_open.Add(std::move(ch));
  return FT_OK;
}

FT_STATUS FT_ResetDevice(FT_HANDLE ftHandle) {
  Frame reply;
  return ControlCall(ftHandle, Frame{usb2wire::kReset, 0, 0, {}}, &reply);
}

FT_STATUS FT_Purge(FT_HANDLE ftHandle, uint32_t Mask) {
  Frame reply;
  return ControlCall(ftHandle, Frame{usb2wire::kPurge, Mask, 0, {}}, &reply);
}

FT_STATUS FT_GetDeviceInfo(FT_HANDLE ftHandle, FT_DEVICE* lpftDevice, uint32_t* lpdwID,
                           char* SerialNumber, char* Description, void* /*Dummy*/) {
  Frame reply;
  const FT_STATUS status = ControlCall(ftHandle, Frame{usb2wire::kInfo, 0, 0, {}}, &reply);
  if (status != FT_OK) return status;
  if (lpftDevice != nullptr) *lpftDevice = reply.a;
  if (lpdwID != nullptr) *lpdwID = reply.b;
  // The reply body is serial, NUL, description. For example, "AB12\0FIFO" gives serial "AB12" and
  // description "FIFO". A body with no NUL is all serial, and the description is empty.
  const size_t nul = reply.body.find('\0');
  const std::string serial = reply.body.substr(0, nul);
  const std::string description = nul == std::string::npos ? "" : reply.body.substr(nul + 1);
  // The caller's buffers must hold 256 and 64 bytes, the sizes these copies assume.
  if (SerialNumber != nullptr) usbsimstandin::CopyText(SerialNumber, 256, serial);
  if (Description != nullptr) usbsimstandin::CopyText(Description, 64, description);
  return FT_OK;
}

FT_STATUS FT_SetTimeouts(FT_HANDLE ftHandle, uint32_t ReadTimeout, uint32_t WriteTimeout) {
  Frame reply;
  return ControlCall(ftHandle, Frame{usb2wire::kTimeouts, ReadTimeout, WriteTimeout, {}}, &reply);
}

FT_STATUS FT_Write(FT_HANDLE ftHandle, void* lpBuffer, uint32_t dwBytesToWrite,
                   uint32_t* lpdwBytesWritten) {
  // The count pointer is required. A null buffer is accepted only for a zero-length write.
  if (lpdwBytesWritten == nullptr || (lpBuffer == nullptr && dwBytesToWrite > 0)) {
    return FT_INVALID_PARAMETER;
  }
  *lpdwBytesWritten = 0;
  // RecvFrame on the other side rejects bodies over kMaxBody, so larger writes are refused here
  // and report a count of 0.
  if (dwBytesToWrite > usb2wire::kMaxBody) return FT_INVALID_PARAMETER;
  Frame reply;
  // When the call fails, reply.a keeps its default of 0, so the reported count is 0. Otherwise the
  // count is clamped to the bytes asked: a reply of 600 for 512 reports 512.
  const FT_STATUS status =
      ControlCall(ftHandle,
                  Frame{usb2wire::kWrite, 0, 0,
                        std::string(static_cast<const char*>(lpBuffer), dwBytesToWrite)},
                  &reply);
  *lpdwBytesWritten = std::min(reply.a, dwBytesToWrite);
  return status;
}

FT_STATUS FT_Read(FT_HANDLE ftHandle, void* lpBuffer, uint32_t dwBytesToRead,
                  uint32_t* lpdwBytesReturned) {
  if (lpdwBytesReturned == nullptr || (lpBuffer == nullptr && dwBytesToRead > 0)) {
    return FT_INVALID_PARAMETER;
  }
  *lpdwBytesReturned = 0;
  auto ch = g_open.Find(ftHandle);
  if (!ch) return FT_INVALID_HANDLE;
  // read_mu serialises reads on one channel. Writes and other control calls take ctl_mu instead,
  // so a blocked read never holds them up.
  std::lock_guard<std::mutex> lock(ch->read_mu);
  Frame reply;
  if (!Call(ch->read_fd, Frame{usb2wire::kRead, dwBytesToRead, 0, {}}, &reply)) return FT_IO_ERROR;
  // A reply longer than asked is cut to the buffer. An empty body with FT_OK means the time-out
  // passed with nothing.
  const size_t n = std::min<size_t>(reply.body.size(), dwBytesToRead);
  if (n > 0) memcpy(lpBuffer, reply.body.data(), n);
  *lpdwBytesReturned = static_cast<uint32_t>(n);
  // The simulator's status is returned together with whatever bytes arrived.
  return reply.code;
}

// The handle is gone afterwards whatever the status, as a failed close still
// ends the caller's use of it.
FT_STATUS FT_Close(FT_HANDLE ftHandle) {
  // The handle is removed before the close is sent, so any call made with it afterwards gets
  // FT_INVALID_HANDLE.
  std::shared_ptr<Channel> ch = g_open.Take(ftHandle);
  if (!ch) return FT_INVALID_HANDLE;
  // Waits for a control call already in flight on this device before sending the close.
  std::lock_guard<std::mutex> lock(ch->ctl_mu);
  Frame reply;
  if (!Call(ch->ctl_fd, Frame{usb2wire::kClose, 0, 0, {}}, &reply)) return FT_IO_ERROR;
  return reply.code;
}

}  // extern "C"
