// rxchan.cpp: receive channels: the sequential buffer set-up, look-up and
// filter tables, triggers, interrupt conditions, counters and status.
#include <string.h>

#include <initializer_list>

#include "bridgeio.h"
#include "vykinstance.h"
#include "zava429.h"

namespace {

// Labels passed with each access to the channel's descriptor words; several operations below share
// them.
const char kLblConfig[] = "cardvyk[handlevyk].glob->dpchn[channel].config";
const char kLblLut[] = "cardvyk[handlevyk].glob->dpchn[channel].rcv_lut";
const char kLblFilter[] = "cardvyk[handlevyk].glob->dpchn[channel].rcv_filter";
const char kLblTrigCond[] = "cardvyk[handlevyk].glob->dpchn[channel].int_trig_cond";

// The handle and channel checks every operation starts with: 0, -33, or
// the operation's channel code.
int Check(int h, usint channel, int channelCode) {
  // VykOpenSlot gives nullptr for a handle that is out of range or not open, so every later step
  // may index cardvyk with the handle.
  INSTANCE_VYK* s = VykOpenSlot(h);
  if (s == nullptr) return VYK_ERR_BAD_HANDLE;
  if (!VykRegChannel(*s, channel)) return channelCode;
  return 0;
}

// 0 when the channel receives, -409 when it does not, or the read's error.
int ReceiverCheck(int h, usint channel) {
  return VykDesignationCheck(h, channel, VYK_CH_RECEIVE, VYK_ERR_NOT_RECEIVER);
}

// Room for `bytes` at the cursor plus `extra` bytes, in a width that cannot
// wrap.
bool Fits(const INSTANCE_VYK& s, uint64_t bytes) {
  // The sum is taken in 64 bits, so a large request added to the cursor cannot wrap round to a
  // small value and pass the test.
  return static_cast<uint64_t>(s.dataptr) + bytes <= VYK_ALLOC_AREA_BYTES;
}

// The module's receive mode, or the read's error.
int ReceiveMode(int h) {
  // Callers treat a negative result as the read's error, so a mode in use is never negative.
  return VykRdResult(h, VYK_GLB(rcv_mode), "cardvyk[handlevyk].glob->rcv_mode");
}

// The size of a look-up entry in the module's receive mode, or the read's
// error.
int LookupEntryBytes(int h) {
  // The mode's IRIG bit chooses the size; AdoptRunningBuffers in modopen.cpp makes the same choice
  // when it takes over a running module's table.
  const int mode = ReceiveMode(h);
  if (mode < 0) return mode;
  return (mode & VYK_RCV_IRIG) ? sizeof(LOOKUP_IRIG_VYK) : sizeof(LOOKUP_VYK);
}

// Offsets of errorCount and status in a look-up entry of `bytes` bytes.
uint32_t ErrorCountAt(unsigned bytes) { return bytes - 4; }
uint32_t StatusAt(unsigned bytes) { return bytes - 2; }

// A read-modify-write in which `clear` is applied after `set`: config 0x0005 with set 0x0002 and
// clear 0x0004 gives 0x0003, and a bit in both masks ends cleared.
int SetConfigBits(int h, usint channel, WORD set, WORD clear) {
  return VykUpdate(h, VYK_CHN(channel, config), kLblConfig,
                   [=](WORD config) { return (config | set) & ~clear; });
}

// The offset of a table word of `label`, or 0 when the module's table
// offset is none, odd, or puts the word outside the allocation area.
uint32_t TableWord(WORD table, unsigned label) {
  // Each label has one 2-byte word, so label 255 lies at table + 510; because a usable table is
  // never at 0, 0 can mean "none".
  const uint32_t at = table + 2u * label;
  return table != 0 && VykSpanInside(at, 2) ? at : 0;
}

}  // namespace

extern "C" {

// Lays the channel's sequential buffer at the allocation cursor, aligned to 8 bytes: with the
// cached mode, an entry is 2 words (data only), 7 (IRIG) or 5. Example: cursor 0x1003 and 10
// entries of 5 words give pad 5, start 0x1008, 100 bytes, new cursor 0x106C and end 0x106B.
ZAV_API int Setup_Receive_Channel_Vyk(int handlevyk, usint channel, usint config,
                                      usint num_data_words) {
  int rc = Check(handlevyk, channel, VYK_ERR_RX_SETUP_CHANNEL);
  if (rc != 0) return rc;
  INSTANCE_VYK& s = cardvyk[handlevyk];
  if ((rc = ReceiverCheck(handlevyk, channel)) != 0) return rc;
  if ((rc = VykModeChangeCheck(handlevyk, channel, static_cast<WORD>(config))) != 0) return rc;
  const uint64_t pad = (8 - s.dataptr % 8) % 8;
  // With no buffer wanted, only the config word is written and the cursor stays where it was.
  const bool noBuffer = (s.mrcv_mode & VYK_RCV_NO_CHANNEL_BUF) || num_data_words == 0;
  const uint64_t w = (s.mrcv_mode & VYK_RCV_DATA_ONLY) ? 2 : (s.mrcv_mode & VYK_RCV_IRIG) ? 7 : 5;
  const uint64_t bytes = 2 * w * num_data_words;
  // The room test comes first, so that a refused buffer leaves the mode as
  // it was.
  if (!noBuffer && !Fits(s, 2 * (w * num_data_words + pad))) return VYK_ERR_NO_ROOM_RX_BUFFER;
  // The sequential-buffer bit is set in every case, even when no buffer follows.
  VykWr(handlevyk, VYK_CHN(channel, config), static_cast<WORD>(config | VYK_CFG_SEQ_BUFFER),
        kLblConfig);
  if (noBuffer) return 0;

  const WORD start = static_cast<WORD>(s.dataptr + pad);
  VykWr(handlevyk, VYK_CHN(channel, rcv_start), start,
        "cardvyk[handlevyk].glob->dpchn[channel].rcv_start");
  // The host's accounts start over to match the registers written here: count 0, no high part,
  // capacity num_data_words; the in-place reader works from them.
  s.rcv_start[channel] = start;
  s.dataptr += pad + bytes;
  s.lastCountRead[channel] = 0;
  s.labelsInRcvBuffer[channel] = num_data_words;
  s.counterHi[channel] = 0;
  const WORD end = static_cast<WORD>(s.dataptr - 1);
  VykWr(handlevyk, VYK_CHN(channel, rcv_end), end,
        "cardvyk[handlevyk].glob->dpchn[channel].rcv_end");
  s.rcv_end[channel] = end;
  VykWr(handlevyk, VYK_CHN(channel, rcv_count), 0,
        "cardvyk[handlevyk].glob->dpchn[channel].rcv_count");
  VykWr(handlevyk, VYK_CHN(channel, rcv_err_cnt), 0,
        "cardvyk[handlevyk].glob->dpchn[channel].rcv_err_cnt");
  s.mBufManagement[channel].numMsgsInLclBuffer = 0;
  // The read pointer starts at the start the module now holds; the call's result is this read's
  // result.
  return VykRdChecked(handlevyk, VYK_CHN(channel, rcv_start),
                      "cardvyk[handlevyk].glob->dpchn[channel].rcv_start",
                      &s.cur_read_ptr[channel]);
}

// Reserves a table of one word per label and a default entry right after it, points every label at
// that entry, and switches the channel from its sequential buffer to the table.
ZAV_API int Enable_Lkup_Table_Vyk(int handlevyk, usint channel) {
  int rc = Check(handlevyk, channel, VYK_ERR_LKUP_ENABLE_CHANNEL);
  if (rc != 0) return rc;
  INSTANCE_VYK& s = cardvyk[handlevyk];
  const int entry = LookupEntryBytes(handlevyk);
  if (entry < 0) return entry;
  // The room test comes before the mode check, so a full area reports no room even in data-only
  // mode.
  if (!Fits(s, VYK_TABLE_BYTES + entry)) return VYK_ERR_NO_ROOM_LKUP_TABLE;
  const int mode = ReceiveMode(handlevyk);
  if (mode < 0) return mode;
  if (mode & VYK_RCV_DATA_ONLY) return VYK_ERR_LKUP_DATA_ONLY;
  const WORD table = static_cast<WORD>(s.dataptr);
  const WORD def = static_cast<WORD>(table + VYK_TABLE_BYTES);
  // The table points every label at the default entry before the module is
  // told where it lies.
  for (unsigned label = 0; label < VYK_LABELS; ++label)
    VykWr(handlevyk, table + 2u * label, def, "intptr");
  VykWr(handlevyk, def + ErrorCountAt(entry), 0, "tmpUsIntPtr[0]");
  VykWr(handlevyk, def + StatusAt(entry), 0, "tmpUsIntPtr[0]");
  // The module learns where the table lies only after every table word and the default entry are
  // written.
  VykWr(handlevyk, VYK_CHN(channel, rcv_lut), table, kLblLut);
  if ((rc = SetConfigBits(handlevyk, channel, 0, VYK_CFG_SEQ_BUFFER)) != 0) return rc;
  s.dataptr += VYK_TABLE_BYTES + entry;
  // Remembered so that Read_Lkup_Data_Vyk can refuse entries laid out for another mode.
  s.lkupEntryBytes[channel] = static_cast<WORD>(entry);
  return 0;
}

ZAV_API int Enter_Lkup_Entry_Vyk(int handlevyk, usint channel, BYTE label, usint intr) {
  int rc = Check(handlevyk, channel, VYK_ERR_LKUP_ENTRY_ARGS);
  if (rc != 0) return rc;
  // Only 0 or the interrupt flag may go into a new entry's status.
  if (intr != 0 && intr != VYK_STATUS_INTERRUPT) return VYK_ERR_LKUP_ENTRY_ARGS;
  INSTANCE_VYK& s = cardvyk[handlevyk];
  const int entry = LookupEntryBytes(handlevyk);
  if (entry < 0) return entry;
  if (!Fits(s, entry)) return VYK_ERR_NO_ROOM_LKUP_ENTRY;
  WORD table = 0;
  if ((rc = VykRdChecked(handlevyk, VYK_CHN(channel, rcv_lut), kLblLut, &table)) != 0) return rc;
  const uint32_t word = TableWord(table, label);
  if (word == 0) return VYK_ERR_LKUP_ENTRY_ARGS;  // no look-up table: nothing to enter the label in
  // The new entry's count and status are written before the label's table word points at it, so
  // the module never follows the pointer to an unwritten entry.
  const WORD at = static_cast<WORD>(s.dataptr);
  VykWr(handlevyk, at + ErrorCountAt(entry), 0, "tmpUsIntPtr[0]");
  VykWr(handlevyk, at + StatusAt(entry), intr, "tmpUsIntPtr[0]");
  VykWr(handlevyk, word, at, "tmpOffsetPtr[0]");
  s.dataptr += entry;
  return 0;
}

// Reads the entry the label's table word points at, but only when its status shows new data and
// two reads in a row agree.
ZAV_API int Read_Lkup_Data_Vyk(int handlevyk, usint channel, BYTE label, void* msgptr) {
  int rc = Check(handlevyk, channel, VYK_ERR_LKUP_READ_ARGS);
  if (rc != 0) return rc;
  if (msgptr == nullptr) return VYK_ERR_LKUP_READ_ARGS;
  INSTANCE_VYK& s = cardvyk[handlevyk];
  WORD table = 0;
  if ((rc = VykRdChecked(handlevyk, VYK_CHN(channel, rcv_lut), kLblLut, &table)) != 0) return rc;
  const uint32_t word = TableWord(table, label);
  if (word == 0) return VYK_ERR_NO_NEW_DATA;
  WORD at = 0;
  if ((rc = VykRdChecked(handlevyk, word, "tmpOffsetPtr[0]", &at)) != 0) return rc;
  const int entry = LookupEntryBytes(handlevyk);
  if (entry < 0) return entry;
  // The caller's record is of the kind the table was laid out for; a module
  // that changed its mode since holds entries of another size.
  if (entry != s.lkupEntryBytes[channel] || !VykSpanInside(at, entry)) return VYK_ERR_NO_NEW_DATA;
  const bool irig = entry == static_cast<int>(sizeof(LOOKUP_IRIG_VYK));
  const char* statusLabel = irig ? "pLookupDataIRIG->status" : "pLookupData->status";
  WORD entryStatus = 0;
  if ((rc = VykRdChecked(handlevyk, at + StatusAt(entry), statusLabel, &entryStatus)) != 0)
    return rc;
  if ((entryStatus & VYK_STATUS_NEW_DATA) == 0) return VYK_ERR_NO_NEW_DATA;
  // Two reads of at most 8 words each; a copy the module changed between them is reported as no
  // new data rather than returned half-updated.
  WORD first[8];
  WORD second[8];
  const unsigned words = entry / 2;
  for (WORD* copy : {first, second}) {
    b2drmReadWordBufferFromDpr(VykAddr(handlevyk, at), copy, words, "Read_Lkup_Data_Vyk",
                               VykBridge(handlevyk));
    if ((rc = b2drmGetLastReadError()) != 0) return rc;
  }
  const unsigned status = words - 1;
  // In IRIG mode every word but the status must agree; otherwise all words, status included, must
  // agree and the first copy must still carry the new-data bit.
  const bool same =
      irig ? memcmp(first, second, status * 2) == 0
           : (first[status] & VYK_STATUS_NEW_DATA) && memcmp(first, second, words * 2) == 0;
  if (!same) return VYK_ERR_NO_NEW_DATA;
  // Keeps only the status word's high byte, clearing its low byte, before the record goes to the
  // caller.
  rc = VykUpdate(handlevyk, at + StatusAt(entry), statusLabel,
                 [](WORD now) { return now & 0xFF00; });
  if (rc != 0) return rc;
  memcpy(msgptr, first, entry);
  return 0;
}

// VYK_FILTER_DISABLE is tested before nullptr and only clears the filter bit; the table stays in
// the area and the cursor does not move.
ZAV_API int Enable_Filter_Table_Vyk(int handlevyk, usint channel, usint* table_ptr) {
  int rc = Check(handlevyk, channel, VYK_ERR_FILTER_ENABLE_ARGS);
  if (rc != 0) return rc;
  if (table_ptr == VYK_FILTER_DISABLE) return SetConfigBits(handlevyk, channel, 0, VYK_CFG_FILTER);
  if (table_ptr == nullptr) return VYK_ERR_FILTER_ENABLE_ARGS;
  INSTANCE_VYK& s = cardvyk[handlevyk];
  if (!Fits(s, VYK_TABLE_BYTES)) return VYK_ERR_NO_ROOM_FILTER;
  // The config word is read before anything is written, so that a module
  // that does not answer is left as it was.
  WORD config = 0;
  if ((rc = VykRdChecked(handlevyk, VYK_CHN(channel, config), kLblConfig, &config)) != 0) return rc;
  const WORD table = static_cast<WORD>(s.dataptr);
  // The table is filled before the module is told to use it.
  b2drmWriteWordBufferToDpr(VykAddr(handlevyk, table), table_ptr, VYK_LABELS,
                            "Enable_Filter_Table_Vyk", VykBridge(handlevyk));
  VykWr(handlevyk, VYK_CHN(channel, rcv_filter), table, kLblFilter);
  VykWr(handlevyk, VYK_CHN(channel, config), static_cast<WORD>(config | VYK_CFG_FILTER),
        kLblConfig);
  s.dataptr += VYK_TABLE_BYTES;
  return 0;
}

// The filter (or translation) table word of `label`: its offset, or a code.
static int FilterWord(int handlevyk, usint channel, BYTE label) {
  int rc = Check(handlevyk, channel, VYK_ERR_MASK_OR_FILTER_CHANNEL);
  if (rc != 0) return rc;
  if ((rc = ReceiverCheck(handlevyk, channel)) != 0) return rc;
  WORD table = 0;
  if ((rc = VykRdChecked(handlevyk, VYK_CHN(channel, rcv_filter), kLblFilter, &table)) != 0)
    return rc;
  const uint32_t word = TableWord(table, label);
  return word == 0 ? VYK_ERR_NO_FILTER : static_cast<int>(word);
}

ZAV_API int Readback_Filter_Entry_Vyk(int handlevyk, usint channel, BYTE label) {
  const int word = FilterWord(handlevyk, channel, label);
  if (word < 0) return word;
  // The entry's value, or the read's error when negative.
  return VykRdResult(handlevyk, static_cast<uint32_t>(word), "tmpUsIntPtr[0]");
}

ZAV_API int Set_Filter_Entry_Vyk(int handlevyk, usint channel, BYTE label, usint newentry) {
  const int word = FilterWord(handlevyk, channel, label);
  if (word < 0) return word;
  // The write's own outcome is not checked, so 0 comes back once the word is found.
  VykWr(handlevyk, static_cast<uint32_t>(word), newentry, "tmpUsIntPtr[0]");
  return 0;
}

ZAV_API int Read_Rcvd_Data_Word_Cnt_Vyk(int handlevyk, usint channel) {
  int rc = Check(handlevyk, channel, VYK_ERR_WORD_CNT_CHANNEL);
  if (rc != 0) return rc;
  // The module's 16-bit count, or the read's error when negative.
  return VykRdResult(handlevyk, VYK_CHN(channel, rcv_count),
                     "cardvyk[handlevyk].glob->dpchn[channel].rcv_count");
}

ZAV_API int Read_Rcvd_Error_Cnt_Vyk(int handlevyk, usint channel) {
  int rc = Check(handlevyk, channel, VYK_ERR_ERROR_CNT_CHANNEL);
  if (rc != 0) return rc;
  return VykRdResult(handlevyk, VYK_CHN(channel, rcv_err_cnt),
                     "cardvyk[handlevyk].glob->dpchn[channel].rcv_err_cnt");
}

ZAV_API int Set_Rcvd_Error_Cnt_Vyk(int handlevyk, usint channel, usint value) {
  int rc = Check(handlevyk, channel, VYK_ERR_ERROR_CNT_CHANNEL);
  if (rc != 0) return rc;
  VykWr(handlevyk, VYK_CHN(channel, rcv_err_cnt), value,
        "cardvyk[handlevyk].glob->dpchn[channel].rcv_err_cnt");
  return 0;
}

// Goes through the same checks as Set_Rcvd_Error_Cnt_Vyk, with the value 0.
ZAV_API int Clear_Rcvd_Error_Cnt_Vyk(int handlevyk, usint channel) {
  return Set_Rcvd_Error_Cnt_Vyk(handlevyk, channel, 0);
}

// rcv_current holds an offset in the allocation area; the label is the high byte of the word found
// there, e.g. word 0x8A12 gives label 0x8A.
ZAV_API int Read_Lkup_Current_Lbl_Vyk(int handlevyk, usint channel, BYTE* label) {
  int rc = Check(handlevyk, channel, VYK_ERR_CURRENT_LABEL);
  if (rc != 0) return rc;
  WORD at = 0;
  rc = VykRdChecked(handlevyk, VYK_CHN(channel, rcv_current),
                    "cardvyk[handlevyk].glob->dpchn[channel].rcv_current", &at);
  if (rc != 0) return rc;
  // The module's position lies in a buffer or table of the allocation area.
  if (!VykSpanInside(at, 2)) return VYK_ERR_CURRENT_LABEL;
  WORD word = 0;
  if ((rc = VykRdChecked(handlevyk, at, "tmpUsIntPtr[0]", &word)) != 0) return rc;
  // A null label pointer is accepted: the reads are still made and 0 returned.
  if (label != nullptr) *label = static_cast<BYTE>(word >> 8);
  return 0;
}

ZAV_API int Read_Channel_Status_Vyk(int handlevyk, usint channel) {
  int rc = Check(handlevyk, channel, VYK_ERR_STATUS_CHANNEL);
  if (rc != 0) return rc;
  // Waits until the module is no longer updating this channel's status, so the value read and then
  // cleared is not half-written.
  if ((rc = VykWaitNotBusy(handlevyk, static_cast<WORD>(1u << channel))) != 0) return rc;
  WORD status = 0;
  rc = VykRdChecked(handlevyk, VYK_CHN(channel, int_status),
                    "cardvyk[handlevyk].glob->dpchn[channel].int_status", &status);
  if (rc != 0) return rc;
  // The status is cleared once read, so each event is reported by one call; a zero status causes
  // no write.
  if (status != 0)
    VykWr(handlevyk, VYK_CHN(channel, int_status), 0,
          "cardvyk[handlevyk].glob->dpchn[channel].int_status");
  // Status words come back as non-negative values, errors as negative codes.
  return status;
}

ZAV_API int Set_Label_Trigger_Vyk(int handlevyk, usint channel, BYTE label) {
  int rc = Check(handlevyk, channel, VYK_ERR_LABEL_TRIG_CHANNEL);
  if (rc != 0) return rc;
  // The trigger bit is set before the label is written.
  if ((rc = SetConfigBits(handlevyk, channel, VYK_CFG_LABEL_TRIGGER, 0)) != 0) return rc;
  VykWr(handlevyk, VYK_CHN(channel, rcv_lbl_trig), label,
        "cardvyk[handlevyk].glob->dpchn[channel].rcv_lbl_trig");
  return 0;
}

ZAV_API int Set_Rcv_Interval_Trig_Vyk(int handlevyk, usint channel, usint interval) {
  int rc = Check(handlevyk, channel, VYK_ERR_INTERVAL_TRIG_CHANNEL);
  if (rc != 0) return rc;
  VykWr(handlevyk, VYK_CHN(channel, rcv_intrvl), interval,
        "cardvyk[handlevyk].glob->dpchn[channel].rcv_intrvl");
  return 0;
}

ZAV_API int Set_Rcv_Word_Cnt_Trig_Vyk(int handlevyk, usint channel, usint count) {
  int rc = Check(handlevyk, channel, VYK_ERR_WORD_CNT_TRIG_CHANNEL);
  if (rc != 0) return rc;
  VykWr(handlevyk, VYK_CHN(channel, rcv_cnt_trig), count,
        "cardvyk[handlevyk].glob->dpchn[channel].rcv_cnt_trig");
  return 0;
}

ZAV_API int Set_Interrupt_Cond_Vyk(int handlevyk, usint channel, usint condition) {
  int rc = Check(handlevyk, channel, VYK_ERR_INTR_COND_CHANNEL);
  if (rc != 0) return rc;
  // intnum is 0 when opening found no interrupt line; a simulated module is given 1.
  if (cardvyk[handlevyk].intnum == 0) return VYK_ERR_NO_INTERRUPTS;
  const uint32_t at = VYK_CHN(channel, int_trig_cond);
  // The condition owns the low byte only; the trigger condition stays.
  return VykUpdate(handlevyk, at, kLblTrigCond,
                   [=](WORD now) { return (now & 0xFF00) | (condition & 0x00FF); });
}

ZAV_API int Set_Trigger_Cond_Vyk(int handlevyk, usint channel, usint condition) {
  int rc = Check(handlevyk, channel, VYK_ERR_TRIG_COND_CHANNEL);
  if (rc != 0) return rc;
  const uint32_t at = VYK_CHN(channel, int_trig_cond);
  // The trigger condition takes the high byte and the interrupt condition keeps the low one: now
  // 0x3412 and condition 0x05 give 0x0512.
  return VykUpdate(handlevyk, at, kLblTrigCond,
                   [=](WORD now) { return (condition << 8) | (now & 0x00FF); });
}

ZAV_API int Clear_Rcv_Word_Count_Vyk(int handlevyk, usint channel) {
  int rc = Check(handlevyk, channel, VYK_ERR_CLEAR_CNT_CHANNEL);
  if (rc != 0) return rc;
  INSTANCE_VYK& s = cardvyk[handlevyk];
  // The host's count and its high part restart with the register, so later reads do not go on
  // counting from the old total.
  s.lastCountRead[channel] = 0;
  s.counterHi[channel] = 0;
  VykWr(handlevyk, VYK_CHN(channel, rcv_count), 0,
        "cardvyk[handlevyk].glob->dpchn[channel].rcv_count");
  return 0;
}

// The forms on the current handle.
ZAV_API int Setup_Receive_Channel(usint c, usint config, usint n) {
  // These forms act on g_handlevyk, the handle the last opening or Select_Module_Vyk chose.
  return Setup_Receive_Channel_Vyk(g_handlevyk, c, config, n);
}
ZAV_API int Enable_Lkup_Table(usint c) { return Enable_Lkup_Table_Vyk(g_handlevyk, c); }
ZAV_API int Enter_Lkup_Entry(usint c, BYTE label, usint intr) {
  return Enter_Lkup_Entry_Vyk(g_handlevyk, c, label, intr);
}
ZAV_API int Read_Lkup_Data(usint c, BYTE label, void* msgptr) {
  return Read_Lkup_Data_Vyk(g_handlevyk, c, label, msgptr);
}
ZAV_API int Enable_Filter_Table(usint c, usint* table_ptr) {
  return Enable_Filter_Table_Vyk(g_handlevyk, c, table_ptr);
}
ZAV_API int Readback_Filter_Entry(usint c, BYTE label) {
  return Readback_Filter_Entry_Vyk(g_handlevyk, c, label);
}
ZAV_API int Set_Filter_Entry(usint c, BYTE label, usint v) {
  return Set_Filter_Entry_Vyk(g_handlevyk, c, label, v);
}
ZAV_API int Read_Rcvd_Data_Word_Cnt(usint c) { return Read_Rcvd_Data_Word_Cnt_Vyk(g_handlevyk, c); }
ZAV_API int Read_Rcvd_Error_Cnt(usint c) { return Read_Rcvd_Error_Cnt_Vyk(g_handlevyk, c); }
ZAV_API int Read_Lkup_Current_Lbl(usint c, BYTE* label) {
  return Read_Lkup_Current_Lbl_Vyk(g_handlevyk, c, label);
}
ZAV_API int Read_Channel_Status(usint c) { return Read_Channel_Status_Vyk(g_handlevyk, c); }
ZAV_API int Set_Label_Trigger(usint c, BYTE label) {
  return Set_Label_Trigger_Vyk(g_handlevyk, c, label);
}
ZAV_API int Set_Rcv_Interval_Trig(usint c, usint v) {
  return Set_Rcv_Interval_Trig_Vyk(g_handlevyk, c, v);
}
ZAV_API int Set_Rcv_Word_Cnt_Trig(usint c, usint v) {
  return Set_Rcv_Word_Cnt_Trig_Vyk(g_handlevyk, c, v);
}
ZAV_API int Set_Interrupt_Cond(usint c, usint v) {
  return Set_Interrupt_Cond_Vyk(g_handlevyk, c, v);
}
ZAV_API int Set_Trigger_Cond(usint c, usint v) { return Set_Trigger_Cond_Vyk(g_handlevyk, c, v); }
ZAV_API int Clear_Rcv_Word_Count(usint c) { return Clear_Rcv_Word_Count_Vyk(g_handlevyk, c); }

}  // extern "C"
