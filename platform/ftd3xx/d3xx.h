// d3xx.h: our declarations of the USB 3 bridge library calls that libfifo3
// makes, written from what libfifo3 relies on: types, status numbers, pipe
// ids and the eleven calls. Built against either the stand-in beside this
// header or an installed vendor library (ZAV_FTD3XX_VENDOR_LIBRARY). Never
// included together with d2xx.h: the two libraries share call names.
#ifndef ZAV_PLATFORM_D3XX_H
#define ZAV_PLATFORM_D3XX_H

#include <stdint.h>

#include "ftshared.h"

#ifdef __cplusplus
extern "C" {
#endif

// Status numbers the callers tell apart, beyond those of ftshared.h; the
// full range 0 to 32 is named in libfifo3's status-text table.
enum {
  FT_OPERATION_ABORTED = 20,
  FT_OTHER_ERROR = 32,
};

// Device type of the one-interface USB 3 FIFO bridge.
enum { FT_DEVICE_601 = 601 };

// Pipes: OUT 0x02 + n and IN 0x82 + n for FIFO n.
enum {
  FT_PIPE_OUT_FIFO0 = 0x02,
  FT_PIPE_OUT_FIFO1 = 0x03,
  FT_PIPE_IN_FIFO0 = 0x82,
  FT_PIPE_IN_FIFO1 = 0x83
};

// One entry of the device list: one per bridge, with the device's own
// serial number and its description.
typedef struct _ft3_device_list_info_node {
  uint32_t Flags;
  uint32_t Type;
  uint32_t ID;  // vendor id << 16 | product id
  uint32_t LocId;
  char SerialNumber[32];
  char Description[32];
  FT_HANDLE ftHandle;
} FT_DEVICE_LIST_INFO_NODE;

#include "ftlistcalls.h"

// Opens the device whose serial number or description equals `pvArg`;
// FT_DEVICE_NOT_FOUND when none does.
FT_STATUS FT_Create(void* pvArg, uint32_t dwFlags, FT_HANDLE* pftHandle);
// The time-out of one pipe, in milliseconds.
FT_STATUS FT_SetPipeTimeout(FT_HANDLE ftHandle, uint8_t ucPipeID, uint32_t dwTimeoutInMs);
// GPIO lines 0 and 1: `u32Mask` selects, `u32Dir` bit n set makes line n an output.
FT_STATUS FT_EnableGPIO(FT_HANDLE ftHandle, uint32_t u32Mask, uint32_t u32Dir);
FT_STATUS FT_WriteGPIO(FT_HANDLE ftHandle, uint32_t u32Mask, uint32_t u32Data);
// Writes one transfer to an OUT pipe; the count written comes back.
// `pOverlapped` must be null (blocking use only).
FT_STATUS FT_WritePipe(FT_HANDLE ftHandle, uint8_t ucPipeID, uint8_t* pucBuffer,
                       uint32_t ulBufferLength, uint32_t* pulBytesTransferred, void* pOverlapped);
// Reads from the IN pipe of FIFO `ucFifo` (0 or 1) up to `ulBufferLength`
// bytes of one transfer. A read that meets the pipe's time-out returns
// FT_OK with what came by then (possibly nothing); an abort of the pipe
// ends it with FT_OPERATION_ABORTED. The stand-in waits the pipe's time-out
// and does not use `dwTimeoutInMs`.
FT_STATUS FT_ReadPipeEx(FT_HANDLE ftHandle, uint8_t ucFifo, uint8_t* pucBuffer,
                        uint32_t ulBufferLength, uint32_t* pulBytesTransferred,
                        uint32_t dwTimeoutInMs);
// Ends the transfers pending on the pipe, waking a blocked reader.
FT_STATUS FT_AbortPipe(FT_HANDLE ftHandle, uint8_t ucPipeID);
FT_STATUS FT_Close(FT_HANDLE ftHandle);

#ifdef __cplusplus
}
#endif

#endif  // ZAV_PLATFORM_D3XX_H
