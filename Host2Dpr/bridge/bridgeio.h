// bridgeio.h: the device memory bridge, the one road by which module code
// reads and writes module memory on local boards and remote devices, opens
// and releases remote connections and waits for module interrupts.
//
// Every access names an address, a label (a text that only the bridge log
// shows) and a bridge handle. Handle -1, and any entry that is not connected
// remotely, make the address a pointer into memory the caller has mapped; a
// remote entry turns the address minus its base address into an offset and
// sends the access through the entry's data channel. Handles are indexes into
// the connection table of bridgetable.h (0 to 573).
//
// Threads: the access functions take no lock of their own (the data channel
// serialises each exchange) and may be called from several threads at once,
// on one handle or many; a handle must not be connected, released or
// reconnected while another thread uses it. Connect, register and release
// calls may be made from several threads at once: one bridge lock serialises
// them. The queries, the interrupt calls and the stubs may be called from
// any thread.
#ifndef ZAV_BRIDGEIO_H
#define ZAV_BRIDGEIO_H

#include <stdint.h>

#include "wintypes.h"
#include "zavexport.h"

extern "C" {

// --- Memory access ---------------------------------------------------------
// Handles other than -1 and 0 to 573 access nothing: reads return 0, writes
// and buffer transfers do nothing. A remote read that fails returns 0; the
// cause stays in the data channel's last error and its log, and the reading
// thread finds it through b2drmGetLastReadError (a code of errcodes.h,
// whose text Print_Error_QORB gives).

// Stores the address subtracted from every address of the handle; a handle
// outside 0 to 573 is ignored.
ZAV_API void b2drmSetBaseAddress(DWORD_PTR address, int handle);

ZAV_API BYTE b2drmReadByteFromDpr(DWORD_PTR offsetAddress, const char* paramName, int handle);
// On a module of type 7, offsets 10 and 1034 are answered from the last
// interrupt's data byte (low and high nibble) once one has arrived.
ZAV_API WORD b2drmReadWordFromDpr(DWORD_PTR offsetAddress, const char* paramName, int handle);
// Read as two words (low first) when the module or device lacks 32-bit
// access or option_DWordAs2Words is set.
ZAV_API DWORD b2drmReadDWordFromDpr(DWORD_PTR offsetAddress, const char* paramName, int handle);

ZAV_API void b2drmWriteByteToDpr(DWORD_PTR offsetAddress, BYTE dataByte, const char* paramName,
                                 int handle);
// On a module of type 7, writes to offsets 12 and 1036 are dropped.
ZAV_API void b2drmWriteWordToDpr(DWORD_PTR offsetAddress, WORD dataWord, const char* paramName,
                                 int handle);
ZAV_API void b2drmWriteDWordToDpr(DWORD_PTR offsetAddress, DWORD dataDWord, const char* paramName,
                                  int handle);

ZAV_API void b2drmReadByteBufferFromDpr(DWORD_PTR offsetAddress, BYTE* pBuffer, DWORD count,
                                        const char* paramName, int handle);
ZAV_API void b2drmReadWordBufferFromDpr(DWORD_PTR offsetAddress, WORD* pBuffer, DWORD count,
                                        const char* paramName, int handle);
ZAV_API void b2drmReadDWordBufferFromDpr(DWORD_PTR offsetAddress, DWORD* pBuffer, DWORD count,
                                         const char* paramName, int handle);
// Remote only: reads and clears the module's end-of-message status in one
// request. A local entry reads nothing and leaves the buffer unchanged.
ZAV_API void b2drmReadWordBufferFromDpr_AndClearEOMStatus(DWORD_PTR offsetAddress, WORD* pBuffer,
                                                          DWORD count, const char* paramName,
                                                          int handle);
// Every element from the one address. *pErrStatus: 0, eFifoRWNotSupported
// (-3239, the device has no FIFO transfers; probed once per entry) or the
// error of this transfer.
ZAV_API void b2drmReadWordFifoFromDpr(DWORD_PTR offsetAddress, WORD* pBuffer, DWORD count,
                                      const char* paramName, int handle, int* pErrStatus);
// The outcome of the calling thread's last read above (single, buffer,
// clear-EOM or FIFO): 0, or the data channel's error when that read went
// through a remote entry and failed. Each read sets it, so an earlier
// failure never shows through a later good read, and another thread's
// accesses on the same channel never change it. A library that hands a
// remotely read value on to its caller checks it after each read.
ZAV_API int b2drmGetLastReadError(void);

ZAV_API void b2drmWriteByteBufferToDpr(DWORD_PTR offsetAddress, const BYTE* pBuffer, DWORD count,
                                       const char* paramName, int handle);
ZAV_API void b2drmWriteWordBufferToDpr(DWORD_PTR offsetAddress, const WORD* pBuffer, DWORD count,
                                       const char* paramName, int handle);
ZAV_API void b2drmWriteDWordBufferToDpr(DWORD_PTR offsetAddress, const DWORD* pBuffer, DWORD count,
                                        const char* paramName, int handle);
// Every element to the one address; *pErrStatus as for the FIFO read.
ZAV_API void b2drmWriteWordFifoToDpr(DWORD_PTR offsetAddress, const WORD* pBuffer, DWORD count,
                                     const char* paramName, int handle, int* pErrStatus);

// Open-access-release: connect a temporary handle to the module, access it at
// `offset`, release the handle. Return 0 or the connection's error (-3100
// when no temporary handle is free). A failed read inside is not reported
// (the word read is 0). `handle` is not used.
ZAV_API int b2drmOpenReadWORDClose(int deviceNum, int moduleNum, DWORD_PTR offset,
                                   const char* paramName, WORD* pData, int handle);
ZAV_API int b2drmOpenReadWORDBufferClose(int deviceNum, int moduleNum, DWORD_PTR offset,
                                         const char* paramName, WORD* pData, DWORD numWordsToRead,
                                         int handle);
ZAV_API int b2drmOpenWriteWORDClose(int deviceNum, int moduleNum, DWORD_PTR offset,
                                    const char* paramName, WORD data, int handle);
ZAV_API int b2drmOpenWriteWORDBufferClose(int deviceNum, int moduleNum, DWORD_PTR offset,
                                          const char* paramName, const WORD* pData,
                                          DWORD numWordsToWrite, int handle);

// Identity functions through which the local word and byte accesses pass,
// so that every element is a real access of the memory.
ZAV_API volatile WORD* shortptr2ptr(volatile WORD* p);
ZAV_API volatile BYTE* charptr2ptr(volatile BYTE* p);

// --- Queries ----------------------------------------------------------------

// 0 for -1; eBadRDHandle (-3240) outside 0 to 573; else 1 when the entry
// accesses remotely.
ZAV_API int b2drmIsRemoteAccessFlag(int handle);
// Makes the handle access memory directly from now on (outside 0 to 573:
// ignored).
ZAV_API void b2drmStartLocalAccessToJx(int handle);
// 0 for -1; -3240 outside 0 to 573; eBadHandle (-3233) for a free entry;
// else whether the registry lists the entry's device as remote (1 or 0).
ZAV_API int b2drmIsRemote(int handle);
// Whether the entry is connected over USB 2 or USB 3; b2drmIsUSB answers as
// b2drmIsUSB2xx (a USB 3 connection gives 0). 0 outside 0 to 573.
ZAV_API BOOL b2drmIsUSB2xx(int handle);
ZAV_API BOOL b2drmIsUSB3xx(int handle);
ZAV_API BOOL b2drmIsUSB(int handle);
// What the registry says of a device.
ZAV_API BOOL b2drmIsRemoteDevice(WORD device);
ZAV_API BOOL b2drmDeviceIsRemote(WORD device, int handle);  // handle not used
ZAV_API BOOL b2drmIsDeviceDefined(WORD device);
ZAV_API BOOL b2drmIsNetDevice(WORD device);
ZAV_API BOOL b2drmIsUsbDevice(WORD device);  // USB 2 only
// The registry's device type text into `pDeviceType` (256 characters).
// 0 or the registry's error.
ZAV_API int b2drmGetDeviceType(WORD device, char* pDeviceType);
// Ask a remote device's carrier options register (through a temporary
// connection) whether it can clear EOM status while reading, or transfer
// FIFOs. 0 for a device that is not remote or does not answer.
ZAV_API BOOL b2drmIsCmdClearEOMStatusSupported(int device);
ZAV_API BOOL b2drmIsQorbFifoRWSupported(int device);
// Always 0.
ZAV_API int b2drmIsRemoteDeviceReachable(int device);

// --- Stubs --------------------------------------------------------------------

// What linuxNicSendBruxCommand returns for the same arguments.
ZAV_API int b2drmSendBruxCommand(WORD device, int port, char* pQuery, DWORD timeoutMilliSec,
                                 char* pResponse, int responseSize, char* pSocketErrorText,
                                 int socketErrorTextSize);
// eUnsupportedFeature (-3199).
ZAV_API int b2drmOpenWRCharBufferClose_H2ND(WORD device, int port, char* pQuery,
                                            DWORD timeoutMilliSec, char* pResponse);
// eFunctionNotImplemented (-3311).
ZAV_API int b2drmReadWordBufferFromQorbDevice(WORD device, WORD module, DWORD_PTR offset,
                                              WORD* pBuffer, DWORD count);
ZAV_API int b2drmWriteWordBufferToQorbDevice(WORD device, WORD module, DWORD_PTR offset,
                                             WORD* pBuffer, DWORD count);

// --- Connections ----------------------------------------------------------------
// Connect, register and release take one bridge lock, so several threads may
// call them at once; the modules of one USB device share its channels, and
// the last release of a sharing group deletes them.

// Connects the handle to a module (0 to 7) of a device that the registry
// lists as remote, over NET, USB 2 or USB 3, and reads the module's type.
// 0, or -3240 (handle), -3286 (not remote), -3293 (connection type),
// -3287/-3288/-3294/-3289 (USB), -3290/-3291/-3292 (NET), ekappluey (-3100,
// module above 7), eBadHandle (-3233, the entry is held for another device,
// module or a local module), a registry error, or the channel's error when
// the module's type could not be read. A failed connection leaves the entry
// free (its base address stays). Connecting the entry again for the same
// module adds a holder.
ZAV_API int b2drmInitRemoteAccessToDevice(WORD deviceNum, WORD moduleNum, int remoteModuleHandle);
// Connects a temporary handle (300 to 573), reusing one that already holds
// the device and module. 0 with the handle in *pRemoteModuleHandle, -3100
// when none is free, or the connection's error.
ZAV_API int b2drmInitRemoteDeviceModule(WORD deviceNum, WORD moduleNum, int* pRemoteModuleHandle);
// Registers a local module under the handle for the multiple-interrupt wait.
// `moduleNum` is the module number (0-7), not its bank: the multiple wait
// turns it into the bank (ZavBankOfModule) when it asks the kernel.
// 0, -3240 (handle), -3400 (the registry lists the device as remote), or
// eBadHandle (-3233) when the entry is held by a remote connection or by
// another device and module.
ZAV_API int b2drmInitNonRemoteAccessToDevice(WORD deviceNum, WORD moduleNum,
                                             int remoteModuleHandle);
// Drops one holder of the handle; the last one disarms the module's
// interrupt, deletes unshared channels and frees the entry. Nothing happens
// for a handle outside 0 to 573 or one that holds another device or module.
ZAV_API void b2drmReleaseRemoteAccessToDevice(WORD deviceNum, WORD moduleNum,
                                              int remoteModuleHandle);
// The carrier register block (module 4) of a remote device on handle
// 258 + device (devices above 315 give -3240).
ZAV_API int b2drmOpenQorbDevice(WORD device);
ZAV_API void b2drmReleaseQorbDevice(WORD device);

// --- Interrupts --------------------------------------------------------------------

// Arms the remote module's interrupt and waits, in slices of 50 ms, until it
// comes or `timeOutInMilliSeconds` has passed (0: one slice). 0, ekerneltimeout
// (-1038), -3240 (handle), eBadHandle (-3233, no interrupt channel) or the
// channel's error.
ZAV_API int b2drmWaitForModuleInterrupt(int remoteModuleHandle, DWORD timeOutInMilliSeconds);
// Disarms the module's interrupt. 0 or -3240.
ZAV_API int b2drmStopInterruptWait(int remoteModuleHandle);
// Reads the module's interrupt counter. 0, -3240, -33 (no module on the
// entry), eBadHandle (-3233, no data channel), ekappluey (-3100, null
// pointer) or the error of this read.
ZAV_API int b2drmGetModuleInterruptCount(int remoteModuleHandle, DWORD* pInterruptCount);
// Waits for the first interrupt of any of `numints` handles, remote
// connections and registered local modules mixed, at most `timeout` ms.
// Returns 0 whether an interrupt came or not. *pInterrupt_Bitfield (may be
// null) receives bit i for each position i (below 64) of `handle_array`
// whose module interrupted. More than 32 distinct local modules, more than
// 288 remote positions or more than 257 local positions: ekappluey (-3100),
// nothing waited for.
ZAV_API int b2drmWait_For_Multiple_Interrupts_Jx(int numints, int* handle_array, DWORD timeout,
                                                 uint64_t* pInterrupt_Bitfield);

// The milliseconds since `earlierTicks` (a QueryPerformanceCounter value)
// into *pElapsedMilliSeconds; -999 when the counter is below it.
ZAV_API void Get_ElapsedTimeMilliSecs_WinApi(LARGE_INTEGER earlierTicks,
                                             double* pElapsedMilliSeconds);

}  // extern "C"

#endif  // ZAV_BRIDGEIO_H
