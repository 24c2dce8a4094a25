// udpchannel.h: the channel over UDP/IPv4: one datagram socket per channel,
// every message one datagram to the device's address and port. Also the
// dotted-quad conversions and the device command placeholder.
#ifndef ZAV_UDPCHANNEL_H
#define ZAV_UDPCHANNEL_H

#include <stdint.h>

#include "dprchannel.h"
#include "steptiming.h"
#include "zavexport.h"

// Largest UDP payload a message may have, header included.
enum { kUdpMaxMessageSize = 1471 };

// Room for an IPv4 socket address (struct sockaddr_in), kept opaque so that
// this header pulls in no system header.
struct alignas(4) t_ZavSockAddrV4 {
  unsigned char raw[16];
};

// The system's text for a socket error. The operations keep one on their
// stack; its text stays empty.
class WindowsSocketsErrorDescription {
 public:
  WindowsSocketsErrorDescription() { lastError[0] = '\0'; }
  char lastError[256];
};

// A channel to a device over UDP. Construction opens and binds the socket,
// probes the device (a byte read of module 0, offset 0, with the full retry
// budget) and chooses the header version; it never throws. Test the outcome
// with operator! and GetLastError(): eOpenInvalidSocket, eBindInvalidSocket
// or eConnectFailed leave the channel not ready. A reply counts only when it
// comes from the device's address; other datagrams are discarded. Threads:
// as CHost2Dpr.
class ZAV_API CLinuxNicHost2Dpr : public CHost2Dpr {
 public:
  // No destination, own address 0.0.0.0 and port 0: ready without a probe;
  // the sender of the first datagram received becomes the destination.
  CLinuxNicHost2Dpr();
  // Addresses in host order; 0 as own address means any local address, 0 as
  // own port lets the system choose (mMyUdpPort then holds the port bound).
  CLinuxNicHost2Dpr(unsigned int destIpaddr, unsigned short destUdpport, unsigned int myIpaddr,
                    unsigned short myUdpport);
  // The same with dotted-quad texts; a text that is not one gives address 0.
  CLinuxNicHost2Dpr(const char* pDestIpaddrStr, unsigned short destUdpport,
                    const char* pMyIpaddrStr, unsigned short myUdpport);
  ~CLinuxNicHost2Dpr() override;

 protected:
  unsigned int mMyIpAddr = 0;
  unsigned short mMyUdpPort = 0;
  unsigned int mDestIpAddr = 0;
  unsigned short mDestUdpPort = 0;
  int mSocketDescriptorSaR = -1;
  // Receive time-out last set on the socket, in ms (-1: none yet).
  int mArmedReceiveTimeoutMs = -1;
  // A marker socket that no operation opens or uses.
  int mSocketDescriptorMarker = -1;
  t_ZavSockAddrV4 mMarkerInfo = {};
  int mMarkerInfo_Size = 0;
  unsigned short mMarkerUdpPort = 0;
  unsigned int mMarkerSequenceNum = 0;
  char mMarkerText[255] = {};
  t_ZavSockAddrV4 mMyInfo = {};
  int mMyInfo_Size = sizeof(t_ZavSockAddrV4);
  t_ZavSockAddrV4 mDestInfo = {};
  int mDestInfo_Size = sizeof(t_ZavSockAddrV4);
  // Without a destination address, the sender of each datagram received
  // becomes the destination of the following sends.
  bool m_RESPONDS_TO_SENDER = true;

 private:
  void mOpen() override;
  void mCloseDerived() override;
  void mWriteMessageToDpr(unsigned int numCharsToWrite) override;
  void mReadMessageFromDpr(unsigned int numCharsToRead) override;
  void mWriteBufferToDevice(unsigned char* pBuffer, unsigned int numCharsToWrite,
                            unsigned int* pNumCharsWritten) override;
  bool mReadBufferFromDevice(unsigned char* pBuffer, unsigned int maxCharsToRead,
                             unsigned int* pNumCharsRead) override;
  void mSetRWTimeouts() override;
  // Arms the interrupt (byte 1 at interruptEventReqOffset), then waits for
  // the interrupt reply and checks its header. The wait ends at one
  // deadline, the time-out counted from the arm on the monotonic clock, and
  // not before: datagrams from other addresses are refused and never
  // compared. Holds the channel lock from the arm to the check.
  // *pErrReturn: 0, ekerneltimeout, eIntReplyMismatch (a reply from the
  // device's address whose header differs), the arm write's error, or the
  // receive's error.
  void mWait_For_Module_Interrupt(unsigned short moduleNum, unsigned int interruptEventReqOffset,
                                  unsigned int timeOutInMilliSeconds, int* pErrReturn) override;
  // Receives without waiting and drops every datagram on the socket, from
  // any sender, until a receive finds none: true. An empty socket costs
  // that one receive. When datagrams are still there a read time-out after
  // the first drop (waiting or still arriving), it gives up with
  // eReadPacketTimeout, as a read from a silent device ends. A receive that
  // fails otherwise ends it with eReadSocketError: what waits behind the
  // failure is unknown, so this read is given up and the next one drops
  // again. Both return false and are logged in the bridge log and the
  // channel log.
  bool mDiscardStaleMessages() override;
  // Ends dropping with `code`: `text` goes to the bridge log with the
  // code's text and to the channel log as it stands. Returns false.
  bool mGiveUpDiscarding(int code, const char* text);
  // The receive of mReadMessageFromDpr; pDebugTimer is accepted and unused.
  virtual void mReadMessageFromDpr_Debug(unsigned int numCharsToRead, t_DebugTiming* pDebugTimer);

  void mConstructPart2();
  void mCloseConnections();
  // The receive of mReadMessageFromDpr within `timeoutMs`: one message into
  // mReadMessage, its header imported, a length other than numCharsToRead
  // as the last error. Returns what mReceiveFromDevice returns.
  long mReceiveMessage(unsigned int numCharsToRead, uint32_t timeoutMs, bool traceTimeouts);
  // Receives one datagram into pBuffer within `timeoutMs` (0 only polls),
  // discarding those from other addresses. The time-out runs from the call
  // on the monotonic clock, whatever is discarded meanwhile. Returns the
  // datagram's whole length, or -1 when nothing came in time (last error
  // eReadPacketTimeout, logged when traceTimeouts is set), or -2 when
  // recvfrom failed (eReadSocketError, logged with recvfromText).
  long mReceiveFromDevice(unsigned char* pBuffer, unsigned int size, int flags, uint32_t timeoutMs,
                          const char* recvfromText, bool traceTimeouts);
  // The end of a receive that got no reply within its time-out:
  // eReadPacketTimeout, logged when traceTimeouts is set; returns -1.
  long mReceiveTimedOut(bool traceTimeouts);
};

extern "C" {

// Parses "a.b.c.d" into a host-order address, a in bits 31-24; each field is
// added after shifting, without a range check. *pIpAddrNum is 0 unless
// exactly four fields were read. Thread-safe.
ZAV_API void IP_Str2UI(const char* pIv4String, unsigned int* pIpAddrNum);

// Writes "a.b.c.d" of a host-order address, cut to maxIpStrLen bytes with
// the terminator. Thread-safe.
ZAV_API void IP_UI2Str(unsigned int ipAddrNum, int maxIpStrLen, char* pIv4String);

// Placeholder of a device command call: does nothing and returns 0.
ZAV_API int linuxNicSendBruxCommand(unsigned short device, int portNum, char* pQueryText,
                                    unsigned int timeoutMilliSec, char* pResponseText,
                                    int responseTextSize, char* pWinsockErrorText,
                                    int winsockErrorTextSize);

}  // extern "C"

#endif  // ZAV_UDPCHANNEL_H
