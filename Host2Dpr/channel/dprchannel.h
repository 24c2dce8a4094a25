// dprchannel.h: the channel to one remote device's module memory, whatever
// carries the bytes: request building, reply matching, retries, splitting of
// long transfers, write throttling, the last error and the channel log.
#ifndef ZAV_DPRCHANNEL_H
#define ZAV_DPRCHANNEL_H

#include <stdint.h>

#include <atomic>

#include "critsect.h"
#include "dprmsgheader.h"
#include "logger.h"
#include "wintypes.h"
#include "zavexport.h"

// Sizes of the channel's fixed buffers.
enum {
  kDprChannelNameSize = 80,
  kDprAdditionalInfoSize = 513,
  kDprLogFileNameSize = 260,
  kDprMessageBufferSize = 2048,
  kDprDeviceIdSize = 200,
};

// The channel's last error: an int that one thread may read while another
// sets it. Relaxed atomic accesses: the value is a report, not a handshake,
// and a plain store costs what an int's store costs.
class CLastError {
 public:
  CLastError(int v = 0) : v_(v) {}
  CLastError& operator=(int v) {
    v_.store(v, std::memory_order_relaxed);
    return *this;
  }
  operator int() const { return v_.load(std::memory_order_relaxed); }

 private:
  std::atomic<int> v_;
};
static_assert(sizeof(CLastError) == sizeof(int), "the last error keeps the size of an int");

// Names and trace lines of one public operation (dprchannel.cpp).
struct DprOpNames;
// The steps the USB transports share (usblink.cpp).
class CUsbLink;

// The channel to one remote device's memory. A bare CHost2Dpr is never built;
// each transport (UDP, USB 2, USB 3) derives from it. Every transport keeps
// this contract:
//  - mWriteMessageToDpr(n) clears the last error, then sends the first n
//    bytes of mWriteMessage as one message, or leaves a negative last error.
//  - mReadMessageFromDpr(n) clears the last error, waits at most the read
//    time-out (mRWTimeoutsMillisec, through HookedTimeoutMs) for one message
//    and places it at the start of mReadMessage; the last error stays 0 only
//    when the message holds the bytes asked for. A time-out of 0 only polls.
//  - mDiscardStaleMessages() is called by the engine before the first send
//    of each read exchange and drops, without waiting for more, every
//    message already waiting, however many, so that a late or repeated
//    reply to an earlier, identical request is never taken for the answer
//    to a new one; then it returns true. What is there before the exchange
//    begins is judged by where it is, never by a clock: an arrival time
//    would be the wall clock's, which can step. The monotonic clock bounds
//    only how long dropping may go on: when messages are still there a read
//    time-out after the first drop, or the transport cannot tell what
//    waits, it returns false with the last error set and a line in the
//    channel log that says why, and the engine ends the exchange without
//    sending.
//  - Waits are bounded by the monotonic clock and made with poll() or a
//    socket receive time-out, never select().
//  - None of them throws or prints; failures are the last error and the logs.
//  - The engine holds the channel lock around every exchange; transports take
//    no lock of their own for data. The interrupt wait takes the lock itself.
//
// Threads: every public member may be called from several threads at once;
// the channel's recursive lock serialises whole operations (retries, chunks,
// throttle and confirmation reads included), so operations on one channel
// never interleave on the wire. GetLastError() reads the outcome of the last
// operation of any thread, under the channel lock, so never a value an
// operation under way holds for the moment. On an object that is both a
// device's data and interrupt channel (USB 3) an interrupt wait's arm is no
// such outcome: the wait keeps it to itself (mArmInterrupt).
class ZAV_API CHost2Dpr {
 public:
  enum MLoopState {
    MLoopState_PreLaunch = 0,
    MLoopState_Setup = 1,
    MLoopState_Looping = 2,
    MLoopState_Exiting = 3,
    MLoopState_Error = 4,
  };

  // Only deviceIsConnected (set by the transport once the device answered)
  // and deviceIdString (the USB transports' device identification) carry
  // behaviour; the other fields stay zero.
  struct t_MLoopThreadParams {
    CHost2Dpr* pSourceDev;
    MLoopState msgLoopState;
    int lastError;
    bool deviceIsConnected;
    void (*pConnectCallback)(int);
    char deviceIdString[kDprDeviceIdSize];
    bool exitMLoopThread;
  };

  CHost2Dpr();
  virtual ~CHost2Dpr();
  CHost2Dpr(const CHost2Dpr&) = delete;
  CHost2Dpr& operator=(const CHost2Dpr&) = delete;

  // Reads and writes of one module's memory. moduleNum is 0 to 7 (4: the
  // carrier register block); a larger number is refused before anything is
  // sent, with the last error ekappluey. Offsets are byte offsets. The
  // outcome is GetLastError() right after the call: 0, or eDevNotReady when
  // the channel is not ready, the transport's code (eReadPacketTimeout over
  // UDP when no reply came within 5 sends of 10 receives each, or when
  // datagrams were still waiting or arriving a whole read time-out into
  // dropping them before the first send), eReadHeaderMismatch when only
  // mismatching replies came. Single reads return 0 on failure; buffer
  // reads stop at the failed chunk, leaving the rest of the caller's buffer
  // untouched; a count of 0 sends nothing.
  BYTE ReadByteFromDpr(unsigned short moduleNum, unsigned int offsetAddress);
  WORD ReadWordFromDpr(unsigned short moduleNum, unsigned int offsetAddress);
  DWORD ReadDWordFromDpr(unsigned short moduleNum, unsigned int offsetAddress);
  void ReadByteBufferFromDpr(unsigned short moduleNum, unsigned int startOffsetAddress,
                             BYTE* pBuffer, unsigned int numDataBytes);
  // commandFlags: CMDWORD_CLEAR_EOM or CMDWORD_FIFO (every chunk at the one
  // offset), ORed into every request of the transfer.
  void ReadWordBufferFromDpr(unsigned short moduleNum, unsigned int startOffsetAddress,
                             WORD* pBuffer, unsigned int numDataWords, unsigned short commandFlags);
  void ReadDWordBufferFromDpr(unsigned short moduleNum, unsigned int startOffsetAddress,
                              DWORD* pBuffer, unsigned int numDataDWords,
                              unsigned short commandFlags);

  // Writes are not answered; a data channel inserts a one-word read of
  // offset 0 of the module before what would be the eleventh write message
  // in a row since a read request went out. When that read's request cannot
  // go out either, the write is not sent and fails with the read's error (a
  // buffer write stops there); the next write tries the read again. A
  // write that has to be split confirms each chunk with up to 10 such reads
  // and stops, keeping the error, when none succeeds.
  void WriteByteToDpr(unsigned short moduleNum, unsigned int offsetAddress, BYTE dataByte,
                      bool isInterruptFlag);
  void WriteWordToDpr(unsigned short moduleNum, unsigned int offsetAddress, WORD dataWord);
  void WriteDWordToDpr(unsigned short moduleNum, unsigned int offsetAddress, DWORD dataDWord);
  void WriteByteBufferToDpr(unsigned short moduleNum, unsigned int startOffsetAddress,
                            const BYTE* pBuffer, unsigned int numDataBytes);
  void WriteWordBufferToDpr(unsigned short moduleNum, unsigned int startOffsetAddress,
                            const WORD* pBuffer, unsigned int numDataWords,
                            unsigned short commandFlags);
  void WriteDWordBufferToDpr(unsigned short moduleNum, unsigned int startOffsetAddress,
                             const DWORD* pBuffer, unsigned int numDataDWords,
                             unsigned short commandFlags);

  // Reads the 4-byte counter at `offset` of the module into *pCount; on
  // failure *pCount is left alone and GetLastError() tells.
  void Get_Module_Interrupt_Count(unsigned short moduleNum, unsigned int offset,
                                  unsigned int* pCount);
  // Arms the module's interrupt and waits up to the time-out for the
  // interrupt reply (see the transport). *pErrReturn: 0 or more on success,
  // ekerneltimeout on time-out, eIntReplyMismatch on a mismatching reply, or
  // another negative code.
  void Wait_For_Module_Interrupt(unsigned short moduleNum, unsigned int interruptEventReqOffset,
                                 unsigned int timeOutInMilliSeconds, int* pErrReturn);

  // Turns the channel into an interrupt channel for good: every request
  // carries CMDWORD_INTERRUPT and no write is throttled.
  void SetInterruptState(bool interruptState);
  unsigned int GetMaxMessageSizeSupported() const { return mMaxMessageSizeSupported; }
  bool IsReady() const;
  bool operator!() const { return !IsReady(); }
  int GetLastError() const;
  // The channel lock, for a caller that keeps several operations and the
  // last error they leave together (the bridge's ChannelStatusLock).
  CCriticalSectionSynchronization& ChannelLock() const { return mExclusiveReadWrite; }
  // Copies at most 79 characters; the name is always terminated.
  void SetChannelName(const char* pName);

  // Header version: 0 (6-byte headers) or 1 (8-byte headers). A value above
  // 7 returns ekappluey and changes nothing; 2 to 6 are stored as 1; 7 is
  // stored as 7 and gives 8-byte headers. Returns 0.
  int SetMsgHeaderVersion(unsigned int msgHeaderVersion);
  unsigned int GetMsgHeaderVersion() const { return mMsgHeaderVersion; }

  // The channel log: EnableErrorLog(name) sends it to the named file (a name
  // of at most 259 characters; empty: nothing happens) for the rest of the
  // channel's life. AddToLog writes one line while the log is on. LogError
  // hands "<text>: <error text>" to the bridge log while the channel log is
  // on. HexDumpMem writes 16 bytes a line while the log is on.
  void EnableErrorLog(const char* pFileName);
  void AddToLog(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void LogError(const char* pMsgText, int errorNum);
  void HexDumpMem(const BYTE* pMemStart, unsigned int offset, unsigned int numBytes);
  // n elements as "%02X ", "%04X " or "%08X " each, when n times 3, 5 or 9 is
  // less than hexStringLen; otherwise the empty text.
  void HexByteString(const BYTE* pHexBytes, int numHexBytes, char* pHexString, int hexStringLen);
  void HexWordString(const WORD* pHexWords, int numHexWords, char* pHexString, int hexStringLen);
  void HexDWordString(const DWORD* pHexDWords, int numHexDWords, char* pHexString,
                      int hexStringLen);
  // The text of an error code, as Get_Error_String_QORB gives it.
  void GetErrorString(int errorNum, int errStringLen, char* pErrString);
  // Copies the transport's additional text for the last error: at most
  // errStringLen - 1 characters and a terminator, so the copy never passes
  // errStringLen bytes and is always terminated.
  void GetLastErrorAdditionalDbgInfo(int errStringLen, char* pErrString);

 protected:
  // For the transports, once their device answers: reads CommOptions and
  // boardType of the carrier register block and sets the header version.
  // Returns the version now in use (0 or 1) or a negative error.
  int mSetMessageHeaderVersionFromDataDevice();
  // Points the body pointers just past the current header sizes.
  void mRecomputeBodyPointers();
  void mClearLastError();
  // Records `code` as the last error and logs "<text>: <error text>" (LogError).
  void mSetLastError(int code, const char* text);
  // Writes the channel-log line that tells which header version the device
  // choice gave (`version`: 0, 1 or an error), as "[<className>::mConstructPart2]...".
  void mLogHeaderVersion(const char* className, int version);
  // Size of the reply header in use: 6 or 8 (8 while no version is set).
  int mReplyHeaderSize() const;
  // The wire form of the interrupt reply header a wait for `moduleNum` at
  // `offset` expects (module | CMDWORD_INTERRUPT, the offset, count 1, the
  // reply header's version) into `wire` (kMaxDprMsgHeaderSize bytes); returns
  // its size.
  int mExpectedInterruptReply(unsigned short moduleNum, unsigned int offset, BYTE* wire) const;
  // The arm step of an interrupt wait: with `send`, the one-byte write of 1
  // at `offset` (CMDWORD_INTERRUPT added with `interruptFlag`), between the
  // two timing traces. False when the write failed: *pErrReturn is then its
  // error, which the wait returns at once, as no reply can come. With
  // `keepLastError` (an object that is also the device's data channel) the
  // last error and its text are left as the arm found them, so that a data
  // exchange on another thread keeps its outcome for its caller; otherwise
  // they are the arm's.
  bool mArmInterrupt(unsigned short moduleNum, unsigned int offset, bool send, bool interruptFlag,
                     bool keepLastError, int* pErrReturn);
  // One line to the timing log, formatted here first, so that a long line is
  // never cut and always ends with its line feed.
  static void mTimingTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));

  char mChannelName[kDprChannelNameSize];
  CDprMsgHeader mWriteMsgHeader;
  CDprMsgHeader mReadMsgHeader;
  unsigned int mHardwareBufferSize;
  unsigned int mMaxMessageSizeSupported;
  // Atomic, as the same int: GetLastError() may run on another thread.
  CLastError mLastError;
  char mLastErrorAdditionalDbgInfo[kDprAdditionalInfoSize];
  CLogger mErrorLog;
  char mLogFileName[kDprLogFileNameSize];
  bool mLoggerEnabled;
  bool mDeviceIsOpen;
  bool mInterruptState;
  t_MLoopThreadParams mMLoopThreadParams;
  unsigned int mRWTimeoutsMillisec;
  // The body pointers lie just past the header: with a 6-byte header the
  // word and double word views are not aligned for their type, so they are
  // accessed byte-wise (memcpy), never dereferenced.
  BYTE mWriteMessage[kDprMessageBufferSize];
  BYTE* mpWriteBytesMessageBody;
  WORD* mpWriteWordsMessageBody;
  DWORD* mpWriteDWordsMessageBody;
  BYTE mReadMessage[kDprMessageBufferSize];
  BYTE* mpReadBytesMessageBody;
  WORD* mpReadWordsMessageBody;
  DWORD* mpReadDWordsMessageBody;
  // The channel lock; the transports' interrupt waits take it too.
  mutable CCriticalSectionSynchronization mExclusiveReadWrite;

 private:
  friend class CUsbLink;

  // Transport operations in their fixed slot order (see the contract above).
  virtual void mOpen() = 0;
  virtual void mCloseDerived() = 0;
  virtual void mWriteMessageToDpr(unsigned int numCharsToWrite) = 0;
  virtual void mReadMessageFromDpr(unsigned int numCharsToRead) = 0;
  virtual void mWriteBufferToDevice(unsigned char* pBuffer, unsigned int numCharsToWrite,
                                    unsigned int* pNumCharsWritten) = 0;
  virtual bool mReadBufferFromDevice(unsigned char* pBuffer, unsigned int maxCharsToRead,
                                     unsigned int* pNumCharsRead) = 0;
  virtual void mSetRWTimeouts() = 0;
  virtual void mWait_For_Module_Interrupt(unsigned short moduleNum,
                                          unsigned int interruptEventReqOffset,
                                          unsigned int timeOutInMilliSeconds, int* pErrReturn) = 0;
  // Not a fixed slot: a transport that can hold stale messages overrides it.
  virtual bool mDiscardStaleMessages() { return true; }

  // Common first steps of every public operation; false when the operation
  // must not go on (bad module, not ready), with the last error set.
  bool mBegin(unsigned short moduleNum, const char* notAttemptedText);
  // Throttle step before a write message: true when it may go out; false,
  // with the pacing read's error, when the read it needed sent nothing.
  bool mPrep2Write(unsigned short moduleNum);
  // Builds and exports the request header into mWriteMessage.
  void mBuildRequest(WORD cmdWord, unsigned int offset, unsigned int count);
  WORD mCommand(unsigned short moduleNum, WORD bits) const;
  // One read exchange for the exported request and a body of bodyBytes;
  // true when a reply was accepted.
  bool mReadExchange(const DprOpNames& op, unsigned int bodyBytes);
  DWORD mReadSingle(const DprOpNames& op, unsigned short moduleNum, unsigned int offset, WORD bits,
                    unsigned int width);
  // cmdWord is complete; mCommand is not applied again.
  void mWriteSingle(const DprOpNames& op, unsigned short moduleNum, unsigned int offset,
                    WORD cmdWord, DWORD value, unsigned int width);
  void mSendWrite(const DprOpNames& op, unsigned int bodyBytes, unsigned int elementCount,
                  bool isBuffer);
  // Splits a buffer read or write; elemSize 1, 2 or 4.
  void mReadBuffer(const DprOpNames& op, unsigned short moduleNum, unsigned int offset,
                   BYTE* pBuffer, unsigned int count, unsigned int elemSize, WORD bits,
                   unsigned int capacity, bool fifo);
  void mWriteBuffer(const DprOpNames& op, unsigned short moduleNum, unsigned int offset,
                    const BYTE* pBuffer, unsigned int count, unsigned int elemSize, WORD bits,
                    unsigned int capacity, bool fifo);
  unsigned int mCapacity(unsigned int elemSize, unsigned int cap, bool fifo) const;
  int mHeaderSize() const;

  void* mpWriteMessageHeader;
  void* mpReadMessageHeader;
  unsigned int mMsgHeaderVersion;
  void* mpMemBlockBeginAddr;
  unsigned int mMemBlockSize;
  bool mAssertOnError;
  void (*mpErrorCallback)(const char*);
  HANDLE mhThreadMLoop;
  DWORD mthreadIdMLoop;
  // Write messages counted since a read request last went out.
  int mWriteThrottleCounter;
};

#endif  // ZAV_DPRCHANNEL_H
