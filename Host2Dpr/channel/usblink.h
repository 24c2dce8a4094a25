// usblink.h: the steps both USB transports take the same way, over a small
// table of their library's calls: whole-message writes that resume after a
// short write, receive resynchronisation after a broken reply, and interrupt
// waits whose replies are parked per module. Internal to the transports; in
// the public folder because usbchannelfields.h names its records.
#ifndef ZAV_USBLINK_H
#define ZAV_USBLINK_H

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "critsect.h"
#include "dprchannel.h"
#include "usbhandle.h"
#include "wintypes.h"

// A USB library's calls and the names its transport logs them by.
struct UsbLibCalls {
  const char* className;  // "CUsbFtd2xx": the log texts' class
  const char* writeCall;  // "Write_BUF_SIZE_Usb2xx"
  const char* readCall;   // "Read_BUF_SIZE_UsbJx"
  unsigned int maxMessage;
  int (*write)(ZAV_USB_HANDLE, const BYTE*, unsigned int, unsigned int*);
  // `pipe`: the FIFO to read (USB 3); the USB 2 library has one per handle.
  int (*read)(ZAV_USB_HANDLE, BYTE*, unsigned int, unsigned int*, unsigned int pipe);
  // Sets the read time-out; null when the library's time-outs are fixed.
  int (*setTimeouts)(ZAV_USB_HANDLE, unsigned int);
};

// What one transport object keeps for the shared steps, by reference.
struct UsbLinkState {
  ZAV_USB_HANDLE& handle;
  // A broken reply may have left bytes behind on the data pipe, or on the
  // interrupt pipe; one stream may stand for both.
  bool& dataResyncNeeded;
  bool& intResyncNeeded;
  unsigned int& libTimeoutMs;  // the library's read time-out now
  BYTE (*parked)[kDprMessageBufferSize];
  bool* parkedFlags;
  // Per module: its last interrupt read timed out, so its arm is still
  // pending in the device. Null: every wait arms.
  bool* timedOutFlags;
  // Per module: a plain write of 0 at its arm offset went out (a disarm),
  // so its next wait must arm again. Null with timedOutFlags.
  std::atomic<bool>* disarmedFlags;
  unsigned int parkedSlots;
  // A wait is reading the interrupt pipe now (the reader); under the plan's
  // lock. One reader per object at a time, which reads without the lock.
  bool& intReading;
};

// How the interrupt wait of one transport goes; fixed per transport.
struct UsbWaitOptions {
  bool armWithInterruptFlag;  // the arm write carries CMDWORD_INTERRUPT
  bool setsTimeout;           // the read waits the wait's time-out
  bool returnsDataByte;       // a fresh reply's data byte is the result
  bool sharesDataChannel;     // the object is the data channel too: the
                              // arm leaves its last error alone
};

// One interrupt wait of one transport.
struct UsbWaitPlan {
  CCriticalSectionSynchronization& lock;  // the process-wide lock of the parked replies
  // Signalled under `lock` when a reply is parked or a reader is done, so a
  // waiting owner takes its reply at once.
  std::condition_variable_any& wake;
  unsigned int visit;  // numbers the wait's log lines
  unsigned int pipe;   // where interrupt replies arrive
  UsbWaitOptions options;
};

// The shared steps, run on one channel object. Every step keeps the
// transport contract of CHost2Dpr; the data steps run under the channel
// lock the engine holds, the interrupt wait under the plan's lock.
class CUsbLink {
 public:
  CUsbLink(CHost2Dpr& channel, const UsbLibCalls& lib, const UsbLinkState& state)
      : ch_(channel), lib_(lib), st_(state) {}

  // The outcome of the library's open call `initCall` ("Init_Usb2xx"): the
  // last error, the open flag, and for -3102 the not-found texts with the
  // attached serial numbers `serials` in the additional text.
  void ReportOpen(const char* initCall, int result, const char* serials);
  // Releases the handle with `release` ("Release_Usb2xx" in the log) and
  // forgets it, also when the release fails.
  void Close(int (*release)(ZAV_USB_HANDLE), const char* releaseCall);

  // Sends the first n bytes of mWriteMessage whole: after a short write only
  // the missing bytes go, so the device's byte stream keeps its framing. A
  // write that makes no progress three times leaves eWriteTimeout.
  // With `drainFirst`, a pending resynchronisation of the data pipe runs
  // first (only where the data pipe's reads are serialised with this write).
  void WriteMessage(unsigned int n, unsigned int dataPipe, bool drainFirst);
  // Reads n bytes into mReadMessage; fewer leave eReadTimeout and mark the
  // receive side for resynchronisation.
  void ReadMessage(unsigned int n, unsigned int dataPipe);
  void WriteRaw(const BYTE* pBuffer, unsigned int n, unsigned int* pWritten);
  bool ReadRaw(BYTE* pBuffer, unsigned int max, unsigned int* pGot, unsigned int dataPipe);
  // Drops what waits on the pipe after a partial or missing reply, so its
  // bytes cannot prefix the next reply.
  void Resynchronise(unsigned int pipe, bool& flag);
  // Reads one interrupt reply of n bytes and parks it in the slot of its
  // module. Returns 0, eReadTimeout or the library's code; *pDataByte gets
  // the reply's data byte.
  int ReadInterruptReply(unsigned int n, unsigned int pipe, int* pDataByte);
  // The whole wait: arm (unless the module's arm is still pending), then
  // take the module's parked reply, or read one as the object's reader, or,
  // while another wait reads, wait for the reply it parks (at most as long as
  // a read would take), and decide.
  void Wait(const UsbWaitPlan& plan, unsigned short moduleNum, unsigned int offset,
            unsigned int timeOutInMilliSeconds, int* pErrReturn);

 private:
  void LogCall(const char* op, const char* call, int code);
  // One read of an interrupt reply of n bytes into `reply`: 0 when it came
  // whole, eReadTimeout or the library's code. Takes no lock.
  int ReadInterruptBytes(unsigned int n, unsigned int pipe, BYTE* reply);
  // Parks a whole reply of n bytes in the slot of its module.
  void Park(const BYTE* reply, unsigned int n);

  // The steps of Wait, in order.
  class PlanLock;  // the plan's lock as a standard lockable
  // Sends the module's arm unless its last arm is still pending in the
  // device. False when the write failed (*pErrReturn holds its error).
  bool Arm(const UsbWaitPlan& plan, unsigned short moduleNum, unsigned int offset, int* pErrReturn);
  // The interrupt reply header the wait expects, into `wire`; its size.
  int ExpectedHeader(unsigned short moduleNum, unsigned int offset, BYTE* wire);
  // Under `lock`: until the module has a parked reply, reads one reply of n
  // bytes as the object's reader, or waits for the reader to park one. 0, or
  // the read's code (eReadTimeout when the wait ran out).
  int AwaitReply(const UsbWaitPlan& plan, std::unique_lock<PlanLock>& lock,
                 unsigned short moduleNum, unsigned int n, unsigned int timeOutInMilliSeconds);
  // The reader's turn: reads one reply of n bytes with `lock` released and
  // parks it. Returns the read's code.
  int ReadAsReader(const UsbWaitPlan& plan, std::unique_lock<PlanLock>& lock, unsigned int n,
                   unsigned int timeOutInMilliSeconds);
  // ReadInterruptBytes between the two timing traces of the wait's read.
  int TracedInterruptRead(unsigned int n, unsigned int pipe, BYTE* reply,
                          unsigned int timeOutInMilliSeconds);
  // Under the plan's lock: the wait's result from the module's parked reply
  // checked against the expected header `wire`, which frees the slot;
  // ekerneltimeout when the read timed out or no reply is parked for it.
  int TakeReply(const UsbWaitPlan& plan, unsigned short moduleNum, const BYTE* wire, int headerSize,
                int readResult);
  void LogWaitTimeout(const UsbWaitPlan& plan, const char* why);
  void LogReplyMismatch(const UsbWaitPlan& plan, const BYTE* wire, const BYTE* parked,
                        int headerSize);

  CHost2Dpr& ch_;
  const UsbLibCalls& lib_;
  UsbLinkState st_;
};

#endif  // ZAV_USBLINK_H
