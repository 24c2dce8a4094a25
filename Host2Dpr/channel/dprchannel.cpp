// dprchannel.cpp: the channel engine: every public read and write of module
// memory as request messages, reply matching, retries, splitting, the write
// throttle and the confirmation reads of split writes.
#include "dprchannel.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <bit>

#include "dbgoptions.h"
#include "dprchannelguard.h"
#include "errcodes.h"
#include "steptiming.h"
#include "sysio.h"
#include "waithooks.h"

// Turns each public read and write of a module's memory into request messages, built in
// mWriteMessage and passed to the transport's virtual send and receive, all under the channel's
// recursive lock. Every operation starts with mBegin, which clears the last error and checks the
// module number and readiness. Reads go through mReadExchange, which drops stale messages, sends
// the request and accepts only a reply whose header bytes equal the request's. Long buffers are
// cut into chunks sized by mCapacity. Writes pass mPrep2Write first, and each chunk of a split
// write is confirmed by a read. The outcome is left in mLastError, not returned; the static_assert
// makes sure its atomic never falls back to a hidden lock.
static_assert(std::atomic<int>::is_always_lock_free, "the last error is read without a lock");

namespace {

// In order: sends per read exchange, receives per send, confirmation reads per split-write chunk,
// and writes allowed in a row before a pacing read.
constexpr int kSendAttempts = 5;
constexpr int kReadAttempts = 10;
constexpr int kConfirmAttempts = 10;
constexpr int kMaxWritesWithoutRead = 10;
// Module numbers 0 to 7 fit the command word's low three bits.
constexpr unsigned kMaxModule = 7;
// A peer that answers with mismatching replies restarts the read attempts;
// within one send attempt that happens at most this often, and only until
// the time of ten ordinary receives has passed. Stale replies of earlier
// requests (a few per request at most) are drained well within both.
constexpr int kMaxMismatchesPerSend = 64;
// For example, with a device limit of 2048 and an 8-byte header, a word read would get (2048 - 8)
// / 2 = 1020 elements per chunk; the cap lowers that to 720.
constexpr unsigned kWordReadCap = 720;
constexpr unsigned kDWordReadCap = 360;
constexpr unsigned kFifoMessageCap = 1200;

// Elements travel little-endian in increasing offsets.
void ToWire(BYTE* dst, const BYTE* src, unsigned count, unsigned elemSize) {
  // On a little-endian host the wire order is the memory order, so one copy is enough. Otherwise
  // each element's bytes are reversed; for example, the word 0x1234 goes out as 34 12.
  if constexpr (std::endian::native == std::endian::little) {
    memcpy(dst, src, static_cast<size_t>(count) * elemSize);
  } else {
    for (unsigned i = 0; i < count; ++i)
      for (unsigned b = 0; b < elemSize; ++b)
        dst[i * elemSize + b] = src[i * elemSize + elemSize - 1 - b];
  }
}
// Reversing the bytes is its own inverse, so decoding is the same step as encoding.
void FromWire(BYTE* dst, const BYTE* src, unsigned count, unsigned elemSize) {
  ToWire(dst, src, count, elemSize);
}

// Assembles the bytes least significant first, whatever the host order. For example, 78 56 34 12
// with width 4 gives 0x12345678.
DWORD LoadLe(const BYTE* p, unsigned width) {
  DWORD v = 0;
  for (unsigned i = 0; i < width; ++i) v |= static_cast<DWORD>(p[i]) << (8 * i);
  return v;
}
// Stores only the low width bytes of v. For example, 0x12345678 with width 2 stores 78 56.
void StoreLe(BYTE* p, DWORD v, unsigned width) {
  for (unsigned i = 0; i < width; ++i) p[i] = static_cast<BYTE>(v >> (8 * i));
}

}  // namespace

// What an operation is called in its log lines, and which trace lines it
// writes.
struct DprOpNames {
  const char* name;          // "CHost2Dpr::ReadWordFromDpr"
  const char* bracketed;     // "[CHost2Dpr::ReadWordFromDpr]"
  const char* notAttempted;  // text logged when the operation is refused
  // kWordStyle logs the first send and the first receive attempt and the sent header right after
  // sending. kByteStyle logs the sent header only once a reply has arrived.
  enum { kByteStyle, kWordStyle } readTrace;
  // Byte writes and the byte-buffer write never trace. A single word or double-word write dumps
  // its whole body, and a buffer write dumps at most its first 32 bytes.
  enum { kNoWriteTrace, kSingleWriteTrace, kBufferWriteTrace } writeTrace;
};

// Builds all three texts from the one function name by string-literal pasting. For example,
// kReadWord's notAttempted text is "[CHost2Dpr::ReadWordFromDpr] Read-Word operation not
// attempted".
#define ZAV_OP(fn, what, rt, wt)                                                                \
  {                                                                                             \
    "CHost2Dpr::" #fn, "[CHost2Dpr::" #fn "]",                                                  \
        "[CHost2Dpr::" #fn "] " what " operation not attempted", DprOpNames::rt, DprOpNames::wt \
  }

static const DprOpNames kReadByte = ZAV_OP(ReadByteFromDpr, "Read-Byte", kByteStyle, kNoWriteTrace);
static const DprOpNames kReadWord = ZAV_OP(ReadWordFromDpr, "Read-Word", kWordStyle, kNoWriteTrace);
static const DprOpNames kReadDWord =
    ZAV_OP(ReadDWordFromDpr, "Read-DWord", kWordStyle, kNoWriteTrace);
static const DprOpNames kReadByteBuf =
    ZAV_OP(ReadByteBufferFromDpr, "Read-Byte-Buffer", kByteStyle, kNoWriteTrace);
static const DprOpNames kReadWordBuf =
    ZAV_OP(ReadWordBufferFromDpr, "Read-Word-Buffer", kByteStyle, kNoWriteTrace);
static const DprOpNames kReadDWordBuf =
    ZAV_OP(ReadDWordBufferFromDpr, "Read-DWord-Buffer", kByteStyle, kNoWriteTrace);
static const DprOpNames kWriteByte =
    ZAV_OP(WriteByteToDpr, "Write-Byte", kByteStyle, kNoWriteTrace);
static const DprOpNames kWriteWord =
    ZAV_OP(WriteWordToDpr, "Write-Word", kByteStyle, kSingleWriteTrace);
static const DprOpNames kWriteDWord =
    ZAV_OP(WriteDWordToDpr, "Write-DWord", kByteStyle, kSingleWriteTrace);
static const DprOpNames kWriteByteBuf =
    ZAV_OP(WriteByteBufferToDpr, "Write-Byte-Buffer", kByteStyle, kNoWriteTrace);
static const DprOpNames kWriteWordBuf =
    ZAV_OP(WriteWordBufferToDpr, "Write-Word-Buffer", kByteStyle, kBufferWriteTrace);
static const DprOpNames kWriteDWordBuf =
    ZAV_OP(WriteDWordBufferToDpr, "Write-DWord-Buffer", kByteStyle, kBufferWriteTrace);

// The channel starts neither open nor connected, so every operation fails with eDevNotReady until
// a transport opens its device. The read time-out starts at 50 ms.
CHost2Dpr::CHost2Dpr()
    : mHardwareBufferSize(0),
      mMaxMessageSizeSupported(0),
      mLastError(0),
      mLoggerEnabled(false),
      mDeviceIsOpen(false),
      mInterruptState(false),
      mRWTimeoutsMillisec(50),
      mpWriteMessageHeader(mWriteMessage),
      mpReadMessageHeader(mReadMessage),
      mMsgHeaderVersion(0),
      mpMemBlockBeginAddr(nullptr),
      mMemBlockSize(0),
      mAssertOnError(false),
      mpErrorCallback(nullptr),
      mhThreadMLoop(nullptr),
      mthreadIdMLoop(0),
      mWriteThrottleCounter(0) {
  mChannelName[0] = '\0';
  mLastErrorAdditionalDbgInfo[0] = '\0';
  mLogFileName[0] = '\0';
  memset(&mMLoopThreadParams, 0, sizeof mMLoopThreadParams);
  memset(mWriteMessage, 0, sizeof mWriteMessage);
  memset(mReadMessage, 0, sizeof mReadMessage);
  // With no header version set yet, the body pointers sit past the longest header.
  mRecomputeBodyPointers();
}

CHost2Dpr::~CHost2Dpr() = default;

int CHost2Dpr::GetLastError() const {
  ChannelGuard guard(mExclusiveReadWrite);
  return mLastError;
}

// Clears the text together with the code; mSetLastError sets only the code and leaves the text to
// the transport.
void CHost2Dpr::mClearLastError() {
  mLastError = 0;
  mLastErrorAdditionalDbgInfo[0] = '\0';
}

void CHost2Dpr::mSetLastError(int code, const char* text) {
  mLastError = code;
  LogError(text, code);
}

// An unset header version counts as the longer header, so buffers sized by
// it always hold a whole header.
int CHost2Dpr::mHeaderSize() const {
  const int h = mWriteMsgHeader.GetMsgHeaderSize();
  return h > 0 ? h : kMaxDprMsgHeaderSize;
}

int CHost2Dpr::mReplyHeaderSize() const {
  const int h = mReadMsgHeader.GetMsgHeaderSize();
  return h > 0 ? h : kMaxDprMsgHeaderSize;
}

void CHost2Dpr::mTimingTrace(const char* format, ...) {
  char line[1024];
  va_list args;
  va_start(args, format);
  vsnprintf(line, sizeof line, format, args);
  va_end(args);
  TimeStampFPrint("%s", line);
}

// The write and read sides each follow their own header object. For example, a 6-byte write header
// puts the write body at mWriteMessage + 6.
void CHost2Dpr::mRecomputeBodyPointers() {
  const int w = mWriteMsgHeader.GetMsgHeaderSize();
  const int r = mReadMsgHeader.GetMsgHeaderSize();
  mpWriteBytesMessageBody = mWriteMessage + (w > 0 ? w : kMaxDprMsgHeaderSize);
  mpReadBytesMessageBody = mReadMessage + (r > 0 ? r : kMaxDprMsgHeaderSize);
  mpWriteWordsMessageBody = reinterpret_cast<WORD*>(mpWriteBytesMessageBody);
  mpWriteDWordsMessageBody = reinterpret_cast<DWORD*>(mpWriteBytesMessageBody);
  mpReadWordsMessageBody = reinterpret_cast<WORD*>(mpReadBytesMessageBody);
  mpReadDWordsMessageBody = reinterpret_cast<DWORD*>(mpReadBytesMessageBody);
}

// Needs both the open device and the transport's connected flag; either one alone is not ready.
bool CHost2Dpr::IsReady() const { return mDeviceIsOpen && mMLoopThreadParams.deviceIsConnected; }

void CHost2Dpr::SetInterruptState(bool interruptState) {
  ChannelGuard guard(mExclusiveReadWrite);
  mInterruptState = interruptState;
}

void CHost2Dpr::SetChannelName(const char* pName) {
  ChannelGuard guard(mExclusiveReadWrite);
  CopyTerminated(mChannelName, sizeof mChannelName, pName);
}

// moduleNum is ORed into the low bits, so it must already be at most kMaxModule, which mBegin
// checks. On an interrupt channel every request also gets CMDWORD_INTERRUPT.
WORD CHost2Dpr::mCommand(unsigned short moduleNum, WORD bits) const {
  WORD cmd = static_cast<WORD>(moduleNum | bits);
  if (mInterruptState) cmd |= CMDWORD_INTERRUPT;
  return cmd;
}

// count is narrowed to 16 bits; chunk sizes from mCapacity stay below 2048. The header is exported
// at once, so the bytes in mWriteMessage are both the ones sent and the ones a reply is compared
// against.
void CHost2Dpr::mBuildRequest(WORD cmdWord, unsigned int offset, unsigned int count) {
  mWriteMsgHeader.SetCmdWord(cmdWord);
  mWriteMsgHeader.SetOffsetAddress(offset);
  mWriteMsgHeader.SetNumDataElements(static_cast<WORD>(count));
  mWriteMsgHeader.ExportToMsgHeader(mWriteMessage);
}

bool CHost2Dpr::mBegin(unsigned short moduleNum, const char* notAttemptedText) {
  // Clearing first means a refused operation reports its own code, not one left over from an
  // earlier operation.
  mClearLastError();
  if (moduleNum > kMaxModule) {
    // Module bits beyond 2-0 would land on the write bit and turn the
    // request into another one: refuse before anything is sent.
    mSetLastError(ekappluey, notAttemptedText);
    return false;
  }
  if (!IsReady()) {
    mSetLastError(eDevNotReady, notAttemptedText);
    return false;
  }
  return true;
}

bool CHost2Dpr::mPrep2Write(unsigned short moduleNum) {
  // An interrupt channel's writes are neither counted nor paced. For example, when the counter is
  // 10 the read goes out first, the sent request resets the counter to 0, and this write then
  // raises it to 1.
  if (mInterruptState) return true;
  if (mWriteThrottleCounter >= kMaxWritesWithoutRead) {
    AddToLog(
        "ConsecutiveWriteCounter = %d, hence Prep2Write is inserting a extra read (module %d, offset: 0x0000)",
        mWriteThrottleCounter + 1, moduleNum);
    // If the read's request went out but no reply came, the write still proceeds, and the
    // transport's send clears the read's error.
    ReadWordFromDpr(moduleNum, 0);
    // Only a request that went out restarts the count (mReadExchange). One
    // that never left (a send that failed five times, a transport that gave
    // up before sending) puts no read between the writes, so this write
    // stays unsent with the read's error, and the next one tries again.
    if (mWriteThrottleCounter != 0) return false;
  }
  ++mWriteThrottleCounter;
  return true;
}

bool CHost2Dpr::mReadExchange(const DprOpNames& op, unsigned int bodyBytes) {
  const unsigned h = static_cast<unsigned>(mHeaderSize());
  // The reply is expected to be the whole header plus the body; for example, an 8-byte header and
  // a word read want 10 bytes.
  const unsigned want = h + bodyBytes;
  const bool trace = mLoggerEnabled && iniOptions.option_Debug_MsgHeaders == 1;
  const bool wordStyle = op.readTrace == DprOpNames::kWordStyle;
  char text[64];
  // Whatever waits now answers an earlier request; with an identical header
  // it would pass for the answer to this one. When it cannot all be
  // dropped, nothing is sent and the transport's last error stands.
  if (!mDiscardStaleMessages()) return false;
  // The window is ten full receive time-outs, counted from each send on the monotonic clock. For
  // example, a hooked time-out of 50 ms gives 500 ms.
  const uint64_t window =
      static_cast<uint64_t>(HookedTimeoutMs(mRWTimeoutsMillisec)) * kReadAttempts;
  // w and r outlive the loops only for the final log line; r stays -1 when no send ever succeeded.
  int w = 1;
  int r = -1;
  for (; w <= kSendAttempts; ++w) {
    if (w > 1 || (wordStyle && trace)) AddToLog("%s: Retry WRITE attempt #%d ", op.name, w);
    // Only the header goes out, because a read request carries no body.
    mWriteMessageToDpr(h);
    // A read request on its way puts a read between the writes before and
    // after it, whether or not its reply comes.
    if (mLastError == 0) mWriteThrottleCounter = 0;
    if (trace && wordStyle) {
      mWriteMsgHeader.GetMsgHeaderString(text, sizeof text);
      AddToLog("%s: MsgHeader sent to the device was %s", op.name, text);
    }
    // A failed send uses up one of the five send attempts without any receive.
    if (mLastError != 0) {
      if (trace && wordStyle)
        AddToLog("%s: Error sending the Read-Request Msg (%d)", op.name, GetLastError());
      continue;
    }
    const uint64_t deadline = SysMonotonicMs() + window;
    int mismatches = 0;
    for (r = 1; r <= kReadAttempts; ++r) {
      if (r > 1 || (wordStyle && trace))
        AddToLog(wordStyle ? "%s: Retry READ attempt #%d " : "%s: Retry attempt #%d ", op.name, r);
      mReadMessageFromDpr(want);
      // A failed receive, such as a time-out or a short message, uses up a read attempt, and the
      // loop receives again without resending.
      if (mLastError != 0) continue;
      mReadMsgHeader.ImportFromMsgHeader(mReadMessage);
      if (trace) {
        if (!wordStyle) {
          mWriteMsgHeader.GetMsgHeaderString(text, sizeof text);
          AddToLog("%s: MsgHeader sent to the device was %s", op.name, text);
        }
        mReadMsgHeader.GetMsgHeaderString(text, sizeof text);
        AddToLog("%s: MsgHeader received from the device was %s", op.name, text);
      }
      // The reply must repeat all h bytes of the request header exactly; the caller then takes the
      // body from mReadMessage + h.
      if (memcmp(mReadMessage, mWriteMessage, h) == 0) {
        if (trace) {
          AddToLog("%s: ReplyMsgHeader MATCHED the RequestMsgHeader", op.name);
          AddToLog("%s: Received message body is:", op.name);
          HexDumpMem(mReadMessage + h, 0, bodyBytes);
          AddToLog("%s", "");
        }
        return true;
      }
      // If the attempts run out right after this, the caller sees eReadHeaderMismatch; a later
      // failed receive replaces it with its own code.
      mSetLastError(eReadHeaderMismatch, op.bracketed);
      // Breaking ends only this send's receives. The outer loop then sends again, so a stream of
      // mismatches ends the exchange only through the cap or the deadline on each of the five
      // sends.
      if (++mismatches >= kMaxMismatchesPerSend || SysMonotonicMs() >= deadline) break;
      r = 0;  // the mismatching reply used up no read attempt
    }
  }
  AddToLog("%s: Exiting after %d write attempts and %d read attempts to read", op.name, w, r);
  return false;
}

void CHost2Dpr::mSendWrite(const DprOpNames& op, unsigned int bodyBytes, unsigned int elementCount,
                           bool isBuffer) {
  const unsigned h = static_cast<unsigned>(mHeaderSize());
  // The body must already sit right after the header. The message goes out as h + bodyBytes bytes,
  // and no reply is awaited.
  mWriteMessageToDpr(h + bodyBytes);
  // Tracing needs three things: an op that asks for it, the channel log turned on, and header
  // debugging set to option 1.
  if (op.writeTrace == DprOpNames::kNoWriteTrace || !mLoggerEnabled ||
      iniOptions.option_Debug_MsgHeaders != 1)
    return;
  char text[64];
  mWriteMsgHeader.GetMsgHeaderString(text, sizeof text);
  AddToLog("%s: Write-Request MsgHeader sent to the device was %s", op.name, text);
  if (isBuffer) {
    AddToLog("%s: Write-Request message body is %u words; the first (up to 32 bytes) are:", op.name,
             elementCount);
    // For example, a 100-word write shows 32 of its 200 body bytes.
    HexDumpMem(mWriteMessage + h, 0, bodyBytes < 32 ? bodyBytes : 32);
  } else {
    AddToLog("%s: Write-Request message body is:", op.name);
    HexDumpMem(mWriteMessage + h, 0, bodyBytes);
  }
  AddToLog("%s", "");
}

unsigned int CHost2Dpr::mCapacity(unsigned int elemSize, unsigned int cap, bool fifo) const {
  // Elements per message are the smaller of the device's limit and the 2048-byte buffer, at most
  // 1200 for FIFO transfers, minus the header, divided by the element size, then capped. For
  // example, a limit of 1500 with FIFO words and an 8-byte header gives (1200 - 8) / 2 = 596.
  unsigned m = mMaxMessageSizeSupported < kDprMessageBufferSize
                   ? mMaxMessageSizeSupported
                   : static_cast<unsigned>(kDprMessageBufferSize);
  if (fifo && m > kFifoMessageCap) m = kFifoMessageCap;
  const unsigned h = static_cast<unsigned>(mHeaderSize());
  // A limit at or below the header size gives 0, which the buffer operations refuse with
  // ekappluey.
  if (m <= h) return 0;
  unsigned n = (m - h) / elemSize;
  // A cap of 0 means no cap; the writes and byte reads pass 0.
  if (cap != 0 && n > cap) n = cap;
  return n;
}

// ---- single reads -------------------------------------------------------

DWORD CHost2Dpr::mReadSingle(const DprOpNames& op, unsigned short moduleNum, unsigned int offset,
                             WORD bits, unsigned int width) {
  ChannelGuard guard(mExclusiveReadWrite);
  // On any failure this returns 0, which a caller can tell apart from a stored 0 only through
  // GetLastError().
  if (!mBegin(moduleNum, op.notAttempted)) return 0;
  mBuildRequest(mCommand(moduleNum, bits), offset, 1);
  if (!mReadExchange(op, width)) return 0;
  // The reply header matched the request's byte for byte, so the request header's size also marks
  // where the reply body starts.
  return LoadLe(mReadMessage + mHeaderSize(), width);
}

BYTE CHost2Dpr::ReadByteFromDpr(unsigned short moduleNum, unsigned int offsetAddress) {
  // Byte reads use no width bits, word reads CMDWORD_16BIT and double-word reads CMDWORD_32BIT.
  return static_cast<BYTE>(mReadSingle(kReadByte, moduleNum, offsetAddress, 0, 1));
}

WORD CHost2Dpr::ReadWordFromDpr(unsigned short moduleNum, unsigned int offsetAddress) {
  return static_cast<WORD>(mReadSingle(kReadWord, moduleNum, offsetAddress, CMDWORD_16BIT, 2));
}

DWORD CHost2Dpr::ReadDWordFromDpr(unsigned short moduleNum, unsigned int offsetAddress) {
  return mReadSingle(kReadDWord, moduleNum, offsetAddress, CMDWORD_32BIT, 4);
}

// ---- buffer reads -------------------------------------------------------

void CHost2Dpr::mReadBuffer(const DprOpNames& op, unsigned short moduleNum, unsigned int offset,
                            BYTE* pBuffer, unsigned int count, unsigned int elemSize, WORD bits,
                            unsigned int capacity, bool fifo) {
  // An empty transfer sends nothing and keeps the last error that mBegin cleared, so it reports
  // success even with a null buffer.
  if (count == 0) return;
  if (pBuffer == nullptr || capacity == 0) {
    mSetLastError(ekappluey, op.notAttempted);
    return;
  }
  const unsigned h = static_cast<unsigned>(mHeaderSize());
  unsigned done = 0;
  while (done < count) {
    // Each chunk holds at most capacity elements. For example, 1500 words with a capacity of 720
    // go as 720, 720 and 60.
    const unsigned n = count - done < capacity ? count - done : capacity;
    mBuildRequest(mCommand(moduleNum, bits), offset, n);
    if (!mReadExchange(op, n * elemSize)) return;
    // Chunks are decoded straight into the caller's buffer, so those already read stay there when
    // a later chunk fails.
    FromWire(pBuffer + static_cast<size_t>(done) * elemSize, mReadMessage + h, n, elemSize);
    done += n;
    // A FIFO transfer reads every chunk from the same offset. Otherwise the byte offset moves by n
    // times the element size; for example, 720 words move it by 1440.
    if (!fifo) offset += n * elemSize;
  }
}

void CHost2Dpr::ReadByteBufferFromDpr(unsigned short moduleNum, unsigned int startOffsetAddress,
                                      BYTE* pBuffer, unsigned int numDataBytes) {
  ChannelGuard guard(mExclusiveReadWrite);
  if (!mBegin(moduleNum, kReadByteBuf.notAttempted)) return;
  mReadBuffer(kReadByteBuf, moduleNum, startOffsetAddress, pBuffer, numDataBytes, 1, 0,
              mCapacity(1, 0, false), false);
}

void CHost2Dpr::ReadWordBufferFromDpr(unsigned short moduleNum, unsigned int startOffsetAddress,
                                      WORD* pBuffer, unsigned int numDataWords,
                                      unsigned short commandFlags) {
  ChannelGuard guard(mExclusiveReadWrite);
  if (!mBegin(moduleNum, kReadWordBuf.notAttempted)) return;
  // Only word reads turn CMDWORD_FIFO into a fixed offset. Double-word reads OR their flags in
  // too, but always advance the offset.
  const bool fifo = (commandFlags & CMDWORD_FIFO) != 0;
  mReadBuffer(kReadWordBuf, moduleNum, startOffsetAddress, reinterpret_cast<BYTE*>(pBuffer),
              numDataWords, 2, static_cast<WORD>(CMDWORD_16BIT | commandFlags),
              mCapacity(2, kWordReadCap, fifo), fifo);
}

void CHost2Dpr::ReadDWordBufferFromDpr(unsigned short moduleNum, unsigned int startOffsetAddress,
                                       DWORD* pBuffer, unsigned int numDataDWords,
                                       unsigned short commandFlags) {
  ChannelGuard guard(mExclusiveReadWrite);
  if (!mBegin(moduleNum, kReadDWordBuf.notAttempted)) return;
  mReadBuffer(kReadDWordBuf, moduleNum, startOffsetAddress, reinterpret_cast<BYTE*>(pBuffer),
              numDataDWords, 4, static_cast<WORD>(CMDWORD_32BIT | commandFlags),
              mCapacity(4, kDWordReadCap, false), false);
}

// ---- single writes ------------------------------------------------------

void CHost2Dpr::mWriteSingle(const DprOpNames& op, unsigned short moduleNum, unsigned int offset,
                             WORD cmdWord, DWORD value, unsigned int width) {
  ChannelGuard guard(mExclusiveReadWrite);
  // mBegin runs before mPrep2Write, so a refused write never triggers a pacing read and never
  // counts toward the throttle.
  if (!mBegin(moduleNum, op.notAttempted) || !mPrep2Write(moduleNum)) return;
  mBuildRequest(cmdWord, offset, 1);
  // The value's low width bytes follow the header, least significant first.
  StoreLe(mWriteMessage + mHeaderSize(), value, width);
  mSendWrite(op, width, 1, false);
}

void CHost2Dpr::WriteByteToDpr(unsigned short moduleNum, unsigned int offsetAddress, BYTE dataByte,
                               bool isInterruptFlag) {
  WORD cmd = mCommand(moduleNum, CMDWORD_WRITE);
  // Adds CMDWORD_INTERRUPT to this one write even on a data channel; mArmInterrupt arms a module
  // through it.
  if (isInterruptFlag) cmd |= CMDWORD_INTERRUPT;
  mWriteSingle(kWriteByte, moduleNum, offsetAddress, cmd, dataByte, 1);
}

void CHost2Dpr::WriteWordToDpr(unsigned short moduleNum, unsigned int offsetAddress,
                               WORD dataWord) {
  mWriteSingle(kWriteWord, moduleNum, offsetAddress,
               mCommand(moduleNum, CMDWORD_WRITE | CMDWORD_16BIT), dataWord, 2);
}

void CHost2Dpr::WriteDWordToDpr(unsigned short moduleNum, unsigned int offsetAddress,
                                DWORD dataDWord) {
  mWriteSingle(kWriteDWord, moduleNum, offsetAddress,
               mCommand(moduleNum, CMDWORD_WRITE | CMDWORD_32BIT), dataDWord, 4);
}

// ---- buffer writes ------------------------------------------------------

void CHost2Dpr::mWriteBuffer(const DprOpNames& op, unsigned short moduleNum, unsigned int offset,
                             const BYTE* pBuffer, unsigned int count, unsigned int elemSize,
                             WORD bits, unsigned int capacity, bool fifo) {
  if (count == 0) return;
  if (pBuffer == nullptr || capacity == 0) {
    mSetLastError(ekappluey, op.notAttempted);
    return;
  }
  // split is fixed for the whole transfer. A write that fits one message is never confirmed, while
  // every chunk of a longer one is, the last chunk included.
  const bool split = count > capacity;
  const unsigned h = static_cast<unsigned>(mHeaderSize());
  unsigned done = 0;
  while (done < count) {
    // A chunk whose pacing read sent nothing ends the transfer, and the chunks before it stay
    // written.
    if (!mPrep2Write(moduleNum)) return;
    const unsigned n = count - done < capacity ? count - done : capacity;
    mBuildRequest(mCommand(moduleNum, bits), offset, n);
    ToWire(mWriteMessage + h, pBuffer + static_cast<size_t>(done) * elemSize, n, elemSize);
    mSendWrite(op, n * elemSize, n, true);
    if (mLastError != 0) return;
    done += n;
    if (!fifo) offset += n * elemSize;
    if (!split) continue;
    // Each chunk of a split write is confirmed by a read before the next one
    // goes; when no confirmation comes the chunk may be lost, so the transfer
    // stops and keeps that error rather than let the next send clear it.
    for (int i = 0; i < kConfirmAttempts; ++i) {
      // A confirmation read that went out also resets the throttle count, so the next chunk of a
      // split write never needs a pacing read of its own.
      ReadWordFromDpr(moduleNum, 0);
      if (mLastError == 0) break;
    }
    if (mLastError != 0) return;
  }
}

void CHost2Dpr::WriteByteBufferToDpr(unsigned short moduleNum, unsigned int startOffsetAddress,
                                     const BYTE* pBuffer, unsigned int numDataBytes) {
  ChannelGuard guard(mExclusiveReadWrite);
  if (!mBegin(moduleNum, kWriteByteBuf.notAttempted)) return;
  mWriteBuffer(kWriteByteBuf, moduleNum, startOffsetAddress, pBuffer, numDataBytes, 1,
               CMDWORD_WRITE, mCapacity(1, 0, false), false);
}

void CHost2Dpr::WriteWordBufferToDpr(unsigned short moduleNum, unsigned int startOffsetAddress,
                                     const WORD* pBuffer, unsigned int numDataWords,
                                     unsigned short commandFlags) {
  ChannelGuard guard(mExclusiveReadWrite);
  if (!mBegin(moduleNum, kWriteWordBuf.notAttempted)) return;
  const bool fifo = (commandFlags & CMDWORD_FIFO) != 0;
  mWriteBuffer(kWriteWordBuf, moduleNum, startOffsetAddress, reinterpret_cast<const BYTE*>(pBuffer),
               numDataWords, 2, static_cast<WORD>(CMDWORD_WRITE | CMDWORD_16BIT | commandFlags),
               mCapacity(2, 0, fifo), fifo);
}

void CHost2Dpr::WriteDWordBufferToDpr(unsigned short moduleNum, unsigned int startOffsetAddress,
                                      const DWORD* pBuffer, unsigned int numDataDWords,
                                      unsigned short commandFlags) {
  ChannelGuard guard(mExclusiveReadWrite);
  if (!mBegin(moduleNum, kWriteDWordBuf.notAttempted)) return;
  mWriteBuffer(kWriteDWordBuf, moduleNum, startOffsetAddress,
               reinterpret_cast<const BYTE*>(pBuffer), numDataDWords, 4,
               static_cast<WORD>(CMDWORD_WRITE | CMDWORD_32BIT | commandFlags),
               mCapacity(4, 0, false), false);
}

// ---- interrupts ---------------------------------------------------------

void CHost2Dpr::Get_Module_Interrupt_Count(unsigned short moduleNum, unsigned int offset,
                                           unsigned int* pCount) {
  // The lock is held across the inner read, so the null check and the read's outcome form one
  // operation; the channel lock is recursive.
  ChannelGuard guard(mExclusiveReadWrite);
  BYTE counter[4];
  if (pCount == nullptr) {
    mClearLastError();
    // A null pCount sets ekappluey directly, with no log line, and nothing is sent.
    mLastError = ekappluey;
    return;
  }
  // The four counter bytes are assembled little-endian here, whatever the host order. The read's
  // own mBegin checks the module number and readiness.
  ReadByteBufferFromDpr(moduleNum, offset, counter, sizeof counter);
  if (mLastError == 0) *pCount = LoadLe(counter, 4);
}

void CHost2Dpr::Wait_For_Module_Interrupt(unsigned short moduleNum,
                                          unsigned int interruptEventReqOffset,
                                          unsigned int timeOutInMilliSeconds, int* pErrReturn) {
  int ignored = 0;
  // A null pErrReturn is allowed; the result then goes to a local and is dropped.
  if (pErrReturn == nullptr) pErrReturn = &ignored;
  // The module number is refused here, before the transport's wait is called; nothing is sent or
  // logged.
  if (moduleNum > kMaxModule) {
    ChannelGuard guard(mExclusiveReadWrite);
    mClearLastError();
    mLastError = ekappluey;
    *pErrReturn = ekappluey;
    return;
  }
  mWait_For_Module_Interrupt(moduleNum, interruptEventReqOffset, timeOutInMilliSeconds, pErrReturn);
}

int CHost2Dpr::mExpectedInterruptReply(unsigned short moduleNum, unsigned int offset,
                                       BYTE* wire) const {
  // A fresh header leaves the channel's request header untouched. The expected command word
  // carries no write or width bits, only the module number and CMDWORD_INTERRUPT.
  CDprMsgHeader expected;
  expected.SetMsgHeaderVer(mReadMsgHeader.GetMsgHeaderVer());
  expected.SetCmdWord(static_cast<WORD>(moduleNum | CMDWORD_INTERRUPT));
  expected.SetOffsetAddress(offset);
  expected.SetNumDataElements(1);
  // Zeroes the whole wire buffer, so the bytes past a 6-byte header are 0.
  memset(wire, 0, kMaxDprMsgHeaderSize);
  expected.ExportToMsgHeader(wire);
  return mReplyHeaderSize();
}

bool CHost2Dpr::mArmInterrupt(unsigned short moduleNum, unsigned int offset, bool send,
                              bool interruptFlag, bool keepLastError, int* pErrReturn) {
  const bool timing = iniOptions.option_Debug_MeasureIntTiming == 1;
  // The two traces bracket the arm even when send is false, so the timing log gets the same pair
  // of lines either way.
  if (timing) mTimingTrace("mWait_For_Module_Interrupt::WriteByteToDpr(TurnOnInterrupts)");
  int armError = 0;
  if (send) {
    // The lock is taken before the save, so no other thread's operation can come between the save,
    // the write and the restore.
    ChannelGuard guard(mExclusiveReadWrite);
    const int kept = mLastError;
    char keptText[sizeof mLastErrorAdditionalDbgInfo];
    memcpy(keptText, mLastErrorAdditionalDbgInfo, sizeof keptText);
    // On a data channel this write may also insert a pacing read; keepLastError hides that read's
    // outcome too.
    WriteByteToDpr(moduleNum, offset, 1, interruptFlag);
    armError = mLastError;
    if (keepLastError) {
      mLastError = kept;
      memcpy(mLastErrorAdditionalDbgInfo, keptText, sizeof keptText);
    }
  }
  if (timing)
    mTimingTrace("mWait_For_Module_Interrupt::WriteByteToDpr(TurnOnInterrupts) - completed");
  // armError stays 0 when send is false, so an arm that was never sent counts as armed.
  if (armError == 0) return true;
  // The arm never reached the device: no interrupt reply can come.
  *pErrReturn = armError;
  return false;
}
