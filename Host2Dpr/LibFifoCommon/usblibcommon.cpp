// usblibcommon.cpp: the handle table, traces and status texts of the USB
// access libraries.
#include "usblibcommon.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "dbgoptions.h"
#include "steptiming.h"

namespace usblib {

namespace {

// Each library's status rows are filled by its opens, from any thread.
std::mutex statusTextMutex;

constexpr uint32_t kStatusCap = 50;
constexpr int kStatusBase = -3100;

}  // namespace

bool Tracing() { return iniOptions.option_Debug_FTInterface == 1; }

// One formatted line, without a trailing line feed when `dropLineFeed`.
struct Line {
  Line(const char* format, va_list args, bool dropLineFeed) {
    vsnprintf(text, sizeof text, format, args);
    const size_t n = strlen(text);
    if (dropLineFeed && n > 0 && text[n - 1] == '\n') text[n - 1] = '\0';
  }
  char text[1024];
};

void Trace(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const Line line(format, args, true);
  va_end(args);
  TimeStampFPrint("%s", line.text);
}

void More(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const Line line(format, args, false);
  va_end(args);
  JustFPrint("%s", line.text);
}

int StatusCode(uint32_t status) {
  if (status == 0) return 0;
  return kStatusBase - static_cast<int>(status > kStatusCap ? kStatusCap : status);
}

void CopyOut(char* dest, int cap, const std::string& s) {
  if (dest == nullptr || cap <= 0) return;
  const size_t n = s.size() < static_cast<size_t>(cap) ? s.size() : static_cast<size_t>(cap) - 1;
  memcpy(dest, s.data(), n);
  dest[n] = '\0';
}

void FillStatusTexts(const StatusTexts& table) {
  std::lock_guard<std::mutex> lock(statusTextMutex);
  for (int i = 0; i < table.count; ++i) {
    if (strcmp(table.rows[i], table.names[i]) != 0) {
      snprintf(table.rows[i], sizeof table.rows[i], "%s", table.names[i]);
    }
  }
}

StatusName::StatusName(const StatusTexts& table, uint32_t status) {
  if (status < static_cast<uint32_t>(table.count) && table.names[status][0] != '\0') {
    snprintf(text, sizeof text, "%s", table.names[status]);
  } else {
    snprintf(text, sizeof text, "FT_STATUS(%u)", static_cast<unsigned>(status));
  }
}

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

void SlotTable::SetHandle(int slot, void* vendorHandle) {
  if (slot < 0 || slot >= size_) return;
  std::lock_guard<std::mutex> lock(mu_);
  slots_[slot].vendor = vendorHandle;
}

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
