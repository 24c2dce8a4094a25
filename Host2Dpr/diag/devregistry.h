// devregistry.h: the device registry, "/etc/ZavtronicDevices.ini": for each
// device number (heading "DEV<n>") whether it is remote, how it is connected
// and how to reach it. The SDK only reads it.
//
// Every reader opens, parses and closes the whole file for each value, so an
// edit takes effect at the next read. All calls may be made from several
// threads at once: one process-wide lock serialises the shared handle.
//
// Text outputs without a size parameter are filled with exactly 255 bytes
// (the text, at most 254 characters, then terminators): pass buffers of at
// least 256 bytes. Nothing beyond 255 bytes is ever written.
#ifndef ZAV_DEVREGISTRY_H
#define ZAV_DEVREGISTRY_H

#include <stdint.h>

#include "wintypes.h"
#include "zavexport.h"

// How a device is connected; the registry's "ConnectType" text.
enum ConnectionType : uint32_t {
  CONNECT_TYPE_NONE = 0,
  CONNECT_TYPE_NET = 1,  // "NET"
  CONNECT_TYPE_USB = 2,  // "USB"
  CONNECT_TYPE_USB2XX = 2,
  CONNECT_TYPE_USB3XX = 3  // "USB3XX"
};

extern "C" {

// Reads the text value `pValName` of device `deviceNumber` into `pValVal_SZ`:
// at most valValSz_Size - 1 characters, terminated and trimmed. 0;
// eZavRegKeyNotOpened (-3296) the file cannot be opened or parsed;
// eZavRegKeyNotFound (-3295) no heading or key; eZavRegValNotRead (-3297)
// the value cannot be read, a size of 0 or less, or no buffer.
ZAV_API int GetRegVal_SZ(int deviceNumber, const char* pValName, int valValSz_Size,
                         char* pValVal_SZ);
// Reads a decimal integer (leading blanks skipped, stopping at the first
// non-digit; the low 32 bits are kept). Codes as GetRegVal_SZ; -3297 when the
// value does not begin with a number. The output is written only on success.
ZAV_API int GetRegVal_DWORD(int deviceNumber, const char* pValName, DWORD* pValVal_DWORD);

// Empties pDeviceType, then on success copies "DeviceType" (at most 255 bytes
// with the terminator). 0 or the code of GetRegVal_SZ.
ZAV_API int GetDeviceTypeReg(int deviceNumber, char* pDeviceType);
// 1 when "IsRemote" reads as 1; 0 otherwise, errors included.
ZAV_API BOOL IsRemoteDevice(int deviceNumber);
// 1 when "IsRemote" reads as an integer, whatever its value.
ZAV_API BOOL IsDeviceKeyExist(int deviceNumber);
// "NET", "USB" and "USB3XX" (exactly) give 1, 2 and 3; any other text gives
// eInvalidQorbConnectType (-3293). `type` is written only on success.
ZAV_API int GetConnectionType(int deviceNumber, ConnectionType* type);
// Read "MACAddress", "IPAddress" and "UDPPort" (low 16 bits) in this order;
// on success fill every output, else none, returning the first failure.
ZAV_API int GetNetInfo(int deviceNumber, char* pMacAddress, char* pIpAddress, WORD* pUdpPort);
// As GetNetInfo, then "HostUDPPort" (low 16 bits), which is 0 when missing.
ZAV_API int GetNetInfoEx(int deviceNumber, char* pMacAddress, char* pIpAddress, WORD* pUdpPort,
                         WORD* pHostUdpPort);
// Read "VendorID", "ProductID" and "Serial_Number" in this order; all or none.
ZAV_API int GetUsbInfo(int deviceNumber, char* pVendorId, char* pProductId, char* pSerialNum);
// 1 when "DebugTheseModules" reads as non-zero.
ZAV_API BOOL IsDebugDeviceEnabled(int deviceNumber);
// 1 when bit (moduleNumber modulo 32) of "DebugTheseModules" is set; the
// modulo is taken the mathematical way, so module -1 is bit 31.
ZAV_API BOOL IsDebugModuleEnabled(int deviceNumber, int moduleNumber);

// The registry is never written: these do nothing and return 0.
ZAV_API int GetSharedUsbInfo(int deviceNumber, char* pSharedGuid, WORD* pSharedUdpPort);
ZAV_API int SetSharedUsbInfo(int deviceNumber, const char* pSharedGuid, WORD sharedUdpPort);
ZAV_API int SetRegVal_SZ(int deviceNumber, const char* pValName, const char* pValVal_SZ);
ZAV_API int SetRegVal_DWORD(int deviceNumber, const char* pValName, DWORD valVal_DWORD);

// Opens the named INI file as the shared handle (closing one left open), so
// the next value is read from it instead of the registry. 1 when opened.
ZAV_API BOOL OpenIniFile(const char* name);
// Closes the shared handle if it is open.
ZAV_API void CloseIniFile(void);

}  // extern "C"

#endif  // ZAV_DEVREGISTRY_H
