// usb3channel.cpp: the USB 3 transport. Moves bytes through libfifo3 on
// FIFO 0, turns its results into the channel's last error, and reads
// interrupt replies from FIFO 1, parked per module, through the steps it
// shares with the USB 2 transport.
#include "usb3channel.h"

#include <stdio.h>
#include <string.h>

#include "dbgoptions.h"
#include "dprchannelguard.h"
#include "errcodes.h"

CCriticalSectionSynchronization CUsbFtd3xx::mExclusiveInterruptReadUsb3xx;
std::atomic<unsigned int> CUsbFtd3xx::visitNum{0};

namespace {

// A reply parked or a reader done, on any USB 3 channel of the process.
std::condition_variable_any interruptWake;

}  // namespace

namespace {

constexpr unsigned kLibTimeoutMs = 50;
constexpr int kAltSerialsSize = 512;

int ReadUsb3(ZAV_USB_HANDLE h, BYTE* buffer, unsigned int max, unsigned int* got,
             unsigned int fifo) {
  return Read_BUF_SIZE_Usb3xx(h, buffer, max, got, fifo);
}

// Its time-outs are fixed at 50 ms: a drain waits them out once.
const UsbLibCalls kUsb3Calls = {
    "CUsbFtd3xx",
    "Write_BUF_SIZE_Usb3xx",
    "Read_BUF_SIZE_Usb3xx",
    USB3XX_MAX_MESSAGE,
    Write_BUF_SIZE_Usb3xx,
    ReadUsb3,
    nullptr,
};

}  // namespace

CUsbLink CUsbFtd3xx::mLink() {
  return CUsbLink(*this, kUsb3Calls,
                  mLinkState(mDataResyncNeeded, mIntResyncNeeded, mLibTimeoutMs, mIntReading,
                             mReadIntMessageLastCallTimedOutFlag, mDisarmedFlag));
}

CUsbFtd3xx::CUsbFtd3xx(WORD vendorID, WORD productID, const char* pDeviceTypeString,
                       BYTE dataOrIntFlag)
    : CUsbFtd3xx(vendorID, productID, "*", pDeviceTypeString, dataOrIntFlag) {}

CUsbFtd3xx::CUsbFtd3xx(WORD vendorID, WORD productID, const char* pSerialNum,
                       const char* pDeviceTypeString, BYTE dataOrIntFlag)
    : CUsbChannelFields(vendorID, productID, dataOrIntFlag) {
  mInitMemberVars();
  CopyTerminated(mSerialNum, sizeof mSerialNum, pSerialNum);
  CopyTerminated(mDeviceTypeString, sizeof mDeviceTypeString, pDeviceTypeString);
  mConstructPart2();
}

CUsbFtd3xx::~CUsbFtd3xx() { CUsbFtd3xx::mCloseDerived(); }

void CUsbFtd3xx::mInitMemberVars() {
  mSerialNum[0] = '\0';
  mDeviceTypeString[0] = '\0';
  memset(mReadIntMessage, 0, sizeof mReadIntMessage);
  memset(mReadIntMessagePresentFlag, 0, sizeof mReadIntMessagePresentFlag);
  memset(mReadIntMessageLastCallTimedOutFlag, 0, sizeof mReadIntMessageLastCallTimedOutFlag);
  for (auto& f : mDisarmedFlag) f = false;
  mHardwareBufferSize = USB3XX_MAX_MESSAGE;
  mMaxMessageSizeSupported = USB3XX_MAX_MESSAGE;
  mDataOrIntFlag = (mDataOrIntFlag == 'B' || mDataOrIntFlag == 'b') ? 'B' : 'A';
  mLibTimeoutMs = kLibTimeoutMs;
  mDataResyncNeeded = false;
  mIntResyncNeeded = false;
  mIntReading = false;
}

void CUsbFtd3xx::mConstructPart2() {
  mOpen();
  if (mLastError != 0) return;
  mMLoopThreadParams.deviceIsConnected = true;
  // The open set the data pipes only; interrupt waits read FIFO 1 with the
  // same 50 ms.
  mSetRWTimeouts();
  if (mLastError != 0) return;
  mLogHeaderVersion("CUsbFtd3xx", mSetMessageHeaderVersionFromDataDevice());
}

void CUsbFtd3xx::mOpen() {
  mClearLastError();
  if (IsMoreThanOneUsb3xxDevicePresent() && strcmp(mSerialNum, "*") == 0) {
    int count = 0;
    HowManyUsb3xxDevicesPresent(&count);
    if (strcmp(mDeviceTypeString, USB3XX_MODEL_QORB2) == 0 && count > 1) {
      mLastError = eUsbQorbMultipleDevsAsStar;
      GetUsb3xxDevSerNums(kAltSerialsSize, mLastErrorAdditionalDbgInfo);
      return;
    }
  }
  char serials[kAltSerialsSize] = "";
  const int result = Init_Usb3xx(
      mDeviceTypeString, mSerialNum, mDataOrIntFlag, sizeof mMLoopThreadParams.deviceIdString,
      mMLoopThreadParams.deviceIdString, &mEUHandle, sizeof serials, serials);
  mLink().ReportOpen("Init_Usb3xx", result, serials);
}

void CUsbFtd3xx::mCloseDerived() { mLink().Close(Release_Usb3xx, "Release_Usb3xx"); }

void CUsbFtd3xx::mWriteMessageToDpr(unsigned int numCharsToWrite) {
  // A plain one-byte write of 0 is how a module is disarmed (the bridge does
  // so when it releases the module): its pending arm is gone.
  const WORD cmd = mWriteMsgHeader.GetCmdWord();
  const int size = mWriteMsgHeader.GetMsgHeaderSize();
  const int h = size > 0 ? size : kMaxDprMsgHeaderSize;
  if ((cmd & (CMDWORD_WRITE | CMDWORD_16BIT | CMDWORD_32BIT | CMDWORD_INTERRUPT)) ==
          CMDWORD_WRITE &&
      mWriteMsgHeader.GetNumDataElements() == 1 &&
      numCharsToWrite == static_cast<unsigned>(h) + 1 && mWriteMessage[h] == 0) {
    mDisarmedFlag[cmd & CMDWORD_MODULE_MASK] = true;
  }
  mLink().WriteMessage(numCharsToWrite, USB3XX_FIFO_DATA, true);
}

void CUsbFtd3xx::mReadMessageFromDpr(unsigned int numCharsToRead) {
  mLink().ReadMessage(numCharsToRead, USB3XX_FIFO_DATA);
}

void CUsbFtd3xx::mWriteBufferToDevice(unsigned char* pBuffer, unsigned int numCharsToWrite,
                                      unsigned int* pNumCharsWritten) {
  mLink().WriteRaw(pBuffer, numCharsToWrite, pNumCharsWritten);
}

bool CUsbFtd3xx::mReadBufferFromDevice(unsigned char* pBuffer, unsigned int maxCharsToRead,
                                       unsigned int* pNumCharsRead) {
  return mLink().ReadRaw(pBuffer, maxCharsToRead, pNumCharsRead, USB3XX_FIFO_DATA);
}

void CUsbFtd3xx::mSetRWTimeouts() {
  mClearLastError();
  const int result =
      SetRWTimeouts_Usb3xx(mEUHandle, mRWTimeoutsMillisec, DATAINTFLAG_DATA_AND_INTERRUPT);
  if (result != 0) {
    mSetLastError(
        result,
        "[CUsbFtd3xx::mSetRWTimeouts] Error calling SetRWTimeouts_Usb3xx(DATAINTFLAG_DATA_AND_INTERRUPT)");
  }
}

void CUsbFtd3xx::mReadInterruptMessageFromDpr(unsigned int numCharsToRead, int* pResult) {
  int dataByte = 0;
  const int result = mLink().ReadInterruptReply(numCharsToRead, USB3XX_FIFO_INTERRUPT, &dataByte);
  *pResult = result != 0 ? result : dataByte;
}

void CUsbFtd3xx::mWait_For_Module_Interrupt(unsigned short moduleNum,
                                            unsigned int interruptEventReqOffset,
                                            unsigned int timeOutInMilliSeconds, int* pErrReturn) {
  // This object is no interrupt channel: the arm write carries the bit
  // itself, and the data exchanges' last error is not the arm's. The
  // library's time-outs stay as they are.
  const UsbWaitPlan plan{.lock = mExclusiveInterruptReadUsb3xx,
                         .wake = interruptWake,
                         .visit = ++visitNum,
                         .pipe = USB3XX_FIFO_INTERRUPT,
                         .options = {.armWithInterruptFlag = true,
                                     .setsTimeout = false,
                                     .returnsDataByte = true,
                                     .sharesDataChannel = true}};
  mLink().Wait(plan, moduleNum, interruptEventReqOffset, timeOutInMilliSeconds, pErrReturn);
}

void CUsbFtd3xx::mtrigger_GPIO() { trigger_GPIO(mEUHandle); }
