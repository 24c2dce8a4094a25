// libfifo3.h: the USB 3 access library. Lists the attached USB 3 FIFO
// bridges, opens one by serial number or by model (one handle per device:
// FIFO 0 carries requests and replies, FIFO 1 interrupt replies), moves
// messages of at most 224 bytes in transfers of multiples of 4 bytes, drives
// the bridge's GPIO0 line and closes it. Every vendor status n becomes
// -3100 - n (n above 50 as 50).
//
// Threads: any function may be called from any thread. Opens and releases
// are serialised inside; a call on a handle pins it, so a release waits for
// calls under way (after waking a reader blocked on the interrupt pipe).
// Reads of FIFO 0 and FIFO 1 of one handle may run at once on two threads.
#ifndef ZAV_LIBFIFO3_H
#define ZAV_LIBFIFO3_H

#include "usbhandle.h"
#include "wintypes.h"
#include "zavexport.h"

// Handles run from 0 to USB3XX_MAX_HANDLES - 1.
#define USB3XX_MAX_HANDLES 8
// Largest message, header included, in either direction.
#define USB3XX_MAX_MESSAGE 224
// The model text of the USB 3 devices.
#define USB3XX_MODEL_QORB2 "ZAV-QORB2"
// SetRWTimeouts_Usb3xx: which pipes.
#define DATAINTFLAG_DATA_AND_INTERRUPT 0
#define DATAINTFLAG_DATA 1
#define DATAINTFLAG_INTERRUPT 2
// Read_BUF_SIZE_Usb3xx: which FIFO.
#define USB3XX_FIFO_DATA 0u
#define USB3XX_FIFO_INTERRUPT 1u

#ifdef __cplusplus
extern "C" {
#endif

// Names of the vendor statuses 0 to 32, for traces; row 29 is empty.
ZAV_API extern char FT3xx_STATUS_TEXT[33][64];

// Opens the device with serial number `pSerialNum`, or, for "*", one device
// whose description is `pDeviceTypeString`, when `dataOrIntFlag` is 'A';
// sets 50 ms time-outs on the data pipes, makes GPIO0 an output (GPIO1 an
// input) and drives GPIO0 low. Writes the handle into *pEUHandle only when
// every step succeeded. Returns 0; -3237 when all 8 handles are in use;
// -3102 when the device cannot be opened, with the attached serial numbers
// in `pAltSerNumsString` (at most `maxAltSerNumsStringLen` bytes); -3116 for
// a letter other than 'A' (the interrupt FIFO belongs to the handle opened
// with 'A') or a missing argument; -3261 or -3100 - n when a set-up step
// failed. On any failure the device is closed and the handle freed.
// `maxDevIdLen` and `pDeviceIdString` are not used.
ZAV_API int Init_Usb3xx(const char* pDeviceTypeString, const char* pSerialNum, BYTE dataOrIntFlag,
                        int maxDevIdLen, char* pDeviceIdString, ZAV_USB_HANDLE* pEUHandle,
                        int maxAltSerNumsStringLen, char* pAltSerNumsString);

// Aborts the interrupt pipe (a failure is always written to the timing
// log), closes the device and frees the handle (also when the close fails).
// Returns 0, -3233 for a handle that is not in use, or -3100 - n.
ZAV_API int Release_Usb3xx(ZAV_USB_HANDLE EUHandle);

// Sets 50 ms on the pipes named by `dataIntFlag` (DATAINTFLAG_...),
// whatever `rwTimeoutsMillisec` says. Returns 0, -3233, or -3261 when a
// pipe's time-out could not be set or the flag names no pipes.
ZAV_API int SetRWTimeouts_Usb3xx(ZAV_USB_HANDLE EUHandle, unsigned int rwTimeoutsMillisec,
                                 int dataIntFlag);

// Writes up to 224 bytes to FIFO 0 as one transfer rounded up to a multiple
// of 4 (the padding is zeros; nothing past the caller's count is read).
// *pNumCharsWritten receives the count the bridge reports (the rounded
// length when all went). Returns 0, -3233, -3116 for a missing argument, or
// -3100 - n.
ZAV_API int Write_BUF_SIZE_Usb3xx(ZAV_USB_HANDLE EUHandle, const BYTE* pBuffer,
                                  unsigned int numCharsToWrite, unsigned int* pNumCharsWritten);

// Reads one transfer of up to min(maxCharsToRead, 224) bytes from FIFO
// `pipeType` (USB3XX_FIFO_...), waiting at most the pipe's time-out, and
// stores at most that many bytes in `pBuffer` (never more). A time-out
// returns 0 with a short count. Returns 0, -3233, -3116 for a missing
// argument or a FIFO other than 0 or 1, or -3100 - n (the FIFO's IN pipe is
// then aborted).
ZAV_API int Read_BUF_SIZE_Usb3xx(ZAV_USB_HANDLE EUHandle, BYTE* pBuffer,
                                 unsigned int maxCharsToRead, unsigned int* pNumCharsRead,
                                 unsigned int pipeType);

// Pulses GPIO0 high, then low. A handle that is not open is left alone.
// Returns 0.
ZAV_API BOOL trigger_GPIO(ZAV_USB_HANDLE EUHandle);

// *numdevices receives the number of attached bridges whose description
// begins with "ZAV-QORB2"; returns 1 when the count could be made, else 0.
ZAV_API BOOL HowManyUsb3xxDevicesPresent(int* numdevices);
ZAV_API BOOL IsMoreThanOneUsb3xxDevicePresent(void);

// Writes the serial numbers of the attached bridges as "S1","S2" (or "No
// Zavtronic USB3xx devices found.") into at most `maxAltSerNumsListLen`
// bytes with the NUL. Returns 0, -3100 - n when the list cannot be made, or
// -3116 for a missing buffer.
ZAV_API int GetUsb3xxDevSerNums(int maxAltSerNumsListLen, char* pAltSerNumsList);

// 1 when an attached bridge carries exactly this serial number. The ids
// are not looked at.
ZAV_API BOOL IsUsb3DevicePresent(WORD vendorId, WORD productId, const char* pSerialNum);

// Writes the vendor device list to the timing log.
ZAV_API void DisplayUsb3xxDevInfo(void);

// Fills FT3xx_STATUS_TEXT.
ZAV_API void Init_USB3xx_Error_Text(void);

// Fills a pipe table: IN pipe i is 0x82 + i, OUT pipe i 0x02 + i, packets
// of 512 bytes, for i from 0 to 3. Null arguments are skipped. Returns 0.
ZAV_API unsigned int GetEP(BYTE* a_pucNumReadEP, BYTE* a_pucNumWriteEP, BYTE* a_pucReadEP,
                           BYTE* a_pucWriteEP, WORD* a_puwReadMPS, WORD* a_puwWriteMPS,
                           ZAV_USB_HANDLE EUHandle);

// Records the pipe type of a handle; nothing reads it.
ZAV_API void SetPipeType(ZAV_USB_HANDLE EUHandle, int pipeType);

// Does nothing.
ZAV_API void NOp(void);

#ifdef __cplusplus
}
#endif

#endif  // ZAV_LIBFIFO3_H
