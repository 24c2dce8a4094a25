// hexdumps.h: text renderings of bytes, 16-bit words and message headers for
// trace lines. The caller owns every buffer; every function is thread-safe.
#ifndef ZAV_HEXDUMPS_H
#define ZAV_HEXDUMPS_H

#include "wintypes.h"
#include "zavexport.h"

#ifdef __cplusplus
extern "C" {
#endif

// Each byte as "%02X " one after another, terminated, when 3 * numHexBytes
// is less than hexStringLen; otherwise the empty text.
ZAV_API void HexByteString(const BYTE* pHexBytes, int numHexBytes, char* pHexString,
                           int hexStringLen);

// Each word as "%04X " one after another, terminated, when 5 * numHexWords
// is less than hexStringLen; otherwise the empty text.
ZAV_API void HexWordString(const WORD* pHexWords, int numHexWords, char* pHexString,
                           int hexStringLen);

// A message header in wire form as words: version (first little-endian word
// >> 13) 0 gives 3 words, version 1 gives 4 words, any other the empty text.
ZAV_API void HeaderString(const char* pHeader, char* pHeaderString, int headerStringLen);

#ifdef __cplusplus
}
#endif

#endif  // ZAV_HEXDUMPS_H
