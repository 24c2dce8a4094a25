// discapi.cpp: configuring, starting, reading and writing the lines of a
// discrete module, its pending bits and its event FIFO.
#include "discrete.h"

#include "discinternal.h"

namespace disc {

// Reads the hardware revision and picks one of two mask sets by its top four bits, the same test
// that sets the per-half line count when the module is opened. Write_Register_Discretes_DISCR and
// Reset_Pending_DISCR use the masks to bound their inputs and to cut out the low half. A failed
// read returns its error and leaves *masks untouched.
int MasksOfRevision(int h, RevisionMasks* masks) {
  WORD hwrev = 0;
  const int rc = Get_HWRev_DISCR(h, &hwrev);
  if (rc < 0) return rc;
  if ((hwrev >> 12) == DISCR_HWREV_TWELVE_PER_HALF) *masks = {0xFFF, 0xFFFFFF, 0x1FFFFFF};
  else *masks = {0x3FF, 0xFFFFF, 0x1FFFFF};
  return 0;
}

}  // namespace disc

namespace {

using disc::IsOpen;
using disc::ReadRegChecked;
using disc::WriteReg;

// A reader gives up after taking this many words in one call, so that a FIFO
// that keeps reporting words without ever completing a record cannot hold
// the caller forever.
constexpr unsigned kMaxWordsPerRecordRead = 0x10000;

// One line's place on the module: which half-register (0 or 1) holds it, and its single-bit mask
// within that half's word.
struct Line {
  int half;
  WORD bit;
};

Line LineOf(int h, int n) {
  const int mid = carddiscr[h].discreteMidChannelNumber;
  const int half = n >= mid ? 1 : 0;
  return {half, static_cast<WORD>(1u << (n % mid))};
}

// Lines are numbered from 0 up to maxDiscretes - 1 (twice the per-half count). Every public call
// that takes a line number tests it here before LineOf uses it.
bool IsLine(int h, int n) { return n >= 0 && n < carddiscr[h].maxDiscretes; }

// Whether the module runs: 0 with *started, or the read's error.
int ReadStarted(int h, bool* started) {
  // A failed read leaves v at 0, so *started is false whenever rc is an error. Only the exact
  // value 1 counts as started.
  WORD v = 0;
  const int rc = ReadRegChecked(h, DISCR_REG(start), DISCR_LABEL("start"), &v);
  *started = v == 1;
  return rc;
}

// Read-modify-write of one bit of a two-word register (halves at +0 and +2).
// A read that failed writes nothing: its 0 would clear the other bits.
int SetHalfBit(int h, size_t reg, const Line& l, bool on, const char* label) {
  // The upper half sits one word (two bytes) past the lower one, so half 1 of a register at offset
  // R is at R + 2.
  const size_t at = reg + 2 * l.half;
  WORD v = 0;
  const int rc = ReadRegChecked(h, at, label, &v);
  if (rc < 0) return rc;
  WriteReg(h, at, static_cast<WORD>(on ? (v | l.bit) : (v & ~l.bit)), label);
  return 0;
}

// Both halves of a two-word register.
int ReadHalves(int h, size_t reg, const char* lowLabel, const char* highLabel, WORD* low,
               WORD* high) {
  // The high half is read only if the low read succeeded, so on error *high keeps its old value.
  const int rc = ReadRegChecked(h, reg, lowLabel, low);
  return rc < 0 ? rc : ReadRegChecked(h, reg + 2, highLabel, high);
}

// The high half is shifted by the per-half line count, not by 16. For example, with 12 per half,
// low 0x0ABC and high 0x0001 give 0x1ABC.
DWORD Combine(int h, WORD low, WORD high) {
  return (static_cast<DWORD>(high) << carddiscr[h].discreteMidChannelNumber) | low;
}

// One word out of the FIFO: the value first (the read takes it out), then
// the type of the word just taken.
struct FifoWord {
  WORD value;
  WORD type;
};

// The order matters: reading the value pops the word, and the type register then describes the
// word just popped.
int TakeWord(int h, FifoWord* w) {
  const int rc =
      ReadRegChecked(h, DISCR_REG(nextFifoDataVal), DISCR_LABEL("nextFifoDataVal"), &w->value);
  if (rc < 0) return rc;
  return ReadRegChecked(h, DISCR_REG(nextFifoDataType), DISCR_LABEL("nextFifoDataType"), &w->type);
}

// Takes words until one whole record stands in `words` (the two halves and
// then `tagWords` words of types 2, 3, ... in order). A word out of order
// ends the record it would join; if it is a low half it starts the next.
// -502 when the FIFO runs short of a record; the read's error when the
// module does not answer.
int ReadRecord(int h, unsigned tagWords, DWORD* discreteData, WORD* tags) {
  // Each record is a low-half word, a high-half word, and then tagWords tag words.
  const unsigned recordWords = 2 + tagWords;
  // held is true when a low-half word already taken from the FIFO is kept in w as the start of the
  // next record. No further read is needed to begin that record.
  bool held = false;
  FifoWord w{};
  unsigned taken = 0;
  for (bool first = true;; first = false) {
    WORD fifoUsage = 0;
    int rc = ReadRegChecked(h, DISCR_REG(fifoUsage), DISCR_LABEL("fifoUsage"), &fifoUsage);
    if (rc < 0) return rc;
    unsigned usage = fifoUsage;
    // A held word has already left the FIFO, so it no longer counts in fifoUsage. Adding it back
    // keeps a record that is already partly in hand from being judged short.
    if (!first && held) usage += 1;
    // Every pass requires a whole record to be waiting before it takes more words. The taken bound
    // stops a FIFO that never yields a complete record from keeping the caller in this loop.
    if (usage < recordWords || taken >= kMaxWordsPerRecordRead) return DISCR_EDISFIFOEMPTY;
    if (!held) {
      if ((rc = TakeWord(h, &w)) < 0) return rc;
      ++taken;
      // Words taken while looking for a record start are dropped until a low-half word appears.
      if (w.type != DISCR_FIFO_LOW_HALF) continue;
    }
    held = false;
    const WORD low = w.value;
    if ((rc = TakeWord(h, &w)) < 0) return rc;
    ++taken;
    if (w.type != DISCR_FIFO_HIGH_HALF) {
      // A word that is not a high half ends this attempt. If that word is itself a low half, it is
      // kept so that the next pass does not read past it.
      held = w.type == DISCR_FIFO_LOW_HALF;
      continue;
    }
    // Both halves are in hand here, so the line value is stored before the tags are read. A null
    // discreteData skips only this store.
    if (discreteData != nullptr) *discreteData = Combine(h, low, w.value);
    unsigned k = 0;
    for (; k < tagWords; ++k) {
      if ((rc = TakeWord(h, &w)) < 0) return rc;
      ++taken;
      // Tag words must arrive as types TTAG_LOW, TTAG_LOW + 1, and so on. The first type out of
      // order breaks the record. tags must have room for tagWords entries.
      if (w.type != DISCR_FIFO_TTAG_LOW + k) break;
      tags[k] = w.value;
    }
    if (k == tagWords) return 0;
    // A broken tag sequence starts over. The breaking word is held if it is a low half; otherwise
    // it is dropped.
    held = w.type == DISCR_FIFO_LOW_HALF;
  }
}

}  // namespace

// Each line's four-bit configuration nibble is rewritten in place. Checks run in this order:
// handle, module stopped, line number, argument values, hardware support. The host-side
// designation bitmap is updated only after the register write.
extern "C" ZAV_API int Configure_Discrete_DISCR(int handledio, int discreteNum, int designation,
                                                int threshold, int debounce) {
  if (!IsOpen(handledio)) return DISCR_EBADHANDLE;
  const t_INSTANCE_DISCR& r = carddiscr[handledio];
  bool started = false;
  int rc = ReadStarted(handledio, &started);
  if (rc < 0) return rc;
  if (started) return DISCR_ESTARTED;
  if (!IsLine(handledio, discreteNum)) return DISCR_EBADDISNUM;
  // The designation must be exactly 0 (input) or 1 (output). Debounce and threshold must each be
  // either 0 or their single nibble flag.
  if ((designation != 0 && designation != 1) ||
      (debounce != 0 && debounce != DISCR_NIBBLE_DEBOUNCE))
    return DISCR_EINVAL;
  if (debounce != 0 && !r.isDebounceSupported) return DISCR_ENOTSUPPORTED;
  if (threshold != 0 && threshold != DISCR_NIBBLE_THRESHOLD) return DISCR_EINVAL;
  // The five configuration words hold 20 nibbles; the word after them is the
  // time tag, so a 24-line module's lines 20-23 cannot be configured.
  if (discreteNum >= DISCR_CONFIGURABLE_LINES) return DISCR_ENOTSUPPORTED;
  const size_t at = DISCR_REG(config) + 2 * (discreteNum / DISCR_LINES_PER_CONFIG_WORD);
  const int shift = 4 * (discreteNum % DISCR_LINES_PER_CONFIG_WORD);
  // The three parts are OR-ed into one nibble, so each must occupy its own bit within the four
  // bits.
  const WORD nibble = static_cast<WORD>(designation | threshold | debounce);
  WORD word = 0;
  if ((rc = ReadRegChecked(handledio, at, DISCR_LABEL("config[configentry]"), &word)) < 0)
    return rc;
  // Only this line's nibble is cleared and replaced; the other three lines in the word keep the
  // bits just read.
  WriteReg(handledio, at, static_cast<WORD>((word & ~(0xF << shift)) | (nibble << shift)),
           DISCR_LABEL("config[configentry]"));
  // discreteDesig is the bitmap that Discrete_Designation_DISCR and Write_Single_Discrete_DISCR
  // consult. It is indexed by line number.
  if (designation == 1) carddiscr[handledio].discreteDesig |= DWORD{1} << discreteNum;
  else carddiscr[handledio].discreteDesig &= ~(DWORD{1} << discreteNum);
  return 0;
}

extern "C" ZAV_API int Configure_Input_Discrete_DISCR(int handledio, int discreteNum, int threshold,
                                                      int debounce) {
  return Configure_Discrete_DISCR(handledio, discreteNum, 0, threshold, debounce);
}

extern "C" ZAV_API int Configure_Output_Discrete_DISCR(int handledio, int discreteNum) {
  return Configure_Discrete_DISCR(handledio, discreteNum, 1, 0, 0);
}

// IRIG mode must be chosen while the module is stopped. Setting irigModeEnabled here switches the
// FIFO readers and the interrupt word count to the longer IRIG record.
extern "C" ZAV_API int Configure_IRIG_DISCR(int handledio) {
  if (!IsOpen(handledio)) return DISCR_EBADHANDLE;
  bool started = false;
  const int rc = ReadStarted(handledio, &started);
  if (rc < 0) return rc;
  if (started) return DISCR_ESTARTED;
  if (carddiscr[handledio].irigTtagModeSupported == 0) return DISCR_ENOTSUPPORTED;
  WriteReg(handledio, DISCR_REG(IRIGselect), 1, DISCR_LABEL("IRIGselect"));
  carddiscr[handledio].irigModeEnabled = 1;
  return 0;
}

extern "C" ZAV_API int Discrete_Designation_DISCR(int handledio, int discreteNum) {
  if (!IsOpen(handledio)) return DISCR_EBADHANDLE;
  if (!IsLine(handledio, discreteNum)) return DISCR_EBADDISNUM;
  // The answer comes from the host's bitmap, filled when the module was opened and by each
  // configure call, not from the module itself.
  return (carddiscr[handledio].discreteDesig >> discreteNum) & 1;
}

extern "C" ZAV_API int Set_Trigger_Destination_DISCR(int handledio, WORD triggerDest) {
  if (!IsOpen(handledio)) return DISCR_EBADHANDLE;
  // Reading the word as signed makes values of 0x8000 and above negative, so they are rejected
  // together with 4 and up.
  const int16_t dest = static_cast<int16_t>(triggerDest);
  if (dest < 0 || dest > 3) return DISCR_EINVAL;
  // Bit 1 of the destination needs the external trigger feature, so values 2 and 3 fail on modules
  // without it.
  if ((dest & 2) && !carddiscr[handledio].isExternalTrigSupported) return DISCR_ENOTSUPPORTED;
  WriteReg(handledio, DISCR_REG(trigDest), triggerDest, DISCR_LABEL("trigDest"));
  return 0;
}

extern "C" ZAV_API int Set_Discrete_Trigger_DISCR(int handledio, int discreteNum, int triggerVal) {
  if (!IsOpen(handledio)) return DISCR_EBADHANDLE;
  if (!IsLine(handledio, discreteNum)) return DISCR_EBADDISNUM;
  if (triggerVal < 0 || triggerVal > 3) return DISCR_EINVAL;
  const Line l = LineOf(handledio, discreteNum);
  int rc = 0;
  // Trigger value 0 only disables. Values 1 and 2 clear the on-change bit and set the rise-or-fall
  // bit only for 2. Value 3 sets the on-change bit.
  if (triggerVal == 1 || triggerVal == 2)
    rc =
        SetHalfBit(handledio, DISCR_REG(trigOnChange), l, false, DISCR_LABEL("trigOnChange[half]"));
  else if (triggerVal == 3)
    rc = SetHalfBit(handledio, DISCR_REG(trigOnChange), l, true, DISCR_LABEL("trigOnChange[half]"));
  if (rc == 0 && (triggerVal == 1 || triggerVal == 2))
    rc = SetHalfBit(handledio, DISCR_REG(trigOnRiseOrFall), l, triggerVal == 2,
                    DISCR_LABEL("trigOnRiseOrFall[half]"));
  if (rc < 0) return rc;
  // The enable bit is written last, after the mode bits are in place, and only if every earlier
  // step succeeded.
  return SetHalfBit(handledio, DISCR_REG(trigEnable), l, triggerVal != 0,
                    DISCR_LABEL("trigEnable[half]"));
}

extern "C" ZAV_API int Set_FIFO_Interrupt_DISCR(int handledio, int interruptFlag, WORD entrycount) {
  if (!IsOpen(handledio)) return DISCR_EBADHANDLE;
  if (interruptFlag != 0 && interruptFlag != 1) return DISCR_EINVAL;
  if (interruptFlag == 1) {
    // entrycount is in records and must be between 1 and 1023.
    if (entrycount < 1 || entrycount > 1023) return DISCR_EINVAL;
    // The count is in FIFO words: records of the mode the FIFO is in.
    const WORD perRecord =
        carddiscr[handledio].irigModeEnabled ? DISCR_IRIG_RECORD_WORDS : DISCR_PLAIN_RECORD_WORDS;
    // The register takes a word count: entrycount times the words in one record of the current
    // mode.
    WriteReg(handledio, DISCR_REG(intCountVal), static_cast<WORD>(perRecord * entrycount),
             DISCR_LABEL("intCountVal"));
  }
  // When interrupts are turned off, the count register is left as it was; only the flag is
  // written.
  WriteReg(handledio, DISCR_REG(intOnFifo), static_cast<WORD>(interruptFlag),
           DISCR_LABEL("intOnFifo"));
  return 0;
}

extern "C" ZAV_API int Start_Discrete_DISCR(int handledio) {
  if (!IsOpen(handledio)) return DISCR_EBADHANDLE;
  WriteReg(handledio, DISCR_REG(start), 1, DISCR_LABEL("start"));
  return 0;
}

extern "C" ZAV_API int Stop_Discrete_DISCR(int handledio) {
  if (!IsOpen(handledio)) return DISCR_EBADHANDLE;
  WriteReg(handledio, DISCR_REG(start), 0, DISCR_LABEL("start"));
  return 0;
}

extern "C" ZAV_API int Is_Discrete_Started_DISCR(int handledio, BOOL* startedFlag) {
  if (!IsOpen(handledio)) return DISCR_EBADHANDLE;
  if (startedFlag == nullptr) return DISCR_EINVAL;
  WORD start = 0;
  const int rc = ReadRegChecked(handledio, DISCR_REG(start), DISCR_LABEL("start"), &start);
  if (rc < 0) return rc;
  *startedFlag = start & 1;
  return 0;
}

extern "C" ZAV_API int Read_Single_Discrete_DISCR(int handledio, int discreteNum,
                                                  int* discreteVal) {
  if (!IsOpen(handledio)) return DISCR_EBADHANDLE;
  if (!IsLine(handledio, discreteNum)) return DISCR_EBADDISNUM;
  if (discreteVal == nullptr) return DISCR_EINVAL;
  const Line l = LineOf(handledio, discreteNum);
  WORD v = 0;
  // The line's half is read at ioValue + 2 * half and its bit is tested there, so no other line is
  // read.
  const int rc =
      ReadRegChecked(handledio, DISCR_REG(ioValue) + 2 * l.half, DISCR_LABEL("ioValue[half]"), &v);
  if (rc < 0) return rc;
  *discreteVal = (v & l.bit) ? 1 : 0;
  return 0;
}

extern "C" ZAV_API int Read_Register_Discretes_DISCR(int handledio, DWORD* discreteData) {
  if (!IsOpen(handledio)) return DISCR_EBADHANDLE;
  if (discreteData == nullptr) return DISCR_EINVAL;
  WORD low = 0;
  WORD high = 0;
  const int rc = ReadHalves(handledio, DISCR_REG(ioValue), DISCR_LABEL("ioValue[0]"),
                            DISCR_LABEL("ioValue[1]"), &low, &high);
  if (rc < 0) return rc;
  *discreteData = Combine(handledio, low, high);
  return 0;
}

extern "C" ZAV_API int Write_Single_Discrete_DISCR(int handledio, int discreteNum,
                                                   int discreteVal) {
  if (!IsOpen(handledio)) return DISCR_EBADHANDLE;
  if (!IsLine(handledio, discreteNum)) return DISCR_EBADDISNUM;
  bool started = false;
  int rc = ReadStarted(handledio, &started);
  if (rc < 0) return rc;
  if (!started) return DISCR_ESTOPPED;
  t_INSTANCE_DISCR& r = carddiscr[handledio];
  if (((r.discreteDesig >> discreteNum) & 1) == 0) return DISCR_EDESIG;
  if (discreteVal != 0 && discreteVal != 1) return DISCR_EINVAL;
  // Start from the values the module holds: another handle or program may
  // have written other outputs since this handle last did. Values that
  // could not be read are not written back as zeros.
  WORD held[2] = {};
  // If the read fails, nothing is written and the shadows keep their previous contents.
  rc = ReadHalves(handledio, DISCR_REG(ioValue), DISCR_LABEL("ioValue[0]"),
                  DISCR_LABEL("ioValue[1]"), &held[0], &held[1]);
  if (rc < 0) return rc;
  r.outputShadowReg[0] = held[0];
  r.outputShadowReg[1] = held[1];
  const Line l = LineOf(handledio, discreteNum);
  WORD& shadow = r.outputShadowReg[l.half];
  // Only this line's bit changes in the shadow. Both halves are then written, the untouched half
  // with the value just read from it.
  shadow = static_cast<WORD>(discreteVal ? (shadow | l.bit) : (shadow & ~l.bit));
  WriteReg(handledio, DISCR_REG(ioValue[0]), r.outputShadowReg[0], DISCR_LABEL("ioValue[0]"));
  WriteReg(handledio, DISCR_REG(ioValue[1]), r.outputShadowReg[1], DISCR_LABEL("ioValue[1]"));
  return 0;
}

extern "C" ZAV_API int Write_Register_Discretes_DISCR(int handledio, DWORD discreteData) {
  if (!IsOpen(handledio)) return DISCR_EBADHANDLE;
  disc::RevisionMasks m{};
  int rc = disc::MasksOfRevision(handledio, &m);
  if (rc < 0) return rc;
  // The value is rejected if it has any bit above the revision's line range.
  if (discreteData > m.values) return DISCR_EINVAL;
  bool started = false;
  if ((rc = ReadStarted(handledio, &started)) < 0) return rc;
  if (!started) return DISCR_ESTOPPED;
  t_INSTANCE_DISCR& r = carddiscr[handledio];
  // The low half is masked and the high half is shifted by the per-half count. For example, with
  // 10 per half and a ten-bit low mask, 0xC05 gives a low half of 0x005 and a high half of 3.
  r.outputShadowReg[0] = static_cast<WORD>(discreteData & m.lowHalf);
  r.outputShadowReg[1] = static_cast<WORD>(discreteData >> r.discreteMidChannelNumber);
  WriteReg(handledio, DISCR_REG(ioValue[0]), r.outputShadowReg[0], DISCR_LABEL("ioValue[0]"));
  WriteReg(handledio, DISCR_REG(ioValue[1]), r.outputShadowReg[1], DISCR_LABEL("ioValue[1]"));
  return 0;
}

extern "C" ZAV_API int Read_FIFO_Discretes_DISCR(int handledio, DWORD* discreteData,
                                                 DWORD* timetag) {
  if (!IsOpen(handledio)) return DISCR_EBADHANDLE;
  // Plain reads are refused once IRIG mode is set, because the records then carry four tag words,
  // not two.
  if (carddiscr[handledio].irigModeEnabled) return DISCR_EIRIGTIMETAGSET;
  WORD tag[2] = {};
  const int rc = ReadRecord(handledio, 2, discreteData, tag);
  // The second tag word forms the upper 16 bits. For example, tags 0x5678 and 0x1234 give
  // 0x12345678. A null timetag still consumes the record.
  if (rc == 0 && timetag != nullptr) *timetag = (static_cast<DWORD>(tag[1]) << 16) | tag[0];
  return rc;
}

extern "C" ZAV_API int Read_FIFO_Discretes_IRIG_DISCR(int handledio, DWORD* discreteData,
                                                      WORD* timetag1, WORD* timetag2,
                                                      WORD* timetag3, WORD* timetag4) {
  if (!IsOpen(handledio)) return DISCR_EBADHANDLE;
  if (!carddiscr[handledio].irigModeEnabled) return DISCR_ENOIRIGMODESET;
  // Types 2 to 5 carry time words 4 to 1.
  WORD tag[4] = {};
  const int rc = ReadRecord(handledio, 4, discreteData, tag);
  if (rc != 0) return rc;
  // The tags arrive in reverse order of the time words, so tag[0] (type 2) goes to timetag4 and
  // tag[3] goes to timetag1.
  WORD* const out[4] = {timetag4, timetag3, timetag2, timetag1};
  for (int k = 0; k < 4; ++k)
    if (out[k] != nullptr) *out[k] = tag[k];
  return 0;
}

extern "C" ZAV_API int Read_FIFO_Discretes_IRIGttag_DISCR(int handledio, DWORD* discreteData,
                                                          t_IrigOnModuleTime* IrigTime) {
  WORD words[4] = {};
  // Handle and mode checks are left to the IRIG reader. The four words are passed to the converter
  // in timetag1 to timetag4 order.
  const int rc = Read_FIFO_Discretes_IRIG_DISCR(handledio, discreteData, &words[0], &words[1],
                                                &words[2], &words[3]);
  if (rc == 0 && IrigTime != nullptr) Convert_IrigTimetag_BCD_to_Decimal_DISCR(words, IrigTime);
  return rc;
}

extern "C" ZAV_API int Get_FIFO_Status_DISCR(int handledio, int* fifoStatus) {
  if (!IsOpen(handledio)) return DISCR_EBADHANDLE;
  if (fifoStatus == nullptr) return DISCR_EINVAL;
  // Bits in the order the codes rank them; each test reads the register
  // afresh, as the status may change between them.
  static const int kRank[] = {1, 0, 3, 2};
  *fifoStatus = 0;
  // Bits are tested in the order 1, 0, 3, 2. The first set bit is reported alone as its own bit
  // value, and 0 means none was set.
  for (int bit : kRank) {
    WORD status = 0;
    const int rc =
        ReadRegChecked(handledio, DISCR_REG(fifoStatus), DISCR_LABEL("fifoStatus"), &status);
    if (rc < 0) return rc;
    if (status & (1u << bit)) {
      *fifoStatus = 1 << bit;
      break;
    }
  }
  return 0;
}

extern "C" ZAV_API int Get_FIFO_Usage_DISCR(int handledio, WORD* usage) {
  if (!IsOpen(handledio)) return DISCR_EBADHANDLE;
  if (usage == nullptr) return DISCR_EINVAL;
  WORD v = 0;
  const int rc = ReadRegChecked(handledio, DISCR_REG(fifoUsage), DISCR_LABEL("fifoUsage"), &v);
  if (rc < 0) return rc;
  *usage = v;
  return 0;
}

extern "C" ZAV_API int Is_Discrete_Pending_DISCR(int handledio, int discreteNum, BOOL* pendingVal) {
  if (!IsOpen(handledio)) return DISCR_EBADHANDLE;
  if (!IsLine(handledio, discreteNum)) return DISCR_EBADDISNUM;
  if (pendingVal == nullptr) return DISCR_EINVAL;
  const Line l = LineOf(handledio, discreteNum);
  WORD v = 0;
  const int rc =
      ReadRegChecked(handledio, DISCR_REG(pending) + 2 * l.half, DISCR_LABEL("pending[half]"), &v);
  if (rc < 0) return rc;
  *pendingVal = (v & l.bit) ? 1 : 0;
  // Acknowledge this line's bit only: the others stay pending for their
  // own readers.
  if (*pendingVal)
    WriteReg(handledio, DISCR_REG(resetPending) + 2 * l.half, l.bit,
             DISCR_LABEL("resetPending[half]"));
  return 0;
}

extern "C" ZAV_API int Read_Pending_Register_DISCR(int handledio, DWORD* pendingregVal) {
  if (!IsOpen(handledio)) return DISCR_EBADHANDLE;
  if (pendingregVal == nullptr) return DISCR_EINVAL;
  WORD low = 0;
  WORD high = 0;
  // Nothing is acknowledged unless both halves were read.
  const int rc = ReadHalves(handledio, DISCR_REG(pending), DISCR_LABEL("pending[0]"),
                            DISCR_LABEL("pending[1]"), &low, &high);
  if (rc < 0) return rc;
  // Exactly the bits that were seen are written back to be reset. A line that becomes pending
  // after the read stays pending for the next call.
  WriteReg(handledio, DISCR_REG(resetPending[0]), low, DISCR_LABEL("resetPending[0]"));
  WriteReg(handledio, DISCR_REG(resetPending[1]), high, DISCR_LABEL("resetPending[1]"));
  *pendingregVal = Combine(handledio, low, high);
  return 0;
}

extern "C" ZAV_API int Reset_Pending_DISCR(int handledio, DWORD resetVal) {
  if (!IsOpen(handledio)) return DISCR_EBADHANDLE;
  disc::RevisionMasks m{};
  const int rc = disc::MasksOfRevision(handledio, &m);
  if (rc < 0) return rc;
  // Any bit above the revision's pending range is rejected before either half is written.
  if (resetVal > m.pending) return DISCR_EINVAL;
  WriteReg(handledio, DISCR_REG(resetPending[0]), static_cast<WORD>(resetVal & m.lowHalf),
           DISCR_LABEL("resetPending[0]"));
  WriteReg(handledio, DISCR_REG(resetPending[1]),
           static_cast<WORD>(resetVal >> carddiscr[handledio].discreteMidChannelNumber),
           DISCR_LABEL("resetPending[1]"));
  return 0;
}

extern "C" ZAV_API int Peek_DISCR(int handledio, WORD offset, WORD* val) {
  if (!IsOpen(handledio)) return DISCR_EBADHANDLE;
  // The offset is in bytes and must lie inside the register block.
  if (val == nullptr || offset >= sizeof(t_zav_discr_reg)) return DISCR_EINVAL;
  WORD v = 0;
  // The offset is rounded down to a word boundary, so an offset of 7 reads the word at 6.
  const int rc = ReadRegChecked(handledio, offset & ~1u,
                                "*((WORD *)carddiscr[handledio].zav_dioreg + offword)", &v);
  if (rc < 0) return rc;
  *val = v;
  return 0;
}

extern "C" ZAV_API int Poke_DISCR(int handledio, WORD offset, WORD val) {
  if (!IsOpen(handledio)) return DISCR_EBADHANDLE;
  if (offset >= sizeof(t_zav_discr_reg)) return DISCR_EINVAL;
  // As with Peek, an odd offset writes the word at the even address below it.
  WriteReg(handledio, offset & ~1u, val, "*((WORD *)carddiscr[handledio].zav_dioreg + offword)");
  return 0;
}
