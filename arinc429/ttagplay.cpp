// ttagplay.cpp: time-tagged transmit: a ring of 5000 SEQ_DATA records the
// module sends each at its time tag, marking it sent, and the map stored
// after it. The ring is described by the merged buffer's global registers.
#include "bridgeio.h"
#include "vykinstance.h"
#include "zava429.h"

namespace {

constexpr unsigned kRecords = 5000;
constexpr unsigned kRingBytes = kRecords * sizeof(SEQ_DATA);
constexpr unsigned kMapWords = 10;
constexpr unsigned kMapBytes = 2 * kMapWords;
constexpr WORD kSentMark = 0x00FF;  // the low byte of Status once the module sent the record

// Whether a whole record at `at` lies in the ring that ends at `end`
// (inclusive). The end can move under a running ring when the merged buffer
// is set up again, so the position is checked against it for every record.
bool RecordFits(uint32_t at, uint32_t end) {
  return at % 2 == 0 && uint64_t{at} + sizeof(SEQ_DATA) <= uint64_t{end} + 1;
}

}  // namespace

extern "C" {

ZAV_API int Setup_Ttag_Mode_Vyk(int handlevyk, usint flag, usint* pMap) {
  INSTANCE_VYK* s = VykOpenSlot(handlevyk);
  if (s == nullptr) return VYK_ERR_BAD_HANDLE;
  // The ring and its map stay inside the allocation area, clear of the
  // module's registers; the ring takes the merged buffer's place, and its
  // code.
  if (static_cast<uint64_t>(s->dataptr) + kRingBytes + kMapBytes > VYK_ALLOC_AREA_BYTES)
    return VYK_ERR_NO_ROOM_MERGE;
  const WORD start = static_cast<WORD>(s->dataptr);
  VykWr(handlevyk, VYK_GLB(glb_start), start, "cardvyk[handlevyk].glob->glb_start");
  s->nextTTagEntry = start;
  s->dataptr += kRingBytes;
  const WORD end = static_cast<WORD>(start + kRingBytes - 1);
  VykWr(handlevyk, VYK_GLB(glb_end), end, "cardvyk[handlevyk].glob->glb_end");
  s->mergeend = end;
  const WORD map = static_cast<WORD>(s->dataptr);
  VykWr(handlevyk, VYK_GLB(glb_filter), map, "cardvyk[handlevyk].glob->glb_filter");
  s->dataptr += kMapBytes;
  WORD words[kMapWords] = {};
  for (unsigned i = 0; pMap != nullptr && i < kMapWords; ++i) words[i] = pMap[i];
  b2drmWriteWordBufferToDpr(VykAddr(handlevyk, map), words, kMapWords, "Setup_Ttag_Mode_Vyk",
                            VykBridge(handlevyk));
  VykWr(handlevyk, VYK_GLB(last_written), start, "cardvyk[handlevyk].glob->last_written");
  VykWr(handlevyk, VYK_GLB(glb_int_status), 0, "cardvyk[handlevyk].glob->glb_int_status");
  VykWr(handlevyk, VYK_GLB(glb_err_cnt), 0, "cardvyk[handlevyk].glob->glb_err_cnt");
  VykWr(handlevyk, VYK_GLB(glb_count), 0, "cardvyk[handlevyk].glob->glb_count");
  const WORD mode =
      flag == VYK_RCV_TTAG_XMT2 ? VYK_RCV_TTAG_XMT | VYK_RCV_TTAG_XMT2 : VYK_RCV_TTAG_XMT;
  VykWr(handlevyk, VYK_GLB(rcv_mode), mode, "cardvyk[handlevyk].glob->rcv_mode");
  s->mrcv_mode = mode;
  s->isTTagDataWrapped = 0;
  return 0;
}

ZAV_API int Add_TTAG_Data_Vyk(int handlevyk, SEQ_DATA* pSEQdata, int numlabels, int* labelsAdded) {
  INSTANCE_VYK* s = VykOpenSlot(handlevyk);
  if (s == nullptr) return VYK_ERR_BAD_HANDLE;
  int added = 0;
  // Nothing is written before a ring was set up.
  const bool ready =
      s->nextTTagEntry != 0 && (s->mrcv_mode & VYK_RCV_TTAG_XMT) != 0 && pSEQdata != nullptr;
  for (; ready && added < numlabels; ++added) {
    if (!RecordFits(s->nextTTagEntry, s->mergeend)) {
      // The ring starts again where the module says; a start that would put
      // a record outside the ring or the allocation area, or at an odd
      // offset, is refused.
      WORD start = 0;
      if (const int rc = VykRdChecked(handlevyk, VYK_GLB(glb_start),
                                      "cardvyk[handlevyk].glob->glb_start", &start);
          rc != 0) {
        if (labelsAdded != nullptr) *labelsAdded = added;
        return rc;
      }
      if (!RecordFits(start, s->mergeend) || !VykSpanInside(start, sizeof(SEQ_DATA))) {
        if (labelsAdded != nullptr) *labelsAdded = added;
        return VYK_ERR_NO_ROOM_MERGE;
      }
      s->nextTTagEntry = start;
      s->isTTagDataWrapped = 1;
    }
    const uint32_t at = s->nextTTagEntry;
    // Before the ring wraps the host counts the records in last_written;
    // afterwards it may only write over records the module has sent. Both
    // are read before the record is written.
    WORD word = 0;
    const bool wrapped = s->isTTagDataWrapped != 0;
    const int rc = wrapped ? VykRdChecked(handlevyk, at + offsetof(SEQ_DATA, Status),
                                          "pSEQdataOnModule->Status", &word)
                           : VykRdChecked(handlevyk, VYK_GLB(last_written),
                                          "cardvyk[handlevyk].glob->last_written", &word);
    if (rc != 0) {
      if (labelsAdded != nullptr) *labelsAdded = added;
      return rc;
    }
    if (wrapped && (word & 0xFF) != kSentMark) break;
    const SEQ_DATA& r = pSEQdata[added];
    // The status goes last: the module takes the record once it is there.
    VykWr(handlevyk, at + offsetof(SEQ_DATA, DataLo), r.DataLo, "pSEQdataOnModule->DataLo");
    VykWr(handlevyk, at + offsetof(SEQ_DATA, DataHi), r.DataHi, "pSEQdataOnModule->DataHi");
    VykWr(handlevyk, at + offsetof(SEQ_DATA, TimeTagLo), r.TimeTagLo,
          "pSEQdataOnModule->TimeTagLo");
    VykWr(handlevyk, at + offsetof(SEQ_DATA, TimeTagHi), r.TimeTagHi,
          "pSEQdataOnModule->TimeTagHi");
    VykWr(handlevyk, at + offsetof(SEQ_DATA, Status), r.Status, "pSEQdataOnModule->Status");
    if (!wrapped)
      VykWr(handlevyk, VYK_GLB(last_written), static_cast<WORD>(word + sizeof(SEQ_DATA)),
            "cardvyk[handlevyk].glob->last_written");
    s->nextTTagEntry += sizeof(SEQ_DATA);
  }
  if (labelsAdded != nullptr) *labelsAdded = added;
  return 0;
}

}  // extern "C"
