// fmtcut.h: cutting a printf format to a length without splitting a
// conversion, and escaping text that is joined into a format. Internal.
#ifndef ZAV_FMTCUT_H
#define ZAV_FMTCUT_H

#include <stddef.h>

// The length at which `fmt` is cut to hold at most `limit` characters: the
// whole format when it is shorter, else `limit` moved back to the '%' of a
// conversion that would not fit whole, so that no lone '%' or half
// conversion reaches printf. Thread-safe.
size_t FormatCutLength(const char* fmt, size_t limit);

// Copies `text` into `out` (capacity `outSize`, always terminated when
// outSize > 0) with every '%' doubled, so that printf prints the text as it
// stands. Text that does not fit is cut, never between the two '%' of a
// pair. Returns the length written. Thread-safe.
size_t EscapePercent(const char* text, char* out, size_t outSize);

#endif  // ZAV_FMTCUT_H
