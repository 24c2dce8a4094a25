// fmtcut.cpp: printf format cutting and escaping.
#include "fmtcut.h"

#include <string.h>

size_t FormatCutLength(const char* fmt, size_t limit) {
  size_t i = 0;
  while (i < limit && fmt[i] != '\0') {
    if (fmt[i] != '%') {
      ++i;
      continue;
    }
    size_t j = i + 1;
    if (fmt[j] != '%') {
      // Flags, argument position, width and precision, then length modifiers.
      while (fmt[j] != '\0' && strchr("-+ #0'I123456789$*.", fmt[j]) != nullptr) ++j;
      while (fmt[j] != '\0' && strchr("hlLqjzZt", fmt[j]) != nullptr) ++j;
    }
    // fmt[j] is the conversion character; it must exist and fit.
    if (fmt[j] == '\0' || j >= limit) return i;
    i = j + 1;
  }
  return i;
}

size_t EscapePercent(const char* text, char* out, size_t outSize) {
  if (outSize == 0) return 0;
  size_t n = 0;
  for (; *text != '\0'; ++text) {
    const size_t need = *text == '%' ? 2 : 1;
    if (n + need > outSize - 1) break;
    out[n++] = *text;
    if (*text == '%') out[n++] = '%';
  }
  out[n] = '\0';
  return n;
}
