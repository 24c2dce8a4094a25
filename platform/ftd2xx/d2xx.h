// d2xx.h: our declarations of the USB 2 bridge library calls that libfifo2
// makes, written from what libfifo2 relies on: types, status numbers and the
// eleven calls. Built against either the stand-in beside this header or an
// installed vendor library (ZAV_FTD2XX_VENDOR_LIBRARY).
#ifndef ZAV_PLATFORM_D2XX_H
#define ZAV_PLATFORM_D2XX_H

#include <stdint.h>

#include "ftshared.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t FT_DEVICE;

// Status numbers the callers tell apart, beyond those of ftshared.h; the
// full range 0 to 19 is named in libfifo2's status-text table.
enum {
  FT_OTHER_ERROR = 18,
};

// FT_Purge mask bits.
enum { FT_PURGE_RX = 1, FT_PURGE_TX = 2 };

// Device type of each channel of a two-channel high-speed bridge.
enum { FT_DEVICE_2232H = 6 };

// One entry of the device list: one per bridge channel. The serial number is
// the device's serial followed by the channel letter, the description the
// model text, a blank and the letter.
typedef struct _ft_device_list_info_node {
  uint32_t Flags;
  uint32_t Type;
  uint32_t ID;  // vendor id << 16 | product id
  uint32_t LocId;
  char SerialNumber[16];
  char Description[64];
  FT_HANDLE ftHandle;
} FT_DEVICE_LIST_INFO_NODE;

#include "ftlistcalls.h"

// Opens the one channel whose serial number or description equals `pArg1`
// (FT_OPEN_BY_SERIAL_NUMBER or FT_OPEN_BY_DESCRIPTION); FT_DEVICE_NOT_FOUND
// when none does.
FT_STATUS FT_OpenEx(void* pArg1, uint32_t Flags, FT_HANDLE* pHandle);
FT_STATUS FT_ResetDevice(FT_HANDLE ftHandle);
FT_STATUS FT_Purge(FT_HANDLE ftHandle, uint32_t Mask);
// `SerialNumber` has room for 256 characters, `Description` for 64.
FT_STATUS FT_GetDeviceInfo(FT_HANDLE ftHandle, FT_DEVICE* lpftDevice, uint32_t* lpdwID,
                           char* SerialNumber, char* Description, void* Dummy);
// Milliseconds; 0xFFFFFFFF waits for ever.
FT_STATUS FT_SetTimeouts(FT_HANDLE ftHandle, uint32_t ReadTimeout, uint32_t WriteTimeout);
// May write fewer bytes than asked; the count written comes back.
FT_STATUS FT_Write(FT_HANDLE ftHandle, void* lpBuffer, uint32_t dwBytesToWrite,
                   uint32_t* lpdwBytesWritten);
// Returns at the read time-out with what arrived by then, FT_OK.
FT_STATUS FT_Read(FT_HANDLE ftHandle, void* lpBuffer, uint32_t dwBytesToRead,
                  uint32_t* lpdwBytesReturned);
FT_STATUS FT_Close(FT_HANDLE ftHandle);

#ifdef __cplusplus
}
#endif

#endif  // ZAV_PLATFORM_D2XX_H
