// udpchannel.cpp: the UDP transport. One socket per channel; a reply must come
// from the device's address; interrupts arrive on their own port.
#include "udpchannel.h"

#include <arpa/inet.h>
#include <errno.h>
#include <limits.h>
#include <netinet/in.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>

#include "dbgoptions.h"
#include "dprchannelguard.h"
#include "errcodes.h"
#include "sysio.h"
#include "waithooks.h"

static_assert(sizeof(t_ZavSockAddrV4) == sizeof(sockaddr_in), "opaque IPv4 socket address size");
static_assert(alignof(t_ZavSockAddrV4) >= alignof(sockaddr_in),
              "opaque IPv4 socket address alignment");

namespace {

// Milliseconds from now until `deadlineMs` on the monotonic clock; 0 once
// it has passed.
uint32_t MsUntil(uint64_t deadlineMs) {
  const uint64_t now = SysMonotonicMs();
  if (now >= deadlineMs) return 0;
  const uint64_t left = deadlineMs - now;
  return left > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(left);
}

sockaddr_in* AsSockAddr(t_ZavSockAddrV4& a) { return reinterpret_cast<sockaddr_in*>(a.raw); }

void SetSockAddr(t_ZavSockAddrV4& a, unsigned int hostOrderAddr, unsigned short port) {
  memset(a.raw, 0, sizeof a.raw);
  sockaddr_in* s = AsSockAddr(a);
  s->sin_family = AF_INET;
  s->sin_addr.s_addr = htonl(hostOrderAddr);
  s->sin_port = htons(port);
}

}  // namespace

CLinuxNicHost2Dpr::CLinuxNicHost2Dpr() : CLinuxNicHost2Dpr(0u, 0, 0u, 0) {}

CLinuxNicHost2Dpr::CLinuxNicHost2Dpr(unsigned int destIpaddr, unsigned short destUdpport,
                                     unsigned int myIpaddr, unsigned short myUdpport)
    : mMyIpAddr(myIpaddr),
      mMyUdpPort(myUdpport),
      mDestIpAddr(destIpaddr),
      mDestUdpPort(destUdpport) {
  mConstructPart2();
}

CLinuxNicHost2Dpr::CLinuxNicHost2Dpr(const char* pDestIpaddrStr, unsigned short destUdpport,
                                     const char* pMyIpaddrStr, unsigned short myUdpport)
    : mMyUdpPort(myUdpport), mDestUdpPort(destUdpport) {
  IP_Str2UI(pDestIpaddrStr, &mDestIpAddr);
  IP_Str2UI(pMyIpaddrStr, &mMyIpAddr);
  mConstructPart2();
}

CLinuxNicHost2Dpr::~CLinuxNicHost2Dpr() { mCloseDerived(); }

void CLinuxNicHost2Dpr::mConstructPart2() {
  mHardwareBufferSize = kUdpMaxMessageSize;
  mMaxMessageSizeSupported = kUdpMaxMessageSize;
  if (mLastError == 0) mOpen();
  if (mLastError == 0 && mDestIpAddr != 0) {
    mMLoopThreadParams.deviceIsConnected = true;
    ReadByteFromDpr(0, 0);
    mMLoopThreadParams.deviceIsConnected = false;
    if (mLastError != 0) {
      mSetLastError(
          eConnectFailed,
          "[CLinuxNicHost2Dpr::mConstructPart2] Error reading from the Qorb Board; hence the connection attempt failed");
    }
  }
  if (mLastError != 0) return;
  mMLoopThreadParams.deviceIsConnected = true;
  // Without a destination there is no device to ask: its reads would go to
  // address 0.0.0.0, that is to this host, and cost two full retry budgets.
  if (mDestIpAddr == 0) return;
  mLogHeaderVersion("CLinuxNicHost2Dpr", mSetMessageHeaderVersionFromDataDevice());
}

void CLinuxNicHost2Dpr::mOpen() {
  WindowsSocketsErrorDescription wsa;
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    mSetLastError(eOpenInvalidSocket,
                  "[CLinuxNicHost2Dpr::mOpen] INVALID_SOCKET - call to socket() failed ");
    return;
  }
  SetSockAddr(mMyInfo, mMyIpAddr, mMyUdpPort);
  if (bind(fd, reinterpret_cast<const sockaddr*>(AsSockAddr(mMyInfo)), sizeof(sockaddr_in)) != 0) {
    const int err = errno;
    SysClose(fd);
    char text[400];
    snprintf(
        text, sizeof text,
        "[CLinuxNicHost2Dpr::mOpen] INVALID_SOCKET - call to bind() failed with WinSysError %u (%s)",
        static_cast<unsigned>(err), wsa.lastError);
    mSetLastError(eBindInvalidSocket, text);
    return;
  }
  mSocketDescriptorSaR = fd;
  mArmedReceiveTimeoutMs = -1;
  if (mMyUdpPort == 0) {
    socklen_t len = sizeof(sockaddr_in);
    if (getsockname(fd, reinterpret_cast<sockaddr*>(AsSockAddr(mMyInfo)), &len) == 0) {
      mMyUdpPort = ntohs(AsSockAddr(mMyInfo)->sin_port);
    } else {
      perror("getsockname");
    }
  }
  SetSockAddr(mDestInfo, mDestIpAddr, mDestUdpPort);
  mDeviceIsOpen = true;
}

void CLinuxNicHost2Dpr::mCloseConnections() {
  if (mSocketDescriptorSaR < 0) return;
  const int r = SysClose(mSocketDescriptorSaR);
  mSocketDescriptorSaR = -1;
  if (r < 0)
    mSetLastError(eCloseInvalidSocket,
                  "[CLinuxNicHost2Dpr::mClose] INVALID_SOCKET - call to close() failed ");
}

void CLinuxNicHost2Dpr::mCloseDerived() {
  ChannelGuard guard(mExclusiveReadWrite);
  mClearLastError();
  mCloseConnections();
  mDeviceIsOpen = false;
  mMLoopThreadParams.deviceIsConnected = false;
}

void CLinuxNicHost2Dpr::mWriteMessageToDpr(unsigned int numCharsToWrite) {
  if (numCharsToWrite > sizeof mWriteMessage) {
    mClearLastError();
    mLastError = ekappluey;
    return;
  }
  unsigned int sent = 0;
  mWriteBufferToDevice(mWriteMessage, numCharsToWrite, &sent);
}

void CLinuxNicHost2Dpr::mWriteBufferToDevice(unsigned char* pBuffer, unsigned int numCharsToWrite,
                                             unsigned int* pNumCharsWritten) {
  mClearLastError();
  WindowsSocketsErrorDescription wsa;
  if (pNumCharsWritten != nullptr) *pNumCharsWritten = 0;
  if (pBuffer == nullptr) {
    mLastError = ekappluey;
    return;
  }
  const ssize_t n =
      SysSendTo(mSocketDescriptorSaR, pBuffer, numCharsToWrite, 0,
                reinterpret_cast<const sockaddr*>(AsSockAddr(mDestInfo)), sizeof(sockaddr_in));
  if (n < 0) {
    mSetLastError(
        eWriteSocketError,
        "[CLinuxNicHost2Dpr::mWriteMessageToDpr] SOCKET_ERROR - call to sendto() failed ");
    return;
  }
  if (pNumCharsWritten != nullptr) *pNumCharsWritten = static_cast<unsigned int>(n);
  if (static_cast<size_t>(n) < numCharsToWrite) {
    char text[120];
    snprintf(text, sizeof text,
             "[CLinuxNicHost2Dpr::mWriteMessageToDpr] Error: sendto() only sent %d/%d data bytes",
             static_cast<int>(n), static_cast<int>(numCharsToWrite));
    mSetLastError(ePartialWrite, text);
  }
}

long CLinuxNicHost2Dpr::mReceiveFromDevice(unsigned char* pBuffer, unsigned int size, int flags,
                                           uint32_t timeoutMs, const char* recvfromText,
                                           bool traceTimeouts) {
  WindowsSocketsErrorDescription wsa;
  const int firstWaitMs = timeoutMs > INT_MAX ? INT_MAX : static_cast<int>(timeoutMs);
  const uint64_t deadline = SysMonotonicMs() + static_cast<uint64_t>(firstWaitMs);
  int left = firstWaitMs;
  for (;;) {
    const bool learnSender = mDestIpAddr == 0 && m_RESPONDS_TO_SENDER;
    if (learnSender && pBuffer == mReadMessage) memset(mReadMessage, 0, sizeof mReadMessage);
    sockaddr_in from{};
    iovec iov{pBuffer, size};
    msghdr msg{};
    msg.msg_name = &from;
    msg.msg_namelen = sizeof from;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    // The wait and the receive are one call: a reply costs as few system
    // calls as a plain request/reply loop.
    const ssize_t n =
        SysRecvMsgWithin(mSocketDescriptorSaR, &msg, flags, left, &mArmedReceiveTimeoutMs);
    if (n == -EAGAIN || n == -EWOULDBLOCK) return mReceiveTimedOut(traceTimeouts);
    if (n < 0) {
      char text[400];
      snprintf(text, sizeof text, recvfromText, static_cast<unsigned>(-n), wsa.lastError);
      mSetLastError(eReadSocketError, text);
      return -2;
    }
    // Not the device, so not a reply. The wait goes on for what is left of
    // its time and ends at its deadline: once the time is spent, a datagram
    // refused ends the receive, as silence would. Receives that do not wait
    // would otherwise go on for as long as a stream of them outpaces the
    // refusing.
    const bool refuse = mDestIpAddr != 0 && from.sin_addr.s_addr != htonl(mDestIpAddr);
    if (refuse) {
      const uint64_t now = SysMonotonicMs();
      if (now >= deadline) return mReceiveTimedOut(traceTimeouts);
      left = static_cast<int>(deadline - now);
      continue;
    }
    if (learnSender) {
      sockaddr_in* dest = AsSockAddr(mDestInfo);
      *dest = from;
      if (mDestUdpPort != 0) dest->sin_port = htons(mDestUdpPort);
    }
    return static_cast<long>(n);
  }
}

long CLinuxNicHost2Dpr::mReceiveTimedOut(bool traceTimeouts) {
  mLastError = eReadPacketTimeout;
  if (traceTimeouts) {
    LogError(
        "[CLinuxNicHost2Dpr::mReadMessageFromDpr] Call to mCanIRead() timed out waiting for a new packets",
        eReadPacketTimeout);
  }
  return -1;
}

void CLinuxNicHost2Dpr::mReadMessageFromDpr(unsigned int numCharsToRead) {
  mReadMessageFromDpr_Debug(numCharsToRead, nullptr);
}

void CLinuxNicHost2Dpr::mReadMessageFromDpr_Debug(unsigned int numCharsToRead,
                                                  t_DebugTiming* pDebugTimer) {
  (void)pDebugTimer;
  mReceiveMessage(numCharsToRead, HookedTimeoutMs(mRWTimeoutsMillisec), true);
}

long CLinuxNicHost2Dpr::mReceiveMessage(unsigned int numCharsToRead, uint32_t timeoutMs,
                                        bool traceTimeouts) {
  mClearLastError();
  if (numCharsToRead > sizeof mReadMessage) numCharsToRead = sizeof mReadMessage;
  // MSG_TRUNC makes recvfrom report a datagram's whole length, so one longer
  // than expected is told apart from one that fits.
  const long n = mReceiveFromDevice(
      mReadMessage, numCharsToRead, MSG_TRUNC, timeoutMs,
      "[CLinuxNicHost2Dpr::mReadMessageFromDpr] SOCKET_ERROR - Call to recvfrom() failed with WinSysError %u (%s)",
      traceTimeouts);
  if (n < 0) return n;
  mReadMsgHeader.ImportFromMsgHeader(mReadMessage);
  if (n == 0) {
    mSetLastError(
        eZeroBytePayloadPkt,
        "[CLinuxNicHost2Dpr::mReadMessageFromDpr] Call to recvfrom() returned a zero-byte-payload packet");
  } else if (static_cast<unsigned long>(n) < numCharsToRead) {
    mSetLastError(eReceivedFewerBytePkt, "[CLinuxNicHost2Dpr::mReadMessageFromDpr] ");
  } else if (static_cast<unsigned long>(n) > numCharsToRead) {
    mSetLastError(eReceivedGreaterBytePkt, "[CLinuxNicHost2Dpr::mReadMessageFromDpr] ");
  }
  return n;
}

bool CLinuxNicHost2Dpr::mReadBufferFromDevice(unsigned char* pBuffer, unsigned int maxCharsToRead,
                                              unsigned int* pNumCharsRead) {
  if (pNumCharsRead != nullptr) *pNumCharsRead = 0;
  mClearLastError();
  if (pBuffer == nullptr) {
    mLastError = ekappluey;
    return false;
  }
  const long n = mReceiveFromDevice(
      pBuffer, maxCharsToRead, 0, HookedTimeoutMs(mRWTimeoutsMillisec),
      "[CLinuxNicHost2Dpr::mReadBufferFromDevice] SOCKET_ERROR - Call to recvfrom() failed", false);
  if (n < 0) return false;
  if (n == 0) {
    mSetLastError(
        eZeroBytePayloadPkt,
        "[CLinuxNicHost2Dpr::mReadBufferFromDevice] Call to recvfrom() returned a zero-byte-payload packet");
    return false;
  }
  if (pNumCharsRead != nullptr) *pNumCharsRead = static_cast<unsigned int>(n);
  return true;
}

void CLinuxNicHost2Dpr::mSetRWTimeouts() { mClearLastError(); }

bool CLinuxNicHost2Dpr::mDiscardStaleMessages() {
  WindowsSocketsErrorDescription wsa;
  unsigned char sink[1];
  // The last moment dropping may go on, set at the first drop.
  uint64_t giveUpAfterMs = UINT64_MAX;
  for (;;) {
    const ssize_t n = SysRecvFrom(mSocketDescriptorSaR, sink, sizeof sink, MSG_DONTWAIT | MSG_TRUNC,
                                  nullptr, nullptr);
    if (n == -EAGAIN || n == -EWOULDBLOCK) return true;
    if (n < 0) {
      char text[400];
      snprintf(
          text, sizeof text,
          "[CLinuxNicHost2Dpr::mDiscardStaleMessages] SOCKET_ERROR - Call to recvfrom() failed with WinSysError %u (%s)",
          static_cast<unsigned>(-n), wsa.lastError);
      return mGiveUpDiscarding(eReadSocketError, text);
    }
    // The clock is read only once something was dropped, so an empty
    // socket costs the one receive. The time is counted from the first
    // drop and in whole milliseconds, so the limit is never cut short.
    const uint64_t now = SysMonotonicMs();
    if (giveUpAfterMs == UINT64_MAX) {
      giveUpAfterMs = now + HookedTimeoutMs(mRWTimeoutsMillisec);
    } else if (now > giveUpAfterMs) {
      // Whether they had all been waiting (a deep backlog) or kept coming
      // cannot be told apart here, so the text claims neither.
      return mGiveUpDiscarding(
          eReadPacketTimeout,
          "[CLinuxNicHost2Dpr::mDiscardStaleMessages] Datagrams were still waiting or arriving when the read time-out ran out; the request was not sent");
    }
  }
}

bool CLinuxNicHost2Dpr::mGiveUpDiscarding(int code, const char* text) {
  mSetLastError(code, text);
  // The read ends before its exchange begins, so the engine writes no exit
  // line: the channel log gets this one instead.
  AddToLog("%s", text);
  return false;
}

void CLinuxNicHost2Dpr::mWait_For_Module_Interrupt(unsigned short moduleNum,
                                                   unsigned int interruptEventReqOffset,
                                                   unsigned int timeOutInMilliSeconds,
                                                   int* pErrReturn) {
  ChannelGuard guard(mExclusiveReadWrite);
  mClearLastError();
  *pErrReturn = 0;
  // One deadline from the arm to the end of the wait, whatever arrives
  // meanwhile. The clock counts whole milliseconds, so a wait that is to
  // last gets one more: it never ends before its time. 0 only polls.
  const uint64_t deadline =
      SysMonotonicMs() + timeOutInMilliSeconds + (timeOutInMilliSeconds > 0 ? 1u : 0u);
  const bool timing = iniOptions.option_Debug_MeasureIntTiming == 1;
  if (!mArmInterrupt(moduleNum, interruptEventReqOffset, true, false, false, pErrReturn)) return;
  if (timing)
    mTimingTrace("mWait_For_Module_Interrupt::mCanIRead(timeOutInMilliSeconds = %u (0x%08X))",
                 timeOutInMilliSeconds, timeOutInMilliSeconds);
  BYTE wire[kMaxDprMsgHeaderSize];
  const int headerSize = mExpectedInterruptReply(moduleNum, interruptEventReqOffset, wire);
  // Datagrams from other addresses are refused inside the receive and the
  // wait goes on for what is left of its own time, so only the device's
  // reply, the deadline or a socket error ends it.
  const long n = mReceiveMessage(static_cast<unsigned>(headerSize) + 1, MsUntil(deadline), false);
  if (n == -1) {
    if (timing)
      mTimingTrace(
          "mWait_For_Module_Interrupt::mCanIRead Error: Timeout expired before interrupt occurred");
    mSetLastError(
        ekerneltimeout,
        "[CLinuxNicHost2Dpr::mWait_For_Module_Interrupt] Error: Timeout expired before interrupt occurred [ekerneltimeout]");
    *pErrReturn = ekerneltimeout;
    return;
  }
  if (timing)
    mTimingTrace(
        "mWait_For_Module_Interrupt::mCanIRead succeeded; now calling mReadMessageFromDpr");
  // A failed receive leaves nothing to compare: what the buffer holds is
  // not the device's.
  if (n < 0) {
    *pErrReturn = mLastError;
    return;
  }
  // A reply too short to hold the header differs from it in what is missing.
  if (n < headerSize || memcmp(mReadMessage, wire, static_cast<size_t>(headerSize)) != 0) {
    mSetLastError(
        eIntReplyMismatch,
        "[CLinuxNicHost2Dpr::mWait_For_Module_Interrupt] Error:  Header/Data mismatch in interrupt reply [eIntReplyMismatch]");
    if (timing)
      mTimingTrace(
          "mWait_For_Module_Interrupt::mReadMessageFromDpr Error: Header/Data mismatch in interrupt reply");
  } else if (timing) {
    mTimingTrace("mWait_For_Module_Interrupt::mReadMessageFromDpr - completed successfully");
  }
  *pErrReturn = mLastError;
}

extern "C" {

void IP_Str2UI(const char* pIv4String, unsigned int* pIpAddrNum) {
  if (pIpAddrNum == nullptr) return;
  *pIpAddrNum = 0;
  if (pIv4String == nullptr) return;
  unsigned int a = 0, b = 0, c = 0, d = 0;
  if (sscanf(pIv4String, "%u.%u.%u.%u", &a, &b, &c, &d) != 4) return;
  *pIpAddrNum = (a << 24) + (b << 16) + (c << 8) + d;
}

void IP_UI2Str(unsigned int ipAddrNum, int maxIpStrLen, char* pIv4String) {
  if (pIv4String == nullptr || maxIpStrLen <= 0) return;
  snprintf(pIv4String, static_cast<size_t>(maxIpStrLen), "%u.%u.%u.%u", (ipAddrNum >> 24) & 0xFF,
           (ipAddrNum >> 16) & 0xFF, (ipAddrNum >> 8) & 0xFF, ipAddrNum & 0xFF);
}

int linuxNicSendBruxCommand(unsigned short device, int portNum, char* pQueryText,
                            unsigned int timeoutMilliSec, char* pResponseText, int responseTextSize,
                            char* pWinsockErrorText, int winsockErrorTextSize) {
  (void)device;
  (void)portNum;
  (void)pQueryText;
  (void)timeoutMilliSec;
  (void)pResponseText;
  (void)responseTextSize;
  (void)pWinsockErrorText;
  (void)winsockErrorTextSize;
  return 0;
}

}  // extern "C"
