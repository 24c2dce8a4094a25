// kernelirq.h: interrupts and DMA of the local boards over the device table
// of kerneldev.h. A "module" argument here is a bank number (0-8); 255 names
// the whole device in the module wait and in the pairs of the multiple wait.
//
// Every call returns 0 or a negative board code (zolterrcodes.h); time-outs
// are in milliseconds. The waits block the calling thread inside the driver;
// the device wait has no time-out at all. Any thread may call any of these
// on an open device; DMA transfers on one device are serialised here.
#ifndef ZAV_KERNELIRQ_H
#define ZAV_KERNELIRQ_H

#include "wintypes.h"
#include "zavexport.h"
#include "zavsysio.h"

extern "C" {

// Returns when the device interrupts (-1009 the request failed).
ZAV_API int Zav_Wait_For_Interrupt(int dev);
// The same; `timeout` is not used.
ZAV_API int Zav_Wait_For_Interrupt_Timeout(int dev, unsigned int timeout);
// Total interrupt count of the device (-1004).
ZAV_API int Zav_Get_Interrupt_Count(int dev, unsigned int* dwTotal);
// Interrupt count of bank `iChannel` (-1005).
ZAV_API int Zav_Get_Channel_Interrupt_Count(int dev, unsigned int iChannel, unsigned int* dwTotal);
// Shadow byte of interrupting channels (-1006).
ZAV_API int Zav_Get_Interrupt_Channels(int dev, BYTE* Shadow);
// Interrupt line of the device (-1018).
ZAV_API int Get_IRQ_Number(int dev, int* iInterrupt);
// The six above return -1036 for a bad device, a device that is not open or
// a null out-parameter, before any request.

// Waits for an interrupt of bank `nModule`, at most `dwTimeout` ms; 255
// waits for the device without time-out. -1036 bad device or bank, or not
// open; -1105 the request failed; -1038 the time-out expired first.
ZAV_API int Zav_Wait_For_Module_Interrupt(int nDevice, int nModule, DWORD dwTimeout);

// Waits for any of 1-32 (device, bank) pairs, all sent in one request on the
// first pair's device; on success *pdwInterruptBitfield has bit i set for
// each pair i that interrupted. -1036 bad count, pair or null pointer;
// -1034 the first pair's device is not open; -1105 the request failed;
// -1038 time-out (the bit field is then 0).
ZAV_API int Zav_Wait_For_Multiple_Interrupts(int numDevModulePairs, t_ZavDevModPair* DevModPairs,
                                             DWORD dwTimeout, DWORD* pdwInterruptBitfield);

// Stubs: do nothing, return 0.
ZAV_API int Zav_Request_Interrupt_Notification(int dev, int mod, HANDLE hEvent);
ZAV_API int Zav_Cancel_Interrupt_Notification(int dev, int mod);
ZAV_API int Release_Event_Handle_For_Module(int nDevice, int nModule);
ZAV_API int Zav_Initialize_Interrupt_For_Module(int nDevice, int nModule);

// DMA between a host buffer and bank `nModule`, starting `pAddressOnCard`
// bytes from the bank's first byte (an offset carried in a pointer). The
// plain forms let the card address advance (repeat code 0); the repetitive
// ones take repeat code 0, 2, 4 or 8, where 2, 4 and 8 keep the card address
// fixed and move units of 16, 32 and 64 bits (a FIFO-like register), whose
// offset must then be a multiple of the unit.
// Lengths: repeat code 2 even, 4 a multiple of 4, others a multiple of 8
// (any length for module types 26 and 28). The bank must be mapped: pieces
// that are not whole 8-byte units at 8-byte positions go through the
// mapping, bodies of 16 bytes or more to the driver at the bank's place on
// the card. -1036 bad device, bank or buffer; -1034 not open; -1104 bad
// repeat code, length, range or register offset; -1002 the bank is not
// mapped; -1100 the driver moved another count than asked. Bytes moved
// before a failure stay moved.
ZAV_API int PerformDMARead(int nDevice, int nModule, BYTE* pBuffer, unsigned long dwLengthInBytes,
                           BYTE* pAddressOnCard);
ZAV_API int PerformDMAWrite(int nDevice, int nModule, BYTE* pBuffer, unsigned long dwLengthInBytes,
                            BYTE* pAddressOnCard);
ZAV_API int PerformRepetitiveDMARead(int nDevice, int nModule, BYTE* pBuffer,
                                     unsigned long dwLengthInBytes, BYTE* pAddressOnCard,
                                     int repeatCode);
ZAV_API int PerformRepetitiveDMAWrite(int nDevice, int nModule, BYTE* pBuffer,
                                      unsigned long dwLengthInBytes, BYTE* pAddressOnCard,
                                      int repeatCode);

}  // extern "C"

#endif  // ZAV_KERNELIRQ_H
