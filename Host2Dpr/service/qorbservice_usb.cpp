// qorbservice_usb.cpp: CQORBInterface's questions about the attached USB
// bridges of both kinds; none of them needs a connection.
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <string>

#include "errcodes.h"
#include "libfifo2.h"
#include "libfifo3.h"
#include "qorbservice.h"

namespace {

constexpr unsigned kLibraryListSize = 272;
constexpr unsigned kMaxJoinedChars = 520;
constexpr char kNoUsb2[] = "No Zavtronic USB2xx devices found.";
constexpr char kNoUsb3[] = "No Zavtronic USB3xx devices found.";
constexpr char kNoUsb[] = "No Zavtronic USB (2xx or 3xx) devices found.";

// Attached bridges of both kinds; a count that cannot be made is 0.
int UsbCount(bool usb3) {
  int n = 0;
  if (!(usb3 ? HowManyUsb3xxDevicesPresent(&n) : HowManyUsb2xxDevicesPresent(&n))) return 0;
  return n;
}

// A library's list, or empty when it has none or could not make one (its
// error text is no serial string). The library always gets the whole buffer:
// a none-found text cut to a caller's short length would read as a serial.
std::string LibraryList(int (*get)(int, char*), const char* none) {
  char list[kLibraryListSize] = "";
  if (get(static_cast<int>(kLibraryListSize - 1), list) != 0) return "";
  list[kLibraryListSize - 1] = '\0';
  if (strcmp(list, none) == 0) return "";
  return list;
}

// Both lists joined by a comma; empty when no bridge is attached.
std::string JoinedList() {
  std::string joined = LibraryList(GetUsb2xxDevSerNums, kNoUsb2);
  if (!joined.empty()) joined += ',';
  joined += LibraryList(GetUsb3xxDevSerNums, kNoUsb3);
  if (!joined.empty() && joined.back() == ',') joined.pop_back();
  return joined;
}

}  // namespace

eQorbStatus CQORBInterface::HowManyUsbDevicesPresent_Qorb(int* numUsb2xxDevices,
                                                          int* numUsb3xxDevices) {
  if (numUsb2xxDevices != nullptr) *numUsb2xxDevices = UsbCount(false);
  if (numUsb3xxDevices != nullptr) *numUsb3xxDevices = UsbCount(true);
  return 0;
}

eQorbStatus CQORBInterface::ListAllUsbDeviceSerialNums_Qorb(unsigned maxSerialNumsLen,
                                                            char* pSerialNums) {
  if (pSerialNums == nullptr || maxSerialNumsLen == 0) return ekappluey;
  const std::string joined = JoinedList();
  if (joined.empty()) {
    snprintf(pSerialNums, maxSerialNumsLen, "%s", kNoUsb);
    return eNoUsbDevicesFound;
  }
  const size_t n = std::min<size_t>({joined.size(), maxSerialNumsLen - 1, kMaxJoinedChars});
  memcpy(pSerialNums, joined.data(), n);
  pSerialNums[n] = '\0';
  return 0;
}

bool CQORBInterface::isAnyDataUsbCableConnected() { return UsbCount(false) + UsbCount(true) > 0; }

bool CQORBInterface::isMoreThanOneQorbUsbDevice() { return UsbCount(false) + UsbCount(true) > 1; }

bool CQORBInterface::isThisDataUsbCableConnected() {
  char own[32] = "";
  if (GetZavSerialNumberStr_Qorb(own) != 0) return false;
  // Whole entries only: "CZAV...1" must not match inside "CZAV...12".
  const std::string quoted = std::string("\"") + own + "\"";
  return JoinedList().find(quoted) != std::string::npos;
}
