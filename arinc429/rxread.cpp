// rxread.cpp: the sequential receive reader: the block read that copies
// every new entry of a channel's circular buffer (or the merged buffer) into
// the host buffer in at most two pieces and accounts for lost entries, and
// the hand-out of entries one by one.
#include <string.h>

#include "bridgeio.h"
#include "bridgetable.h"
#include "dprchannel.h"
#include "kernelirq.h"
#include "vykinstance.h"
#include "zava429.h"

namespace {

constexpr unsigned kDmaPieceBytes = 4096;
constexpr uint64_t kCountSpan = 65536;

struct Piece {
  uint32_t offset;  // module offset
  uint32_t bytes;
};

// The channel's entry count, or the read's error.
int ReadCount(int h, unsigned c) {
  return c == VYK_MERGED ? VykRdResult(h, VYK_GLB(glb_count), "cardvyk[handlevyk].glob->glb_count")
                         : VykRdResult(h, VYK_CHN(c, rcv_count),
                                       "cardvyk[handlevyk].glob->dpchn[channel].rcv_count");
}

bool DmaCopy(const INSTANCE_VYK& s, BYTE* dest, const Piece* pieces, unsigned n) {
  for (unsigned i = 0; i < n; ++i) {
    if (PerformLongDMARead(s.card_addr, s.module, dest, pieces[i].bytes,
                           reinterpret_cast<BYTE*>(static_cast<uintptr_t>(pieces[i].offset))) != 0)
      return false;
    dest += pieces[i].bytes;
  }
  return true;
}

// Through the bridge: 0, or the data channel's error for a piece that did
// not arrive.
int RemoteCopy(int h, BYTE* dest, const Piece* pieces, unsigned n) {
  const int bridge = VykBridge(h);
  for (unsigned i = 0; i < n; ++i) {
    b2drmReadWordBufferFromDpr(VykAddr(h, pieces[i].offset), reinterpret_cast<WORD*>(dest),
                               pieces[i].bytes / 2, "Read_Monitor_Block_Vyk", bridge);
    const int err = b2drmGetLastReadError();
    if (err != 0) return err;
    dest += pieces[i].bytes;
  }
  return 0;
}

// Checks of the block read; 0 when it may go on.
int CheckBlockArgs(int h, usint channel, BYTE** userbuffer, usint entrySize, DWORD* nummsgs,
                   int* overwritten) {
  const INSTANCE_VYK* s = VykOpenSlot(h);
  if (s == nullptr) return VYK_ERR_BAD_HANDLE;
  if (channel > VYK_MERGED || (channel < VYK_MERGED && !VykRegChannel(*s, channel)))
    return VYK_ERR_READ_CHANNEL;
  if (userbuffer == nullptr || *userbuffer == nullptr || nummsgs == nullptr ||
      overwritten == nullptr)
    return VYK_ERR_READ_CHANNEL;
  if (entrySize != VYK_DATA_ONLY_ENTRY_BYTES && entrySize != sizeof(SEQ_DATA) &&
      entrySize != sizeof(SEQ_DATA_IRIG))
    return VYK_ERR_WRONG_RCV_MODE;
  // The buffer must hold what the account says it holds, so that no copy
  // leaves it.
  const unsigned cap = s->labelsInRcvBuffer[channel];
  const unsigned start = s->rcv_start[channel];
  const unsigned end = s->rcv_end[channel];
  if (cap != 0 && (end < start || static_cast<uint64_t>(cap) * entrySize > end - start + 1u))
    return VYK_ERR_WRONG_RCV_MODE;
  return 0;
}

}  // namespace

// Hands out up to `desired` entries of `size` bytes from the host buffer,
// refilling it from the module when it runs dry.
int VykHandOut(int h, usint channel, usint desired, usint* msgptr, int* overwritten,
               unsigned size) {
  INSTANCE_VYK& s = cardvyk[h];
  s_RcvBufManagement& m = s.mBufManagement[channel];
  // Each entry size has its own position, and only the one of the size the
  // buffer holds is set: a read in another size finds its own unset and
  // drops the entries, which it could only hand out cut or run together.
  BYTE** const positions[] = {&m.pNextDataMsgInLclBuffer, &m.pNextSeqMsgInLclBuffer,
                              &m.pNextIRIGMsgInLclBuffer};
  BYTE*& next = size == VYK_DATA_ONLY_ENTRY_BYTES ? m.pNextDataMsgInLclBuffer
                : size == sizeof(SEQ_DATA)        ? m.pNextSeqMsgInLclBuffer
                                                  : m.pNextIRIGMsgInLclBuffer;
  if (next == nullptr) m.numMsgsInLclBuffer = 0;
  BYTE* out = reinterpret_cast<BYTE*>(msgptr);
  // A loss seen by one block read stays reported though a later block of
  // the same call comes without loss.
  int seen = 1;  // 1: no block read found new entries
  int i = 0;
  for (; i < desired; ++i) {
    if (m.numMsgsInLclBuffer == 0) {
      for (BYTE** p : positions) *p = nullptr;
      next = m.buffer;
      int blockLoss = 1;
      DWORD n = 0;
      const int rc =
          Read_Monitor_Block_Vyk(h, channel, &next, static_cast<usint>(size), &n, &blockLoss);
      if (blockLoss != 1) seen = (seen == -1 || blockLoss == -1) ? -1 : 0;
      if (rc != 0) {
        if (seen != 1 && overwritten != nullptr) *overwritten = seen;
        return i > 0 ? i : rc;
      }
      m.numMsgsInLclBuffer = n;
      if (n == 0) break;
    }
    myMemCopy(out, next, static_cast<int>(size), s.is32bitAccess);
    next += size;
    m.numMsgsInLclBuffer -= 1;
    out += size;
  }
  if (seen != 1 && overwritten != nullptr) *overwritten = seen;
  return i;
}

extern "C" {

ZAV_API int Read_Monitor_Block_Vyk(int handlevyk, usint channel, BYTE** userbuffer, usint entrySize,
                                   DWORD* nummsgs, int* overwritten) {
  const int bad = CheckBlockArgs(handlevyk, channel, userbuffer, entrySize, nummsgs, overwritten);
  if (bad != 0) return bad;
  INSTANCE_VYK& s = cardvyk[handlevyk];
  const unsigned c = channel;
  const uint64_t size = entrySize;
  const uint64_t cap = s.labelsInRcvBuffer[c];
  *nummsgs = 0;
  if (cap == 0) return 0;  // no buffer set up

  const WORD last = s.lastCountRead[c];
  const uint64_t hi = static_cast<uint64_t>(s.counterHi[c]);
  const int count = ReadCount(handlevyk, c);
  if (count < 0) return count;  // the account stays
  const WORD cur = static_cast<WORD>(count);
  const uint64_t fresh = (cur - last + kCountSpan) % kCountSpan;
  if (fresh == 0) return 0;
  const uint64_t newHi = cur < last ? hi + 1 : hi;
  // Exactly cap new entries all survive; only more than cap is a loss.
  const bool overrun = fresh > cap;
  const uint64_t n = overrun ? cap : fresh;
  const uint64_t firstIdx =
      overrun ? (newHi * kCountSpan + cur) % cap : (hi * kCountSpan + last) % cap;
  const uint64_t tillEnd = cap - firstIdx;
  Piece pieces[2];
  unsigned numPieces = 1;
  pieces[0].offset = static_cast<uint32_t>(s.rcv_start[c] + firstIdx * size);
  pieces[0].bytes = static_cast<uint32_t>((n < tillEnd ? n : tillEnd) * size);
  if (n > tillEnd) {
    pieces[1].offset = s.rcv_start[c];
    pieces[1].bytes = static_cast<uint32_t>((n - tillEnd) * size);
    numPieces = 2;
  }

  // DMA counts only when every piece arrived; otherwise the plain copy
  // takes the whole block again.
  BYTE* const dest = *userbuffer;
  bool copied =
      s.dmaAvailable == 1 && s.useDmaIfAvailable == 1 && DmaCopy(s, dest, pieces, numPieces);
  if (!copied) {
    if (s.isQorb) {
      const int rc = RemoteCopy(handlevyk, dest, pieces, numPieces);
      if (rc != 0) return rc;  // the account stays, so the next read tries again
    } else {
      BYTE* to = dest;
      for (unsigned i = 0; i < numPieces; ++i) {
        myMemCopy(to, s.segaddr + pieces[i].offset, static_cast<int>(pieces[i].bytes),
                  s.is32bitAccess);
        to += pieces[i].bytes;
      }
    }
  }

  *overwritten = overrun ? -1 : 0;
  s.counterHi[c] = static_cast<int64_t>(newHi);
  s.lastCountRead[c] = cur;
  // A count the module does not give after the copy counts as no entries
  // written during it; the copy itself arrived.
  const int countAfter = ReadCount(handlevyk, c);
  const WORD endCount = countAfter < 0 ? cur : static_cast<WORD>(countAfter);
  const uint64_t during = (endCount - cur + kCountSpan) % kCountSpan;
  if (n + during <= cap) {
    *nummsgs = static_cast<DWORD>(n);
    return 0;
  }
  // The module overwrote the oldest entries of the copy while it ran.
  const uint64_t corrupt = n + during - cap;
  *overwritten = -1;
  if (corrupt >= n) return 0;
  *nummsgs = static_cast<DWORD>(n - corrupt);
  *userbuffer += corrupt * size;
  return 0;
}

ZAV_API int Read_Next_Data_Vyk(int handlevyk, usint channel, usint num_32bit_data_words_desired,
                               usint* msgptr, int* overwritten) {
  const INSTANCE_VYK* s = VykOpenSlot(handlevyk);
  if (s == nullptr) return VYK_ERR_BAD_HANDLE;
  if (channel > s->max_channels || channel > VYK_MERGED) return VYK_ERR_READ_CHANNEL;
  if (s->mrcv_mode & VYK_RCV_IRIG) return VYK_ERR_WRONG_RCV_MODE;
  if (msgptr == nullptr) return VYK_ERR_READ_CHANNEL;
  const unsigned size = (s->mrcv_mode & VYK_RCV_DATA_ONLY)
                            ? static_cast<unsigned>(VYK_DATA_ONLY_ENTRY_BYTES)
                            : sizeof(SEQ_DATA);
  return VykHandOut(handlevyk, channel, num_32bit_data_words_desired, msgptr, overwritten, size);
}

ZAV_API int Read_Next_Data_IRIG_Vyk(int handlevyk, usint channel,
                                    usint num_32bit_data_words_desired, usint* msgptr,
                                    int* overwritten) {
  const INSTANCE_VYK* s = VykOpenSlot(handlevyk);
  if (s == nullptr) return VYK_ERR_BAD_HANDLE;
  if (s->isNiosProcessor != 1) return VYK_ERR_NO_IRIG_TTAG;
  if (!(s->mrcv_mode & VYK_RCV_IRIG)) return VYK_ERR_WRONG_RCV_MODE;
  if (channel > s->max_channels || channel > VYK_MERGED) return VYK_ERR_READ_CHANNEL;
  if (msgptr == nullptr) return VYK_ERR_READ_CHANNEL;
  return VykHandOut(handlevyk, channel, num_32bit_data_words_desired, msgptr, overwritten,
                    sizeof(SEQ_DATA_IRIG));
}

ZAV_API int Read_Next_Data(usint channel, usint desired, usint* msgptr, int* overwritten) {
  return Read_Next_Data_Vyk(g_handlevyk, channel, desired, msgptr, overwritten);
}

ZAV_API int Read_Next_Data_IRIG(usint channel, usint desired, usint* msgptr, int* overwritten) {
  return Read_Next_Data_IRIG_Vyk(g_handlevyk, channel, desired, msgptr, overwritten);
}

ZAV_API int myMemCopy(void* destPointer, void* srcPointer, int count, int is32BitAccess) {
  auto* d = static_cast<volatile BYTE*>(destPointer);
  auto* s = static_cast<volatile BYTE*>(srcPointer);
  if (count <= 0) return 0;
  const uintptr_t da = reinterpret_cast<uintptr_t>(destPointer);
  const uintptr_t sa = reinterpret_cast<uintptr_t>(srcPointer);
  size_t done = 0;
  const size_t n = static_cast<size_t>(count);
  if (is32BitAccess && da % 4 == 0 && sa % 4 == 0) {
    for (; done + 4 <= n; done += 4)
      *reinterpret_cast<volatile uint32_t*>(d + done) =
          *reinterpret_cast<volatile uint32_t*>(s + done);
  } else if (da % 2 == 0 && sa % 2 == 0) {
    for (; done + 2 <= n; done += 2)
      *reinterpret_cast<volatile uint16_t*>(d + done) =
          *reinterpret_cast<volatile uint16_t*>(s + done);
  }
  for (; done < n; ++done) d[done] = s[done];
  return 0;
}

ZAV_API int PerformLongDMARead(int nDevice, int nModule, BYTE* pBuffer, uint64_t dwLengthInBytes,
                               BYTE* pAddressOnCard) {
  const uint32_t length = static_cast<uint32_t>(dwLengthInBytes);
  for (uint32_t done = 0; done < length;) {
    const uint32_t piece = length - done < kDmaPieceBytes ? length - done : kDmaPieceBytes;
    const int rc = PerformDMARead(nDevice, nModule, pBuffer + done, piece, pAddressOnCard + done);
    if (rc != 0) return rc;
    done += piece;
  }
  return 0;
}

}  // extern "C"
