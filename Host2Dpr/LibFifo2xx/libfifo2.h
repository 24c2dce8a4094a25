// libfifo2.h: the USB 2 access library. Lists the attached two-channel USB 2
// bridges, opens a channel (A: data, B: interrupts) by serial number or by
// model, moves messages of at most 256 bytes over it and closes it. Every
// vendor status n becomes -3100 - n (n above 50 as 50).
//
// Threads: any function may be called from any thread. Opens and releases
// are serialised inside; one handle's reads and writes are serialised by the
// caller (the USB 2 transport), and a handle must not be released while
// another thread still uses it.
#ifndef ZAV_LIBFIFO2_H
#define ZAV_LIBFIFO2_H

#include "usbhandle.h"
#include "wintypes.h"
#include "zavexport.h"

// Handles run from 0 to USB2XX_MAX_HANDLES - 1.
#define USB2XX_MAX_HANDLES 16
// Largest message, header included, in either direction.
#define USB2XX_MAX_MESSAGE 256

// The model texts of the USB 2 devices, 15 characters each.
#define USB2XX_MODEL_QORB_JX "ZAV-1553QORB/Jx"
#define USB2XX_MODEL_QORB_VYK "KEZ-429QORB/Vyk"
#define USB2XX_MODEL_BRUX "ZAV-RUVOBRUX-II"
#define USB2XX_MODEL_1553_USB_JX "ZAV-1553-USB/Jx"

#ifdef __cplusplus
extern "C" {
#endif

// Names of the vendor statuses 0 to 19, for traces; row 19 is empty.
ZAV_API extern char FT2xx_STATUS_TEXT[20][64];

// Opens channel `dataOrIntFlag` ('A' or 'B') of the device with serial number
// `pSerialNum` (without the letter), or, for "*", of the one attached device
// of model `pDeviceTypeString`. Writes "Vid_%04x&Pid_%04x#<serial>" into
// `pDeviceIdString` (at most `maxDevIdLen` bytes with the NUL) and the handle
// into *pEUHandle. Returns 0; -3237 when all 16 handles are in use; -3102
// when no channel matches, with the attached serial numbers in
// `pAltSerNumsString` (at most `maxAltSerNumsStringLen` bytes); -3116 for a
// letter other than 'A' or 'B' or a missing argument; -3100 - n for another
// vendor status; -3261 when the time-outs could not be set, in which case the
// handle is open and must be released.
ZAV_API int Init_Usb2xx(const char* pDeviceTypeString, const char* pSerialNum, BYTE dataOrIntFlag,
                        int maxDevIdLen, char* pDeviceIdString, ZAV_USB_HANDLE* pEUHandle,
                        int maxAltSerNumsStringLen, char* pAltSerNumsString);

// Closes the channel and frees the handle (also when the close fails).
// Returns 0, -3233 for a handle that is not in use, or -3100 - n.
ZAV_API int Release_Usb2xx(ZAV_USB_HANDLE EUHandle);

// Sets the read and the write time-out to `rwTimeoutsMillisec`; 0xFFFFFFFF
// waits for ever. Returns 0, -3233 or -3261.
ZAV_API int SetRWTimeouts_Usb2xx(ZAV_USB_HANDLE EUHandle, unsigned int rwTimeoutsMillisec);

// Writes up to 256 bytes; *pNumCharsWritten receives the count written,
// which may be short with result 0. Returns 0, -3233, -3116 for a missing
// argument, or -3100 - n.
ZAV_API int Write_BUF_SIZE_Usb2xx(ZAV_USB_HANDLE EUHandle, const BYTE* pBuffer,
                                  unsigned int numCharsToWrite, unsigned int* pNumCharsWritten);

// Clears the first min(maxCharsToRead, 256) bytes of `pBuffer`, then reads up
// to that many, waiting at most the read time-out; *pNumCharsRead receives
// the count, which is short with result 0 when the time-out came first.
// Returns 0, -3233, -3116 for a missing argument, or -3100 - n.
ZAV_API int Read_BUF_SIZE_Usb2xx(ZAV_USB_HANDLE EUHandle, BYTE* pBuffer,
                                 unsigned int maxCharsToRead, unsigned int* pNumCharsRead);

// *numdevices receives the number of attached devices (their data channels);
// returns 1 when the count could be made, else 0 with a count of 0.
ZAV_API BOOL HowManyUsb2xxDevicesPresent(int* numdevices);
ZAV_API BOOL IsMoreThanOneUsb2xxDevicePresent(void);

// 1 exactly when one device of the model is attached (its two channels).
ZAV_API BOOL IsExactlyOneQorbJxDevicePresent(void);
ZAV_API BOOL IsExactlyOneQorbVykDevicePresent(void);
ZAV_API BOOL IsExactlyOneUsbBruxDevicePresent(void);
ZAV_API BOOL IsExactlyOne1553UsbJxDevicePresent(void);

// Writes the serial numbers of the attached devices as "S1","S2" (or "No
// Zavtronic USB2xx devices found.") into at most `maxAltSerNumsListLen`
// bytes with the NUL. Returns 0, -3100 - n (without the cap of 50) when the
// list cannot be made, or -3116 for a missing buffer.
ZAV_API int GetUsb2xxDevSerNums(int maxAltSerNumsListLen, char* pAltSerNumsList);

// 1 when a channel with these ids and this serial number (or any, for "*")
// is attached.
ZAV_API BOOL IsUsb2xxDevicePresent(WORD vendorId, WORD productId, const char* pSerialNum);

// Writes the vendor device list to the timing log.
ZAV_API void DisplayUsb2xxDevInfo(void);

// Fills FT2xx_STATUS_TEXT.
ZAV_API void Init_USB2xx_Error_Text(void);

#ifdef __cplusplus
}
#endif

#endif  // ZAV_LIBFIFO2_H
