// usb3channel.h: the channel over a USB 3 FIFO bridge, through libfifo3.
// One object serves the device: requests and replies on FIFO 0, interrupt
// replies on FIFO 1 of the one library handle.
#ifndef ZAV_USB3CHANNEL_H
#define ZAV_USB3CHANNEL_H

#include <atomic>

#include "critsect.h"
#include "libfifo3.h"
#include "usbchannelfields.h"
#include "zavexport.h"

// A channel to a device behind a USB 3 bridge, serving as the device's data
// channel and its interrupt channel at once. Construction opens the library
// handle, sets 50 ms on both FIFOs' pipes and takes the header version from
// the device; it never throws. Test the outcome with operator! and
// GetLastError(): eUsbQorbMultipleDevsAsStar ("*" with several "ZAV-QORB2"
// devices attached), -3102 (serial number not found; the attached serial
// numbers are in the additional text), another library code (a letter other
// than 'A' opens nothing), or the header version query's error. Messages are
// at most 224 bytes.
//
// Threads: as CHost2Dpr. Data exchanges run under the channel lock on
// FIFO 0; one interrupt wait at a time reads FIFO 1, without a lock, and a
// reply it reads for another module is parked and wakes that module's wait
// at once. A data exchange and interrupt waits on one object may run at once
// on several threads.
//
// Its first fields are those of CUsbChannelFields, with a parked reply
// slot for each module number.
class ZAV_API CUsbFtd3xx : public CUsbChannelFields<16> {
 public:
  // Opens the only attached device of the model (serial "*").
  CUsbFtd3xx(WORD vendorID, WORD productID, const char* pDeviceTypeString, BYTE dataOrIntFlag);
  // Opens the device with this serial number.
  CUsbFtd3xx(WORD vendorID, WORD productID, const char* pSerialNum, const char* pDeviceTypeString,
             BYTE dataOrIntFlag);
  ~CUsbFtd3xx() override;

  // Pulses GPIO0 of the device's bridge high, then low. Any thread.
  virtual void mtrigger_GPIO();

  // Guards the per-module tables and the reader flag of all USB 3 channels
  // of the process; never held across a read.
  static CCriticalSectionSynchronization mExclusiveInterruptReadUsb3xx;
  // Interrupt waits so far in the process; numbers the wait's log lines.
  static std::atomic<unsigned int> visitNum;

 protected:
  // The module's last interrupt read timed out: its arm is still pending in
  // the device, so the next wait sends none.
  bool mReadIntMessageLastCallTimedOutFlag[kParkedSlots];

 private:
  void mOpen() override;
  void mCloseDerived() override;
  // Resumes a short write with the missing bytes; the library pads each
  // transfer to 4 bytes. A one-byte write of 0 (how a module is disarmed)
  // lets the module's next wait arm again.
  void mWriteMessageToDpr(unsigned int numCharsToWrite) override;
  // Fewer bytes than asked leave eReadTimeout; FIFO 0 is resynchronised
  // before the next request.
  void mReadMessageFromDpr(unsigned int numCharsToRead) override;
  void mWriteBufferToDevice(unsigned char* pBuffer, unsigned int numCharsToWrite,
                            unsigned int* pNumCharsWritten) override;
  bool mReadBufferFromDevice(unsigned char* pBuffer, unsigned int maxCharsToRead,
                             unsigned int* pNumCharsRead) override;
  // The library sets 50 ms on both FIFOs' pipes, whatever the time-out is.
  void mSetRWTimeouts() override;
  // Arms the module (unless its arm is still pending and no disarm went
  // since), then takes the reply parked for the module, or reads one from
  // FIFO 1 (the library's 50 ms), or, while another wait reads, waits as long
  // for the reply that wait parks.
  // *pErrReturn: the reply's data byte (0 to 255), ekerneltimeout (time-out,
  // the reply read was another module's, or the read failed),
  // eIntReplyMismatch (header differs; the reply is dropped), or the arm
  // write's error.
  void mWait_For_Module_Interrupt(unsigned short moduleNum, unsigned int interruptEventReqOffset,
                                  unsigned int timeOutInMilliSeconds, int* pErrReturn) override;

  void mConstructPart2();
  void mInitMemberVars();
  // Reads one interrupt reply of numCharsToRead bytes from FIFO 1 and parks
  // it in the slot of its module. *pResult: the reply's data byte,
  // eReadTimeout or the library's code.
  void mReadInterruptMessageFromDpr(unsigned int numCharsToRead, int* pResult);
  // The shared USB steps over this channel's library handle and tables.
  CUsbLink mLink();

  unsigned int mLibTimeoutMs;
  bool mDataResyncNeeded;
  bool mIntResyncNeeded;
  bool mIntReading;  // a wait reads FIFO 1 now (under mExclusiveInterruptReadUsb3xx)
  std::atomic<bool> mDisarmedFlag[kParkedSlots];
};

#endif  // ZAV_USB3CHANNEL_H
