// usblibcommon.h: what the USB 2 and USB 3 access libraries share: the
// handle table with its per-slot guard, the trace helpers that write whole
// lines to the loader's timing log, vendor status codes and names, and the
// bounded text copy. A static part linked into each library; never exported.
#ifndef ZAV_USBLIBCOMMON_H
#define ZAV_USBLIBCOMMON_H

#include <stdint.h>

#include <functional>
#include <mutex>
#include <shared_mutex>
#include <string>

namespace usblib {

// True while option_Debug_FTInterface of the loader's options is 1.
bool Tracing();

// One line with the running-time prefix; the text is formatted here and
// handed on as an argument, never as a format, so device texts cannot act
// as formats and a long line is not cut. A trailing line feed is dropped
// (the timing log ends the line itself).
void Trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Text without the prefix, for the further lines of a block.
void More(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Vendor status n as our code: 0, or -3100 - n with n above 50 taken as 50.
int StatusCode(uint32_t status);

// Copies `s` into a caller's buffer of `cap` bytes, cut and terminated.
void CopyOut(char* dest, int cap, const std::string& s);

// The vendor status names both bridge libraries give the same numbers: 0
// (FT_OK) to 17 (FT_NOT_SUPPORTED).
constexpr int kSharedStatusCount = 18;
extern const char* const kSharedStatusNames[kSharedStatusCount];

// A library's table of status names: `count` names, the shared ones and then
// `ownNames` (status kSharedStatusCount on), and the exported rows of 64
// characters that mirror them.
struct StatusTexts {
  const char* const* ownNames;
  int count;
  char (*rows)[64];
  // The name of status i, for i below count.
  const char* Name(int i) const {
    return i < kSharedStatusCount ? kSharedStatusNames[i] : ownNames[i - kSharedStatusCount];
  }
};
// Fills the rows. Rows are written only where they differ, so an open on
// another thread never rewrites a row that a trace may be reading.
void FillStatusTexts(const StatusTexts& table);

// The status's name, or "FT_STATUS(n)" for one beyond the table.
struct StatusName {
  StatusName(const StatusTexts& table, uint32_t status);
  char text[64];
};

// One entry of a vendor device list, read by its index; the texts are
// always terminated.
struct DeviceEntry {
  static constexpr unsigned kSerialCap = 256;      // serial buffers of the vendor calls
  static constexpr unsigned kDescriptionCap = 64;  // description buffers
  uint32_t flags = 0, type = 0, id = 0, loc = 0;
  char serial[kSerialCap] = "";
  char description[kDescriptionCap] = "";
  void* ft = nullptr;
};
// The library's calls for its device list, with the vendor's signatures:
// the count, and one entry's details by index. Both return a vendor status.
struct DeviceList {
  uint32_t (*create)(uint32_t* count);
  uint32_t (*detail)(uint32_t index, uint32_t* flags, uint32_t* type, uint32_t* id, uint32_t* loc,
                     void* serial, void* description, void** ft);
};
// Reads entry `index` of the list the last `create` made; false when its
// details cannot be read.
bool ReadDeviceEntry(const DeviceList& list, uint32_t index, DeviceEntry* e);

// Writes the vendor device list to the timing log under the banner line
// `banner` ("=  USB2xx Devices  =").
void DisplayDevices(const DeviceList& list, const char* banner);

// The attached serial numbers as "S1","S2" into at most `cap` bytes with the
// NUL: `serialOf` gives an entry's serial number, or false to leave the
// entry out; `none` is the text when no entry counts. Returns 0, -3100 - n
// (without the cap of 50) when the list cannot be made, or -3116 for a
// missing buffer.
int SerialListText(const DeviceList& list,
                   const std::function<bool(const DeviceEntry&, std::string*)>& serialOf,
                   const char* none, int cap, char* out);

// A handle table of at most kMaxSlots slots. A slot is free, taken (an open
// under way, or kept without a vendor handle) or open. Calls on a handle
// pin its slot (Use), so a release waits for them and never closes a vendor
// handle another thread is using. Every member is thread-safe.
class SlotTable {
 public:
  static constexpr int kMaxSlots = 16;
  explicit SlotTable(int size) : size_(size < kMaxSlots ? size : kMaxSlots) {}

  // Takes the first free slot from 0 upward; -1 when all are taken.
  int Take();
  void SetHandle(int slot, void* vendorHandle);

  // A pinned slot; false when the handle is out of range or free.
  class Use {
   public:
    Use() = default;
    Use(Use&&) = default;
    explicit operator bool() const { return lock_.owns_lock(); }
    void* vendor() const { return vendor_; }

   private:
    friend class SlotTable;
    std::shared_lock<std::shared_mutex> lock_;
    void* vendor_ = nullptr;
  };
  Use Acquire(int slot);

  // Frees a taken or open slot: `wake` (may be empty) runs first, unguarded,
  // to end calls blocked on the vendor handle; then, once no call pins the
  // slot, `close` runs with the vendor handle (only when there is one) and
  // the slot is freed. Returns false, doing nothing, when the slot is out of
  // range or free; otherwise `close`'s result, or 0.
  template <typename Wake, typename Close>
  bool Release(int slot, Wake&& wake, Close&& close, int* result) {
    *result = 0;
    if (slot < 0 || slot >= size_) return false;
    void* vendor = nullptr;
    unsigned generation = 0;
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (!slots_[slot].taken) return false;
      vendor = slots_[slot].vendor;
      generation = slots_[slot].generation;
    }
    if (vendor != nullptr) wake(vendor);
    std::unique_lock<std::shared_mutex> exclusive(slots_[slot].use);
    {
      std::lock_guard<std::mutex> lock(mu_);
      // Another release got here first (and the slot may be taken again).
      if (!slots_[slot].taken || slots_[slot].generation != generation) return false;
      vendor = slots_[slot].vendor;
    }
    if (vendor != nullptr) *result = close(vendor);
    std::lock_guard<std::mutex> lock(mu_);
    slots_[slot].vendor = nullptr;
    slots_[slot].taken = false;
    ++slots_[slot].generation;
    return true;
  }

 private:
  struct Slot {
    bool taken = false;
    void* vendor = nullptr;
    unsigned generation = 0;
    std::shared_mutex use;
  };
  const int size_;
  std::mutex mu_;
  Slot slots_[kMaxSlots];
};

}  // namespace usblib

#endif  // ZAV_USBLIBCOMMON_H
