// libfifo2.cpp: the USB 2 access library over the bridge library's calls. It
// reaches those calls only through the FT2_ pointers below, bound inside this
// library when it is linked, so the USB 3 library's calls of the same names
// are never taken by mistake. Traces go to the timing log of the module that
// loads us, while option_Debug_FTInterface is 1.
#include "libfifo2.h"

#include <inttypes.h>
#include <stdio.h>
#include <string.h>

#include <cstddef>
#include <string>
#include <vector>

#include "d2xx.h"
#include "dbgoptions.h"
#include "errcodes.h"
#include "usblibcommon.h"

// Init_USB2xx_Error_Text fills this table, and each Init_Usb2xx calls it first; its rows are the
// vendor statuses 0 to 19.
char FT2xx_STATUS_TEXT[20][64];

namespace {

using usblib::CopyOut;
using usblib::More;
using usblib::StatusCode;
using usblib::Trace;
using usblib::Tracing;

// The vendor's status names beyond the shared ones, as
// Init_USB2xx_Error_Text fills them in.
const char* const kOwnStatusNames[20 - usblib::kSharedStatusCount] = {
    "FT_OTHER_ERROR",
    "",
};

// The vendor calls, each bound when the library is built.
decltype(&FT_CreateDeviceInfoList) const FT2_CreateDeviceInfoList = FT_CreateDeviceInfoList;
decltype(&FT_GetDeviceInfoList) const FT2_GetDeviceInfoList = FT_GetDeviceInfoList;
decltype(&FT_GetDeviceInfoDetail) const FT2_GetDeviceInfoDetail = FT_GetDeviceInfoDetail;
decltype(&FT_OpenEx) const FT2_OpenEx = FT_OpenEx;
decltype(&FT_ResetDevice) const FT2_ResetDevice = FT_ResetDevice;
decltype(&FT_Purge) const FT2_Purge = FT_Purge;
decltype(&FT_GetDeviceInfo) const FT2_GetDeviceInfo = FT_GetDeviceInfo;
decltype(&FT_SetTimeouts) const FT2_SetTimeouts = FT_SetTimeouts;
decltype(&FT_Write) const FT2_Write = FT_Write;
decltype(&FT_Read) const FT2_Read = FT_Read;
decltype(&FT_Close) const FT2_Close = FT_Close;

const usblib::StatusTexts kStatusTexts = {kOwnStatusNames, 20, FT2xx_STATUS_TEXT};

// The handle table. Opens may come from several threads (the bridge opens
// channels for several modules); a call pins its slot, so a release never
// closes a vendor handle that another thread is using.
usblib::SlotTable usb2xxDev(USB2XX_MAX_HANDLES);

constexpr unsigned kSerialCap = usblib::DeviceEntry::kSerialCap;
constexpr unsigned kDescriptionCap = usblib::DeviceEntry::kDescriptionCap;
constexpr unsigned kModelTextLen = 15;
// Init_Usb2xx pads or cuts the model text to 16 characters before the channel letter, so in a
// description opened by model the letter sits at index 16.
constexpr unsigned kDataChannelLetterAt = 16;

// A vendor handle for the traces: its full width after the 0x of the trace
// texts, a null one as 0x0.
uintptr_t HandleBits(FT_HANDLE h) { return reinterpret_cast<uintptr_t>(h); }

// The vendor's device list; false when it cannot be made. An empty list is
// made with success.
bool FetchList(std::vector<FT_DEVICE_LIST_INFO_NODE>* list) {
  uint32_t n = 0;
  if (FT2_CreateDeviceInfoList(&n) != FT_OK) return false;
  list->assign(n, FT_DEVICE_LIST_INFO_NODE{});
  // With no devices the second vendor call is skipped, and an empty list counts as success.
  if (n == 0) return true;
  if (FT2_GetDeviceInfoList(list->data(), &n) != FT_OK) return false;
  // The second call may report a different count; the list is cut to the smaller of the two, so it
  // never holds more nodes than were allocated.
  list->resize(n < list->size() ? n : list->size());
  return true;
}

using usblib::DeviceEntry;

const usblib::DeviceList kDeviceList = {FT2_CreateDeviceInfoList, FT2_GetDeviceInfoDetail};

BOOL IsExactlyOneOfModel(const char* model) {
  std::vector<FT_DEVICE_LIST_INFO_NODE> list;
  if (!FetchList(&list) || list.empty()) return 0;
  int count = 0;
  for (const auto& node : list) {
    if (node.Type == FT_DEVICE_2232H && strncmp(node.Description, model, kModelTextLen) == 0) {
      ++count;
    }
  }
  // Each device shows up as two list entries, its channels A and B, so one attached device of the
  // model gives 2; two devices give 4 and the answer 0.
  return count == 2;
}

}  // namespace

extern "C" {

void Init_USB2xx_Error_Text(void) { usblib::FillStatusTexts(kStatusTexts); }

int Init_Usb2xx(const char* pDeviceTypeString, const char* pSerialNum, BYTE dataOrIntFlag,
                int maxDevIdLen, char* pDeviceIdString, ZAV_USB_HANDLE* pEUHandle,
                int maxAltSerNumsStringLen, char* pAltSerNumsString) {
  // The status texts are filled at each open, so they are ready for later traces that name a
  // status.
  Init_USB2xx_Error_Text();

  // The slot is taken before the open; every failure below hands it back through Release_Usb2xx.
  const ZAV_USB_HANDLE slot = usb2xxDev.Take();
  if (slot < 0) return eDeviceTooMany;

  if (Tracing()) DisplayUsb2xxDevInfo();

  // Serial numbers may be up to 255 characters; the model text is cut or
  // filled to 16, so the letter lands at character 16 of the description.
  char match[kSerialCap + 2];
  // When the arguments are unusable, neither open runs, and this status makes the call return the
  // missing-argument code.
  FT_STATUS status = FT_INVALID_ARGS;
  FT_HANDLE ft = nullptr;
  const bool usable = pSerialNum != nullptr && pEUHandle != nullptr &&
                      (dataOrIntFlag == 'A' || dataOrIntFlag == 'B');
  if (usable && strcmp(pSerialNum, "*") != 0) {
    // Serial "AB12" with channel 'B' opens "AB12B"; at most 255 serial characters are kept, so the
    // serial, the letter and the NUL fit in match.
    snprintf(match, sizeof match, "%.255s%c", pSerialNum, dataOrIntFlag);
    status = FT2_OpenEx(match, FT_OPEN_BY_SERIAL_NUMBER, &ft);
  } else if (usable && pDeviceTypeString != nullptr) {
    // A 15-character model text gets one trailing space, so the letter lands at index 16 of the
    // 17-character match text.
    snprintf(match, sizeof match, "%-16.16s%c", pDeviceTypeString, dataOrIntFlag);
    status = FT2_OpenEx(match, FT_OPEN_BY_DESCRIPTION, &ft);
  }
  if (status != FT_OK) {
    if (Tracing()) Trace("FT_OpenEx failed to open the interface, with status = %d\n", status);
    // Only a not-found status lists the attached serial numbers for the caller to choose from.
    if (status == FT_DEVICE_NOT_FOUND && pAltSerNumsString != nullptr) {
      GetUsb2xxDevSerNums(maxAltSerNumsStringLen, pAltSerNumsString);
    }
    Release_Usb2xx(slot);
    return StatusCode(status);
  }
  // Once the vendor handle is recorded in the slot, Release_Usb2xx closes it on the later failure
  // paths.
  usb2xxDev.SetHandle(slot, ft);

  status = FT2_ResetDevice(ft);
  if (status != FT_OK) {
    if (Tracing()) Trace("Interface failed to reset, with status = %d\n", status);
    Release_Usb2xx(slot);
    return StatusCode(status);
  }

  // A purge failure is only traced; the open goes on.
  status = FT2_Purge(ft, FT_PURGE_RX | FT_PURGE_TX);
  if (status != FT_OK && Tracing()) {
    Trace("Interface failed to purge its buffers, with status = %d\n", status);
  }

  FT_DEVICE type = 0;
  uint32_t id = 0;
  char serial[kSerialCap] = "";
  char description[kDescriptionCap] = "";
  status = FT2_GetDeviceInfo(ft, &type, &id, serial, description, nullptr);
  serial[kSerialCap - 1] = '\0';
  description[kDescriptionCap - 1] = '\0';
  // Without device info the id string is still written, as "Vid_0000&Pid_0000#" with an empty
  // serial.
  if (status != FT_OK) {
    id = 0;
    serial[0] = '\0';
  }
  if (pDeviceIdString != nullptr && maxDevIdLen > 0) {
    // The high 16 bits of the id become the Vid field and the low 16 the Pid field: id 0x12345678
    // gives Vid_1234&Pid_5678.
    snprintf(pDeviceIdString, static_cast<size_t>(maxDevIdLen), "Vid_%04x&Pid_%04x#%s",
             static_cast<unsigned>(id >> 16), static_cast<unsigned>(id & 0xFFFF), serial);
  }
  if (Tracing()) {
    if (status == FT_OK) {
      Trace("\nInterface opened successfully:\n");
      More(" ftHandle=0x%" PRIxPTR "\n", HandleBits(ft));
      More(" VID&PID=0x%08X\n", id);
      More(" SerialNumber=%s\n", serial);
      More(" Description=%s\n", description);
    } else {
      Trace("Interface opened successfully, but could not obtain interface info\n");
    }
    More("\n");
    DisplayUsb2xxDevInfo();
  }

  *pEUHandle = slot;
  // Channel A gets 50 ms read and write time-outs; channel B waits without limit.
  return SetRWTimeouts_Usb2xx(slot, dataOrIntFlag == 'A' ? 50u : 0xFFFFFFFFu);
}

int Release_Usb2xx(ZAV_USB_HANDLE EUHandle) {
  int result = 0;
  // False means the slot was not in use; otherwise the close lambda's code lands in result.
  const bool released = usb2xxDev.Release(
      EUHandle, [](void*) {},
      [](void* ft) {
        const FT_STATUS status = FT2_Close(ft);
        if (status != FT_OK) {
          if (Tracing()) {
            Trace("Error %s encountered when trying to close the Interface\n",
                  usblib::StatusName(kStatusTexts, status).text);
          }
          return StatusCode(status);
        }
        if (Tracing()) Trace("\nInterface closed successfully:\n");
        return 0;
      },
      &result);
  if (!released) return eBadHandle;
  if (Tracing()) DisplayUsb2xxDevInfo();
  return result;
}

int SetRWTimeouts_Usb2xx(ZAV_USB_HANDLE EUHandle, unsigned int rwTimeoutsMillisec) {
  // The use object pins the slot for this call, so a concurrent release cannot close the vendor
  // handle under it.
  const usblib::SlotTable::Use use = usb2xxDev.Acquire(EUHandle);
  if (!use) return eBadHandle;
  // The read and the write time-out get the same value. Any vendor failure maps to the one library
  // code, not to -3100 - n.
  const FT_STATUS status = FT2_SetTimeouts(use.vendor(), rwTimeoutsMillisec, rwTimeoutsMillisec);
  if (status != FT_OK) {
    if (Tracing()) {
      Trace("SetRWTimeouts_Usb2xx Error %s: unable to set the Interface timeouts\n",
            usblib::StatusName(kStatusTexts, status).text);
    }
    return eLibFt_SetTimeouts;
  }
  if (Tracing()) {
    Trace("SetRWTimeouts_Usb2xx Success: Interface Timeouts are set to %u ms\n",
          rwTimeoutsMillisec);
  }
  return 0;
}

int Write_BUF_SIZE_Usb2xx(ZAV_USB_HANDLE EUHandle, const BYTE* pBuffer,
                          unsigned int numCharsToWrite, unsigned int* pNumCharsWritten) {
  const usblib::SlotTable::Use use = usb2xxDev.Acquire(EUHandle);
  if (!use) return eBadHandle;
  // The handle is checked before the pointers, so a bad handle gives -3233 even with null
  // arguments.
  if (pBuffer == nullptr || pNumCharsWritten == nullptr) return StatusCode(FT_INVALID_ARGS);
  // Longer requests are cut to 256 bytes; the count written tells the caller how much went.
  if (numCharsToWrite > USB2XX_MAX_MESSAGE) numCharsToWrite = USB2XX_MAX_MESSAGE;
  uint32_t written = 0;
  const FT_STATUS status =
      FT2_Write(use.vendor(), const_cast<BYTE*>(pBuffer), numCharsToWrite, &written);
  *pNumCharsWritten = written;
  if (status != FT_OK) {
    if (Tracing()) Trace("error writing to FTDI device\n");
    return StatusCode(status);
  }
  return 0;
}

int Read_BUF_SIZE_Usb2xx(ZAV_USB_HANDLE EUHandle, BYTE* pBuffer, unsigned int maxCharsToRead,
                         unsigned int* pNumCharsRead) {
  const usblib::SlotTable::Use use = usb2xxDev.Acquire(EUHandle);
  if (!use) return eBadHandle;
  if (pBuffer == nullptr || pNumCharsRead == nullptr) return StatusCode(FT_INVALID_ARGS);
  if (maxCharsToRead > USB2XX_MAX_MESSAGE) maxCharsToRead = USB2XX_MAX_MESSAGE;
  // The buffer and the count are cleared first, so a short or failed read leaves zeros, not old
  // data, past the bytes received.
  memset(pBuffer, 0, maxCharsToRead);
  *pNumCharsRead = 0;
  uint32_t got = 0;
  const FT_STATUS status = FT2_Read(use.vendor(), pBuffer, maxCharsToRead, &got);
  *pNumCharsRead = got;
  if (status != FT_OK) {
    if (Tracing()) Trace("error reading from FTDI device\n");
    return StatusCode(status);
  }
  return 0;
}

BOOL HowManyUsb2xxDevicesPresent(int* numdevices) {
  if (numdevices == nullptr) return 0;
  *numdevices = 0;
  std::vector<FT_DEVICE_LIST_INFO_NODE> list;
  // A vendor list failure returns 0 with the count already set to 0; an empty list returns 1 with
  // a count of 0.
  if (!FetchList(&list)) return 0;
  int count = 0;
  for (const auto& node : list) {
    // Only data channels of devices with a 15-character model text count.
    if (node.Type == FT_DEVICE_2232H && node.Description[kDataChannelLetterAt] == 'A') ++count;
  }
  *numdevices = count;
  return 1;
}

BOOL IsMoreThanOneUsb2xxDevicePresent(void) {
  int count = 0;
  // The result is ignored; a failed count stays 0 and gives 0.
  HowManyUsb2xxDevicesPresent(&count);
  return count > 1;
}

BOOL IsExactlyOneQorbJxDevicePresent(void) { return IsExactlyOneOfModel(USB2XX_MODEL_QORB_JX); }
BOOL IsExactlyOneQorbVykDevicePresent(void) { return IsExactlyOneOfModel(USB2XX_MODEL_QORB_VYK); }
BOOL IsExactlyOneUsbBruxDevicePresent(void) { return IsExactlyOneOfModel(USB2XX_MODEL_BRUX); }
BOOL IsExactlyOne1553UsbJxDevicePresent(void) {
  return IsExactlyOneOfModel(USB2XX_MODEL_1553_USB_JX);
}

int GetUsb2xxDevSerNums(int maxAltSerNumsListLen, char* pAltSerNumsList) {
  // Each device once, by its data channel, without the channel letter.
  return usblib::SerialListText(
      kDeviceList,
      [](const DeviceEntry& e, std::string* serial) {
        const size_t len = strlen(e.serial);
        // Only 2232H entries whose serial ends in 'A' are kept, with that letter cut: "XY7A" gives
        // "XY7", and "XY7B" is skipped.
        if (e.type != FT_DEVICE_2232H || len == 0 || e.serial[len - 1] != 'A') return false;
        serial->assign(e.serial, len - 1);
        return true;
      },
      "No Zavtronic USB2xx devices found.", maxAltSerNumsListLen, pAltSerNumsList);
}

BOOL IsUsb2xxDevicePresent(WORD vendorId, WORD productId, const char* pSerialNum) {
  if (pSerialNum == nullptr || pSerialNum[0] == '\0') return 0;
  uint32_t n = 0;
  if (FT2_CreateDeviceInfoList(&n) != FT_OK) return 0;
  // The vendor id goes in the high half and the product id in the low half: 0x1234 and 0x5678 give
  // 0x12345678, to compare with each entry's id.
  const uint32_t wanted = static_cast<uint32_t>(vendorId) << 16 | productId;
  const bool any = strcmp(pSerialNum, "*") == 0;
  const std::string serial_a = std::string(pSerialNum) + 'A';
  const std::string serial_b = std::string(pSerialNum) + 'B';
  for (uint32_t i = 0; i < n; ++i) {
    DeviceEntry e;
    // Entries whose details cannot be read are skipped, not treated as a failure.
    if (!usblib::ReadDeviceEntry(kDeviceList, i, &e)) continue;
    if (e.id != wanted) continue;
    // For "*" any entry with these ids matches; otherwise the serial must equal the given one plus
    // the channel letter A or B.
    if (any || serial_a == e.serial || serial_b == e.serial) return 1;
  }
  return 0;
}

void DisplayUsb2xxDevInfo(void) { usblib::DisplayDevices(kDeviceList, "=  USB2xx Devices  ="); }

}  // extern "C"
