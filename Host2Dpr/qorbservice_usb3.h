// qorbservice_usb3.h: what the service interface needs of the USB 3 road,
// in one place: the count and serial list of attached USB 3 bridges and the
// making of a USB 3 data channel. Internal to the service interface.
#ifndef ZAV_QORBSERVICE_USB3_H
#define ZAV_QORBSERVICE_USB3_H

#include "wintypes.h"

class CHost2Dpr;

// The number of attached USB 3 bridges (0 when they cannot be counted).
// Thread-safe.
int QorbUsb3DeviceCount();
// The quoted serial strings of the attached USB 3 bridges, joined by commas,
// or "No Zavtronic USB3xx devices found.", in at most maxLen bytes with the
// terminator. 0 or a negative code. Thread-safe.
int QorbUsb3SerialList(int maxLen, char* pList);
// A new USB 3 data channel (letter A) to the device, or nullptr with the code
// in *pError when none can be made. Thread-safe.
CHost2Dpr* QorbNewUsb3Channel(WORD vendorId, WORD productId, const char* pSerial,
                              const char* pModel, int* pError);

#endif  // ZAV_QORBSERVICE_USB3_H
