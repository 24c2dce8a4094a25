// devregistry.cpp: the registry readers. One shared INI handle is opened,
// read and closed for every value, under one process-wide lock.
#include "devregistry.h"

#include <stdio.h>
#include <string.h>

#include <mutex>

#include "errcodes.h"
#include "inifile.h"

namespace {

// Read-only source of every value, unless OpenIniFile has left another file open. LocateValue
// reopens it each time the shared handle is closed.
constexpr const char* kRegistryPath = "/etc/ZavtronicDevices.ini";
// Texts are read with at most 254 characters and handed out in 255 bytes.
constexpr int kTextSize = 255;

// Taken once per GetRegVal_SZ or GetRegVal_DWORD call, not across several, so GetNetInfo or
// GetUsbInfo may gather their values from different states of a file being edited.
std::mutex g_registryLock;
ini_fd_t inifd = nullptr;  // guarded by g_registryLock

// Callers hold g_registryLock. Nulling the handle makes the next LocateValue open the file afresh,
// which is how each read sees the file as it is now.
void CloseShared() {
  if (inifd) ini_close(inifd);
  inifd = nullptr;
}

// Opens the shared handle when it is not open and selects the device's key.
// 0, or the code of the failed step with the handle closed again.
int LocateValue(int deviceNumber, const char* name) {
  // An open handle is searched as it stands, so after OpenIniFile that file serves the next value.
  // The CloseShared that follows every read sends later reads back to the registry.
  if (!inifd) {
    inifd = ini_open(kRegistryPath, "r", "");
    if (!inifd) return eZavRegKeyNotOpened;
  }
  char heading[24];
  // Device 3 gives heading "DEV3". 24 bytes hold any int, since the longest heading,
  // "DEV-2147483648", needs 15.
  snprintf(heading, sizeof heading, "DEV%d", deviceNumber);
  // A missing heading and a missing key give the same code, and closing on failure makes the next
  // call start from a freshly opened file.
  if (ini_locateHeading(inifd, heading) != 0 || ini_locateKey(inifd, name) != 0) {
    CloseShared();
    return eZavRegKeyNotFound;
  }
  return 0;
}

// Hands a text out in exactly kTextSize bytes, padded with terminators.
void CopyText(char* out, const char* text) {
  // "USB" copies 3 bytes and then 252 zeros, while a 300-character text copies 254 bytes and 1
  // zero; either way exactly 255 bytes are written.
  const size_t n = strnlen(text, kTextSize - 1);
  memcpy(out, text, n);
  memset(out + n, 0, kTextSize - n);
}

int ReadPort(int deviceNumber, const char* name, WORD* port) {
  DWORD v = 0;
  const int rc = GetRegVal_DWORD(deviceNumber, name, &v);
  // The output is touched only on success, so a caller's value survives a failed read.
  if (rc == 0) *port = static_cast<WORD>(v);  // a port keeps its low 16 bits
  return rc;
}

int ReadNetInfo(int deviceNumber, char* mac, char* ip, WORD* port) {
  char macText[kTextSize];
  char ipText[kTextSize];
  WORD udp = 0;
  // Each read runs only when the ones before it succeeded, and results stay in locals, so the
  // outputs are filled only after all three values are read.
  int rc = GetRegVal_SZ(deviceNumber, "MACAddress", kTextSize, macText);
  if (rc == 0) rc = GetRegVal_SZ(deviceNumber, "IPAddress", kTextSize, ipText);
  if (rc == 0) rc = ReadPort(deviceNumber, "UDPPort", &udp);
  if (rc != 0) return rc;
  CopyText(mac, macText);
  CopyText(ip, ipText);
  *port = udp;
  return 0;
}

}  // namespace

extern "C" {

ZAV_API int GetRegVal_SZ(int deviceNumber, const char* pValName, int valValSz_Size,
                         char* pValVal_SZ) {
  if (valValSz_Size <= 0 || pValVal_SZ == nullptr) return eZavRegValNotRead;
  std::lock_guard<std::mutex> lock(g_registryLock);
  const int rc = LocateValue(deviceNumber, pValName);
  if (rc != 0) return rc;
  const int got = ini_readString(inifd, pValVal_SZ, static_cast<size_t>(valValSz_Size));
  // Closed whether or not the read worked, so a read leaves no handle open behind it.
  CloseShared();
  return got < 0 ? eZavRegValNotRead : 0;
}

ZAV_API int GetRegVal_DWORD(int deviceNumber, const char* pValName, DWORD* pValVal_DWORD) {
  if (pValVal_DWORD == nullptr) return eZavRegValNotRead;
  std::lock_guard<std::mutex> lock(g_registryLock);
  const int rc = LocateValue(deviceNumber, pValName);
  if (rc != 0) return rc;
  int v = 0;
  const int got = ini_readInt(inifd, &v);
  CloseShared();
  if (got != 0) return eZavRegValNotRead;
  *pValVal_DWORD = static_cast<DWORD>(v);
  return 0;
}

ZAV_API int GetDeviceTypeReg(int deviceNumber, char* pDeviceType) {
  if (pDeviceType == nullptr) return eZavRegValNotRead;
  // Emptied first, so a failed read leaves "" rather than the caller's old text.
  pDeviceType[0] = '\0';
  char text[kTextSize];
  const int rc = GetRegVal_SZ(deviceNumber, "DeviceType", kTextSize, text);
  // Copies at most 255 bytes, since GetRegVal_SZ kept at most 254 characters plus a terminator in
  // text.
  if (rc == 0) memcpy(pDeviceType, text, strlen(text) + 1);
  return rc;
}

ZAV_API BOOL IsRemoteDevice(int deviceNumber) {
  DWORD v = 0;
  // A failed read and any value other than 1 both give 0, so "IsRemote" 2 counts as not remote.
  return GetRegVal_DWORD(deviceNumber, "IsRemote", &v) == 0 && v == 1;
}

ZAV_API BOOL IsDeviceKeyExist(int deviceNumber) {
  DWORD v = 0;
  // Only readability counts, so "IsRemote" 0 still reports the key present, while a non-numeric
  // value reports it missing.
  return GetRegVal_DWORD(deviceNumber, "IsRemote", &v) == 0;
}

ZAV_API int GetConnectionType(int deviceNumber, ConnectionType* type) {
  if (type == nullptr) return eZavRegValNotRead;
  char text[kTextSize];
  const int rc = GetRegVal_SZ(deviceNumber, "ConnectType", kTextSize, text);
  if (rc != 0) return rc;
  // The match is exact and case-sensitive, so "usb" or "USB2XX" gives eInvalidQorbConnectType and
  // leaves *type unwritten.
  if (strcmp(text, "NET") == 0) *type = CONNECT_TYPE_NET;
  else if (strcmp(text, "USB") == 0) *type = CONNECT_TYPE_USB;
  else if (strcmp(text, "USB3XX") == 0) *type = CONNECT_TYPE_USB3XX;
  else return eInvalidQorbConnectType;
  return 0;
}

ZAV_API int GetNetInfo(int deviceNumber, char* pMacAddress, char* pIpAddress, WORD* pUdpPort) {
  if (!pMacAddress || !pIpAddress || !pUdpPort) return eZavRegValNotRead;
  return ReadNetInfo(deviceNumber, pMacAddress, pIpAddress, pUdpPort);
}

ZAV_API int GetNetInfoEx(int deviceNumber, char* pMacAddress, char* pIpAddress, WORD* pUdpPort,
                         WORD* pHostUdpPort) {
  if (!pMacAddress || !pIpAddress || !pUdpPort || !pHostUdpPort) return eZavRegValNotRead;
  const int rc = ReadNetInfo(deviceNumber, pMacAddress, pIpAddress, pUdpPort);
  if (rc != 0) return rc;
  // The host port is optional: 0 lets the system choose.
  if (ReadPort(deviceNumber, "HostUDPPort", pHostUdpPort) != 0) *pHostUdpPort = 0;
  return 0;
}

ZAV_API int GetUsbInfo(int deviceNumber, char* pVendorId, char* pProductId, char* pSerialNum) {
  if (!pVendorId || !pProductId || !pSerialNum) return eZavRegValNotRead;
  char vendor[kTextSize];
  char product[kTextSize];
  char serial[kTextSize];
  int rc = GetRegVal_SZ(deviceNumber, "VendorID", kTextSize, vendor);
  if (rc == 0) rc = GetRegVal_SZ(deviceNumber, "ProductID", kTextSize, product);
  if (rc == 0) rc = GetRegVal_SZ(deviceNumber, "Serial_Number", kTextSize, serial);
  if (rc != 0) return rc;
  CopyText(pVendorId, vendor);
  CopyText(pProductId, product);
  CopyText(pSerialNum, serial);
  return 0;
}

ZAV_API BOOL IsDebugDeviceEnabled(int deviceNumber) {
  DWORD bits = 0;
  return GetRegVal_DWORD(deviceNumber, "DebugTheseModules", &bits) == 0 && bits != 0;
}

ZAV_API BOOL IsDebugModuleEnabled(int deviceNumber, int moduleNumber) {
  DWORD bits = 0;
  if (GetRegVal_DWORD(deviceNumber, "DebugTheseModules", &bits) != 0) return 0;
  // Module -1 becomes 0xFFFFFFFF after the cast and so tests bit 31; module 33 tests bit 1.
  const unsigned bit = static_cast<unsigned>(moduleNumber) & 31u;  // modulo 32, never negative
  return (bits >> bit) & 1u;
}

// These ignore their arguments and write no output.
ZAV_API int GetSharedUsbInfo(int, char*, WORD*) { return 0; }
ZAV_API int SetSharedUsbInfo(int, const char*, WORD) { return 0; }
ZAV_API int SetRegVal_SZ(int, const char*, const char*) { return 0; }
ZAV_API int SetRegVal_DWORD(int, const char*, DWORD) { return 0; }

ZAV_API BOOL OpenIniFile(const char* name) {
  std::lock_guard<std::mutex> lock(g_registryLock);
  // Closing first means a second OpenIniFile drops the earlier file even when the new one fails to
  // open.
  CloseShared();
  inifd = ini_open(name, "r", "");
  // On failure inifd stays null, so the next read opens the registry instead.
  return inifd != nullptr;
}

ZAV_API void CloseIniFile(void) {
  std::lock_guard<std::mutex> lock(g_registryLock);
  CloseShared();
}

}  // extern "C"
