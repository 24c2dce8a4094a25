// modopen.cpp: the module table of the ARINC 429 library and the operations
// that open (initialise or attach), select and release a module.
#include <stdlib.h>
#include <string.h>

#include <chrono>

#include "bridgeio.h"
#include "carrierfacts.h"
#include "kerneldev.h"
#include "kernelirq.h"
#include "vykinstance.h"
#include "vykread_testhooks.h"
#include "waithooks.h"
#include "zava429.h"
#include "zavzolt.h"

INSTANCE_VYK cardvyk[VYK_SLOTS];
t_INSTANCE_DIO carddio429[VYK_SLOTS];
int g_handlevyk = 0;
WORD modtype = 0;
int struct_initialized = 0;
std::atomic<void (*)(int, uint32_t)> g_vykReadHook{nullptr};

void SetVykReadHook(VykReadHook hook) { g_vykReadHook.store(hook, std::memory_order_relaxed); }

namespace {

constexpr unsigned kMaxSlotResets = 4;
VykSlotResetFn g_slotResets[kMaxSlotResets] = {};

constexpr unsigned kHandshakePolls = 20;
constexpr uint32_t kHandshakeSleepMs = 500;
constexpr uint32_t kChannelStepMs = 1;
constexpr uint16_t kEnabledMaskLimit = 1023;
constexpr WORD kSimRevision = 0x110;
constexpr WORD kSimBoardReady = 0x3000;
constexpr WORD kSimHostReady = 0x1234;
constexpr WORD kSimBrdStatus = 0x7FF;
constexpr WORD kModTypeArinc = 4;
constexpr WORD kModTypeEmpty = 31;
constexpr WORD kModType32Bit = 0x20;
// How many times a status word's busy bit is polled before the module is
// taken to be stuck: far beyond any update the firmware makes.
constexpr unsigned kBusyPolls = 100000;
constexpr uint32_t kBusyMs = 1000;  // and at most this long

bool IsZavardBoard(WORD type) {
  return type == ZAVARD_BRDTYPE_429VYK || type == MINIPCIE_BRDTYPE_429VYK;
}

// The channel limits of each module kind.
struct KindLimit {
  int type;
  bool transmitMask;  // the limit applies to the transmit mask, not the enabled one
  WORD limit;
  int code;
};
constexpr KindLimit kKindLimits[] = {
    {1, false, 31, VYK_ERR_MASK_FIVE_CHANNELS},
    {2, false, 1023, VYK_ERR_MASK_TEN_CHANNELS},
    {3, true, 63, VYK_ERR_MASK_TRANSMIT},
    {4, false, 63, VYK_ERR_MASK_SIX_CHANNELS},
};

// Reads board_ready: 0 when it holds the module's acknowledgement,
// `notReady` when it does not, or the error of a read the module did not
// answer (a silent module is not one that is still resetting).
int ReadyCheck(int h, int notReady) {
  WORD ready = 0;
  const int rc =
      VykRdChecked(h, VYK_GLB(board_ready), "cardvyk[handlevyk].glob->board_ready", &ready);
  if (rc != 0) return rc;
  return ready == VYK_BOARD_READY ? 0 : notReady;
}

// Writes 1 to soft_reset, then polls board_ready up to 20 times, 500 ms
// apart, for the module's acknowledgement: as ReadyCheck, after the last
// poll. The caller has cleared board_ready, so an acknowledgement read here
// is the new one.
int ResetAndAwaitReady(int h, int notReady) {
  VykWr(h, VYK_GLB(soft_reset), 1, "cardvyk[handlevyk].glob->soft_reset");
  int rc = notReady;
  for (unsigned i = 0; i < kHandshakePolls; ++i) {
    if ((rc = ReadyCheck(h, notReady)) != notReady) return rc;
    HookedSleepMs(kHandshakeSleepMs);
  }
  return rc;
}

// Writes 0 to board_ready, then resets as ResetAndAwaitReady.
int ResetHandshake(int h, int notReady) {
  VykWr(h, VYK_GLB(board_ready), 0, "cardvyk[handlevyk].glob->board_ready");
  return ResetAndAwaitReady(h, notReady);
}

// Gives back what opening a real module took: the bridge connection or
// registration and the kernel device, and frees the slot.
void ReleaseAccess(int h) {
  INSTANCE_VYK& s = cardvyk[h];
  if (s.isQorb) {
    b2drmReleaseRemoteAccessToDevice(s.card_addr, s.module, VykBridge(h));
  } else {
    // Registered under the module number (OpenAccess).
    b2drmReleaseRemoteAccessToDevice(s.card_addr, s.originalModuleNumber, h);
    CloseKernelDevice(s.card_addr);
  }
}

// Forgets where the slot's tables and buffers lay in the allocation area,
// which the next allocations reuse: the merged buffer the in-place readers
// follow, the time-tag ring, and what other parts of the library keep.
void ForgetLayout(int h) {
  INSTANCE_VYK& s = cardvyk[h];
  s.mergestart = s.mergeend = 0;
  s.mergeShadowCount = 0;
  s.nextTTagEntry = 0;
  s.isTTagDataWrapped = 0;
  for (VykSlotResetFn fn : g_slotResets)
    if (fn != nullptr) fn(h);
}

void MarkFree(int h) {
  ForgetLayout(h);
  INSTANCE_VYK& s = cardvyk[h];
  s.allocated = 0;
  s.card_addr = VYK_FREE_MARK;
  s.module = VYK_FREE_MARK;
  s.segaddr = nullptr;
  s.glob = nullptr;
  carddio429[h].allocated = 0;
}

int FindSlot(WORD device, WORD module, bool* reused) {
  *reused = false;
  if (device != VYK_SIMULATED_DEVICE) {
    for (int h = 0; h < VYK_SLOTS; ++h) {
      const INSTANCE_VYK& s = cardvyk[h];
      if (s.allocated == 1 && s.card_addr == device && s.originalModuleNumber == module) {
        *reused = true;
        return h;
      }
    }
  }
  // A free slot whose board discretes are open belongs to their device: a
  // module of another device there would count the other board's discrete
  // interrupts as its own.
  for (int h = 0; h < VYK_SLOTS; ++h) {
    if (cardvyk[h].allocated == 1) continue;
    if (carddio429[h].dioOpen && carddio429[h].card_addr != device) continue;
    return h;
  }
  return -1;
}

// Every channel, whatever the kind's limit says, so that no channel keeps
// the state of a module the slot held before.
void ClearChannelState(int h, bool resetRx) {
  INSTANCE_VYK& s = cardvyk[h];
  for (auto& shadow : s.dmaShadowBuffer) shadow.dmaShadowBufferHasData = 0;
  memset(s.transmit_data_begin, 0, sizeof s.transmit_data_begin);
  if (resetRx) {
    VykResetRxAccounts(s);
    ForgetLayout(h);
  }
}

// The bank holds a running module whose buffers the host may be reading:
// take over each receive channel's sequential buffer from its registers, so
// that the next read goes on from what the module writes next. An account
// the slot already keeps for the same buffer stays as it is.
int AdoptRunningBuffers(int h) {
  INSTANCE_VYK& s = cardvyk[h];
  // Every register is read before any account changes, so that a module
  // that stops answering leaves the accounts as they were.
  WORD mode = 0;
  int rc = VykRdChecked(h, VYK_GLB(rcv_mode), "cardvyk[handlevyk].glob->rcv_mode", &mode);
  struct Regs {
    WORD config, lut, start, end, count, current;
  } regs[VYK_MAX_CHANNELS] = {};
  const struct {
    uint32_t field;
    WORD Regs::*into;
    const char* label;
  } kRegs[] = {
      {offsetof(DPCHN, config), &Regs::config, "cardvyk[handlevyk].glob->dpchn[channel].config"},
      {offsetof(DPCHN, rcv_lut), &Regs::lut, "cardvyk[handlevyk].glob->dpchn[channel].rcv_lut"},
      {offsetof(DPCHN, rcv_start), &Regs::start,
       "cardvyk[handlevyk].glob->dpchn[channel].rcv_start"},
      {offsetof(DPCHN, rcv_end), &Regs::end, "cardvyk[handlevyk].glob->dpchn[channel].rcv_end"},
      {offsetof(DPCHN, rcv_count), &Regs::count,
       "cardvyk[handlevyk].glob->dpchn[channel].rcv_count"},
      {offsetof(DPCHN, rcv_current), &Regs::current,
       "cardvyk[handlevyk].glob->dpchn[channel].rcv_current"},
  };
  for (unsigned c = 0; c < VYK_MAX_CHANNELS && rc == 0; ++c)
    for (const auto& r : kRegs)
      if (rc == 0) rc = VykRdChecked(h, VYK_DPCHN_OFFSET(c) + r.field, r.label, &(regs[c].*r.into));
  if (rc != 0) return rc;
  const unsigned size = (mode & VYK_RCV_DATA_ONLY)
                            ? static_cast<unsigned>(VYK_DATA_ONLY_ENTRY_BYTES)
                        : (mode & VYK_RCV_IRIG) ? sizeof(SEQ_DATA_IRIG)
                                                : sizeof(SEQ_DATA);
  for (unsigned c = 0; c < VYK_MAX_CHANNELS; ++c) {
    const WORD config = regs[c].config;
    // A look-up table the module uses holds entries of the module's size.
    const bool lookup = !(config & VYK_CFG_SEQ_BUFFER) && regs[c].lut != 0;
    s.lkupEntryBytes[c] = lookup ? static_cast<WORD>((mode & VYK_RCV_IRIG) ? sizeof(LOOKUP_IRIG_VYK)
                                                                           : sizeof(LOOKUP_VYK))
                                 : 0;
    const WORD start = regs[c].start;
    const WORD end = regs[c].end;
    const unsigned bytes = end >= start ? end - start + 1u : 0;
    if (!(config & VYK_CFG_SEQ_BUFFER) || bytes < size || bytes % size != 0 ||
        !VykSpanInside(start, bytes)) {
      if (s.rcv_start[c] != start || s.rcv_end[c] != end) s.labelsInRcvBuffer[c] = 0;
      continue;
    }
    const WORD cap = static_cast<WORD>(bytes / size);
    if (s.rcv_start[c] == start && s.rcv_end[c] == end && s.labelsInRcvBuffer[c] == cap) continue;
    s.rcv_start[c] = start;
    s.rcv_end[c] = end;
    s.labelsInRcvBuffer[c] = cap;
    s.mBufManagement[c].numMsgsInLclBuffer = 0;
    const WORD count = regs[c].count;
    const WORD current = regs[c].current;
    s.lastCountRead[c] = count;
    s.counterHi[c] = 0;
    // The reader places entry k at start + (k mod cap) × size; choose the
    // high part that puts the next entry where the module will write it.
    if (current >= start && current <= end && (current - start) % size == 0) {
      const uint64_t want = (current - start) / size;
      for (uint64_t hi = 0; hi < cap; ++hi)
        if ((hi * 65536 + count) % cap == want) {
          s.counterHi[c] = static_cast<int64_t>(hi);
          break;
        }
    }
  }
  return 0;
}

int OpenSimulated(int h, WORD module_num, usint* pEnabled, usint* pXmt, BOOL initFlag) {
  INSTANCE_VYK& s = cardvyk[h];
  auto* mem = static_cast<BYTE*>(calloc(1, VYK_MODULE_BYTES));
  if (mem == nullptr) {
    MarkFree(h);
    return VYK_ERR_NO_MEMORY;
  }
  s.segaddr = mem;
  s.glob = reinterpret_cast<GLOBAL*>(mem);
  s.originalModuleNumber = module_num;
  s.dataptr = VYK_ALLOC_START;
  VykWr(h, VYK_GLB(revision), kSimRevision, "cardvyk[handlevyk].glob->revision");
  VykWr(h, VYK_GLB(board_ready), kSimBoardReady, "cardvyk[handlevyk].glob->board_ready");
  VykWr(h, VYK_GLB(host_ready), kSimHostReady, "cardvyk[handlevyk].glob->host_ready");
  VykWr(h, VYK_GLB(brd_status), kSimBrdStatus, "cardvyk[handlevyk].glob->brd_status");
  s.max_channels = VYK_MAX_CHANNELS;
  s.type = 0;
  s.dmaAvailable = 0;
  s.useDmaIfAvailable = 0;
  s.isZAVARD = s.isPCMCIA = s.isQorb = s.is32bitAccess = 0;
  ClearChannelState(h, true);
  if (initFlag) {
    VykWr(h, VYK_GLB(ch_xmt_rcv), *pXmt, "cardvyk[handlevyk].glob->ch_xmt_rcv");
    VykWr(h, VYK_GLB(ch_enable), *pEnabled, "cardvyk[handlevyk].glob->ch_enable");
    for (unsigned c = 0; c < VYK_MAX_CHANNELS; ++c)
      VykWr(h, VYK_GLB(ch_config) + 2 * c, (*pXmt & (1u << c)) ? VYK_CH_TRANSMIT : VYK_CH_RECEIVE,
            "cardvyk[handlevyk].glob->ch_config[i]");
  } else {
    *pXmt = VykRd(h, VYK_GLB(ch_xmt_rcv), "cardvyk[handlevyk].glob->ch_xmt_rcv");
    *pEnabled = VykRd(h, VYK_GLB(ch_enable), "cardvyk[handlevyk].glob->ch_enable");
  }
  s.intnum = 1;
  return 0;
}

// Opens the bridge connection (remote) or the kernel device and its bank
// (local). On failure nothing stays open.
int OpenAccess(int h, WORD device, WORD module_num) {
  INSTANCE_VYK& s = cardvyk[h];
  if (s.isQorb) {
    s.segaddr = nullptr;
    s.glob = nullptr;
    b2drmSetBaseAddress(0, VykBridge(h));
    const int rc = b2drmInitRemoteAccessToDevice(device, s.module, VykBridge(h));
    if (rc < 0) return rc;
    s.intnum = 1;
    return 0;
  }
  int rc = OpenKernelDevice(s.card_addr);
  if (rc != 0) return rc;
  void* base = nullptr;
  rc = MapMemory(s.card_addr, &base, s.module);
  if (rc != 0) {
    CloseKernelDevice(s.card_addr);
    return rc;
  }
  s.segaddr = static_cast<BYTE*>(base);
  s.glob = static_cast<GLOBAL*>(base);
  int irq = 0;
  s.intnum = Get_IRQ_Number(s.card_addr, &irq) == 0 ? irq : 0;
  // Registered with the module number, as every local registration is: the
  // bridge's multiple wait turns it into the bank the kernel waits on.
  rc = b2drmInitNonRemoteAccessToDevice(device, module_num, h);
  if (rc < 0) {
    CloseKernelDevice(s.card_addr);
    return rc;
  }
  return 0;
}

// Module kind and channel limit: 0, or the error of a read the module did
// not answer.
int ReadKind(int h, BOOL initFlag) {
  INSTANCE_VYK& s = cardvyk[h];
  if (s.isZAVARD || s.isPCMCIA) {
    // The board discretes' block: read straight from the mapped bank.
    volatile WORD* dio = s.segaddr != nullptr
                             ? reinterpret_cast<volatile WORD*>(s.segaddr + VYK_DIO_BLOCK_OFFSET)
                             : nullptr;
    carddio429[h].zav_dioreg = dio;
    WORD hwid = 0;
    if (dio != nullptr) {
      hwid = dio[VYK_DIO_HWID];
    } else {
      const int rc = VykRdChecked(h, VYK_DIO_BLOCK_OFFSET + 2 * VYK_DIO_HWID,
                                  "cardvyk[handlevyk].glob->reserved_5", &hwid);
      if (rc != 0) return rc;
    }
    if ((hwid & 0xF) == 10) {
      s.type = 3;
      s.max_channels = 9;
    } else if ((hwid & 0xF) == 13) {
      s.type = 4;
      s.max_channels = 5;
      if (initFlag && dio != nullptr) dio[VYK_DIO_RESET] = 1;
    }
    return 0;
  }
  WORD rev = 0;
  const int rc =
      VykRdChecked(h, VYK_GLB(hw_revision), "cardvyk[handlevyk].glob->hw_revision", &rev);
  if (rc != 0) return rc;
  if ((rev >> 12) == VYK_HWREV_FIVE_CHANNELS) {
    s.type = 1;
    s.max_channels = 4;
  } else {
    s.type = 2;
    s.max_channels = 9;
  }
  return 0;
}

int MaskLimitCode(const INSTANCE_VYK& s, WORD enabled, WORD transmit) {
  for (const KindLimit& k : kKindLimits)
    if (k.type == s.type && (k.transmitMask ? transmit : enabled) > k.limit) return k.code;
  return 0;
}

void StartChannels(int h, WORD enabled, WORD transmit) {
  VykWr(h, VYK_GLB(ch_xmt_rcv), transmit, "cardvyk[handlevyk].glob->ch_xmt_rcv");
  WORD acc = 0;
  for (unsigned c = 0; c < VYK_MAX_CHANNELS; ++c) {
    acc = static_cast<WORD>(acc | (enabled & (1u << c)));
    if (enabled & (1u << c)) {
      VykWr(h, VYK_GLB(ch_enable), acc, "cardvyk[handlevyk].glob->ch_enable");
      HookedSleepMs(kChannelStepMs);
    }
  }
}

// A 32-bit write and read-back at offset 0 tells whether the module takes
// 32-bit accesses: 1 or 0, or the error of a read the module did not answer.
int Probe32Bit(int h) {
  b2drmWriteDWordToDpr(VykAddr(h, 0), 0x12345678, "Zav_Poke_DWORD_Vyk", VykBridge(h));
  const DWORD back = b2drmReadDWordFromDpr(VykAddr(h, 0), "Zav_Peek_DWORD_Vyk", VykBridge(h));
  const int rc = b2drmGetLastReadError();
  b2drmWriteDWordToDpr(VykAddr(h, 0), 0, "Zav_Poke_DWORD_Vyk", VykBridge(h));
  if (rc != 0) return rc;
  return back == 0x12345678 ? 1 : 0;
}

// A failed first opening gives back everything it took; a failed
// re-initialisation leaves the module open.
int FailOpen(int h, bool first, bool accessOpen, int code) {
  if (first) {
    if (accessOpen) ReleaseAccess(h);
    MarkFree(h);
  }
  return code;
}

int OpenReal(int h, bool first, WORD device, WORD module_num, usint* pEnabled, usint* pXmt,
             BOOL initFlag) {
  INSTANCE_VYK& s = cardvyk[h];
  auto fail = [&](int code, bool accessOpen) { return FailOpen(h, first, accessOpen, code); };
  s.originalModuleNumber = module_num;
  WORD boardType = 0;
  (void)Get_ZoltBoard_Type(device, &boardType);
  if (first) {
    s.isZAVARD = IsZavardBoard(boardType) ? 1 : 0;
    s.isQorb = IsQorbBoard(boardType) ? 1 : 0;
  }
  int rc = Get_ZoltModule_Type(device, module_num, &modtype);
  if (rc != 0) return fail(rc, false);
  s.module = static_cast<WORD>(ZavBankOfModule(module_num));
  const WORD kind = modtype & static_cast<WORD>(~kModType32Bit);
  if (kind != kModTypeArinc)
    return fail(kind == kModTypeEmpty ? VYK_ERR_NO_MODULE : VYK_ERR_NOT_ARINC, false);
  if (first) {
    rc = OpenAccess(h, device, module_num);
    if (rc != 0) return fail(rc, false);
    if (initFlag) {
      // The first reset also stops every channel: board_ready and both
      // channel masks are cleared, in that order, before the reset.
      VykWr(h, VYK_GLB(board_ready), 0, "cardvyk[handlevyk].glob->board_ready");
      VykWr(h, VYK_GLB(ch_enable), 0, "cardvyk[handlevyk].glob->ch_enable");
      VykWr(h, VYK_GLB(ch_xmt_rcv), 0, "cardvyk[handlevyk].glob->ch_xmt_rcv");
      rc = ResetAndAwaitReady(h, VYK_ERR_RESET_BEFORE_START);
    } else {
      rc = ReadyCheck(h, VYK_ERR_RESET_BEFORE_START);
    }
    if (rc != 0) return fail(rc, true);
  }
  if ((rc = ReadKind(h, initFlag)) != 0) return fail(rc, true);
  if (initFlag) {
    rc = MaskLimitCode(s, *pEnabled, *pXmt);
    if (rc != 0) return fail(rc, true);
    StartChannels(h, *pEnabled, *pXmt);
    if ((rc = ResetHandshake(h, VYK_ERR_RESET_AFTER_START)) != 0) return fail(rc, true);
  } else {
    WORD xmt = 0;
    WORD enabled = 0;
    if ((rc = VykRdChecked(h, VYK_GLB(ch_xmt_rcv), "cardvyk[handlevyk].glob->ch_xmt_rcv", &xmt)) !=
            0 ||
        (rc = VykRdChecked(h, VYK_GLB(ch_enable), "cardvyk[handlevyk].glob->ch_enable",
                           &enabled)) != 0)
      return fail(rc, true);
    *pXmt = xmt;
    *pEnabled = enabled;
  }
  s.dataptr = VYK_ALLOC_START;
  s.dmaAvailable = IsDMASupported_Zolt(device) == 1 ? 1 : 0;
  s.useDmaIfAvailable = 1;
  // A reset forgets every buffer; an attach keeps what the module runs.
  ClearChannelState(h, initFlag || first);
  return 0;
}

}  // namespace

int VykWaitNotBusy(int handle, WORD bits) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(HookedTimeoutMs(kBusyMs));
  for (unsigned i = 0; i < kBusyPolls; ++i) {
    WORD busy = 0;
    const int rc = VykRdChecked(handle, VYK_GLB(int_status_busy),
                                "cardvyk[handlevyk].glob->int_status_busy", &busy);
    if (rc != 0) return rc;
    if ((busy & bits) == 0) return 0;
    if (std::chrono::steady_clock::now() >= deadline) break;
  }
  return VYK_ERR_MODULE_BUSY;
}

bool VykOnSlotReset(VykSlotResetFn fn) {
  for (VykSlotResetFn& slot : g_slotResets)
    if (slot == nullptr || slot == fn) {
      slot = fn;
      return true;
    }
  return false;
}

void VykResetRxAccounts(INSTANCE_VYK& s) {
  memset(s.lastCountRead, 0, sizeof s.lastCountRead);
  memset(s.counterHi, 0, sizeof s.counterHi);
  memset(s.labelsInRcvBuffer, 0, sizeof s.labelsInRcvBuffer);
  memset(s.rcv_start, 0, sizeof s.rcv_start);
  memset(s.rcv_end, 0, sizeof s.rcv_end);
  memset(s.lkupEntryBytes, 0, sizeof s.lkupEntryBytes);
  for (auto& m : s.mBufManagement) m.numMsgsInLclBuffer = 0;
}

extern "C" {

ZAV_API void Init_Instance_Structs(void) {
  // Free slots that already hold their free values are only read, so that
  // the zero pages of the table stay unmapped.
  auto set = [](auto& field, auto value) {
    if (field != value) field = value;
  };
  for (int h = 0; h < VYK_SLOTS; ++h) {
    INSTANCE_VYK& s = cardvyk[h];
    set(s.allocated, 0);
    set(s.card_addr, static_cast<WORD>(VYK_FREE_MARK));
    set(s.module, static_cast<WORD>(VYK_FREE_MARK));
    set(s.intnum, 0);
    set(s.isZAVARD, 0);
    set(s.isPCMCIA, 0);
    set(s.isNiosProcessor, 0);
    set(s.isQorb, 0);
    set(s.qorbDiscrHandle, -1);
    set(s.is32bitAccess, 0);
    t_INSTANCE_DIO& d = carddio429[h];
    set(d.allocated, 0);
    set(d.module, static_cast<WORD>(0));
    set(d.intnum, 0);
    set(d.isPCMCIA, 0);
    set(d.isQorb, 0);
    set(d.qorbDiscrHandle, -1);
  }
  struct_initialized = 1;
}

ZAV_API int Init_Attach_Module_Vyk(usint device_num, usint module_num, usint* pEnabled_channels,
                                   usint* pXmt_channels, BOOL initFlag) {
  if (module_num > 15) return VYK_ERR_MODULE_NUMBER;
  if (pEnabled_channels == nullptr || pXmt_channels == nullptr)
    return VYK_ERR_MASK_OR_FILTER_CHANNEL;
  if (initFlag &&
      (*pEnabled_channels > kEnabledMaskLimit || (*pXmt_channels & ~*pEnabled_channels) != 0))
    return VYK_ERR_MASK_OR_FILTER_CHANNEL;
  if (!struct_initialized) Init_Instance_Structs();
  bool reused = false;
  const int h = FindSlot(device_num, module_num, &reused);
  if (h < 0) return VYK_ERR_NO_SLOT;
  INSTANCE_VYK& s = cardvyk[h];
  if (!reused) {
    s.card_addr = device_num;
    s.module = module_num;
  }
  g_handlevyk = h;

  if (device_num == VYK_SIMULATED_DEVICE) {
    const int rc = OpenSimulated(h, module_num, pEnabled_channels, pXmt_channels, initFlag);
    if (rc != 0) return rc;
  } else {
    int rc =
        OpenReal(h, !reused, device_num, module_num, pEnabled_channels, pXmt_channels, initFlag);
    if (rc != 0) return rc;
    if (!initFlag && (rc = AdoptRunningBuffers(h)) != 0) return FailOpen(h, !reused, true, rc);
  }

  // The last reads of the opening come before the slot is marked open, so
  // that a module that stops answering fails the opening as a whole.
  WORD status = 0;
  int rc = VykRdChecked(h, VYK_GLB(brd_status), "cardvyk[handlevyk].glob->brd_status", &status);
  int wide = 0;
  if (rc == 0 && device_num != VYK_SIMULATED_DEVICE && initFlag && (modtype & kModType32Bit))
    rc = (wide = Probe32Bit(h)) < 0 ? wide : 0;
  if (rc != 0) return FailOpen(h, !reused && device_num != VYK_SIMULATED_DEVICE, true, rc);
  s.allocated = 1;
  carddio429[h].allocated = 1;
  carddio429[h].isQorb = s.isQorb;
  s.mrcv_mode = 0;
  s.isNiosProcessor = s.supportIrigModeFW = (status & VYK_BRD_IRIG) ? 1 : 0;
  s.isIrigMode = 0;
  if (device_num != VYK_SIMULATED_DEVICE) s.is32bitAccess = wide;
  return h;
}

ZAV_API int Init_Module_Vyk(usint device_num, usint module_num, usint enabled_channels,
                            usint xmt_channels) {
  usint enabled = enabled_channels;
  usint transmit = xmt_channels;
  return Init_Attach_Module_Vyk(device_num, module_num, &enabled, &transmit, 1);
}

ZAV_API int Attach_Module_Vyk(usint device_num, usint module_num, usint* pEnabled_channels,
                              usint* pXmt_channels) {
  usint enabled = 0;
  usint transmit = 0;
  if (pEnabled_channels != nullptr) *pEnabled_channels = 0;
  if (pXmt_channels != nullptr) *pXmt_channels = 0;
  const int rc = Init_Attach_Module_Vyk(device_num, module_num, &enabled, &transmit, 0);
  if (rc >= 0) {
    if (pEnabled_channels != nullptr) *pEnabled_channels = enabled;
    if (pXmt_channels != nullptr) *pXmt_channels = transmit;
  }
  return rc;
}

ZAV_API int Release_Module_Vyk(int handlevyk) {
  INSTANCE_VYK* s = VykOpenSlot(handlevyk);
  if (s == nullptr) return VYK_ERR_BAD_HANDLE;
  s->allocated = 0;
  carddio429[handlevyk].allocated = 0;
  if (s->card_addr == VYK_SIMULATED_DEVICE) {
    free(s->segaddr);
  } else if (s->isQorb) {
    b2drmReleaseRemoteAccessToDevice(s->card_addr, s->module, VykBridge(handlevyk));
    s->isQorb = 0;
    carddio429[handlevyk].isQorb = 0;
  } else {
    Release_Event_Handle_For_Module(s->card_addr, s->module);
    // The registration goes too, so that the slot can register another
    // module; it holds the module number (OpenAccess).
    b2drmReleaseRemoteAccessToDevice(s->card_addr, s->originalModuleNumber, handlevyk);
    CloseKernelDevice(s->card_addr);
  }
  MarkFree(handlevyk);
  return 0;
}

ZAV_API int Select_Module_Vyk(usint device_num, usint module_num) {
  if (device_num == VYK_SIMULATED_DEVICE) return VYK_ERR_OUT_OF_RANGE;
  for (int h = 0; h < VYK_SLOTS; ++h) {
    const INSTANCE_VYK& s = cardvyk[h];
    if (s.allocated == 1 && s.card_addr == device_num && s.originalModuleNumber == module_num) {
      g_handlevyk = h;
      return h;
    }
  }
  return VYK_ERR_OUT_OF_RANGE;
}

ZAV_API int Get_DmaAvailable_Vyk(int handlevyk, int* pDmaEnabled) {
  INSTANCE_VYK* s = VykOpenSlot(handlevyk);
  if (s == nullptr) return VYK_ERR_BAD_HANDLE;
  if (pDmaEnabled != nullptr) *pDmaEnabled = s->dmaAvailable == 1 ? 1 : 0;
  return 0;
}

ZAV_API int Set_UseDmaIfAvailable_Vyk(int handlevyk, BOOL useDmaFlag) {
  INSTANCE_VYK* s = VykOpenSlot(handlevyk);
  if (s == nullptr) return VYK_ERR_BAD_HANDLE;
  s->useDmaIfAvailable = useDmaFlag;
  return 0;
}

ZAV_API int Get_UseDmaIfAvailable_Vyk(int handlevyk, BOOL* pUseDmaFlag) {
  if (pUseDmaFlag != nullptr) *pUseDmaFlag = 0;
  INSTANCE_VYK* s = VykOpenSlot(handlevyk);
  if (s == nullptr) return VYK_ERR_BAD_HANDLE;
  if (pUseDmaFlag != nullptr) *pUseDmaFlag = s->useDmaIfAvailable;
  return 0;
}

ZAV_API int Test_Qorb_ModuleReset_Vyk(int handlevyk) {
  if (VykOpenSlot(handlevyk) == nullptr) return VYK_ERR_BAD_HANDLE;
  // A module that does not answer has not acknowledged either.
  return ResetHandshake(handlevyk, VYK_ERR_NO_RESET_ACK) == 0 ? 0 : VYK_ERR_NO_RESET_ACK;
}

}  // extern "C"
