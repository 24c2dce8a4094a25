// discinst.cpp: the discrete library's instance table and the calls that
// open, release and reset a module, read its revision and decode IRIG time.
//
// Opening attaches to the module as it stands: the capabilities come from
// the revision word (and a remote device's feature word), the output lines
// from the configuration nibbles and the output shadows from the line
// values, so a module that another program configured and started keeps
// running untouched.
#include "discrete.h"

#include <stdio.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "bridgetable.h"
#include "carrierfacts.h"
#include "discinternal.h"
#include "errcodes.h"
#include "irigbcd.h"
#include "kerneldev.h"
#include "zolterrcodes.h"

t_INSTANCE_DISCR carddiscr[DISCR_MAX_HANDLES];

namespace {

// Opening and release look for and fill slots, and may run on several threads.
std::mutex g_slots;

constexpr int kNoModuleTypes[] = {0, kBridgeNoModuleType};
static_assert(static_cast<int>(DISCR_MODULE_TYPE) == ZAVZOLT_MODTYPE_DIO,
              "the public discrete module type");
constexpr auto kResetBound = std::chrono::milliseconds(500);

int TypeCode(int type) {
  for (int none : kNoModuleTypes)
    if (type == none) return DISCR_ENOMODULE;
  return type == DISCR_MODULE_TYPE ? 0 : DISCR_EWRNGMODULE;
}

// The bridge entries a slot needs: handle + 50 for the registers, and for a
// local module the bare handle, under which the multiple wait finds it. An
// entry that another library holds makes the slot unusable, not the open
// impossible, so the next slot is tried.
enum class SlotResult { Opened, TryNext, Failed };

SlotResult OpenRemote(int h, int device, int module, int* rc) {
  const int bh = disc::BridgeHandle(h);
  b2drmSetBaseAddress(0, bh);
  *rc = b2drmInitRemoteAccessToDevice(static_cast<WORD>(device), static_cast<WORD>(module), bh);
  if (*rc == eBadHandle) return SlotResult::TryNext;
  if (*rc != 0) return SlotResult::Failed;
  *rc = TypeCode(remoteDevices[bh].moduleType);
  if (*rc != 0) {
    b2drmReleaseRemoteAccessToDevice(static_cast<WORD>(device), static_cast<WORD>(module), bh);
    return SlotResult::Failed;
  }
  carddiscr[h].isQorb = 1;
  carddiscr[h].module = module;
  carddiscr[h].zav_dioreg = nullptr;  // the registered base: addresses are offsets
  return SlotResult::Opened;
}

SlotResult OpenLocal(int h, int device, int module, int* rc) {
  if (b2drmIsRemoteAccessFlag(disc::BridgeHandle(h)) == 1) return SlotResult::TryNext;
  *rc = OpenKernelDevice(device);
  if (*rc != 0) return SlotResult::Failed;
  const int bank = ZavBankOfModule(module);
  void* base = nullptr;
  *rc = TypeCode(static_cast<int>(DevInfo[device].dwDPRType[bank]));
  if (*rc == 0) *rc = MapMemory(device, &base, bank);
  if (*rc == 0) {
    const int reg =
        b2drmInitNonRemoteAccessToDevice(static_cast<WORD>(device), static_cast<WORD>(module), h);
    if (reg != 0) {
      CloseKernelDevice(device);
      return SlotResult::TryNext;
    }
  }
  if (*rc != 0) {
    CloseKernelDevice(device);
    return SlotResult::Failed;
  }
  carddiscr[h].isQorb = 0;
  carddiscr[h].module = bank;
  carddiscr[h].card_address = base;
  carddiscr[h].zav_dioreg = static_cast<t_zav_discr_reg*>(base);
  return SlotResult::Opened;
}

// Fills the capabilities and the host's view of the module from its
// registers: 0, or the error of the first read the module did not answer.
int Attach(int h) {
  t_INSTANCE_DISCR& r = carddiscr[h];
  WORD hwrev = 0;
  int rc = disc::ReadRegChecked(h, DISCR_REG(hwrev), DISCR_LABEL("hwrev"), &hwrev);
  if (rc < 0) return rc;
  r.discreteMidChannelNumber = (hwrev >> 12) == DISCR_HWREV_TWELVE_PER_HALF
                                   ? DISCR_HALF_LINES_LARGE
                                   : DISCR_HALF_LINES_SMALL;
  r.maxDiscretes = static_cast<WORD>(2 * r.discreteMidChannelNumber);
  WORD features = static_cast<WORD>((hwrev >> 8) & 0xF);
  if (r.isQorb && (rc = disc::ReadRegChecked(h, DISCR_REG(qorbFeatures),
                                             DISCR_LABEL("qorbFeatures"), &features)) < 0)
    return rc;
  r.isDebounceSupported = (features & DISCR_FEATURE_DEBOUNCE) != 0;
  r.isExternalTrigSupported = (features & DISCR_FEATURE_EXTERNAL_TRIGGER) != 0;
  r.isTimetagSupported = (features & DISCR_FEATURE_TIMETAG) != 0;
  r.irigTtagModeSupported = (features & DISCR_FEATURE_IRIG_TIMETAG) != 0;
  r.irigModeEnabled = 0;
  r.discreteDesig = 0;
  for (int w = 0; w < DISCR_CONFIG_WORDS; ++w) {
    WORD word = 0;
    if ((rc = disc::ReadRegChecked(h, DISCR_REG(config) + 2 * w, DISCR_LABEL("config[configentry]"),
                                   &word)) < 0)
      return rc;
    for (int k = 0; k < DISCR_LINES_PER_CONFIG_WORD; ++k)
      if ((word >> (4 * k)) & DISCR_NIBBLE_OUTPUT) r.discreteDesig |= DWORD{1} << (4 * w + k);
  }
  rc = disc::ReadRegChecked(h, DISCR_REG(ioValue[0]), DISCR_LABEL("ioValue[0]"),
                            &r.outputShadowReg[0]);
  if (rc < 0) return rc;
  return disc::ReadRegChecked(h, DISCR_REG(ioValue[1]), DISCR_LABEL("ioValue[1]"),
                              &r.outputShadowReg[1]);
}

// Gives back what opening slot `h` took.
void Detach(int h) {
  t_INSTANCE_DISCR& r = carddiscr[h];
  const WORD device = static_cast<WORD>(r.card_addr);
  const WORD module = static_cast<WORD>(r.originalModuleNumber);
  if (r.isQorb) {
    b2drmReleaseRemoteAccessToDevice(device, module, disc::BridgeHandle(h));
  } else {
    b2drmReleaseRemoteAccessToDevice(device, module, h);
    CloseKernelDevice(r.card_addr);
  }
  r = t_INSTANCE_DISCR{};
}

}  // namespace

extern "C" ZAV_API int Init_Module_DISCR(int device, int module) {
  if (module < 0 || module >= ZAV_MODULES) return emodnum;
  if (device < 0 || device > 0xFFFF) return ekernelbadparam;
  const bool remote = b2drmIsRemoteDevice(static_cast<WORD>(device)) != 0;
  std::lock_guard<std::mutex> lock(g_slots);
  for (int h = 0; h < DISCR_MAX_HANDLES; ++h) {
    if (carddiscr[h].allocated) continue;
    carddiscr[h] = t_INSTANCE_DISCR{};
    int rc = 0;
    const SlotResult s =
        remote ? OpenRemote(h, device, module, &rc) : OpenLocal(h, device, module, &rc);
    if (s == SlotResult::TryNext) continue;
    if (s == SlotResult::Failed) return rc;
    t_INSTANCE_DISCR& r = carddiscr[h];
    r.card_addr = device;
    r.originalModuleNumber = module;
    snprintf(r.devname, sizeof r.devname, "DISCR%d.%d", device, module);
    // A module that stops answering while it is attached is not opened
    // with capabilities and outputs read as zeros.
    rc = Attach(h);
    if (rc < 0) {
      Detach(h);
      return rc;
    }
    r.allocated = 1;
    return h;
  }
  return DISCR_EBOARDTOOMANY;
}

extern "C" ZAV_API int Release_Module_DISCR(int handle) {
  std::lock_guard<std::mutex> lock(g_slots);
  if (!disc::IsOpen(handle)) return DISCR_EBADHANDLE;
  Detach(handle);
  return 0;
}

extern "C" ZAV_API int Reset_DISCR(int handle) {
  if (!disc::IsOpen(handle)) return DISCR_EBADHANDLE;
  disc::WriteReg(handle, DISCR_REG(reset), 1, DISCR_LABEL("reset"));
  // The module clears the word when its reset is done; a read that was not
  // answered is no sign of that.
  const auto deadline = std::chrono::steady_clock::now() + kResetBound;
  for (;;) {
    WORD busy = 0;
    const int rc = disc::ReadRegChecked(handle, DISCR_REG(reset), DISCR_LABEL("reset"), &busy);
    if (rc < 0) return rc;
    if (busy == 0) break;
    if (std::chrono::steady_clock::now() >= deadline) return DISCR_ETIMEOUTRESET;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  t_INSTANCE_DISCR& r = carddiscr[handle];
  r.discreteDesig = 0;
  r.outputShadowReg[0] = r.outputShadowReg[1] = 0;
  r.irigModeEnabled = 0;
  return 0;
}

extern "C" ZAV_API int Get_HWRev_DISCR(int handle, WORD* hwrev) {
  if (!disc::IsOpen(handle)) return DISCR_EBADHANDLE;
  if (hwrev == nullptr) return DISCR_EINVAL;
  // Callers that take the word whatever the result find it written (0 when
  // the module did not answer).
  return disc::ReadRegChecked(handle, DISCR_REG(hwrev), DISCR_LABEL("hwrev"), hwrev);
}

extern "C" ZAV_API int Convert_IrigTimetag_BCD_to_Decimal_DISCR(WORD moduleTime[4],
                                                                t_IrigOnModuleTime* IrigTime) {
  if (moduleTime == nullptr || IrigTime == nullptr) return DISCR_EINVAL;
  zaviri::DecodeIrigWords(moduleTime, IrigTime);
  return 0;
}
