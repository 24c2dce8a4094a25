// usblibcommon.cpp: the handle table, traces and status texts of the USB
// access libraries.
#include "usblibcommon.h"

#include <inttypes.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <cstddef>

#include "dbgoptions.h"
#include "errcodes.h"
#include "steptiming.h"

// The libraries read option_Debug_FTInterface by its place in the loader's
// record.
static_assert(offsetof(t_IniOptions, option_Debug_FTInterface) == 272,
              "option_Debug_FTInterface moved: the USB libraries read it by position");

namespace usblib {

namespace {

// Each library's status rows are filled by its opens, from any thread.
std::mutex statusTextMutex;

}  // namespace

// The index of each name is its vendor status number, because StatusTexts::Name looks a status
// below kSharedStatusCount up here directly, so the order must not change.
const char* const kSharedStatusNames[kSharedStatusCount] = {
    "FT_OK",
    "FT_INVALID_HANDLE",
    "FT_DEVICE_NOT_FOUND",
    "FT_DEVICE_NOT_OPENED",
    "FT_IO_ERROR",
    "FT_INSUFFICIENT_RESOURCES",
    "FT_INVALID_PARAMETER",
    "FT_INVALID_BAUD_RATE",
    "FT_DEVICE_NOT_OPENED_FOR_ERASE",
    "FT_DEVICE_NOT_OPENED_FOR_WRITE",
    "FT_FAILED_TO_WRITE_DEVICE",
    "FT_EEPROM_READ_FAILED",
    "FT_EEPROM_WRITE_FAILED",
    "FT_EEPROM_ERASE_FAILED",
    "FT_EEPROM_NOT_PRESENT",
    "FT_EEPROM_NOT_PROGRAMMED",
    "FT_INVALID_ARGS",
    "FT_NOT_SUPPORTED",
};

// Only the value 1 turns traces on; any other value, 2 included, leaves them off.
bool Tracing() { return iniOptions.option_Debug_FTInterface == 1; }

// One formatted line, without a trailing line feed when `dropLineFeed`.
struct Line {
  // vsnprintf cuts the text to fit the 1024-byte buffer, and at most one trailing line feed is
  // removed, so "closed\n\n" becomes "closed\n".
  Line(const char* format, va_list args, bool dropLineFeed) {
    vsnprintf(text, sizeof text, format, args);
    const size_t n = strlen(text);
    if (dropLineFeed && n > 0 && text[n - 1] == '\n') text[n - 1] = '\0';
  }
  char text[1024];
};

// The arguments are used up inside Line before va_end, and the finished text reaches the timing
// log as a "%s" argument, so a '%' in a device's serial number prints as itself.
void Trace(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const Line line(format, args, true);
  va_end(args);
  TimeStampFPrint("%s", line.text);
}

// The line feed is kept here because the lines of a block without the prefix take their breaks
// from the text itself.
void More(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const Line line(format, args, false);
  va_end(args);
  JustFPrint("%s", line.text);
}

int StatusCode(uint32_t status) { return ZavFtStatusCode(status); }

// A null buffer or a cap of 0 or less writes nothing. With cap 5, "abcdef" becomes "abcd" and its
// NUL; "abc" is copied whole.
void CopyOut(char* dest, int cap, const std::string& s) {
  if (dest == nullptr || cap <= 0) return;
  const size_t n = s.size() < static_cast<size_t>(cap) ? s.size() : static_cast<size_t>(cap) - 1;
  memcpy(dest, s.data(), n);
  dest[n] = '\0';
}

// Under the mutex, each row is compared first and rewritten only when it differs. snprintf cuts
// any name longer than 63 characters.
void FillStatusTexts(const StatusTexts& table) {
  std::lock_guard<std::mutex> lock(statusTextMutex);
  for (int i = 0; i < table.count; ++i) {
    if (strcmp(table.rows[i], table.Name(i)) != 0) {
      snprintf(table.rows[i], sizeof table.rows[i], "%s", table.Name(i));
    }
  }
}

// A status past the table and a status whose name is empty both give the number. With count 33,
// status 40 gives "FT_STATUS(40)".
StatusName::StatusName(const StatusTexts& table, uint32_t status) {
  const bool named = status < static_cast<uint32_t>(table.count);
  const char* name = named ? table.Name(static_cast<int>(status)) : "";
  if (name[0] != '\0') {
    snprintf(text, sizeof text, "%s", name);
  } else {
    snprintf(text, sizeof text, "FT_STATUS(%u)", static_cast<unsigned>(status));
  }
}

// ft is stored only when the call succeeds. The last byte of each buffer is forced to NUL, so a
// vendor text that fills its buffer still ends inside it.
bool ReadDeviceEntry(const DeviceList& list, uint32_t index, DeviceEntry* e) {
  void* ft = nullptr;
  const uint32_t status =
      list.detail(index, &e->flags, &e->type, &e->id, &e->loc, e->serial, e->description, &ft);
  if (status != 0) return false;
  e->ft = ft;
  e->serial[DeviceEntry::kSerialCap - 1] = '\0';
  e->description[DeviceEntry::kDescriptionCap - 1] = '\0';
  return true;
}

// Entries whose details cannot be read are skipped, and the first flag keeps a skipped entry from
// leaving a blank line.
void DisplayDevices(const DeviceList& list, const char* banner) {
  uint32_t n = 0;
  if (list.create(&n) != 0) {
    Trace("Error creating the device list.\n");
    return;
  }
  More("====================\n");
  More("%s\n", banner);
  More("====================\n");
  bool first = true;
  for (uint32_t i = 0; i < n; ++i) {
    DeviceEntry e;
    if (!ReadDeviceEntry(list, i, &e)) continue;
    if (!first) More("\n");
    first = false;
    Trace("Dev/Interface %d:\n", static_cast<int>(i));
    More(" Flags=0x%08X\n", e.flags);
    More(" Type=0x%08X\n", e.type);
    More(" ID=0x%08X\n", e.id);
    More(" LocId=0x%08X\n", e.loc);
    More(" SerialNumber=%s\n", e.serial);
    More(" Description=%s\n", e.description);
    More(" ftHandle=0x%" PRIxPTR "\n", reinterpret_cast<uintptr_t>(e.ft));
  }
  More("====================\n\n");
}

// Status 16 maps to -3116 for a missing buffer. Each serial is added as "S", and then the last
// comma is dropped, so serials 12 and 34 give "12","34".
int SerialListText(const DeviceList& list,
                   const std::function<bool(const DeviceEntry&, std::string*)>& serialOf,
                   const char* none, int cap, char* out) {
  if (out == nullptr || cap <= 0) return StatusCode(16);
  uint32_t n = 0;
  const uint32_t status = list.create(&n);
  if (status != 0) {
    CopyOut(out, cap, "Error creating the device list.");
    // With no cap here, status 60 gives -3160 rather than -3150.
    return kFtStatusBase - static_cast<int>(status);  // the list alone leaves the status uncapped
  }
  std::string text;
  for (uint32_t i = 0; i < n; ++i) {
    DeviceEntry e;
    std::string serial;
    if (!ReadDeviceEntry(list, i, &e) || !serialOf(e, &serial)) continue;
    text += '"';
    text += serial;
    text += "\",";
  }
  if (!text.empty()) {
    text.pop_back();
  } else {
    text = none;
  }
  CopyOut(out, cap, text);
  return 0;
}

// The vendor handle is reset, so a reused slot stays handle-less until SetHandle; an open that
// fails must Release the slot.
int SlotTable::Take() {
  std::lock_guard<std::mutex> lock(mu_);
  for (int i = 0; i < size_; ++i) {
    if (!slots_[i].taken) {
      slots_[i].taken = true;
      slots_[i].vendor = nullptr;
      return i;
    }
  }
  return -1;
}

// A slot out of range is ignored.
void SlotTable::SetHandle(int slot, void* vendorHandle) {
  if (slot < 0 || slot >= size_) return;
  std::lock_guard<std::mutex> lock(mu_);
  slots_[slot].vendor = vendorHandle;
}

// The slot's shared lock is taken before mu_, in the same order Release uses. An Acquire that
// waits on a release under way then finds the slot free and returns an empty Use, whose pin
// unlocks as it goes out of scope.
SlotTable::Use SlotTable::Acquire(int slot) {
  Use use;
  if (slot < 0 || slot >= size_) return use;
  std::shared_lock<std::shared_mutex> pin(slots_[slot].use);
  std::lock_guard<std::mutex> lock(mu_);
  if (!slots_[slot].taken) return use;
  use.vendor_ = slots_[slot].vendor;
  use.lock_ = std::move(pin);
  return use;
}

}  // namespace usblib
