// qorbservice_usb3.cpp: the USB 3 road of the service interface. This build
// carries no USB 3 transport: no USB 3 bridge is ever listed, and a USB 3
// channel cannot be made.
#include "qorbservice_usb3.h"

#include <stdio.h>

#include "errcodes.h"

int QorbUsb3DeviceCount() { return 0; }

int QorbUsb3SerialList(int maxLen, char* pList) {
  if (pList == nullptr || maxLen <= 0) return ekappluey;
  snprintf(pList, static_cast<size_t>(maxLen), "%s", "No Zavtronic USB3xx devices found.");
  return 0;
}

CHost2Dpr* QorbNewUsb3Channel(WORD, WORD, const char*, const char*, int* pError) {
  if (pError != nullptr) *pError = eFunctionNotImplemented;
  return nullptr;
}
