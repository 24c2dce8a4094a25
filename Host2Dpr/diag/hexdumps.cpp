// hexdumps.cpp: hex texts of bytes, words and message headers.
#include "hexdumps.h"

#include <string.h>

namespace {

const char kHexDigits[] = "0123456789ABCDEF";

// Writes `count` values of `digits` hex digits each, every one followed by a
// blank, when they and the terminator fit in `size`; else the empty text.
template <typename T>
void HexText(const T* values, int count, int digits, char* out, int size) {
  if (out == nullptr || size <= 0) return;
  if (count < 0 || (count > 0 && values == nullptr) ||
      static_cast<long long>(digits + 1) * count >= size) {
    out[0] = '\0';
    return;
  }
  char* p = out;
  for (int i = 0; i < count; ++i) {
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
      *p++ = kHexDigits[(values[i] >> shift) & 0xF];
    }
    *p++ = ' ';
  }
  *p = '\0';
}

}  // namespace

void HexByteString(const BYTE* pHexBytes, int numHexBytes, char* pHexString, int hexStringLen) {
  HexText(pHexBytes, numHexBytes, 2, pHexString, hexStringLen);
}

void HexWordString(const WORD* pHexWords, int numHexWords, char* pHexString, int hexStringLen) {
  HexText(pHexWords, numHexWords, 4, pHexString, hexStringLen);
}

void HeaderString(const char* pHeader, char* pHeaderString, int headerStringLen) {
  if (pHeaderString == nullptr || headerStringLen <= 0) return;
  pHeaderString[0] = '\0';
  if (pHeader == nullptr) return;
  // The wire form is little-endian, as is every host this library runs on.
  WORD words[4];
  memcpy(&words[0], pHeader, sizeof words[0]);
  const int version = words[0] >> 13;
  const int count = version == 0 ? 3 : version == 1 ? 4 : 0;
  if (count == 0) return;
  memcpy(words, pHeader, count * sizeof words[0]);
  HexWordString(words, count, pHeaderString, headerStringLen);
}
