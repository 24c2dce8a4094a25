// ftlistcalls.h: the device-list calls both bridge libraries declare alike,
// over the library's own list entry: a bridge library's declarations
// include this once FT_DEVICE_LIST_INFO_NODE is defined.
#ifndef ZAV_PLATFORM_FTLISTCALLS_H
#define ZAV_PLATFORM_FTLISTCALLS_H

#include "ftshared.h"

#ifdef __cplusplus
extern "C" {
#endif

// Builds the library's device list and stores its entry count.
FT_STATUS FT_CreateDeviceInfoList(uint32_t* lpdwNumDevs);
// Copies the list built last into `pDest`: *lpdwNumDevs is the room there
// on entry and the count of entries copied on return.
FT_STATUS FT_GetDeviceInfoList(FT_DEVICE_LIST_INFO_NODE* pDest, uint32_t* lpdwNumDevs);
// One entry of the list built last; `lpSerialNumber` has room for 256
// characters, `lpDescription` for 64.
FT_STATUS FT_GetDeviceInfoDetail(uint32_t dwIndex, uint32_t* lpdwFlags, uint32_t* lpdwType,
                                 uint32_t* lpdwID, uint32_t* lpdwLocId, void* lpSerialNumber,
                                 void* lpDescription, FT_HANDLE* pftHandle);

#ifdef __cplusplus
}
#endif

#endif  // ZAV_PLATFORM_FTLISTCALLS_H
