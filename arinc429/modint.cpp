// modint.cpp: waiting for and counting a module's interrupts, on one module
// or on the first of several. Remote modules go through their bridge
// connection, local ones through the kernel driver.
#include "bridgeio.h"
#include "discrete.h"
#include "kernelirq.h"
#include "vykinstance.h"
#include "zava429.h"

namespace {

constexpr int kMaxMultipleHandles = 100;

bool Simulated(const INSTANCE_VYK& s) { return s.card_addr == VYK_SIMULATED_DEVICE; }

}  // namespace

extern "C" {

ZAV_API int Wait_For_Interrupt_Vyk(int handlevyk, DWORD timeout) {
  INSTANCE_VYK* s = VykOpenSlot(handlevyk);
  if (s == nullptr) return VYK_ERR_BAD_HANDLE;
  if (Simulated(*s)) return 0;
  if (b2drmIsRemoteAccessFlag(VykBridge(handlevyk)) != 0)
    return b2drmWaitForModuleInterrupt(VykBridge(handlevyk), timeout);
  return Zav_Wait_For_Module_Interrupt(s->card_addr, s->module, timeout);
}

ZAV_API int Get_Interrupt_Count_Vyk(int handlevyk, DWORD* Sys_Interrupts_Ptr) {
  INSTANCE_VYK* s = VykOpenSlot(handlevyk);
  if (s == nullptr) return VYK_ERR_BAD_HANDLE;
  if (Simulated(*s)) return 0;
  if (Sys_Interrupts_Ptr == nullptr) return VYK_ERR_INVALID;
  if (!s->isQorb) {
    unsigned int count = 0;
    const int rc = Zav_Get_Channel_Interrupt_Count(s->card_addr, s->module, &count);
    if (rc == 0) *Sys_Interrupts_Ptr = count;
    return rc;
  }
  int rc = b2drmGetModuleInterruptCount(VykBridge(handlevyk), Sys_Interrupts_Ptr);
  if (rc < 0) return rc;
  // The board's discretes interrupt through the device's discrete module.
  if (s->qorbDiscrHandle >= 0) {
    DWORD discretes = 0;
    rc = Get_Interrupt_Count_DISCR(s->qorbDiscrHandle, &discretes);
    if (rc == 0) *Sys_Interrupts_Ptr += discretes;
  }
  return rc;
}

ZAV_API int Wait_For_Multiple_Interrupts_Vyk(int numints, int* handle_array, DWORD timeout,
                                             uint64_t* pInterrupt_Bitfield) {
  if (numints > kMaxMultipleHandles) return VYK_ERR_OUT_OF_RANGE;
  if (numints < 1 || handle_array == nullptr) return VYK_ERR_INVALID;
  // Remote modules are waited for under their bridge handle, local ones
  // under the bare handle they were registered with at opening.
  int list[kMaxMultipleHandles];
  for (int i = 0; i < numints; ++i) {
    const int h = handle_array[i];
    const INSTANCE_VYK* s = VykOpenSlot(h);
    if (s == nullptr) return VYK_ERR_BAD_HANDLE;
    list[i] = b2drmIsRemoteDevice(s->card_addr) ? VykBridge(h) : h;
  }
  return b2drmWait_For_Multiple_Interrupts_Jx(numints, list, timeout, pInterrupt_Bitfield);
}

}  // extern "C"
