// wintypes.h: the fixed-width scalar names that the whole SDK's interfaces
// use. Widths are fixed on every build, 32-bit tools included.
#ifndef ZAV_WINTYPES_H
#define ZAV_WINTYPES_H

#include <stdint.h>

typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef uint32_t UINT;
typedef int32_t BOOL;
typedef uintptr_t DWORD_PTR;
typedef uint16_t usint;
typedef void* HANDLE;
typedef const char* LPCSTR;

// A signed 64-bit tick count; one tick is one nanosecond.
typedef union _LARGE_INTEGER {
  int64_t QuadPart;
} LARGE_INTEGER;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

#endif  // ZAV_WINTYPES_H
