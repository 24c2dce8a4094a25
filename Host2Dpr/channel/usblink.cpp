// usblink.cpp: the steps both USB transports share. Log texts name the
// transport's own class and library calls, so a line tells which transport
// wrote it.
#include "usblink.h"

#include <stdio.h>
#include <string.h>

#include <chrono>
#include <mutex>

#include "dbgoptions.h"
#include "dprchannelguard.h"
#include "errcodes.h"
#include "steptiming.h"

namespace {

// Writes in a row that move no byte before a message counts as not sent.
constexpr int kMaxStalledWrites = 3;
// A resynchronisation reads with this time-out, and at most this often.
constexpr unsigned kDrainTimeoutMs = 1;
constexpr int kMaxDrainReads = 64;
// Room for an interrupt reply: the longer header and its data byte.
constexpr unsigned kInterruptReplyRoom = kMaxDprMsgHeaderSize + 2;

}  // namespace

class CUsbLink::PlanLock {
 public:
  explicit PlanLock(CCriticalSectionSynchronization& lock) : lock_(lock) {}
  void lock() { lock_.Lock(); }
  void unlock() { lock_.Unlock(); }

 private:
  CCriticalSectionSynchronization& lock_;
};

void CUsbLink::LogCall(const char* op, const char* call, int code) {
  char text[160];
  snprintf(text, sizeof text, "[%s::%s] Error calling %s", lib_.className, op, call);
  ch_.mSetLastError(code, text);
}

void CUsbLink::ReportOpen(const char* initCall, int result, const char* serials) {
  ch_.mLastError = result;
  char text[sizeof(char[160]) + 2 + kDprAdditionalInfoSize + 96];
  if (result == 0) {
    ch_.mDeviceIsOpen = true;
  } else if (result == ZavFtStatusCode(eFT_DEVICE_NOT_FOUND)) {
    char notFound[160];
    snprintf(notFound, sizeof notFound,
             "[%s::mOpen] Error calling %s: Device with requested serial number was not found.",
             lib_.className, initCall);
    ch_.mSetLastError(result, notFound);
    char found[kDprAdditionalInfoSize + 96];
    snprintf(found, sizeof found, "[%s::mOpen] (These serial-numbered devices were found: %s)",
             lib_.className, serials);
    snprintf(text, sizeof text, "%s; %s", notFound, found);
    // The additional text keeps at most 512 characters.
    CopyTerminated(ch_.mLastErrorAdditionalDbgInfo, sizeof ch_.mLastErrorAdditionalDbgInfo, text);
    ch_.AddToLog("%s", found);
  } else {
    snprintf(text, sizeof text, "[%s::mOpen] Error calling %s", lib_.className, initCall);
    ch_.mSetLastError(result, text);
  }
}

void CUsbLink::Close(int (*release)(ZAV_USB_HANDLE), const char* releaseCall) {
  ch_.mClearLastError();
  const int result = release(st_.handle);
  // The library frees the handle even when the close fails; keeping it would
  // release another channel's handle once the slot is reused.
  st_.handle = -1;
  if (result != 0) {
    LogCall("mClose", releaseCall, result);
  } else {
    ch_.mDeviceIsOpen = false;
  }
  ch_.mMLoopThreadParams.deviceIsConnected = false;
}

void CUsbLink::WriteMessage(unsigned int n, unsigned int dataPipe, bool drainFirst) {
  ch_.mClearLastError();
  // Replies are read under the channel lock, which the caller holds here.
  if (drainFirst && st_.dataResyncNeeded) Resynchronise(dataPipe, st_.dataResyncNeeded);
  if (n > sizeof ch_.mWriteMessage) n = sizeof ch_.mWriteMessage;
  unsigned int sent = 0;
  int stalls = 0;
  while (sent < n) {
    unsigned int written = 0;
    const int result = lib_.write(st_.handle, ch_.mWriteMessage + sent, n - sent, &written);
    if (result != 0) {
      LogCall("mWriteMessageToDpr", lib_.writeCall, result);
      ch_.AddToLog(
          "%s input parameters were: mEUHandle = %d, mWriteMessage buffer at %p, and numCharsToWrite = %u",
          lib_.writeCall, st_.handle, static_cast<void*>(ch_.mWriteMessage), n);
      return;
    }
    // A library that pads to its transfer unit reports the padded count.
    if (written > n - sent) written = n - sent;
    const bool resumed = sent > 0;
    sent += written;
    if (sent == n) {
      if (resumed) {
        ch_.AddToLog(
            "[%s::mWriteMessageToDpr] Sent the rest of the message; now %u bytes of %u are written.",
            lib_.className, sent, n);
      }
      return;
    }
    ch_.AddToLog(
        "[%s::mWriteMessageToDpr] FTDI reports an error calling %s; %u bytes were written instead of %u.",
        lib_.className, lib_.writeCall, sent, n);
    stalls = written == 0 ? stalls + 1 : 0;
    if (stalls >= kMaxStalledWrites) {
      // The device holds part of a message: what it reads next is misframed
      // until the stream is resynchronised, so the failure must show.
      LogCall("mWriteMessageToDpr", lib_.writeCall, eWriteTimeout);
      return;
    }
  }
}

void CUsbLink::ReadMessage(unsigned int n, unsigned int dataPipe) {
  ch_.mClearLastError();
  if (n > sizeof ch_.mReadMessage) n = sizeof ch_.mReadMessage;
  unsigned int got = 0;
  int result = lib_.read(st_.handle, ch_.mReadMessage, n, &got, dataPipe);
  if (result == 0 && got < n) result = eReadTimeout;
  if (result != 0) {
    // Part of a reply, or one that may still come late, would otherwise
    // prefix the next reply.
    st_.dataResyncNeeded = true;
    LogCall("mReadMessageFromDpr", lib_.readCall, result);
  }
}

void CUsbLink::WriteRaw(const BYTE* pBuffer, unsigned int n, unsigned int* pWritten) {
  ch_.mClearLastError();
  unsigned int written = 0;
  int result = lib_.write(st_.handle, pBuffer, n, &written);
  if (written > n) written = n;
  if (pWritten != nullptr) *pWritten = written;
  if (result == 0 && written < n) result = eWriteTimeout;
  if (result != 0) LogCall("mWriteBufferToDevice", lib_.writeCall, result);
}

bool CUsbLink::ReadRaw(BYTE* pBuffer, unsigned int max, unsigned int* pGot, unsigned int dataPipe) {
  ch_.mClearLastError();
  unsigned int got = 0;
  const int result = lib_.read(st_.handle, pBuffer, max, &got, dataPipe);
  if (pGot != nullptr) *pGot = got;
  if (result != 0) {
    LogCall("mReadBufferFromDevice", lib_.readCall, result);
    return false;
  }
  return got > 0;
}

void CUsbLink::Resynchronise(unsigned int pipe, bool& flag) {
  flag = false;
  if (lib_.setTimeouts != nullptr && lib_.setTimeouts(st_.handle, kDrainTimeoutMs) != 0) return;
  BYTE scratch[kDprMessageBufferSize];
  const unsigned room = lib_.maxMessage < sizeof scratch ? lib_.maxMessage : sizeof scratch;
  unsigned int dropped = 0;
  for (int i = 0; i < kMaxDrainReads; ++i) {
    unsigned int got = 0;
    if (lib_.read(st_.handle, scratch, room, &got, pipe) != 0 || got == 0) break;
    dropped += got;
  }
  if (lib_.setTimeouts != nullptr) lib_.setTimeouts(st_.handle, st_.libTimeoutMs);
  if (dropped > 0) {
    ch_.AddToLog("[%s::mResynchroniseReceive] Dropped %u stale bytes from the receive side.",
                 lib_.className, dropped);
  }
}

int CUsbLink::ReadInterruptBytes(unsigned int n, unsigned int pipe, BYTE* reply) {
  unsigned int got = 0;
  const int result = lib_.read(st_.handle, reply, n, &got, pipe);
  char text[160];
  if (result != 0) {
    if (result != eReadTimeout) {
      snprintf(text, sizeof text, "[%s::mReadInterruptMessageFromDpr] Error calling %s",
               lib_.className, lib_.readCall);
      ch_.LogError(text, result);
    }
    if (got > 0) st_.intResyncNeeded = true;
    return result;
  }
  if (got < n) {
    if (got > 0) {
      st_.intResyncNeeded = true;
      snprintf(text, sizeof text,
               "[%s::mReadInterruptMessageFromDpr] Error calling %s (result was a partial read)",
               lib_.className, lib_.readCall);
      ch_.LogError(text, eReadTimeout);
    }
    return eReadTimeout;
  }
  return 0;
}

void CUsbLink::Park(const BYTE* reply, unsigned int n) {
  // The slot is the module bits of the reply's command word, so a reply from
  // the device can never index past the table.
  const unsigned int module = (reply[0] | reply[1] << 8) & CMDWORD_MODULE_MASK;
  memcpy(st_.parked[module], reply, n);
  st_.parkedFlags[module] = true;
}

int CUsbLink::ReadInterruptReply(unsigned int n, unsigned int pipe, int* pDataByte) {
  *pDataByte = 0;
  BYTE reply[kInterruptReplyRoom];
  if (n > sizeof reply) n = sizeof reply;
  const int result = ReadInterruptBytes(n, pipe, reply);
  if (result != 0) return result;
  Park(reply, n);
  *pDataByte = reply[n - 1];
  return 0;
}

void CUsbLink::Wait(const UsbWaitPlan& plan, unsigned short moduleNum, unsigned int offset,
                    unsigned int timeOutInMilliSeconds, int* pErrReturn) {
  *pErrReturn = 0;
  if (moduleNum >= st_.parkedSlots) {
    *pErrReturn = ekappluey;
    return;
  }
  if (!Arm(plan, moduleNum, offset, pErrReturn)) return;
  BYTE wire[kMaxDprMsgHeaderSize];
  const int headerSize = ExpectedHeader(moduleNum, offset, wire);
  PlanLock planLock(plan.lock);
  std::unique_lock<PlanLock> lock(planLock);
  const unsigned int n = static_cast<unsigned int>(headerSize) + 1;
  const int readResult = AwaitReply(plan, lock, moduleNum, n, timeOutInMilliSeconds);
  // The module's arm is still pending in the device when no reply came for
  // it, or another module's came instead; a failed read arms again.
  if (st_.timedOutFlags != nullptr)
    st_.timedOutFlags[moduleNum] = readResult == eReadTimeout || readResult == 0;
  *pErrReturn = TakeReply(plan, moduleNum, wire, headerSize, readResult);
}

bool CUsbLink::Arm(const UsbWaitPlan& plan, unsigned short moduleNum, unsigned int offset,
                   int* pErrReturn) {
  bool send = true;
  if (st_.timedOutFlags != nullptr) {
    ChannelGuard lock(plan.lock);
    if (st_.disarmedFlags[moduleNum].exchange(false)) st_.timedOutFlags[moduleNum] = false;
    send = !st_.timedOutFlags[moduleNum];
  }
  return ch_.mArmInterrupt(moduleNum, offset, send, plan.options.armWithInterruptFlag,
                           plan.options.sharesDataChannel, pErrReturn);
}

int CUsbLink::ExpectedHeader(unsigned short moduleNum, unsigned int offset, BYTE* wire) {
  // The reply header is decoded against a local expectation: the channel's
  // own headers belong to data exchanges, which may run on another thread
  // meanwhile (one object can carry both).
  ChannelGuard channel(ch_.mExclusiveReadWrite);
  return ch_.mExpectedInterruptReply(moduleNum, offset, wire);
}

int CUsbLink::AwaitReply(const UsbWaitPlan& plan, std::unique_lock<PlanLock>& lock,
                         unsigned short moduleNum, unsigned int n,
                         unsigned int timeOutInMilliSeconds) {
  // One wait at a time reads the object's interrupt pipe, without the lock:
  // a reply it reads for another module is parked and wakes that module's
  // wait at once, and the lock is never held across a read, so no wait (nor
  // its next arm) waits out another's read. A wait that finds the pipe
  // being read waits for its reply, or for the pipe, at most as long as its
  // own read would take.
  const unsigned int readMs = plan.options.setsTimeout ? timeOutInMilliSeconds : st_.libTimeoutMs;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(readMs);
  while (!st_.parkedFlags[moduleNum]) {
    if (!st_.intReading) return ReadAsReader(plan, lock, n, timeOutInMilliSeconds);
    if (plan.wake.wait_until(lock, until) == std::cv_status::timeout && !st_.parkedFlags[moduleNum])
      return eReadTimeout;
  }
  return 0;
}

int CUsbLink::ReadAsReader(const UsbWaitPlan& plan, std::unique_lock<PlanLock>& lock,
                           unsigned int n, unsigned int timeOutInMilliSeconds) {
  st_.intReading = true;
  lock.unlock();
  if (st_.intResyncNeeded) Resynchronise(plan.pipe, st_.intResyncNeeded);
  if (plan.options.setsTimeout && lib_.setTimeouts != nullptr) {
    lib_.setTimeouts(st_.handle, timeOutInMilliSeconds);
    st_.libTimeoutMs = timeOutInMilliSeconds;
  }
  BYTE reply[kInterruptReplyRoom];
  const int result = TracedInterruptRead(n, plan.pipe, reply, timeOutInMilliSeconds);
  lock.lock();
  if (result == 0) Park(reply, n);
  st_.intReading = false;
  plan.wake.notify_all();
  return result;
}

int CUsbLink::TracedInterruptRead(unsigned int n, unsigned int pipe, BYTE* reply,
                                  unsigned int timeOutInMilliSeconds) {
  const bool timing = iniOptions.option_Debug_MeasureIntTiming == 1;
  if (timing) {
    CHost2Dpr::mTimingTrace(
        "mWait_For_Module_Interrupt::mReadInterruptMessageFromDpr(timeOutInMilliSeconds = %u (0x%08X))",
        timeOutInMilliSeconds, timeOutInMilliSeconds);
  }
  const int result = ReadInterruptBytes(n, pipe, reply);
  if (timing) {
    CHost2Dpr::mTimingTrace(
        "mWait_For_Module_Interrupt::mReadInterruptMessageFromDpr(timeOutInMilliSeconds = %u (0x%08X)) - completed",
        timeOutInMilliSeconds, timeOutInMilliSeconds);
  }
  return result;
}

int CUsbLink::TakeReply(const UsbWaitPlan& plan, unsigned short moduleNum, const BYTE* wire,
                        int headerSize, int readResult) {
  if (readResult == eReadTimeout) {
    LogWaitTimeout(plan, "Timeout expired before interrupt occurred");
    return ekerneltimeout;
  }
  if (!st_.parkedFlags[moduleNum]) {
    LogWaitTimeout(plan,
                   "mReadInterruptMessageFromDpr retrieved an interrupt reply for a different "
                   "module, so return a Timeout error");
    return ekerneltimeout;
  }
  BYTE* parked = st_.parked[moduleNum];
  int result = 0;
  if (memcmp(wire, parked, static_cast<size_t>(headerSize)) != 0) {
    LogReplyMismatch(plan, wire, parked, headerSize);
    result = eIntReplyMismatch;
  } else if (plan.options.returnsDataByte) {
    // A reply parked by an earlier wait carries its data byte as a fresh one does.
    result = parked[headerSize];
  }
  st_.parkedFlags[moduleNum] = false;
  // The reply answered the module's pending arm: its next wait arms again.
  if (st_.timedOutFlags != nullptr) st_.timedOutFlags[moduleNum] = false;
  memset(parked, 0, kDprMessageBufferSize);
  return result;
}

void CUsbLink::LogWaitTimeout(const UsbWaitPlan& plan, const char* why) {
  if (iniOptions.option_Debug_LogUsbIntTimeouts != 1) return;
  char line[256];
  snprintf(line, sizeof line, "[%s::mWait_For_Module_Interrupt (%u)] Error: %s [ekerneltimeout]",
           lib_.className, plan.visit, why);
  ch_.LogError(line, ekerneltimeout);
}

void CUsbLink::LogReplyMismatch(const UsbWaitPlan& plan, const BYTE* wire, const BYTE* parked,
                                int headerSize) {
  auto hex = [&](const BYTE* header, char(&text)[24]) {
    WORD words[kMaxDprMsgHeaderSize / 2];
    memcpy(words, header, static_cast<size_t>(headerSize));
    ch_.HexWordString(words, headerSize / 2, text, sizeof text);
  };
  char expectedText[24], receivedText[24];
  hex(wire, expectedText);
  hex(parked, receivedText);
  char line[256];
  snprintf(line, sizeof line,
           "[%s::mWait_For_Module_Interrupt (%u)] Error:  Header/Data mismatch in interrupt reply "
           "[eIntReplyMismatch] - Expected [%s], Received [%s]",
           lib_.className, plan.visit, expectedText, receivedText);
  ch_.LogError(line, eIntReplyMismatch);
}
