// usb2channel.h: the channel over one channel of a USB 2 bridge, through
// libfifo2: letter A carries requests and replies, letter B interrupt arm
// writes and interrupt replies.
#ifndef ZAV_USB2CHANNEL_H
#define ZAV_USB2CHANNEL_H

#include <atomic>

#include "critsect.h"
#include "libfifo2.h"
#include "usbchannelfields.h"
#include "zavexport.h"

// A channel to a device behind a USB 2 bridge. Construction opens the
// library channel and, for a data channel, takes the header version from the
// device; it never throws. Test the outcome with operator! and
// GetLastError(): eUsbQorbMultipleDevsAsStar ("*" with several devices of the
// model attached), -3102 (serial number not found; the attached serial
// numbers are in the additional text), another library code, or the header
// version query's error. Messages are at most 256 bytes.
//
// Threads: as CHost2Dpr. One interrupt wait of an object at a time reads
// its replies, without a lock; a reply read for another module is parked and
// wakes that module's wait on this object at once.
//
// Its first fields are those of CUsbChannelFields, with a parked reply
// slot for each module number.
class ZAV_API CUsbFtd2xx : public CUsbChannelFields<257> {
 public:
  // Opens the only attached device of the model (serial "*").
  CUsbFtd2xx(WORD vendorID, WORD productID, const char* pDeviceTypeString, BYTE dataOrIntFlag);
  // Opens the device with this serial number (without the channel letter).
  // dataOrIntFlag 'B' or 'b' makes an interrupt channel, anything else a
  // data channel.
  CUsbFtd2xx(WORD vendorID, WORD productID, const char* pSerialNum, const char* pDeviceTypeString,
             BYTE dataOrIntFlag);
  ~CUsbFtd2xx() override;

  // Serialises the interrupt reads of all USB 2 channels of the process.
  static CCriticalSectionSynchronization mExclusiveInterruptReadUsb2xx;
  // Interrupt waits so far in the process; numbers the wait's log lines.
  static std::atomic<unsigned int> visitNum;

 private:
  void mOpen() override;
  void mCloseDerived() override;
  // Sends the whole message: after a short write only the missing bytes go,
  // so the device's byte stream keeps its framing. A write that makes no
  // progress leaves eWriteTimeout.
  void mWriteMessageToDpr(unsigned int numCharsToWrite) override;
  // Fewer bytes than asked leave eReadTimeout, and the receive side is
  // resynchronised before the next request.
  void mReadMessageFromDpr(unsigned int numCharsToRead) override;
  void mWriteBufferToDevice(unsigned char* pBuffer, unsigned int numCharsToWrite,
                            unsigned int* pNumCharsWritten) override;
  bool mReadBufferFromDevice(unsigned char* pBuffer, unsigned int maxCharsToRead,
                             unsigned int* pNumCharsRead) override;
  void mSetRWTimeouts() override;
  // Arms the interrupt, then takes the reply parked for the module or reads
  // one (waiting up to the time-out), or, while another wait reads, waits as
  // long for the reply that wait parks.
  // *pErrReturn: 0, ekerneltimeout (time-out, or the reply read was another
  // module's), eIntReplyMismatch (header differs; the reply is dropped).
  void mWait_For_Module_Interrupt(unsigned short moduleNum, unsigned int interruptEventReqOffset,
                                  unsigned int timeOutInMilliSeconds, int* pErrReturn) override;

  void mConstructPart2();
  void mInitMemberVars();
  // Reads one interrupt reply of numCharsToRead bytes and parks it in the
  // slot of its module. *pResult: 0, eReadTimeout or the library's code.
  void mReadInterruptMessageFromDpr(unsigned int numCharsToRead, int* pResult);
  // The shared USB steps over this channel's library handle and tables.
  CUsbLink mLink();

  // The read and write time-out the library channel has now.
  unsigned int mLibTimeoutMs;
  bool mResyncNeeded;
  bool mIntReading;  // a wait reads the interrupt replies now (under mExclusiveInterruptReadUsb2xx)
};

#endif  // ZAV_USB2CHANNEL_H
