// txfifo.cpp: transmit FIFOs: the channel's FIFO list, each FIFO's header
// and entries in the allocation area, and loading entries behind the ones
// the module has still to send.
//
// Indices run 0..numEntries, numEntries meaning "at the end, not yet
// wrapped". The module has something to send while nextEntryToTransmit
// differs from nextEntryToLoad, so the host never lets a load make them
// equal: a FIFO never loaded fills completely (0 to numEntries against a
// transmit index of 0), and afterwards one entry stays free.
#include <map>
#include <mutex>
#include <utility>

#include "bridgeio.h"
#include "vykinstance.h"
#include "zava429.h"

namespace {

const char kLblStkPtr[] = "cardvyk[handlevyk].glob->dpchn[channel].tr_stk_ptr";
const char kLblStkCnt[] = "cardvyk[handlevyk].glob->dpchn[channel].tr_stk_cnt";
const char kLblList[] = "pFIFOlist[FIFOnumber]";
const char kLblToLoad[] = "ptxFIFO->nextEntryToLoad";
const char kLblToTransmit[] = "ptxFIFO->nextEntryToTransmit";
const char kLblEntries[] = "ptxFIFO->numEntries";

// Entries stay below the marker values the header's indices use.
constexpr unsigned kMaxEntries = VYK_FIFO_NO_STOP - 1;

#define FIFO_FIELD(fifo, field) ((fifo) + static_cast<uint32_t>(offsetof(TRANSMIT_FIFO, field)))

uint64_t FifoBytes(uint64_t entries) {
  return VYK_FIFO_HEADER_BYTES + uint64_t{VYK_FIFO_ENTRY_BYTES} * entries;
}
uint32_t EntryAt(uint32_t fifo, unsigned index) {
  return fifo + VYK_FIFO_HEADER_BYTES + VYK_FIFO_ENTRY_BYTES * index;
}

// The entries each allocated FIFO may hold, by handle and header offset, so
// that a size set later stays inside what was allocated.
std::mutex g_capMu;
std::map<std::pair<int, uint32_t>, unsigned> g_capacity;

unsigned Capacity(int h, uint32_t fifo) {
  std::lock_guard<std::mutex> lock(g_capMu);
  const auto it = g_capacity.find({h, fifo});
  return it == g_capacity.end() ? 0 : it->second;
}

// The FIFOs of a slot lie in an allocation area the next module of the slot
// reuses: none of them counts as allocated once the slot is set up anew.
void ForgetFifos(int h) {
  std::lock_guard<std::mutex> lock(g_capMu);
  g_capacity.erase(g_capacity.lower_bound({h, 0}), g_capacity.lower_bound({h + 1, 0}));
}
const bool g_fifosRegistered = VykOnSlotReset(ForgetFifos);

// An open module's transmit channel, or a code.
int TransmitChannel(int h, usint channel) {
  INSTANCE_VYK* s = VykOpenSlot(h);
  if (s == nullptr) return VYK_ERR_BAD_HANDLE;
  if (!VykRegChannel(*s, channel)) return VYK_ERR_TX_ARGS;
  return VykDesignationCheck(h, channel, VYK_CH_TRANSMIT, VYK_ERR_NOT_TRANSMITTER);
}

// The offset of list word `number` of the transmit channel's FIFO list, or
// a code: the number must be below the list's count, and the word inside
// the allocation area wherever the module's list pointer says the list is.
long ListWord(int h, usint channel, int number) {
  WORD count = 0;
  int rc = VykRdChecked(h, VYK_CHN(channel, tr_stk_cnt), kLblStkCnt, &count);
  if (rc != 0) return rc;
  if (number < 0 || number >= count) return VYK_ERR_TX_ARGS;
  WORD list = 0;
  if ((rc = VykRdChecked(h, VYK_CHN(channel, tr_stk_ptr), kLblStkPtr, &list)) != 0) return rc;
  const uint32_t at = list + 2u * static_cast<unsigned>(number);
  return VykSpanInside(at, 2) ? static_cast<long>(at) : static_cast<long>(VYK_ERR_TX_ARGS);
}

// The header offset of FIFO `number` of the channel's list, or a code: the
// list word must be readable and name a FIFO the host allocated.
long FindFifo(int h, usint channel, int number) {
  const int rc = TransmitChannel(h, channel);
  if (rc != 0) return rc;
  const long list = ListWord(h, channel, number);
  if (list < 0) return list;
  WORD fifo = 0;
  const int read = VykRdChecked(h, static_cast<uint32_t>(list), kLblList, &fifo);
  if (read != 0) return read;
  if (Capacity(h, fifo) == 0) return VYK_ERR_TX_ARGS;
  return fifo;
}

// Stores the low 16 bits of `index` in the header word at `field`.
int SetIndex(int h, usint channel, int number, size_t field, int index, const char* label) {
  const long fifo = FindFifo(h, channel, number);
  if (fifo < 0) return static_cast<int>(fifo);
  VykWr(h, static_cast<uint32_t>(fifo) + static_cast<uint32_t>(field), static_cast<WORD>(index),
        label);
  return 0;
}

}  // namespace

extern "C" {

ZAV_API int Allocate_MAX_Transmit_FIFOs_Vyk(int handlevyk, usint channel, usint numFIFOs) {
  const int rc = TransmitChannel(handlevyk, channel);
  if (rc != 0) return rc;
  if (numFIFOs == 0) return VYK_ERR_TX_ARGS;
  INSTANCE_VYK& s = cardvyk[handlevyk];
  if (static_cast<uint64_t>(s.dataptr) + 2u * numFIFOs > VYK_ALLOC_AREA_BYTES)
    return VYK_ERR_NO_ROOM_TX;
  const WORD list = static_cast<WORD>(s.dataptr);
  s.dataptr += 2u * numFIFOs;
  // Until each FIFO is allocated its list word points at nothing.
  for (unsigned k = 0; k < numFIFOs; ++k) VykWr(handlevyk, list + 2u * k, 0, kLblList);
  VykWr(handlevyk, VYK_CHN(channel, tr_stk_cnt), 0, kLblStkCnt);
  VykWr(handlevyk, VYK_CHN(channel, tr_stk_ptr), list, kLblStkPtr);
  VykWr(handlevyk, VYK_CHN(channel, tr_stk_cnt), numFIFOs, kLblStkCnt);
  return 0;
}

ZAV_API int Allocate_Transmit_FIFO_Vyk(int handlevyk, usint channel, int FIFOnumber,
                                       int FIFOmaxSize, int frequency) {
  const int rc = TransmitChannel(handlevyk, channel);
  if (rc != 0) return rc;
  if (FIFOmaxSize < 1 || static_cast<unsigned>(FIFOmaxSize) > kMaxEntries || frequency < 0)
    return VYK_ERR_TX_ARGS;
  const long list = ListWord(handlevyk, channel, FIFOnumber);
  if (list < 0) return static_cast<int>(list);
  INSTANCE_VYK& s = cardvyk[handlevyk];
  if (static_cast<uint64_t>(s.dataptr) + FifoBytes(static_cast<unsigned>(FIFOmaxSize)) >
      VYK_ALLOC_AREA_BYTES)
    return VYK_ERR_NO_ROOM_TX;
  const uint32_t fifo = static_cast<WORD>(s.dataptr);
  // The header is complete, and the FIFO reads as never loaded, before the
  // list points at it.
  VykWr(handlevyk, FIFO_FIELD(fifo, nextEntryToLoad), VYK_FIFO_NEVER_LOADED, kLblToLoad);
  VykWr(handlevyk, FIFO_FIELD(fifo, nextEntryToTransmit), 0, kLblToTransmit);
  VykWr(handlevyk, FIFO_FIELD(fifo, numEntries), 0, kLblEntries);
  VykWr(handlevyk, FIFO_FIELD(fifo, ticksBetweenTransmissions), static_cast<WORD>(frequency / 100),
        "ptxFIFO->ticksBetweenTransmissions");
  VykWr(handlevyk, FIFO_FIELD(fifo, interruptIndex), VYK_FIFO_NO_INTERRUPT,
        "ptxFIFO->interruptIndex");
  VykWr(handlevyk, FIFO_FIELD(fifo, stopIndex), VYK_FIFO_NO_STOP, "ptxFIFO->stopIndex");
  {
    std::lock_guard<std::mutex> lock(g_capMu);
    g_capacity[{handlevyk, fifo}] = static_cast<unsigned>(FIFOmaxSize);
  }
  VykWr(handlevyk, static_cast<uint32_t>(list), static_cast<WORD>(fifo), kLblList);
  s.dataptr += FifoBytes(static_cast<unsigned>(FIFOmaxSize));
  return 0;
}

ZAV_API int Set_Transmit_FIFO_Size_Vyk(int handlevyk, usint channel, int FIFOnumber, int FIFOsize) {
  const long fifo = FindFifo(handlevyk, channel, FIFOnumber);
  if (fifo < 0) return static_cast<int>(fifo);
  const uint32_t at = static_cast<uint32_t>(fifo);
  if (FIFOsize < 1 || static_cast<unsigned>(FIFOsize) > Capacity(handlevyk, at))
    return VYK_ERR_TX_ARGS;
  VykWr(handlevyk, FIFO_FIELD(at, numEntries), static_cast<WORD>(FIFOsize), kLblEntries);
  return 0;
}

ZAV_API int Load_Transmit_FIFO_Vyk(int handlevyk, usint channel, int FIFOnumber,
                                   FIFO_DATA_CONTROL* data, int numWords, int* actualLoaded,
                                   int* actualStartIndex) {
  const long found = FindFifo(handlevyk, channel, FIFOnumber);
  if (found < 0) return static_cast<int>(found);
  if (data == nullptr || numWords < 1 || actualLoaded == nullptr || actualStartIndex == nullptr)
    return VYK_ERR_TX_ARGS;
  const uint32_t fifo = static_cast<uint32_t>(found);
  WORD header[3] = {};
  const struct {
    uint32_t at;
    const char* label;
  } kHeader[] = {{FIFO_FIELD(fifo, numEntries), kLblEntries},
                 {FIFO_FIELD(fifo, nextEntryToTransmit), kLblToTransmit},
                 {FIFO_FIELD(fifo, nextEntryToLoad), kLblToLoad}};
  for (unsigned i = 0; i < 3; ++i)
    if (const int rc = VykRdChecked(handlevyk, kHeader[i].at, kHeader[i].label, &header[i]);
        rc != 0)
      return rc;
  const unsigned n = header[0];
  const unsigned t = header[1];
  const unsigned l0 = header[2];
  const bool fresh = l0 == VYK_FIFO_NEVER_LOADED;
  if (n == 0 || n > Capacity(handlevyk, fifo) || t > n || (!fresh && l0 > n))
    return VYK_ERR_TX_ARGS;
  // Entries waiting to be sent when the load index is `l`: from t up to l,
  // across the end when l is behind t (t == n is the end, where the module
  // wraps to 0).
  const auto waiting = [t](unsigned e, unsigned l) {
    return t <= l ? e >= t && e < l : e >= t || e < l;
  };
  unsigned l = fresh ? 0 : l0;
  int count = 0;
  *actualStartIndex = static_cast<int>(l < n ? l : 0);
  while (count < numWords) {
    const unsigned e = l < n ? l : 0;
    // Writing entry e moves the load index to e + 1: never over an entry
    // still waiting, and never onto the transmit index, which would read as
    // empty.
    if (waiting(e, l) || e + 1 == t) break;
    const FIFO_DATA_CONTROL& r = data[count];
    const uint32_t entry = EntryAt(fifo, e);
    VykWr(handlevyk, entry, static_cast<WORD>(r.control), "ptxFIFO->FifoData[FIFOentry * 3]");
    VykWr(handlevyk, entry + 4, static_cast<WORD>(r.data), "ptxFIFO->FifoData[FIFOentry * 3 + 2]");
    VykWr(handlevyk, entry + 2, static_cast<WORD>(static_cast<uint32_t>(r.data) >> 16),
          "ptxFIFO->FifoData[FIFOentry * 3 + 1]");
    ++count;
    l = e + 1;
  }
  *actualLoaded = count;
  // The module takes the entries once the load index moves past them.
  if (count > 0)
    VykWr(handlevyk, FIFO_FIELD(fifo, nextEntryToLoad), static_cast<WORD>(l), kLblToLoad);
  return 0;
}

ZAV_API int Get_Transmit_FIFO_NextTransmitIndex_Vyk(int handlevyk, usint channel, int FIFOnumber,
                                                    int* nextTransmitIndex) {
  const long fifo = FindFifo(handlevyk, channel, FIFOnumber);
  if (fifo < 0) return static_cast<int>(fifo);
  if (nextTransmitIndex == nullptr) return VYK_ERR_TX_ARGS;
  WORD next = 0;
  const int rc =
      VykRdChecked(handlevyk, FIFO_FIELD(static_cast<uint32_t>(fifo), nextEntryToTransmit),
                   kLblToTransmit, &next);
  if (rc == 0) *nextTransmitIndex = next;
  return rc;
}

ZAV_API int Set_Transmit_FIFO_StopIndex_Vyk(int handlevyk, usint channel, int FIFOnumber,
                                            int stopIndex) {
  return SetIndex(handlevyk, channel, FIFOnumber, offsetof(TRANSMIT_FIFO, stopIndex), stopIndex,
                  "ptxFIFO->stopIndex");
}

ZAV_API int Set_Transmit_FIFO_InterruptIndex_Vyk(int handlevyk, usint channel, int FIFOnumber,
                                                 int interruptIndex) {
  return SetIndex(handlevyk, channel, FIFOnumber, offsetof(TRANSMIT_FIFO, interruptIndex),
                  interruptIndex, "ptxFIFO->interruptIndex");
}

ZAV_API int Load_Transmit_FIFO_numtransmittedVyk(int handlevyk, usint channel, int FIFOnumber,
                                                 int numWords) {
  const long fifo = FindFifo(handlevyk, channel, FIFOnumber);
  if (fifo < 0) return static_cast<int>(fifo);
  const uint32_t at = static_cast<uint32_t>(fifo);
  WORD n = 0;
  const int rc = VykRdChecked(handlevyk, FIFO_FIELD(at, numEntries), kLblEntries, &n);
  if (rc != 0) return rc;
  if (numWords < 0 || static_cast<unsigned>(numWords) > n) return VYK_ERR_TX_ARGS;
  VykWr(handlevyk, FIFO_FIELD(at, nextEntryToTransmit), static_cast<WORD>(numWords),
        kLblToTransmit);
  return 0;
}

}  // extern "C"
