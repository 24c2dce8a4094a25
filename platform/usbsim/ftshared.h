// ftshared.h: what both bridge libraries' declarations (d2xx.h, d3xx.h)
// say alike: the handle and status types, the status numbers the callers
// tell apart below 18, where both libraries number them the same, and how
// an open names its device.
#ifndef ZAV_PLATFORM_FTSHARED_H
#define ZAV_PLATFORM_FTSHARED_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t FT_STATUS;
typedef void* FT_HANDLE;

enum {
  FT_OK = 0,
  FT_INVALID_HANDLE = 1,
  FT_DEVICE_NOT_FOUND = 2,
  FT_DEVICE_NOT_OPENED = 3,
  FT_IO_ERROR = 4,
  FT_INSUFFICIENT_RESOURCES = 5,
  FT_INVALID_PARAMETER = 6,
  FT_INVALID_ARGS = 16,
};

// The open call: what its first argument holds.
enum { FT_OPEN_BY_SERIAL_NUMBER = 1, FT_OPEN_BY_DESCRIPTION = 2 };

#ifdef __cplusplus
}
#endif

#endif  // ZAV_PLATFORM_FTSHARED_H
