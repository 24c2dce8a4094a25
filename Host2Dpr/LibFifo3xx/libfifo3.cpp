// libfifo3.cpp: the USB 3 access library over the bridge library's calls. It
// reaches those calls only through the FT3_ pointers below, bound inside this
// library when it is linked, so the USB 2 library's calls of the same names
// are never taken by mistake. Traces go to the timing log of the module that
// loads us, while option_Debug_FTInterface is 1.
#include "libfifo3.h"

#include <stdio.h>
#include <string.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "d3xx.h"
#include "dbgoptions.h"
#include "errcodes.h"
#include "steptiming.h"
#include "usblibcommon.h"

char FT3xx_STATUS_TEXT[33][64];

namespace {

using usblib::DeviceEntry;
using usblib::StatusCode;
using usblib::Trace;
using usblib::Tracing;

// The vendor's status names beyond the shared ones, as
// Init_USB3xx_Error_Text fills them in.
const char* const kOwnStatusNames[33 - usblib::kSharedStatusCount] = {
    "FT_NO_MORE_ITEMS",
    "FT_TIMEOUT",
    "FT_OPERATION_ABORTED",
    "FT_RESERVED_PIPE",
    "FT_INVALID_CONTROL_REQUEST_DIRECTION",
    "FT_INVALID_CONTROL_REQUEST_TYPE",
    "FT_IO_PENDING",
    "FT_IO_INCOMPLETE",
    "FT_HANDLE_EOF",
    "FT_BUSY",
    "FT_NO_SYSTEM_RESOURCES",
    "",
    "FT_DEVICE_NOT_CONNECTED",
    "FT_INCORRECT_DEVICE_PATH",
    "FT_OTHER_ERROR",
};
const usblib::StatusTexts kStatusTexts = {kOwnStatusNames, 33, FT3xx_STATUS_TEXT};

// The vendor calls, each bound when the library is built.
decltype(&FT_CreateDeviceInfoList) const FT3_CreateDeviceInfoList = FT_CreateDeviceInfoList;
decltype(&FT_GetDeviceInfoList) const FT3_GetDeviceInfoList = FT_GetDeviceInfoList;
decltype(&FT_GetDeviceInfoDetail) const FT3_GetDeviceInfoDetail = FT_GetDeviceInfoDetail;
decltype(&FT_Create) const FT3_Create = FT_Create;
decltype(&FT_SetPipeTimeout) const FT3_SetPipeTimeout = FT_SetPipeTimeout;
decltype(&FT_EnableGPIO) const FT3_EnableGPIO = FT_EnableGPIO;
decltype(&FT_WriteGPIO) const FT3_WriteGPIO = FT_WriteGPIO;
decltype(&FT_WritePipe) const FT3_WritePipe = FT_WritePipe;
decltype(&FT_ReadPipeEx) const FT3_ReadPipeEx = FT_ReadPipeEx;
decltype(&FT_AbortPipe) const FT3_AbortPipe = FT_AbortPipe;
decltype(&FT_Close) const FT3_Close = FT_Close;

// One slot's pipe table, as GetEP fills it.
struct t_DEVINFO_FTDI_USB3xx {
  int isUSB3;
  int isInterrupt;
  BYTE a_pucNumReadEP;
  BYTE a_pucNumWriteEP;
  BYTE a_pucReadEP[4];
  BYTE a_pucWriteEP[4];
  WORD a_puwReadMPS[4];
  WORD a_puwWriteMPS[4];
};

// Which slots are taken and their vendor handles; a call pins its slot.
usblib::SlotTable usb3xxSlots(USB3XX_MAX_HANDLES);
// Written by an open before the slot's number is handed out, read by the
// calls on that handle afterwards.
t_DEVINFO_FTDI_USB3xx usb3xxDev[USB3XX_MAX_HANDLES];

constexpr uint32_t kPipeTimeoutMs = 50;
constexpr unsigned kTransferUnit = 4;
// The room a read offers beyond the rounded maximum.
constexpr unsigned kReadSlack = 24;
constexpr unsigned kModelTextLen = 9;
constexpr unsigned kGpio0 = 1, kGpio0And1 = 3, kGpio0Output = 1;

unsigned RoundUp4(unsigned n) { return (n + kTransferUnit - 1) / kTransferUnit * kTransferUnit; }

const usblib::DeviceList kDeviceList = {FT3_CreateDeviceInfoList, FT3_GetDeviceInfoDetail};

// An attached bridge of ours carries type 601; its whole serial number is
// the device's.
bool SerialOf(const DeviceEntry& e, std::string* serial) {
  if (e.type != FT_DEVICE_601) return false;
  *serial = e.serial;
  return true;
}

// The set-up of an open device: 50 ms on the data pipes, GPIO0 an output
// driven low. Returns 0 or the first failure's code.
int SetUp(ZAV_USB_HANDLE slot, FT_HANDLE ft) {
  const int timeouts = SetRWTimeouts_Usb3xx(slot, kPipeTimeoutMs, DATAINTFLAG_DATA);
  if (timeouts != 0) return timeouts;
  const FT_STATUS enable = FT3_EnableGPIO(ft, kGpio0And1, kGpio0Output);
  if (enable != FT_OK) return StatusCode(enable);
  return StatusCode(FT3_WriteGPIO(ft, kGpio0, 0));
}

int CloseDevice(void* ft) {
  const auto start = std::chrono::steady_clock::now();
  const FT_STATUS status = FT3_Close(ft);
  if (status != FT_OK) {
    if (Tracing()) {
      Trace("Error %s encountered when trying to close the Interface\n",
            usblib::StatusName(kStatusTexts, status).text);
    }
    return StatusCode(status);
  }
  if (Tracing()) {
    const auto took = std::chrono::duration_cast<std::chrono::microseconds>(
                          std::chrono::steady_clock::now() - start)
                          .count();
    Trace("Release_Usb3xx::FT_Close (took %u microsecs)", static_cast<unsigned>(took));
    Trace("\nInterface closed successfully:\n");
  }
  return 0;
}

// Wakes a reader blocked on the interrupt pipe, so the release need not
// wait out its time-out. Its failure is always reported.
void AbortInterruptPipe(void* ft) {
  const FT_STATUS status = FT3_AbortPipe(ft, FT_PIPE_IN_FIFO1);
  if (status != FT_OK) {
    char line[160];
    snprintf(line, sizeof line, "Error %s encountered when trying to abort the interrupt pipe",
             usblib::StatusName(kStatusTexts, status).text);
    TimeStampFPrint("%s", line);
  }
}

}  // namespace

extern "C" {

void Init_USB3xx_Error_Text(void) { usblib::FillStatusTexts(kStatusTexts); }

int Init_Usb3xx(const char* pDeviceTypeString, const char* pSerialNum, BYTE dataOrIntFlag,
                int /*maxDevIdLen*/, char* /*pDeviceIdString*/, ZAV_USB_HANDLE* pEUHandle,
                int maxAltSerNumsStringLen, char* pAltSerNumsString) {
  Init_USB3xx_Error_Text();
  const ZAV_USB_HANDLE slot = usb3xxSlots.Take();
  if (slot < 0) return eDeviceTooMany;
  if (Tracing()) DisplayUsb3xxDevInfo();

  // Only 'A' opens: the interrupt FIFO belongs to the handle opened with
  // 'A', so a 'B' handle would hold a slot without a device.
  if (dataOrIntFlag != 'A' || pSerialNum == nullptr || pEUHandle == nullptr ||
      (strcmp(pSerialNum, "*") == 0 && pDeviceTypeString == nullptr)) {
    if (dataOrIntFlag != 'A' && dataOrIntFlag != 'B' && Tracing()) {
      Trace("FT_OpenEx failed to open the interface, with status = %d\n",
            static_cast<int>(FT_INVALID_ARGS));
    }
    Release_Usb3xx(slot);
    return StatusCode(FT_INVALID_ARGS);
  }
  FT_HANDLE ft = nullptr;
  const bool bySerial = strcmp(pSerialNum, "*") != 0;
  const FT_STATUS status =
      FT3_Create(const_cast<char*>(bySerial ? pSerialNum : pDeviceTypeString),
                 bySerial ? FT_OPEN_BY_SERIAL_NUMBER : FT_OPEN_BY_DESCRIPTION, &ft);
  if (status != FT_OK) {
    if (pAltSerNumsString != nullptr)
      GetUsb3xxDevSerNums(maxAltSerNumsStringLen, pAltSerNumsString);
    Release_Usb3xx(slot);
    return StatusCode(FT_DEVICE_NOT_FOUND);
  }
  usb3xxSlots.SetHandle(slot, ft);
  t_DEVINFO_FTDI_USB3xx& dev = usb3xxDev[slot];
  GetEP(&dev.a_pucNumReadEP, &dev.a_pucNumWriteEP, dev.a_pucReadEP, dev.a_pucWriteEP,
        dev.a_puwReadMPS, dev.a_puwWriteMPS, slot);
  const int setUp = SetUp(slot, ft);
  if (setUp != 0) {
    Release_Usb3xx(slot);
    return setUp;
  }
  *pEUHandle = slot;
  return 0;
}

int Release_Usb3xx(ZAV_USB_HANDLE EUHandle) {
  if (EUHandle >= 0 && EUHandle < USB3XX_MAX_HANDLES && Tracing()) Trace("Release_Usb3xx");
  int result = 0;
  if (!usb3xxSlots.Release(EUHandle, AbortInterruptPipe, CloseDevice, &result)) return eBadHandle;
  return result;
}

int SetRWTimeouts_Usb3xx(ZAV_USB_HANDLE EUHandle, unsigned int /*rwTimeoutsMillisec*/,
                         int dataIntFlag) {
  const usblib::SlotTable::Use use = usb3xxSlots.Acquire(EUHandle);
  if (!use || use.vendor() == nullptr) return eBadHandle;
  static const struct {
    int flag;
    uint8_t in, out;
  } kPairs[] = {{DATAINTFLAG_DATA, FT_PIPE_IN_FIFO0, FT_PIPE_OUT_FIFO0},
                {DATAINTFLAG_INTERRUPT, FT_PIPE_OUT_FIFO1, FT_PIPE_IN_FIFO1}};
  bool any = false, failed = false;
  for (const auto& p : kPairs) {
    if (dataIntFlag != DATAINTFLAG_DATA_AND_INTERRUPT && dataIntFlag != p.flag) continue;
    any = true;
    // Every call is made, whatever the one before it answered.
    failed |= FT3_SetPipeTimeout(use.vendor(), p.in, kPipeTimeoutMs) != FT_OK;
    failed |= FT3_SetPipeTimeout(use.vendor(), p.out, kPipeTimeoutMs) != FT_OK;
  }
  return any && !failed ? 0 : eLibFt_SetTimeouts;
}

int Write_BUF_SIZE_Usb3xx(ZAV_USB_HANDLE EUHandle, const BYTE* pBuffer,
                          unsigned int numCharsToWrite, unsigned int* pNumCharsWritten) {
  const usblib::SlotTable::Use use = usb3xxSlots.Acquire(EUHandle);
  if (!use || use.vendor() == nullptr) return eBadHandle;
  if (pBuffer == nullptr || pNumCharsWritten == nullptr) return StatusCode(FT_INVALID_ARGS);
  if (numCharsToWrite > USB3XX_MAX_MESSAGE) numCharsToWrite = USB3XX_MAX_MESSAGE;
  // The transfer is padded from zeros here: the caller's buffer holds only
  // its count.
  BYTE transfer[USB3XX_MAX_MESSAGE] = {};
  memcpy(transfer, pBuffer, numCharsToWrite);
  uint32_t written = 0;
  const FT_STATUS status = FT3_WritePipe(use.vendor(), FT_PIPE_OUT_FIFO0, transfer,
                                         RoundUp4(numCharsToWrite), &written, nullptr);
  *pNumCharsWritten = written;
  return StatusCode(status);
}

int Read_BUF_SIZE_Usb3xx(ZAV_USB_HANDLE EUHandle, BYTE* pBuffer, unsigned int maxCharsToRead,
                         unsigned int* pNumCharsRead, unsigned int pipeType) {
  const usblib::SlotTable::Use use = usb3xxSlots.Acquire(EUHandle);
  if (!use || use.vendor() == nullptr) return eBadHandle;
  if (pBuffer == nullptr || pNumCharsRead == nullptr || pipeType > USB3XX_FIFO_INTERRUPT) {
    return StatusCode(FT_INVALID_ARGS);
  }
  if (maxCharsToRead > USB3XX_MAX_MESSAGE) maxCharsToRead = USB3XX_MAX_MESSAGE;
  *pNumCharsRead = 0;
  // The bridge may store a whole transfer, up to the rounded length and
  // more: it lands here, and the caller gets at most what it asked for.
  BYTE transfer[USB3XX_MAX_MESSAGE + kReadSlack];
  uint32_t got = 0;
  const FT_STATUS status = FT3_ReadPipeEx(use.vendor(), static_cast<uint8_t>(pipeType), transfer,
                                          RoundUp4(maxCharsToRead) + kReadSlack, &got, 1);
  if (status != FT_OK) {
    FT3_AbortPipe(use.vendor(), usb3xxDev[EUHandle].a_pucReadEP[pipeType]);
    return StatusCode(status);
  }
  const unsigned n = got < maxCharsToRead ? got : maxCharsToRead;
  memcpy(pBuffer, transfer, n);
  *pNumCharsRead = n;
  return 0;
}

BOOL trigger_GPIO(ZAV_USB_HANDLE EUHandle) {
  const usblib::SlotTable::Use use = usb3xxSlots.Acquire(EUHandle);
  if (!use || use.vendor() == nullptr) return 0;
  FT3_WriteGPIO(use.vendor(), kGpio0, 1);
  FT3_WriteGPIO(use.vendor(), kGpio0, 0);
  return 0;
}

BOOL HowManyUsb3xxDevicesPresent(int* numdevices) {
  if (numdevices == nullptr) return 0;
  *numdevices = 0;
  uint32_t n = 0;
  if (FT3_CreateDeviceInfoList(&n) != FT_OK) return 0;
  if (n == 0) return 1;
  std::vector<FT_DEVICE_LIST_INFO_NODE> list(n);
  uint32_t got = n;
  if (FT3_GetDeviceInfoList(list.data(), &got) != FT_OK) return 0;
  int count = 0;
  // The type is not looked at: the description says what the device is.
  for (uint32_t i = 0; i < got && i < n; ++i) {
    if (strncmp(list[i].Description, USB3XX_MODEL_QORB2, kModelTextLen) == 0) ++count;
  }
  *numdevices = count;
  return 1;
}

BOOL IsMoreThanOneUsb3xxDevicePresent(void) {
  int count = 0;
  HowManyUsb3xxDevicesPresent(&count);
  return count > 1;
}

int GetUsb3xxDevSerNums(int maxAltSerNumsListLen, char* pAltSerNumsList) {
  return usblib::SerialListText(kDeviceList, SerialOf, "No Zavtronic USB3xx devices found.",
                                maxAltSerNumsListLen, pAltSerNumsList);
}

BOOL IsUsb3DevicePresent(WORD /*vendorId*/, WORD /*productId*/, const char* pSerialNum) {
  if (pSerialNum == nullptr || pSerialNum[0] == '\0') return 0;
  uint32_t n = 0;
  if (FT3_CreateDeviceInfoList(&n) != FT_OK) return 0;
  for (uint32_t i = 0; i < n; ++i) {
    DeviceEntry e;
    std::string serial;
    // Whole serial numbers only: "12" is not "123".
    if (!usblib::ReadDeviceEntry(kDeviceList, i, &e)) continue;
    if (SerialOf(e, &serial) && serial == pSerialNum) return 1;
  }
  return 0;
}

void DisplayUsb3xxDevInfo(void) { usblib::DisplayDevices(kDeviceList, "=  USB3xx Devices  ="); }

unsigned int GetEP(BYTE* a_pucNumReadEP, BYTE* a_pucNumWriteEP, BYTE* a_pucReadEP,
                   BYTE* a_pucWriteEP, WORD* a_puwReadMPS, WORD* a_puwWriteMPS,
                   ZAV_USB_HANDLE /*EUHandle*/) {
  (void)a_pucNumReadEP;
  (void)a_pucNumWriteEP;
  for (int i = 0; i < 4; ++i) {
    if (a_pucReadEP != nullptr) a_pucReadEP[i] = static_cast<BYTE>(FT_PIPE_IN_FIFO0 + i);
    if (a_pucWriteEP != nullptr) a_pucWriteEP[i] = static_cast<BYTE>(FT_PIPE_OUT_FIFO0 + i);
    if (a_puwReadMPS != nullptr) a_puwReadMPS[i] = 512;
    if (a_puwWriteMPS != nullptr) a_puwWriteMPS[i] = 512;
  }
  return 0;
}

void SetPipeType(ZAV_USB_HANDLE EUHandle, int pipeType) {
  const usblib::SlotTable::Use use = usb3xxSlots.Acquire(EUHandle);
  if (use) usb3xxDev[EUHandle].isInterrupt = pipeType;
}

void NOp(void) {}

}  // extern "C"
