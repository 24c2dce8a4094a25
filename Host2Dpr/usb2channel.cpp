// usb2channel.cpp: the USB 2 transport. Moves bytes through libfifo2, turns
// its results into the channel's last error, keeps the byte stream framed
// (short writes resumed, stale bytes dropped after a broken reply) and parks
// interrupt replies per module.
#include "usb2channel.h"

#include <stdio.h>
#include <string.h>

#include "dbgoptions.h"
#include "dprchannelguard.h"
#include "errcodes.h"
#include "steptiming.h"
#include "waithooks.h"

// One lock for every instance: interrupt replies are read, parked and taken under it.
CCriticalSectionSynchronization CUsbFtd2xx::mExclusiveInterruptReadUsb2xx;
// Counts waits across all instances; each wait's number tags its own log lines.
std::atomic<unsigned int> CUsbFtd2xx::visitNum{0};

namespace {

// Library read and write time-out of a data channel.
constexpr unsigned kDataTimeoutMs = 50;
// An interrupt channel keeps the library at this time-out until a wait sets one of its own.
constexpr unsigned kForeverMs = 0xFFFFFFFF;
// Size of the lists of found serials, and the most characters kept in the additional error text.
constexpr int kAltSerialsSize = 512;
// Writes in a row that move no byte before a message counts as not sent.
constexpr int kMaxStalledWrites = 3;
// A resynchronisation reads with this time-out, and at most this often.
constexpr unsigned kDrainTimeoutMs = 1;
constexpr int kMaxDrainReads = 64;

}  // namespace

// "*" as the serial number accepts any device of the type. When several USB2 devices are attached,
// mOpen then requires that exactly one of them matches the type.
CUsbFtd2xx::CUsbFtd2xx(WORD vendorID, WORD productID, const char* pDeviceTypeString,
                       BYTE dataOrIntFlag)
    : CUsbFtd2xx(vendorID, productID, "*", pDeviceTypeString, dataOrIntFlag) {}

// mInitMemberVars clears both strings, so the copies must come after it, and mConstructPart2 opens
// the device last, once the names are in place.
CUsbFtd2xx::CUsbFtd2xx(WORD vendorID, WORD productID, const char* pSerialNum,
                       const char* pDeviceTypeString, BYTE dataOrIntFlag)
    : mVendorID(vendorID), mProductID(productID), mDataOrIntFlag(dataOrIntFlag), mEUHandle(-1) {
  mInitMemberVars();
  CopyTerminated(mSerialNum, sizeof mSerialNum, pSerialNum);
  CopyTerminated(mDeviceTypeString, sizeof mDeviceTypeString, pDeviceTypeString);
  mConstructPart2();
}

// The qualified call runs this class's own close, which releases the library handle when the
// object goes.
CUsbFtd2xx::~CUsbFtd2xx() { CUsbFtd2xx::mCloseDerived(); }

void CUsbFtd2xx::mInitMemberVars() {
  mSerialNum[0] = '\0';
  mDeviceTypeString[0] = '\0';
  memset(mReadIntMessagePresentFlag, 0, sizeof mReadIntMessagePresentFlag);
  memset(mReadIntMessage, 0, 16 * sizeof mReadIntMessage[0]);
  mHardwareBufferSize = USB2XX_MAX_MESSAGE;
  mMaxMessageSizeSupported = USB2XX_MAX_MESSAGE;
  // "B" or "b" makes an interrupt channel; any other flag makes a data channel, marked 'A'.
  mDataOrIntFlag = (mDataOrIntFlag == 'B' || mDataOrIntFlag == 'b') ? 'B' : 'A';
  // mLibTimeoutMs mirrors the time-out the library is set to; resynchronisation restores it after
  // draining.
  mLibTimeoutMs = mDataOrIntFlag == 'A' ? kDataTimeoutMs : kForeverMs;
  mResyncNeeded = false;
}

// Stops after a failed open, with mLastError set. Only a data channel adjusts its time-outs and
// negotiates the header version.
void CUsbFtd2xx::mConstructPart2() {
  mOpen();
  if (mLastError != 0) return;
  mMLoopThreadParams.deviceIsConnected = true;
  if (mDataOrIntFlag != 'A') return;
  // Tests shorten the read time-out through the wait hook; without a hook
  // this is the 50 ms the library set at the open.
  if (HookedTimeoutMs(mRWTimeoutsMillisec) != mLibTimeoutMs) {
    mSetRWTimeouts();
    if (mLastError != 0) return;
  }
  // The negotiated version is only logged here.
  const int version = mSetMessageHeaderVersionFromDataDevice();
  if (version == MESSAGE_HEADER_V0_VERSION) {
    AddToLog("[CUsbFtd2xx::mConstructPart2]: Info: After call to CHost2Dpr::mSetMessageHeaderVersion, "
             "we are using MESSAGE_HEADER_V0_VERSION");
  } else if (version == MESSAGE_HEADER_V1_VERSION) {
    AddToLog("[CUsbFtd2xx::mConstructPart2]: Info: After call to CHost2Dpr::mSetMessageHeaderVersion, "
             "we are using MESSAGE_HEADER_V1_VERSION");
  } else {
    AddToLog("[CUsbFtd2xx::mConstructPart2]: Info: After call to CHost2Dpr::mSetMessageHeaderVersion, "
             "we are confused; eKappluey would be appropriate");
  }
}

void CUsbFtd2xx::mOpen() {
  mClearLastError();
  // Checked only when more than one USB2 device is attached and any serial is accepted. The device
  // type must then match exactly one device; otherwise the open fails, with the found serials in
  // the additional text.
  if (IsMoreThanOneUsb2xxDevicePresent() && strcmp(mSerialNum, "*") == 0) {
    static const struct {
      const char* model;
      BOOL (*exactlyOne)(void);
    } kModels[] = {
        {USB2XX_MODEL_QORB_JX, IsExactlyOneQorbJxDevicePresent},
        {USB2XX_MODEL_QORB_VYK, IsExactlyOneQorbVykDevicePresent},
        {USB2XX_MODEL_BRUX, IsExactlyOneUsbBruxDevicePresent},
        {USB2XX_MODEL_1553_USB_JX, IsExactlyOne1553UsbJxDevicePresent},
    };
    for (const auto& m : kModels) {
      if (strcmp(mDeviceTypeString, m.model) != 0) continue;
      if (!m.exactlyOne()) {
        mLastError = eUsbQorbMultipleDevsAsStar;
        GetUsb2xxDevSerNums(kAltSerialsSize, mLastErrorAdditionalDbgInfo);
        return;
      }
      // A type that is not in the table goes on to Init_Usb2xx unchecked.
      break;
    }
  }

  char serials[kAltSerialsSize] = "";
  // The library fills in the device id string and the handle, and puts the serials it found into
  // serials.
  const int result = Init_Usb2xx(mDeviceTypeString, mSerialNum, mDataOrIntFlag,
                                 sizeof mMLoopThreadParams.deviceIdString,
                                 mMLoopThreadParams.deviceIdString, &mEUHandle, sizeof serials, serials);
  mLastError = result;
  if (result == 0) {
    mDeviceIsOpen = true;
  } else if (result == kFtStatusBase - static_cast<int>(eFT_DEVICE_NOT_FOUND)) {
    static const char kNotFound[] =
        "[CUsbFtd2xx::mOpen] Error calling Init_Usb2xx: Device with requested serial number was not found.";
    LogError(kNotFound, result);
    char found[kAltSerialsSize + 96];
    snprintf(found, sizeof found, "[CUsbFtd2xx::mOpen] (These serial-numbered devices were found: %s)",
             serials);
    char joined[sizeof kNotFound + 2 + sizeof found];
    snprintf(joined, sizeof joined, "%s; %s", kNotFound, found);
    // The additional text keeps at most 512 characters.
    const size_t keep = strnlen(joined, kAltSerialsSize);
    memcpy(mLastErrorAdditionalDbgInfo, joined, keep);
    mLastErrorAdditionalDbgInfo[keep] = '\0';
    // The found list goes to the log whole, even when the additional text is cut.
    AddToLog("%s", found);
  } else {
    LogError("[CUsbFtd2xx::mOpen] Error calling Init_Usb2xx", result);
  }
}

void CUsbFtd2xx::mCloseDerived() {
  mClearLastError();
  const int result = Release_Usb2xx(mEUHandle);
  // The library frees the handle even when the close fails; keeping it would
  // release another channel's handle once the slot is reused.
  mEUHandle = -1;
  // Only a successful close marks the device closed, but the device counts as disconnected either
  // way.
  if (result != 0) {
    mLastError = result;
    LogError("[CUsbFtd2xx::mClose] Error calling Release_Usb2xx", result);
  } else {
    mDeviceIsOpen = false;
  }
  mMLoopThreadParams.deviceIsConnected = false;
}

void CUsbFtd2xx::mResynchroniseReceive() {
  // The flag is cleared first, so a failure to set the short time-out skips the drain instead of
  // retrying it on every write.
  mResyncNeeded = false;
  if (SetRWTimeouts_Usb2xx(mEUHandle, kDrainTimeoutMs) != 0) return;
  BYTE scratch[USB2XX_MAX_MESSAGE];
  unsigned int dropped = 0;
  // Reads with a 1 ms time-out until a read fails or brings nothing, at most 64 times, so a device
  // that keeps sending cannot hold the caller.
  for (int i = 0; i < kMaxDrainReads; ++i) {
    unsigned int got = 0;
    if (Read_BUF_SIZE_Usb2xx(mEUHandle, scratch, sizeof scratch, &got) != 0 || got == 0) break;
    dropped += got;
  }
  // Restores the time-out the channel was using before the drain.
  SetRWTimeouts_Usb2xx(mEUHandle, mLibTimeoutMs);
  if (dropped > 0) {
    AddToLog("[CUsbFtd2xx::mResynchroniseReceive] Dropped %u stale bytes from the receive side.", dropped);
  }
}

void CUsbFtd2xx::mWriteMessageToDpr(unsigned int numCharsToWrite) {
  mClearLastError();
  // Data channel replies are read under the channel lock, which the caller
  // holds here; the interrupt channel resynchronises under its own lock.
  if (mDataOrIntFlag == 'A' && mResyncNeeded) mResynchroniseReceive();
  if (numCharsToWrite > sizeof mWriteMessage) numCharsToWrite = sizeof mWriteMessage;
  unsigned int sent = 0;
  int stalls = 0;
  // A short write is resumed where it stopped, so the device never gets a message with a gap
  // inside it.
  while (sent < numCharsToWrite) {
    unsigned int written = 0;
    const int result =
        Write_BUF_SIZE_Usb2xx(mEUHandle, mWriteMessage + sent, numCharsToWrite - sent, &written);
    if (result != 0) {
      mLastError = result;
      LogError("[CUsbFtd2xx::mWriteMessageToDpr] Error calling Write_BUF_SIZE_Usb2xx", result);
      AddToLog("Write_BUF_SIZE_Usb2xx input parameters were: mEUHandle = %d, mWriteMessage buffer at %p, "
               "and numCharsToWrite = %u",
               mEUHandle, static_cast<void*>(mWriteMessage), numCharsToWrite);
      return;
    }
    // A count above what was asked for is capped, so sent never passes numCharsToWrite.
    if (written > numCharsToWrite - sent) written = numCharsToWrite - sent;
    const bool resumed = sent > 0;
    sent += written;
    if (sent == numCharsToWrite) {
      if (resumed) {
        AddToLog("[CUsbFtd2xx::mWriteMessageToDpr] Sent the rest of the message; now %u bytes of %u are written.",
                 sent, numCharsToWrite);
      }
      return;
    }
    // Logged at every short write, including those that made progress.
    AddToLog("[CUsbFtd2xx::mWriteMessageToDpr] FTDI reports an error calling Write_BUF_SIZE_Usb2xx; "
             "%u bytes were written instead of %u.",
             sent, numCharsToWrite);
    // Only writes in a row that move nothing count, and any progress resets the count. With 20
    // bytes, 12 sent and then three zero-byte writes, the message fails with eWriteTimeout and 12
    // bytes at the device.
    stalls = written == 0 ? stalls + 1 : 0;
    if (stalls >= kMaxStalledWrites) {
      // The device holds part of a message: what it reads next is misframed
      // until the stream is resynchronised, so the failure must show.
      mLastError = eWriteTimeout;
      LogError("[CUsbFtd2xx::mWriteMessageToDpr] Error calling Write_BUF_SIZE_Usb2xx", eWriteTimeout);
      return;
    }
  }
}

void CUsbFtd2xx::mReadMessageFromDpr(unsigned int numCharsToRead) {
  mClearLastError();
  // Clamped to the reply buffer; a read that returns fewer bytes counts as a time-out.
  if (numCharsToRead > sizeof mReadMessage) numCharsToRead = sizeof mReadMessage;
  unsigned int got = 0;
  int result = Read_BUF_SIZE_Usb2xx(mEUHandle, mReadMessage, numCharsToRead, &got);
  if (result == 0 && got < numCharsToRead) result = eReadTimeout;
  if (result != 0) {
    mLastError = result;
    // Part of a reply, or one that may still come late, would otherwise
    // prefix the next reply.
    mResyncNeeded = true;
    LogError("[CUsbFtd2xx::mReadMessageFromDpr] Error calling Read_BUF_SIZE_UsbJx", result);
  }
}

// One library call, with no resuming. *pNumCharsWritten gets the count even when it is short, and
// a short count is reported as eWriteTimeout.
void CUsbFtd2xx::mWriteBufferToDevice(unsigned char* pBuffer, unsigned int numCharsToWrite,
                                      unsigned int* pNumCharsWritten) {
  mClearLastError();
  unsigned int written = 0;
  int result = Write_BUF_SIZE_Usb2xx(mEUHandle, pBuffer, numCharsToWrite, &written);
  if (pNumCharsWritten != nullptr) *pNumCharsWritten = written;
  if (result == 0 && written < numCharsToWrite) result = eWriteTimeout;
  if (result != 0) {
    mLastError = result;
    LogError("[CUsbFtd2xx::mWriteBufferToDevice] Error calling Write_BUF_SIZE_Usb2xx", result);
  }
}

// Returns true only when bytes arrived without error; a read that brings nothing returns false
// with no error set.
bool CUsbFtd2xx::mReadBufferFromDevice(unsigned char* pBuffer, unsigned int maxCharsToRead,
                                       unsigned int* pNumCharsRead) {
  mClearLastError();
  unsigned int got = 0;
  const int result = Read_BUF_SIZE_Usb2xx(mEUHandle, pBuffer, maxCharsToRead, &got);
  if (pNumCharsRead != nullptr) *pNumCharsRead = got;
  if (result != 0) {
    mLastError = result;
    LogError("[CUsbFtd2xx::mReadBufferFromDevice] Error calling Read_BUF_SIZE_UsbJx", result);
    return false;
  }
  return got > 0;
}

void CUsbFtd2xx::mSetRWTimeouts() {
  mClearLastError();
  // The hooked value is what the library gets, and mLibTimeoutMs follows it only when the library
  // accepts it.
  const unsigned int timeout = HookedTimeoutMs(mRWTimeoutsMillisec);
  const int result = SetRWTimeouts_Usb2xx(mEUHandle, timeout);
  if (result != 0) {
    mLastError = result;
    LogError("[CUsbFtd2xx::mSetRWTimeouts] Error calling SetRWTimeouts_Usb2xx", result);
    return;
  }
  mLibTimeoutMs = timeout;
}

// Reads one interrupt reply of up to 10 bytes and parks it under its module. Failures go to
// *pResult, not to mLastError.
void CUsbFtd2xx::mReadInterruptMessageFromDpr(unsigned int numCharsToRead, int* pResult) {
  *pResult = 0;
  BYTE reply[10];
  if (numCharsToRead > sizeof reply) numCharsToRead = sizeof reply;
  unsigned int got = 0;
  const int result = Read_BUF_SIZE_Usb2xx(mEUHandle, reply, numCharsToRead, &got);
  if (result != 0) {
    *pResult = result;
    // Time-outs are expected while waiting, so they are not logged.
    if (result != eReadTimeout) {
      LogError("[CUsbFtd2xx::mReadInterruptMessageFromDpr] Error calling Read_BUF_SIZE_UsbJx", result);
    }
    // Bytes of a broken reply stay in the stream, so the next read drains them first.
    if (got > 0) mResyncNeeded = true;
    return;
  }
  if (got < numCharsToRead) {
    *pResult = eReadTimeout;
    if (got > 0) {
      mResyncNeeded = true;
      LogError("[CUsbFtd2xx::mReadInterruptMessageFromDpr] Error calling Read_BUF_SIZE_UsbJx "
               "(result was a partial read)",
               eReadTimeout);
    }
    return;
  }
  // The slot is the module bits of the reply's command word, so a reply from
  // the device can never index past the table.
  const unsigned int module = (reply[0] | reply[1] << 8) & CMDWORD_MODULE_MASK;
  memcpy(mReadIntMessage[module], reply, numCharsToRead);
  mReadIntMessagePresentFlag[module] = true;
}

void CUsbFtd2xx::mWait_For_Module_Interrupt(unsigned short moduleNum, unsigned int interruptEventReqOffset,
                                            unsigned int timeOutInMilliSeconds, int* pErrReturn) {
  // The enable byte is written before the interrupt lock is taken. A reply already parked for this
  // module is then used, or else one reply is read. The result, 0, ekappluey, ekerneltimeout or
  // eIntReplyMismatch, goes to *pErrReturn.
  const unsigned int visit = ++visitNum;
  *pErrReturn = 0;
  // Module numbers beyond the mask have no parking slot.
  if (moduleNum > CMDWORD_MODULE_MASK) {
    *pErrReturn = ekappluey;
    return;
  }
  const bool timing = iniOptions.option_Debug_MeasureIntTiming == 1;
  const bool logTimeouts = iniOptions.option_Debug_LogUsbIntTimeouts == 1;
  if (timing) TimeStampFPrint("mWait_For_Module_Interrupt::WriteByteToDpr(TurnOnInterrupts)");
  WriteByteToDpr(moduleNum, interruptEventReqOffset, 1, false);
  if (timing) TimeStampFPrint("mWait_For_Module_Interrupt::WriteByteToDpr(TurnOnInterrupts) - completed");

  ChannelGuard lock(mExclusiveInterruptReadUsb2xx);
  // Falls back to 8 header bytes when the header size is not yet known. The read takes the header
  // plus one byte, which is 9 bytes in that case.
  const int headerSize = mReadMsgHeader.GetMsgHeaderSize() > 0 ? mReadMsgHeader.GetMsgHeaderSize() : 8;
  int readResult = 0;
  // Another waiter's read may already have parked this module's reply; no read is made then.
  if (!mReadIntMessagePresentFlag[moduleNum]) {
    if (mResyncNeeded) mResynchroniseReceive();
    // The caller's time-out becomes the library's and is recorded, so a later drain restores this
    // value.
    SetRWTimeouts_Usb2xx(mEUHandle, timeOutInMilliSeconds);
    mLibTimeoutMs = timeOutInMilliSeconds;
    if (timing) {
      TimeStampFPrint("mWait_For_Module_Interrupt::mReadInterruptMessageFromDpr(timeOutInMilliSeconds = %u (0x%08X))",
                      timeOutInMilliSeconds, timeOutInMilliSeconds);
    }
    mReadInterruptMessageFromDpr(static_cast<unsigned int>(headerSize) + 1, &readResult);
    if (timing) {
      TimeStampFPrint(
          "mWait_For_Module_Interrupt::mReadInterruptMessageFromDpr(timeOutInMilliSeconds = %u (0x%08X)) - completed",
          timeOutInMilliSeconds, timeOutInMilliSeconds);
    }
  }

  char line[256];
  if (readResult == eReadTimeout) {
    *pErrReturn = ekerneltimeout;
    if (logTimeouts) {
      snprintf(line, sizeof line,
               "[CUsbFtd2xx::mWait_For_Module_Interrupt (%u)] Error: Timeout expired before interrupt occurred "
               "[ekerneltimeout]",
               visit);
      LogError(line, ekerneltimeout);
    }
  } else if (mReadIntMessagePresentFlag[moduleNum]) {
    // The expected header is rebuilt with the same version, the module with CMDWORD_INTERRUPT, the
    // requested offset and one data element. Only the header bytes are compared, not the byte
    // after them.
    CDprMsgHeader expected;
    expected.SetMsgHeaderVer(mReadMsgHeader.GetMsgHeaderVer());
    expected.SetCmdWord(static_cast<WORD>(moduleNum | CMDWORD_INTERRUPT));
    expected.SetOffsetAddress(interruptEventReqOffset);
    expected.SetNumDataElements(1);
    BYTE wire[16] = {};
    expected.ExportToMsgHeader(wire);
    BYTE* parked = mReadIntMessage[moduleNum];
    if (memcmp(wire, parked, static_cast<size_t>(headerSize)) != 0) {
      *pErrReturn = eIntReplyMismatch;
      WORD expectedWords[8], receivedWords[8];
      memcpy(expectedWords, wire, static_cast<size_t>(headerSize));
      memcpy(receivedWords, parked, static_cast<size_t>(headerSize));
      char expectedText[24], receivedText[24];
      // Both headers are logged as headerSize/2 words in hex.
      HexWordString(expectedWords, headerSize / 2, expectedText, sizeof expectedText);
      HexWordString(receivedWords, headerSize / 2, receivedText, sizeof receivedText);
      snprintf(line, sizeof line,
               "[CUsbFtd2xx::mWait_For_Module_Interrupt (%u)] Error:  Header/Data mismatch in interrupt reply "
               "[eIntReplyMismatch] - Expected [%s], Received [%s]",
               visit, expectedText, receivedText);
      LogError(line, eIntReplyMismatch);
    }
    // The slot is emptied even after a mismatch, so a wrong reply is reported once only.
    mReadIntMessagePresentFlag[moduleNum] = false;
    memset(parked, 0, kUsb2ParkedReplySize);
  } else {
    *pErrReturn = ekerneltimeout;
    // Reached when the read parked a reply for another module, where that module's waiter will
    // find it, or failed with an error other than a time-out; both cases report a time-out.
    if (logTimeouts) {
      snprintf(line, sizeof line,
               "[CUsbFtd2xx::mWait_For_Module_Interrupt (%u)] Error: mReadInterruptMessageFromDpr retrieved an "
               "interrupt reply for a different module, so return a Timeout error [ekerneltimeout]",
               visit);
      LogError(line, ekerneltimeout);
    }
  }
}
