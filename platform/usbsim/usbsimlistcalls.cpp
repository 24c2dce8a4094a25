// usbsimlistcalls.cpp: the three device-list calls of a bridge stand-in,
// over the list the list call built last. Built into each stand-in with that
// library's declarations (the header ZAV_BRIDGE_DECL names), so each library
// holds its own calls and its own list, hidden like the rest of it; the
// stand-in names its simulator in usbsimstandin::kStandinWire.
#include ZAV_BRIDGE_DECL

#include "usbsimstandin.h"

namespace {

usbsimstandin::ListCache g_list;

}  // namespace

extern "C" {

FT_STATUS FT_CreateDeviceInfoList(uint32_t* lpdwNumDevs) {
  return g_list.Create(usbsimstandin::kStandinWire.socketEnv, usbsimstandin::kStandinWire.listOp,
                       lpdwNumDevs);
}

// *lpdwNumDevs is the room in pDest on entry and the entries copied on return.
FT_STATUS FT_GetDeviceInfoList(FT_DEVICE_LIST_INFO_NODE* pDest, uint32_t* lpdwNumDevs) {
  return g_list.CopyTo(pDest, lpdwNumDevs);
}

FT_STATUS FT_GetDeviceInfoDetail(uint32_t dwIndex, uint32_t* lpdwFlags, uint32_t* lpdwType,
                                 uint32_t* lpdwID, uint32_t* lpdwLocId, void* lpSerialNumber,
                                 void* lpDescription, FT_HANDLE* pftHandle) {
  return g_list.Detail(dwIndex, lpdwFlags, lpdwType, lpdwID, lpdwLocId, lpSerialNumber,
                       lpDescription, pftHandle);
}

}  // extern "C"
