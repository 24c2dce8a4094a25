// irig.cpp: the IRIG-B time words the module keeps and attaches to received
// words: decoding, building BCD, reading the module's clock and printing.
#include <stdio.h>

#include "irigbcd.h"
#include "vykinstance.h"
#include "zava429.h"

namespace {

void Print(unsigned dayOfYear, unsigned hours, unsigned minutes, unsigned seconds,
           unsigned microsecs, char* out) {
  if (out == nullptr) return;
  int days[12];
  for (int m = 0; m < 12; ++m) days[m] = daysInMonth[m];
  days[1] = zaviri::LeapYear(dayOfYear) ? 29 : 28;
  unsigned month = 0;
  unsigned day = dayOfYear;
  while (month < 12 && day > static_cast<unsigned>(days[month])) day -= days[month++];
  sprintf(out, "%u %s %u:%02u:%02u.%06u", day, month < 12 ? MonthNames[month] : "???", hours,
          minutes, seconds, microsecs);
}

}  // namespace

extern "C" {

ZAV_API int daysInMonth[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
ZAV_API const char* MonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Weights each nibble, lowest first, by a power of ten: 0x1234 gives 4+30+200+1000 = 1234. Nibbles
// above 9 are added as 10–15 without a check.
ZAV_API int BCDtoBinary(DWORD BCDvalue) {
  int value = 0;
  int scale = 1;
  for (int i = 0; i < 8; ++i, scale *= 10)
    value += static_cast<int>((BCDvalue >> (4 * i)) & 0xF) * scale;
  return value;
}

// Takes the low numDigits decimal digits, capped at 8, then shifts them. For example, 1234 with 3
// digits and offset 4 gives 0x234, then 0x2340; the leading 1 is lost.
ZAV_API DWORD BuildBCD_Vyk(DWORD binaryValue, DWORD bitOffset, DWORD numDigits) {
  uint64_t bcd = 0;
  if (numDigits > 8) numDigits = 8;
  for (DWORD i = 0; i < numDigits; ++i) {
    bcd |= static_cast<uint64_t>(binaryValue % 10) << (4 * i);
    binaryValue /= 10;
  }
  // Shifted in 64 bits: digits pushed past bit 31 are dropped, and an
  // offset of 32 or more leaves nothing.
  return bitOffset >= 32 ? 0 : static_cast<DWORD>(bcd << bitOffset);
}

ZAV_API int Convert_IrigTimetag_BCD_to_Decimal_Vyk(WORD moduleTime[4],
                                                   t_IrigOnModuleTime* IrigTime) {
  if (moduleTime == nullptr || IrigTime == nullptr) return VYK_ERR_INVALID;
  zaviri::DecodeIrigWords(moduleTime, IrigTime);
  return 0;
}

ZAV_API int Get_ModuleIrigTime_Vyk(int handlevyk, t_IrigOnModuleTime* IrigTime) {
  INSTANCE_VYK* s = VykOpenSlot(handlevyk);
  if (s == nullptr) return VYK_ERR_BAD_HANDLE;
  if (s->supportIrigModeFW != 1) return VYK_ERR_NOT_SUPPORTED;
  if (IrigTime == nullptr) return VYK_ERR_INVALID;
  // The module keeps time word 4 first.
  WORD words[4];
  // Module word i lands in words[3-i]. A read the module does not answer returns its error and
  // leaves IrigTime untouched.
  for (uint32_t i = 0; i < 4; ++i) {
    const int rc = VykRdChecked(handlevyk, VYK_GLB(IRIGttag) + 2 * i,
                                "cardvyk[handlevyk].glob->IRIGttag[i]", &words[3 - i]);
    if (rc != 0) return rc;
  }
  return Convert_IrigTimetag_BCD_to_Decimal_Vyk(words, IrigTime);
}

// ttag1's low 12 bits give the day. ttag2's high and low bytes give hours and minutes, and ttag3's
// high byte gives seconds. ttag3's low byte joined to ttag4 gives six digits of microseconds, so
// ttag3 0x3012 and ttag4 0x3456 give 30 s and 123456 µs.
ZAV_API void PrintIRIGtime(WORD ttag1, WORD ttag2, WORD ttag3, WORD ttag4, char* outString) {
  Print(static_cast<unsigned>(BCDtoBinary(ttag1 & 0xFFF)),
        static_cast<unsigned>(BCDtoBinary(ttag2 >> 8)),
        static_cast<unsigned>(BCDtoBinary(ttag2 & 0xFF)),
        static_cast<unsigned>(BCDtoBinary(ttag3 >> 8)),
        static_cast<unsigned>(BCDtoBinary((static_cast<DWORD>(ttag3 & 0xFF) << 16) | ttag4)),
        outString);
}

// A null time writes nothing; a null output string is ignored inside Print.
ZAV_API void PrintIRIGtime_Vyk(t_IrigOnModuleTime* IrigTime, char* outString) {
  if (IrigTime == nullptr) return;
  Print(IrigTime->days, IrigTime->hours, IrigTime->minutes, IrigTime->seconds, IrigTime->microsecs,
        outString);
}

}  // extern "C"
