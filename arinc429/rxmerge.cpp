// rxmerge.cpp: the merged receive buffer, where the module writes the words
// of all its receive channels: set-up, triggers, conditions and filter, the
// block readers, the in-place readers that follow each entry's status bit,
// and the counts and status.
#include <string.h>

#include <chrono>

#include "bridgeio.h"
#include "kernelirq.h"
#include "vykinstance.h"
#include "zava429.h"

namespace {

constexpr unsigned kShadowEntries = 409;  // entries a shadow load takes at most (4096 bytes)
constexpr unsigned kDmaAlign = 8;
constexpr uint16_t kWrapFlags = 0xC000;   // glb_wraparound bits the host clears
constexpr unsigned kIrigRecordWords = 8;  // the IRIG in-place reader's records lie 8 words apart

const char kLblConfig[] = "cardvyk[handlevyk].glob->glb_config";
const char kLblTrigCond[] = "cardvyk[handlevyk].glob->glb_int_trig_cond";

int SetConfigBits(int h, WORD set, WORD clear) {
  return VykUpdate(h, VYK_GLB(glb_config), kLblConfig,
                   [=](WORD config) { return (config | set) & ~clear; });
}

// The next in-place read position after the entry at `p`: the buffer's
// start once no whole entry fits before its end.
WORD NextEntry(const INSTANCE_VYK& s, uint32_t p, unsigned size) {
  const uint32_t next = p + size;
  return static_cast<WORD>(next + size - 1 > s.mergeend ? s.mergestart : next);
}

// A merged buffer is set up and holds at least one entry of `size` bytes.
bool HasBuffer(const INSTANCE_VYK& s, unsigned size) {
  return s.mergestart != 0 && s.mergeend >= s.mergestart && s.mergeend - s.mergestart + 1u >= size;
}

// The two in-place readers: the entry they take and how they hand it out.
struct InPlace {
  unsigned size;         // entry bytes
  unsigned recordWords;  // distance of the caller's records
  const char* statusLabel;
  bool oneLap;        // at most one buffer's worth a call
  bool rereadStatus;  // a status found 0 after the copy: the module is rewriting the entry
};
const InPlace kFastReader = {sizeof(SEQ_DATA), sizeof(SEQ_DATA) / 2,
                             "((struct SEQ_DATA *) card_dataptr)->Status", true, true};
const InPlace kIrigReader = {sizeof(SEQ_DATA_IRIG), kIrigRecordWords,
                             "((struct SEQ_DATA_IRIG *) card_dataptr)->Status", false, false};

// Takes entries from the host's read position while their status has the
// new-data bit, acknowledging each; returns how many. The data words are
// read as words (IRIG entries lie 14 bytes apart, so half of them are not
// 4-byte aligned).
int ReadInPlace(int h, unsigned desired, usint* msgptr, const InPlace& r, int* overwritten) {
  INSTANCE_VYK& s = cardvyk[h];
  if (msgptr == nullptr || !HasBuffer(s, r.size)) return 0;
  const unsigned capacity = (s.mergeend - s.mergestart + 1u) / r.size;
  const unsigned n = r.oneLap && capacity < desired ? capacity : desired;
  const unsigned dataWords = r.size / 2 - 1;
  uint32_t p = s.cur_read_ptr[VYK_MERGED];
  if (p < s.mergestart || p + r.size - 1 > s.mergeend) p = s.mergestart;
  unsigned got = 0;
  int failed = 0;  // a read the module did not answer: the entry is left as it is
  for (; got < n; ++got) {
    const uint32_t statusAt = p + r.size - 2;
    WORD status = 0;
    if ((failed = VykRdChecked(h, statusAt, r.statusLabel, &status)) != 0) break;
    if ((status & VYK_STATUS_NEW_DATA) == 0) break;
    usint* out = msgptr + got * r.recordWords;
    b2drmReadWordBufferFromDpr(VykAddr(h, p), out, dataWords, "card_dataptr[0]", VykBridge(h));
    if ((failed = b2drmGetLastReadError()) != 0) break;
    WORD again = 1;
    if (r.rereadStatus && (failed = VykRdChecked(h, statusAt, r.statusLabel, &again)) != 0) break;
    if (again == 0) {
      // Read again next time.
      if (overwritten != nullptr) *overwritten = -1;
      break;
    }
    VykWr(h, statusAt, 0, r.statusLabel);
    out[dataWords] = status;
    p = NextEntry(s, p, r.size);
  }
  s.cur_read_ptr[VYK_MERGED] = static_cast<WORD>(p);
  // Entries taken before the failure are handed out; the error comes with
  // the next call.
  return got == 0 && failed != 0 ? failed : static_cast<int>(got);
}

// A short pause before the wrap flags are cleared.
void wait2micro() {
  const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(2);
  while (std::chrono::steady_clock::now() < until) {
  }
}

// Copies `bytes` of module memory at `offset` into the shadow: by DMA on a
// local board, directly from a simulated module's host memory.
int ShadowCopy(const INSTANCE_VYK& s, WORD* into, uint32_t offset, uint32_t bytes) {
  if (s.card_addr == VYK_SIMULATED_DEVICE) {
    memcpy(into, s.segaddr + offset, bytes);
    return 0;
  }
  return PerformDMARead(s.card_addr, s.module, reinterpret_cast<BYTE*>(into), bytes,
                        reinterpret_cast<BYTE*>(static_cast<uintptr_t>(offset)));
}

// After the module overran the shadow's read position: reports it once and
// goes on from the oldest entry the module still holds.
int ShadowOverrun(INSTANCE_VYK& s, WORD count, unsigned capacity) {
  s.dmaShadowBuffer[VYK_MERGED].dmaShadowBufferHasData = 0;
  s.cur_read_ptr[VYK_MERGED] =
      static_cast<WORD>(s.mergestart + (count % capacity) * sizeof(SEQ_DATA));
  s.mergeShadowCount = static_cast<WORD>(count - capacity);
  return VYK_ERR_OVERRUN;
}

}  // namespace

extern "C" {

ZAV_API int Setup_Merge_Mode_Vyk(int handlevyk, usint num_data_words, usint wrap_around) {
  INSTANCE_VYK* s = VykOpenSlot(handlevyk);
  if (s == nullptr) return VYK_ERR_BAD_HANDLE;
  const uint64_t pad = (8 - s->dataptr % 8) % 8;
  const int mode = VykRdResult(handlevyk, VYK_GLB(rcv_mode), "cardvyk[handlevyk].glob->rcv_mode");
  if (mode < 0) return mode;
  const bool irig = (mode & VYK_RCV_IRIG) != 0;
  const uint64_t words = irig ? sizeof(SEQ_DATA_IRIG) / 2 : sizeof(SEQ_DATA) / 2;
  if (static_cast<uint64_t>(s->dataptr) + 2 * (words * num_data_words + pad) > VYK_ALLOC_AREA_BYTES)
    return VYK_ERR_NO_ROOM_MERGE;
  const WORD start = static_cast<WORD>(s->dataptr + pad);
  s->dataptr += pad + 2 * words * num_data_words;
  const WORD end = static_cast<WORD>(s->dataptr - 1);
  VykWr(handlevyk, VYK_GLB(glb_start), start, "cardvyk[handlevyk].glob->glb_start");
  VykWr(handlevyk, VYK_GLB(glb_end), end, "cardvyk[handlevyk].glob->glb_end");
  // The host copies are what the library set, not a read-back that a busy
  // link could lose; whatever a reader held of an earlier buffer is dropped.
  s->mergestart = s->rcv_start[VYK_MERGED] = start;
  s->mergeend = s->rcv_end[VYK_MERGED] = end;
  s->labelsInRcvBuffer[VYK_MERGED] = num_data_words;
  s->lastCountRead[VYK_MERGED] = 0;
  s->counterHi[VYK_MERGED] = 0;
  s->mBufManagement[VYK_MERGED].numMsgsInLclBuffer = 0;
  s->dmaShadowBuffer[VYK_MERGED].dmaShadowBufferHasData = 0;
  s->mergeShadowCount = 0;
  VykWr(handlevyk, VYK_GLB(glb_int_status), 0, "cardvyk[handlevyk].glob->glb_int_status");
  VykWr(handlevyk, VYK_GLB(glb_err_cnt), 0, "cardvyk[handlevyk].glob->glb_err_cnt");
  VykWr(handlevyk, VYK_GLB(glb_count), 0, "cardvyk[handlevyk].glob->glb_count");
  s->cur_read_ptr[VYK_MERGED] = start;
  return SetConfigBits(handlevyk, wrap_around != 0 ? VYK_GLB_WRAP_AROUND : 0,
                       wrap_around != 0 ? 0 : VYK_GLB_WRAP_AROUND);
}

ZAV_API int Set_Merge_Label_Trigger_Vyk(int handlevyk, BYTE label) {
  if (VykOpenSlot(handlevyk) == nullptr) return VYK_ERR_BAD_HANDLE;
  const int rc = SetConfigBits(handlevyk, VYK_GLB_LABEL_TRIGGER, 0);
  if (rc != 0) return rc;
  VykWr(handlevyk, VYK_GLB(glb_lbl_trig), label, "cardvyk[handlevyk].glob->glb_lbl_trig");
  return 0;
}

ZAV_API int Set_Merge_Interval_Trig_Vyk(int handlevyk, usint interval) {
  if (VykOpenSlot(handlevyk) == nullptr) return VYK_ERR_BAD_HANDLE;
  VykWr(handlevyk, VYK_GLB(glb_intrvl), interval, "cardvyk[handlevyk].glob->glb_intrvl");
  return 0;
}

ZAV_API int Set_Merge_Word_Cnt_Trig_Vyk(int handlevyk, usint count) {
  if (VykOpenSlot(handlevyk) == nullptr) return VYK_ERR_BAD_HANDLE;
  VykWr(handlevyk, VYK_GLB(glb_cnt_trig), count, "cardvyk[handlevyk].glob->glb_cnt_trig");
  return 0;
}

ZAV_API int Set_Merge_Intr_Cond_Vyk(int handlevyk, usint condition) {
  INSTANCE_VYK* s = VykOpenSlot(handlevyk);
  if (s == nullptr) return VYK_ERR_BAD_HANDLE;
  if (s->intnum == 0) return VYK_ERR_NO_INTERRUPTS;
  // Only the condition's low byte is written: its higher bits would change
  // the trigger condition, which Set_Merge_Trig_Cond_Vyk keeps in the high byte.
  return VykUpdate(handlevyk, VYK_GLB(glb_int_trig_cond), kLblTrigCond,
                   [=](WORD now) { return (now & 0xFF00) | (condition & 0x00FF); });
}

ZAV_API int Set_Merge_Trig_Cond_Vyk(int handlevyk, usint condition) {
  if (VykOpenSlot(handlevyk) == nullptr) return VYK_ERR_BAD_HANDLE;
  return VykUpdate(handlevyk, VYK_GLB(glb_int_trig_cond), kLblTrigCond,
                   [=](WORD now) { return (condition << 8) | (now & 0x00FF); });
}

ZAV_API int Enable_Merge_Filter_Table_Vyk(int handlevyk, usint* table_ptr) {
  INSTANCE_VYK* s = VykOpenSlot(handlevyk);
  if (s == nullptr) return VYK_ERR_BAD_HANDLE;
  if (table_ptr == VYK_FILTER_DISABLE) return SetConfigBits(handlevyk, 0, VYK_GLB_FILTER);
  if (table_ptr == nullptr) return VYK_ERR_NO_ROOM_MERGE_FILTER;
  if (static_cast<uint64_t>(s->dataptr) + VYK_TABLE_BYTES > VYK_ALLOC_AREA_BYTES)
    return VYK_ERR_NO_ROOM_MERGE_FILTER;
  // The config word is read before anything is written, so that a module
  // that does not answer is left as it was.
  WORD config = 0;
  const int rc = VykRdChecked(handlevyk, VYK_GLB(glb_config), kLblConfig, &config);
  if (rc != 0) return rc;
  const WORD table = static_cast<WORD>(s->dataptr);
  // The table is filled before the module is told to use it.
  b2drmWriteWordBufferToDpr(VykAddr(handlevyk, table), table_ptr, VYK_LABELS,
                            "Enable_Merge_Filter_Table_Vyk", VykBridge(handlevyk));
  VykWr(handlevyk, VYK_GLB(glb_filter), table, "cardvyk[handlevyk].glob->glb_filter");
  VykWr(handlevyk, VYK_GLB(glb_config), static_cast<WORD>(config | VYK_GLB_FILTER), kLblConfig);
  s->dataptr += VYK_TABLE_BYTES;
  return 0;
}

ZAV_API int Read_Next_Merge_Data_Vyk(int handlevyk, usint num_32bit_data_words_desired,
                                     usint* msgptr, int* overwritten) {
  const INSTANCE_VYK* s = VykOpenSlot(handlevyk);
  if (s == nullptr) return VYK_ERR_BAD_HANDLE;
  if (s->mrcv_mode & VYK_RCV_IRIG) return VYK_ERR_WRONG_RCV_MODE;
  if (msgptr == nullptr) return VYK_ERR_WRONG_RCV_MODE;
  return VykHandOut(handlevyk, VYK_MERGED, num_32bit_data_words_desired, msgptr, overwritten,
                    sizeof(SEQ_DATA));
}

ZAV_API int Read_Next_Merge_Data_IRIG_Vyk(int handlevyk, usint num_32bit_data_words_desired,
                                          usint* msgptr, int* overwritten) {
  const INSTANCE_VYK* s = VykOpenSlot(handlevyk);
  if (s == nullptr) return VYK_ERR_BAD_HANDLE;
  if (s->isNiosProcessor != 1) return VYK_ERR_NO_IRIG_TTAG;
  if (!(s->mrcv_mode & VYK_RCV_IRIG) || msgptr == nullptr) return VYK_ERR_WRONG_RCV_MODE;
  return VykHandOut(handlevyk, VYK_MERGED, num_32bit_data_words_desired, msgptr, overwritten,
                    sizeof(SEQ_DATA_IRIG));
}

ZAV_API int Read_Next_Merge_Fast_Vyk(int handlevyk, usint num_data_words, usint* msgptr,
                                     int* overwritten) {
  if (VykOpenSlot(handlevyk) == nullptr) return VYK_ERR_BAD_HANDLE;
  if (overwritten != nullptr) *overwritten = 0;
  return ReadInPlace(handlevyk, num_data_words, msgptr, kFastReader, overwritten);
}

ZAV_API int Read_Next_Merge_Data_IRIG1_Vyk(int handlevyk, usint num_32bit_data_words_desired,
                                           usint* msgptr, int* overwritten) {
  (void)overwritten;
  if (VykOpenSlot(handlevyk) == nullptr) return VYK_ERR_BAD_HANDLE;
  return ReadInPlace(handlevyk, num_32bit_data_words_desired, msgptr, kIrigReader, nullptr);
}

ZAV_API int Load_DmaShadowBuffer_Merge_Vyk(int handlevyk) {
  INSTANCE_VYK* s = VykOpenSlot(handlevyk);
  if (s == nullptr) return VYK_ERR_BAD_HANDLE;
  if (s->isQorb) return 0;
  if (s->mrcv_mode & VYK_RCV_IRIG)
    return VYK_ERR_WRONG_RCV_MODE;  // the shadow holds SEQ_DATA entries
  dmaShadow_Vyk& sh = s->dmaShadowBuffer[VYK_MERGED];
  constexpr unsigned size = sizeof(SEQ_DATA);
  if (!HasBuffer(*s, size)) {
    sh.dmaShadowBufferHasData = 0;
    return 0;
  }
  // The count, not the write position, tells what is new: a position equal
  // to the read position may mean nothing new or a whole lap.
  const unsigned capacity = (s->mergeend - s->mergestart + 1u) / size;
  const WORD count = VykRd(handlevyk, VYK_GLB(glb_count), "cardvyk[handlevyk].glob->glb_count");
  const unsigned fresh = static_cast<WORD>(count - s->mergeShadowCount);
  if (fresh == 0) {
    sh.dmaShadowBufferHasData = 0;
    return 0;
  }
  if (fresh > capacity) return ShadowOverrun(*s, count, capacity);
  uint32_t p = s->cur_read_ptr[VYK_MERGED];
  if (p < s->mergestart || p + size - 1 > s->mergeend) p = s->mergestart;
  const unsigned tillEnd = (s->mergeend + 1u - p) / size;
  unsigned n = fresh < tillEnd ? fresh : tillEnd;
  if (n > kShadowEntries) n = kShadowEntries;
  const uint32_t begin = p / kDmaAlign * kDmaAlign;
  const uint32_t end = p + n * size - 1;
  const uint32_t bytes = (end - begin + kDmaAlign) / kDmaAlign * kDmaAlign;
  const int rc = ShadowCopy(*s, sh.msgData, begin, bytes);
  // Entries the module wrote during the copy may have reached the stretch.
  const WORD after = VykRd(handlevyk, VYK_GLB(glb_count), "cardvyk[handlevyk].glob->glb_count");
  if (static_cast<WORD>(after - s->mergeShadowCount) > capacity)
    return ShadowOverrun(*s, after, capacity);
  if (rc < 0) {
    sh.dmaShadowBufferHasData = 0;
    return rc;
  }
  sh.beginDpramOffset = begin;
  sh.endDpramOffset = end;
  sh.nextDataWordIndex = (p - begin) / 2;
  // Acknowledged with direct stores into the module memory, as the copy
  // already holds them.
  for (unsigned i = 0; i < n; ++i) {
    const uint32_t statusAt = p + i * size + offsetof(SEQ_DATA, Status);
    if (s->segaddr != nullptr) *reinterpret_cast<volatile WORD*>(s->segaddr + statusAt) = 0;
  }
  s->mergeShadowCount = static_cast<WORD>(s->mergeShadowCount + n);
  const uint32_t next = p + n * size;
  if (next + size - 1 <= s->mergeend) {
    s->cur_read_ptr[VYK_MERGED] = static_cast<WORD>(next);
  } else {
    s->cur_read_ptr[VYK_MERGED] = s->mergestart;
    // A wrap the module makes after this read is still told by the count.
    const WORD wrap =
        VykRd(handlevyk, VYK_GLB(glb_wraparound), "cardvyk[handlevyk].glob->glb_wraparound");
    if ((wrap & VYK_GLB_WRAP_FLAG) == 0) wait2micro();
    VykWr(handlevyk, VYK_GLB(glb_wraparound), static_cast<WORD>(wrap & ~kWrapFlags),
          "cardvyk[handlevyk].glob->glb_wraparound");
  }
  sh.dmaShadowBufferHasData = 1;
  return 0;
}

ZAV_API int Read_DmaShadowBuffer_Merge_Vyk(int handlevyk, usint num_32bit_data_words_desired,
                                           usint* pMsgBuffer, usint* pnum_32bit_data_words_read) {
  INSTANCE_VYK* s = VykOpenSlot(handlevyk);
  if (s == nullptr) return VYK_ERR_BAD_HANDLE;
  if (pnum_32bit_data_words_read == nullptr || pMsgBuffer == nullptr) return VYK_ERR_WRONG_RCV_MODE;
  *pnum_32bit_data_words_read = 0;
  dmaShadow_Vyk& sh = s->dmaShadowBuffer[VYK_MERGED];
  if (sh.dmaShadowBufferHasData != 1) return 0;
  constexpr unsigned words = sizeof(SEQ_DATA) / 2;
  const uint64_t at = sh.beginDpramOffset + 2 * sh.nextDataWordIndex;
  const uint64_t available =
      sh.endDpramOffset + 1 > at ? (sh.endDpramOffset + 1 - at) / sizeof(SEQ_DATA) : 0;
  const unsigned n = static_cast<unsigned>(
      num_32bit_data_words_desired < available ? num_32bit_data_words_desired : available);
  for (unsigned i = 0; i < n; ++i) {
    WORD* entry = sh.msgData + sh.nextDataWordIndex;
    memcpy(pMsgBuffer + i * words, entry, sizeof(SEQ_DATA));
    entry[words - 1] = 0;
    sh.nextDataWordIndex += words;
  }
  *pnum_32bit_data_words_read = static_cast<usint>(n);
  if (n == available) sh.dmaShadowBufferHasData = 0;
  return 0;
}

ZAV_API int Read_Merge_Rcvd_Word_Cnt_Vyk(int handlevyk) {
  if (VykOpenSlot(handlevyk) == nullptr) return VYK_ERR_BAD_HANDLE;
  return VykRdResult(handlevyk, VYK_GLB(glb_count), "cardvyk[handlevyk].glob->glb_count");
}

ZAV_API int Read_Merge_Error_Cnt_Vyk(int handlevyk) {
  if (VykOpenSlot(handlevyk) == nullptr) return VYK_ERR_BAD_HANDLE;
  return VykRdResult(handlevyk, VYK_GLB(glb_err_cnt), "cardvyk[handlevyk].glob->glb_err_cnt");
}

ZAV_API int Read_Merge_Status_Vyk(int handlevyk) {
  if (VykOpenSlot(handlevyk) == nullptr) return VYK_ERR_BAD_HANDLE;
  const int busy = VykWaitNotBusy(handlevyk, VYK_BUSY_GLOBAL);
  if (busy != 0) return busy;
  WORD status = 0;
  const int rc = VykRdChecked(handlevyk, VYK_GLB(glb_int_status),
                              "cardvyk[handlevyk].glob->glb_int_status", &status);
  if (rc != 0) return rc;
  VykWr(handlevyk, VYK_GLB(glb_int_status), 0, "cardvyk[handlevyk].glob->glb_int_status");
  return status;
}

ZAV_API int Clear_Merge_Word_Count_Vyk(int handlevyk) {
  INSTANCE_VYK* s = VykOpenSlot(handlevyk);
  if (s == nullptr) return VYK_ERR_BAD_HANDLE;
  s->lastCountRead[VYK_MERGED] = 0;
  s->counterHi[VYK_MERGED] = 0;
  VykWr(handlevyk, VYK_GLB(glb_count), 0, "cardvyk[handlevyk].glob->glb_count");
  return 0;
}

// The forms on the current handle.
ZAV_API int Setup_Merge_Mode(usint n, usint wrap_around) {
  return Setup_Merge_Mode_Vyk(g_handlevyk, n, wrap_around);
}
ZAV_API int Set_Merge_Label_Trigger(BYTE label) {
  return Set_Merge_Label_Trigger_Vyk(g_handlevyk, label);
}
ZAV_API int Set_Merge_Interval_Trig(usint v) { return Set_Merge_Interval_Trig_Vyk(g_handlevyk, v); }
ZAV_API int Set_Merge_Word_Cnt_Trig(usint v) { return Set_Merge_Word_Cnt_Trig_Vyk(g_handlevyk, v); }
ZAV_API int Set_Merge_Intr_Cond(usint v) { return Set_Merge_Intr_Cond_Vyk(g_handlevyk, v); }
ZAV_API int Set_Merge_Trig_Cond(usint v) { return Set_Merge_Trig_Cond_Vyk(g_handlevyk, v); }
ZAV_API int Enable_Merge_Filter_Table(usint* table_ptr) {
  return Enable_Merge_Filter_Table_Vyk(g_handlevyk, table_ptr);
}
ZAV_API int Read_Next_Merge_Data(usint n, usint* msgptr, int* overwritten) {
  return Read_Next_Merge_Data_Vyk(g_handlevyk, n, msgptr, overwritten);
}
ZAV_API int Read_Merge_Rcvd_Word_Cnt(void) { return Read_Merge_Rcvd_Word_Cnt_Vyk(g_handlevyk); }
ZAV_API int Read_Merge_Error_Cnt(void) { return Read_Merge_Error_Cnt_Vyk(g_handlevyk); }
ZAV_API int Read_Merge_Status(void) { return Read_Merge_Status_Vyk(g_handlevyk); }
ZAV_API int Clear_Merge_Word_Count(void) { return Clear_Merge_Word_Count_Vyk(g_handlevyk); }

}  // extern "C"
