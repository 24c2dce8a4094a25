// vykinstance.h: the host's record of an opened ARINC 429 module, the
// process-wide table of them, and the module memory accesses every operation
// of the library makes through the bridge. Internal to the library.
//
// The table is large by design (each record embeds its host receive buffers
// and DMA copies, nearly 200 MB of zero pages in all). The small fields come
// first so that a slot's bookkeeping shares one page, and the big buffers are
// touched only by the channels that use them.
#ifndef ZAV_ARINC429_VYKINSTANCE_H
#define ZAV_ARINC429_VYKINSTANCE_H

#include <stddef.h>
#include <stdint.h>

#include <atomic>

#include "a429errcodes.h"
#include "bridgeio.h"
#include "vykmem.h"
#include "wintypes.h"

enum {
  VYK_SLOTS = 257,
  VYK_HOST_CHANNELS = VYK_MAX_CHANNELS + 1,  // index 10: the merged buffer
  VYK_MERGED = VYK_MAX_CHANNELS,
  VYK_FREE_MARK = 999,  // card_addr and module of a free slot
  VYK_BRIDGE_HANDLE_BASE = 100,
  VYK_HOST_BUFFER_BYTES = 65536,
  VYK_SHADOW_WORDS = 2048,
  VYK_ALLOC_START = 2  // offset 0 is never handed out
};

struct dmaShadow_Vyk {
  WORD dmaShadowBufferHasData;
  uint64_t beginDpramOffset;
  uint64_t endDpramOffset;
  uint64_t nextDataWordIndex;
  WORD msgData[VYK_SHADOW_WORDS];
};

struct s_RcvBufManagement {
  BYTE* pNextIRIGMsgInLclBuffer;
  BYTE* pNextSeqMsgInLclBuffer;
  BYTE* pNextDataMsgInLclBuffer;
  DWORD numMsgsInLclBuffer;
  alignas(8) BYTE buffer[VYK_HOST_BUFFER_BYTES];
};

struct INSTANCE_VYK {
  WORD card_addr;
  char devname[50];
  WORD module;  // bank number
  WORD originalModuleNumber;
  BOOL allocated;
  BYTE* segaddr;  // module base: mapped bank, host buffer, or 0 (remote)
  GLOBAL* glob;
  DWORD_PTR dataptr;  // allocation cursor, a module offset
  WORD cur_read_ptr[VYK_HOST_CHANNELS];
  WORD transmit_data_begin[VYK_MAX_CHANNELS];
  WORD total_num_messages[VYK_MAX_CHANNELS];
  WORD stack_messages[VYK_MAX_CHANNELS];  // the messages the channel's stack holds
  WORD rcv_start[VYK_HOST_CHANNELS];
  WORD rcv_end[VYK_HOST_CHANNELS];
  WORD lastCountRead[VYK_HOST_CHANNELS];
  WORD labelsInRcvBuffer[VYK_HOST_CHANNELS];
  // High part of the extended entry count. 64 bits, so that the extended
  // count cannot overflow however long a channel runs.
  int64_t counterHi[VYK_HOST_CHANNELS];
  // Entry size of the look-up table the host laid out for the channel (12
  // or 16 bytes; 0 none): the size the look-up read hands out.
  WORD lkupEntryBytes[VYK_MAX_CHANNELS];
  WORD max_channels;  // highest valid channel number
  int32_t intnum;
  int32_t type;
  WORD mergestart;
  // glb_count as of the merged buffer's shadow read position: the entries
  // the shadow loader has taken, so that a full lap is never taken for
  // nothing new.
  WORD mergeShadowCount;
  WORD mergeend;
  WORD mrcv_mode;
  uint64_t instr;
  void* card_address;
  DWORD globZoltbadr;
  DWORD nextTTagEntry;
  BOOL isTTagDataWrapped;
  BOOL dmaAvailable;
  BOOL useDmaIfAvailable;
  int64_t prog_bit_rate;
  int32_t isZAVARD;
  int32_t isPCMCIA;
  BOOL isNiosProcessor;
  BOOL isQorb;
  int32_t qorbDiscrHandle;
  BOOL is32bitAccess;
  int32_t IrigTtagModeSupported;
  int32_t supportIrigModeFW;
  int32_t isIrigMode;
  dmaShadow_Vyk dmaShadowBuffer[VYK_HOST_CHANNELS];
  s_RcvBufManagement mBufManagement[VYK_HOST_CHANNELS];
};

// The board discretes' record of the same handle. `allocated` and `isQorb`
// are also written when the ARINC 429 module of the index opens and
// closes, so the board discretes keep their own state in `dioOpen` and
// `dioRemote`: each side opens and releases only what is its own.
struct t_INSTANCE_DIO {
  BOOL allocated;
  BOOL dioOpen;    // opened by the board discretes' own open
  BOOL dioRemote;  // served by the discrete library
  WORD card_addr;
  WORD module;
  int32_t intnum;
  int32_t isPCMCIA;
  BOOL isQorb;
  int32_t qorbDiscrHandle;    // remote: the discrete library's handle; -1 none
  volatile WORD* zav_dioreg;  // local: the board discretes' register block
  int32_t outchannelOffset;   // remote: first discrete-library line of the outputs
  WORD qorbDiscrInTrigMask;   // remote: host shadows of the trigger registers
  WORD qorbDiscrInTrigValue;
  WORD outChannelShadow[4];  // remote: the outputs' last values
  WORD outChannelShadowNeedsFlush;
};

extern INSTANCE_VYK cardvyk[VYK_SLOTS];
extern t_INSTANCE_DIO carddio429[VYK_SLOTS];
extern int g_handlevyk;
extern WORD modtype;
extern int struct_initialized;

// The slot of an open module, or null (the handle check).
inline INSTANCE_VYK* VykOpenSlot(int handle) {
  if (handle < 0 || handle >= VYK_SLOTS || cardvyk[handle].allocated != 1) return nullptr;
  return &cardvyk[handle];
}

// The board discretes' record of an open handle, or null.
inline t_INSTANCE_DIO* DioOpenSlot(int handle) {
  if (handle < 0 || handle >= VYK_SLOTS) return nullptr;
  return carddio429[handle].dioOpen ? &carddio429[handle] : nullptr;
}

// A channel whose register block exists and that the module's kind allows.
// max_channels is the highest valid channel, but a simulated module sets it
// to 10 (ten channels plus the merged buffer): channel 10 has no register
// block, so it is refused here whatever max_channels says.
inline bool VykRegChannel(const INSTANCE_VYK& s, unsigned channel) {
  return channel <= s.max_channels && channel < VYK_MAX_CHANNELS;
}

inline int VykBridge(int handle) { return handle + VYK_BRIDGE_HANDLE_BASE; }

// Module memory accesses of slot `handle` at a module offset.
inline DWORD_PTR VykAddr(int handle, uint32_t offset) {
  return reinterpret_cast<DWORD_PTR>(cardvyk[handle].segaddr) + offset;
}
// Run before each word read when set (vykread_testhooks.h): a test plays a
// module that changes its memory between two reads of the host.
extern std::atomic<void (*)(int handle, uint32_t offset)> g_vykReadHook;
inline WORD VykRd(int handle, uint32_t offset, const char* label) {
  if (auto* hook = g_vykReadHook.load(std::memory_order_relaxed)) hook(handle, offset);
  return b2drmReadWordFromDpr(VykAddr(handle, offset), label, VykBridge(handle));
}
// VykRd with its outcome: 0, or the data channel's error when a remote
// module did not answer (*value is then 0).
inline int VykRdChecked(int handle, uint32_t offset, const char* label, WORD* value) {
  *value = VykRd(handle, offset, label);
  return b2drmGetLastReadError();
}
// A word handed out as an int result: the word, or the data channel's
// (negative) error, so that a silent module never reads as a count of 0.
inline int VykRdResult(int handle, uint32_t offset, const char* label) {
  WORD value = 0;
  const int rc = VykRdChecked(handle, offset, label, &value);
  return rc != 0 ? rc : value;
}
inline void VykWr(int handle, uint32_t offset, WORD value, const char* label) {
  b2drmWriteWordToDpr(VykAddr(handle, offset), value, label, VykBridge(handle));
}
// Read-modify-write of one word: writes `change(word)` back and gives 0, or
// writes nothing and gives the read's error. A failed read gives 0, and
// writing that back would clear the module's other bits.
template <typename Change>
int VykUpdate(int handle, uint32_t offset, const char* label, Change change) {
  WORD now = 0;
  const int rc = VykRdChecked(handle, offset, label, &now);
  if (rc != 0) return rc;
  VykWr(handle, offset, static_cast<WORD>(change(now)), label);
  return 0;
}

#define VYK_GLB(field) static_cast<uint32_t>(offsetof(GLOBAL, field))
#define VYK_CHN(channel, field) \
  static_cast<uint32_t>(VYK_DPCHN_OFFSET(channel) + offsetof(DPCHN, field))

// 0 when the channel's designation word (ch_config) is `want`, else `code`;
// or the read's error.
inline int VykDesignationCheck(int h, unsigned channel, WORD want, int code,
                               const char* label = "cardvyk[handlevyk].glob->ch_config[channel]") {
  const int word = VykRdResult(h, VYK_GLB(ch_config) + 2u * channel, label);
  if (word < 0) return word;
  return word == want ? 0 : code;
}

// A channel set-up may change the mode bits of the channel's `config` only
// while the module does not run: 0, VYK_ERR_MODE_WHILE_RUNNING, or the
// error of a read the module did not answer.
inline int VykModeChangeCheck(int h, unsigned channel, WORD config) {
  WORD current = 0;
  int rc = VykRdChecked(h, VYK_CHN(channel, config),
                        "cardvyk[handlevyk].glob->dpchn[channel].config", &current);
  if (rc != 0 || ((config ^ current) & VYK_CFG_MODE_MASK) == 0) return rc;
  const int running =
      VykRdResult(h, VYK_GLB(global_start), "cardvyk[handlevyk].glob->global_start");
  if (running < 0) return running;
  return running != 0 ? static_cast<int>(VYK_ERR_MODE_WHILE_RUNNING) : 0;
}

// Polls `int_status_busy` until none of `bits` is set: 0, VYK_ERR_MODULE_BUSY
// when the module still holds them after the bound of polls, or the error of
// a poll the module did not answer.
int VykWaitNotBusy(int handle, WORD bits);

// Hands out up to `desired` entries of `size` bytes of channel `channel`
// (VYK_MERGED: the merged buffer) through the host buffer, refilling it with
// block reads; the count handed out, or the block read's code when nothing
// could be. Entries the host buffer still holds in another size (the
// receive mode changed between reads) are dropped, never handed out in the
// new size.
int VykHandOut(int h, usint channel, usint desired, usint* msgptr, int* overwritten, unsigned size);

// Forgets the host's account of every receive buffer of the slot.
void VykResetRxAccounts(INSTANCE_VYK& s);

// A part of the library that keeps state of a slot's allocation area outside
// the slot registers here, once, to forget it whenever the slot is
// (re)initialised or released; false when no more can register.
using VykSlotResetFn = void (*)(int handle);
bool VykOnSlotReset(VykSlotResetFn fn);

#endif  // ZAV_ARINC429_VYKINSTANCE_H
