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

CCriticalSectionSynchronization CUsbFtd2xx::mExclusiveInterruptReadUsb2xx;

namespace {

// A reply parked or a reader done, on any USB 2 channel of the process.
std::condition_variable_any interruptWake;

}  // namespace
std::atomic<unsigned int> CUsbFtd2xx::visitNum{0};

namespace {

constexpr unsigned kDataTimeoutMs = 50;
constexpr unsigned kForeverMs = 0xFFFFFFFF;
constexpr int kAltSerialsSize = 512;
// A USB 2 channel has one stream each way.
constexpr unsigned kOnlyPipe = 0;

int ReadUsb2(ZAV_USB_HANDLE h, BYTE* buffer, unsigned int max, unsigned int* got,
             unsigned int /*pipe*/) {
  return Read_BUF_SIZE_Usb2xx(h, buffer, max, got);
}

const UsbLibCalls kUsb2Calls = {
    "CUsbFtd2xx",         "Write_BUF_SIZE_Usb2xx", "Read_BUF_SIZE_UsbJx",
    USB2XX_MAX_MESSAGE,   Write_BUF_SIZE_Usb2xx,   ReadUsb2,
    SetRWTimeouts_Usb2xx,
};

}  // namespace

CUsbLink CUsbFtd2xx::mLink() {
  // One stream each way: one resynchronisation flag stands for both.
  return CUsbLink(
      *this, kUsb2Calls,
      mLinkState(mResyncNeeded, mResyncNeeded, mLibTimeoutMs, mIntReading, nullptr, nullptr));
}

CUsbFtd2xx::CUsbFtd2xx(WORD vendorID, WORD productID, const char* pDeviceTypeString,
                       BYTE dataOrIntFlag)
    : CUsbFtd2xx(vendorID, productID, "*", pDeviceTypeString, dataOrIntFlag) {}

CUsbFtd2xx::CUsbFtd2xx(WORD vendorID, WORD productID, const char* pSerialNum,
                       const char* pDeviceTypeString, BYTE dataOrIntFlag)
    : CUsbChannelFields(vendorID, productID, dataOrIntFlag) {
  mInitMemberVars();
  CopyTerminated(mSerialNum, sizeof mSerialNum, pSerialNum);
  CopyTerminated(mDeviceTypeString, sizeof mDeviceTypeString, pDeviceTypeString);
  mConstructPart2();
}

CUsbFtd2xx::~CUsbFtd2xx() { CUsbFtd2xx::mCloseDerived(); }

void CUsbFtd2xx::mInitMemberVars() {
  mSerialNum[0] = '\0';
  mDeviceTypeString[0] = '\0';
  memset(mReadIntMessagePresentFlag, 0, sizeof mReadIntMessagePresentFlag);
  memset(mReadIntMessage, 0, 16 * sizeof mReadIntMessage[0]);
  mHardwareBufferSize = USB2XX_MAX_MESSAGE;
  mMaxMessageSizeSupported = USB2XX_MAX_MESSAGE;
  mDataOrIntFlag = (mDataOrIntFlag == 'B' || mDataOrIntFlag == 'b') ? 'B' : 'A';
  mLibTimeoutMs = mDataOrIntFlag == 'A' ? kDataTimeoutMs : kForeverMs;
  mResyncNeeded = false;
  mIntReading = false;
}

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
  mLogHeaderVersion("CUsbFtd2xx", mSetMessageHeaderVersionFromDataDevice());
}

void CUsbFtd2xx::mOpen() {
  mClearLastError();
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
      break;
    }
  }

  char serials[kAltSerialsSize] = "";
  const int result = Init_Usb2xx(
      mDeviceTypeString, mSerialNum, mDataOrIntFlag, sizeof mMLoopThreadParams.deviceIdString,
      mMLoopThreadParams.deviceIdString, &mEUHandle, sizeof serials, serials);
  mLink().ReportOpen("Init_Usb2xx", result, serials);
}

void CUsbFtd2xx::mCloseDerived() { mLink().Close(Release_Usb2xx, "Release_Usb2xx"); }

void CUsbFtd2xx::mWriteMessageToDpr(unsigned int numCharsToWrite) {
  // The interrupt channel's reads run under the interrupt lock, not the
  // channel lock held here: it resynchronises in the wait.
  mLink().WriteMessage(numCharsToWrite, kOnlyPipe, mDataOrIntFlag == 'A');
}

void CUsbFtd2xx::mReadMessageFromDpr(unsigned int numCharsToRead) {
  mLink().ReadMessage(numCharsToRead, kOnlyPipe);
}

void CUsbFtd2xx::mWriteBufferToDevice(unsigned char* pBuffer, unsigned int numCharsToWrite,
                                      unsigned int* pNumCharsWritten) {
  mLink().WriteRaw(pBuffer, numCharsToWrite, pNumCharsWritten);
}

bool CUsbFtd2xx::mReadBufferFromDevice(unsigned char* pBuffer, unsigned int maxCharsToRead,
                                       unsigned int* pNumCharsRead) {
  return mLink().ReadRaw(pBuffer, maxCharsToRead, pNumCharsRead, kOnlyPipe);
}

void CUsbFtd2xx::mSetRWTimeouts() {
  mClearLastError();
  const unsigned int timeout = HookedTimeoutMs(mRWTimeoutsMillisec);
  const int result = SetRWTimeouts_Usb2xx(mEUHandle, timeout);
  if (result != 0) {
    mSetLastError(result, "[CUsbFtd2xx::mSetRWTimeouts] Error calling SetRWTimeouts_Usb2xx");
    return;
  }
  mLibTimeoutMs = timeout;
}

void CUsbFtd2xx::mReadInterruptMessageFromDpr(unsigned int numCharsToRead, int* pResult) {
  int dataByte = 0;
  *pResult = mLink().ReadInterruptReply(numCharsToRead, kOnlyPipe, &dataByte);
}

void CUsbFtd2xx::mWait_For_Module_Interrupt(unsigned short moduleNum,
                                            unsigned int interruptEventReqOffset,
                                            unsigned int timeOutInMilliSeconds, int* pErrReturn) {
  // The channel is in interrupt state: the arm write carries the bit.
  const UsbWaitPlan plan{.lock = mExclusiveInterruptReadUsb2xx,
                         .wake = interruptWake,
                         .visit = ++visitNum,
                         .pipe = kOnlyPipe,
                         .options = {.armWithInterruptFlag = false,
                                     .setsTimeout = true,
                                     .returnsDataByte = false,
                                     .sharesDataChannel = false}};
  mLink().Wait(plan, moduleNum, interruptEventReqOffset, timeOutInMilliSeconds, pErrReturn);
}
