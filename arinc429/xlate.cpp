// xlate.cpp: translation tables: entries of operations the module applies
// to a received word before it sends it on the next channel, and the
// per-label table that designates them.
#include "bridgeio.h"
#include "vykinstance.h"
#include "zava429.h"

namespace {

// An entry in host form: Function and its operands, as the words the
// module reads (each 32-bit value low word first).
struct BuiltEntry {
  WORD words[2 * (1 + VYK_XLT_MAX_OPERANDS)];
  unsigned numWords;
};

// The operations in operand order, with their Function bits.
struct Op {
  int arg;  // index into the argument array below
  DWORD bit;
};
constexpr Op kOperandOrder[] = {
    {0, VYK_XLT_AND}, {1, VYK_XLT_OR},       {2, VYK_XLT_XOR},
    {3, VYK_XLT_ADD}, {4, VYK_XLT_SUBTRACT}, {5, VYK_XLT_NAND},
    {6, VYK_XLT_NOR}, {7, VYK_XLT_REPLACE},  {8, VYK_XLT_REPLACE_LABEL},
};

void Put32(WORD* at, DWORD v) {
  at[0] = static_cast<WORD>(v);
  at[1] = static_cast<WORD>(v >> 16);
}

// False for more than five operands.
bool Build(const DWORD (&args)[9], DWORD skip, BuiltEntry* e) {
  DWORD function = 0;
  unsigned k = 0;
  for (const Op& op : kOperandOrder) {
    if (args[op.arg] == 0) continue;
    if (k == VYK_XLT_MAX_OPERANDS) return false;
    function |= op.bit;
    Put32(&e->words[2 + 2 * k], args[op.arg]);
    ++k;
  }
  if (skip != 0) function |= VYK_XLT_SKIP;
  Put32(e->words, function);
  e->numWords = 2 * (k + 1);
  return true;
}

void WriteEntry(int h, uint32_t at, const BuiltEntry& e, const char* label) {
  b2drmWriteWordBufferToDpr(VykAddr(h, at), e.words, e.numWords, label, VykBridge(h));
}

// An entry handle lies inside the allocation area, past offset 0, with room
// for a whole entry.
bool EntryInside(DWORD handle) {
  return handle >= VYK_ALLOC_START && handle % 2 == 0 &&
         static_cast<uint64_t>(handle) + VYK_XLT_ENTRY_BYTES <= VYK_ALLOC_AREA_BYTES;
}

// The channel and the next one exist: the receiver and its transmitter.
bool PairExists(const INSTANCE_VYK& s, usint channel) {
  return VykRegChannel(s, channel) && VykRegChannel(s, channel + 1u) && channel < s.max_channels;
}

}  // namespace

extern "C" {

ZAV_API int Add_Translation_Entry_Vyk(int handlevyk, DWORD ANDvalue, DWORD ORvalue, DWORD XORvalue,
                                      DWORD ADDvalue, DWORD SUBTRACTvalue, DWORD NANDvalue,
                                      DWORD NORvalue, DWORD REPLACEvalue, DWORD REPLACElabelValue,
                                      DWORD Skip, DWORD* TranslationEntryHandle) {
  INSTANCE_VYK* s = VykOpenSlot(handlevyk);
  if (s == nullptr) return VYK_ERR_BAD_HANDLE;
  if (TranslationEntryHandle == nullptr) return VYK_ERR_XLATE_ENTRY;
  if (static_cast<uint64_t>(s->dataptr) + VYK_XLT_ENTRY_BYTES > VYK_ALLOC_AREA_BYTES)
    return VYK_ERR_XLATE_ENTRY;
  const DWORD args[9] = {ANDvalue,  ORvalue,  XORvalue,     ADDvalue,         SUBTRACTvalue,
                         NANDvalue, NORvalue, REPLACEvalue, REPLACElabelValue};
  BuiltEntry e;
  if (!Build(args, Skip, &e)) return VYK_ERR_XLATE_ENTRY;
  const DWORD at = static_cast<DWORD>(s->dataptr);
  *TranslationEntryHandle = at;
  s->dataptr += VYK_XLT_ENTRY_BYTES;
  WriteEntry(handlevyk, at, e, "Add_Translation_Entry_Vyk");
  return 0;
}

ZAV_API int Alter_Translation_Entry_Vyk(int handlevyk, DWORD ANDvalue, DWORD ORvalue,
                                        DWORD XORvalue, DWORD ADDvalue, DWORD SUBTRACTvalue,
                                        DWORD NANDvalue, DWORD NORvalue, DWORD REPLACEvalue,
                                        DWORD REPLACElabelValue, DWORD Skip,
                                        DWORD TranslationEntryHandle) {
  if (VykOpenSlot(handlevyk) == nullptr) return VYK_ERR_BAD_HANDLE;
  if (!EntryInside(TranslationEntryHandle)) return VYK_ERR_XLATE_ENTRY;
  const DWORD args[9] = {ANDvalue,  ORvalue,  XORvalue,     ADDvalue,         SUBTRACTvalue,
                         NANDvalue, NORvalue, REPLACEvalue, REPLACElabelValue};
  BuiltEntry e;
  if (!Build(args, Skip, &e)) return VYK_ERR_XLATE_ENTRY;
  WriteEntry(handlevyk, TranslationEntryHandle, e, "Alter_Translation_Entry_Vyk");
  return 0;
}

ZAV_API int Map_Label_To_Translation_Entry_Vyk(int handlevyk, usint channel, DWORD label,
                                               DWORD TranslationEntryHandle) {
  INSTANCE_VYK* s = VykOpenSlot(handlevyk);
  if (s == nullptr) return VYK_ERR_BAD_HANDLE;
  if (!PairExists(*s, channel)) return VYK_ERR_XLATE_CHANNEL;
  int rc = VykDesignationCheck(handlevyk, channel, VYK_CH_RECEIVE, VYK_ERR_NOT_RECEIVER);
  if (rc != 0) return rc;
  // Labels are 0..255; an entry must be one the table may designate.
  if (label >= VYK_LABELS || !EntryInside(TranslationEntryHandle)) return VYK_ERR_XLATE_ENTRY;
  WORD table = 0;
  rc = VykRdChecked(handlevyk, VYK_CHN(channel, rcv_filter),
                    "cardvyk[handlevyk].glob->dpchn[channel].rcv_filter", &table);
  if (rc != 0) return rc;
  if (table == 0 || !VykSpanInside(table + 2u * label, 2)) return VYK_ERR_NO_XLATE_TABLE;
  VykWr(handlevyk, table + 2u * label, static_cast<WORD>(TranslationEntryHandle),
        "card_dataptr[0]");
  return 0;
}

ZAV_API int Enable_Translation_Table_Vyk(int handlevyk, usint channel) {
  INSTANCE_VYK* s = VykOpenSlot(handlevyk);
  if (s == nullptr) return VYK_ERR_BAD_HANDLE;
  if (!PairExists(*s, channel)) return VYK_ERR_XLATE_CHANNEL;
  int rc = VykDesignationCheck(handlevyk, channel, VYK_CH_RECEIVE, VYK_ERR_NOT_RECEIVER);
  if (rc != 0) return rc;
  rc = VykDesignationCheck(handlevyk, channel + 1u, VYK_CH_TRANSMIT, VYK_ERR_NOT_TRANSMITTER,
                           "cardvyk[handlevyk].glob->ch_config[channel+1]");
  if (rc != 0) return rc;
  if (static_cast<uint64_t>(s->dataptr) + VYK_TABLE_BYTES > VYK_ALLOC_AREA_BYTES)
    return VYK_ERR_NO_ROOM_XLATE;
  const WORD table = static_cast<WORD>(s->dataptr);
  // Cleared before the module is told of it, so that no label finds an
  // entry left over in that memory.
  static const WORD kZeros[VYK_LABELS] = {};
  b2drmWriteWordBufferToDpr(VykAddr(handlevyk, table), kZeros, VYK_LABELS,
                            "Enable_Translation_Table_Vyk", VykBridge(handlevyk));
  s->dataptr += VYK_TABLE_BYTES;
  VykWr(handlevyk, VYK_CHN(channel, rcv_filter), table,
        "cardvyk[handlevyk].glob->dpchn[channel].rcv_filter");
  const char* labels[2] = {"cardvyk[handlevyk].glob->dpchn[channel].config",
                           "cardvyk[handlevyk].glob->dpchn[channel+1].config"};
  for (unsigned i = 0; i < 2 && rc == 0; ++i)
    rc = VykUpdate(handlevyk, VYK_CHN(channel + i, config), labels[i],
                   [](WORD config) { return config | VYK_CFG_TRANSLATION; });
  return rc;
}

}  // extern "C"
