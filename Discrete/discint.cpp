// discint.cpp: the discrete library's interrupt calls. Remote modules wait
// and count through the bridge under handle + 50; local ones through the
// kernel interface, by device and bank.
#include "discrete.h"

#include "bridgeio.h"
#include "discinternal.h"
#include "kernelirq.h"

namespace {

constexpr int kMaxMultipleHandles = 100;

// A module whose card_addr is DISCR_SIMULATED_CARD has no hardware behind it, so each interrupt
// call below answers 0 for it without reaching the bridge or the kernel.
bool IsSimulated(int h) { return carddiscr[h].card_addr == DISCR_SIMULATED_CARD; }

}  // namespace

// The open check comes first, so a closed handle gives -33 even for a simulated module. A remote
// module is waited for under handle + 50, a local one by device number and bank.
extern "C" ZAV_API int Wait_For_Interrupt_DISCR(int handledio, DWORD timeout) {
  if (!disc::IsOpen(handledio)) return DISCR_EBADHANDLE;
  if (IsSimulated(handledio)) return 0;
  const int bh = disc::BridgeHandle(handledio);
  if (b2drmIsRemoteAccessFlag(bh) != 0) return b2drmWaitForModuleInterrupt(bh, timeout);
  const t_INSTANCE_DISCR& r = carddiscr[handledio];
  return Zav_Wait_For_Module_Interrupt(r.card_addr, r.module, timeout);
}

extern "C" ZAV_API int Get_Interrupt_Count_DISCR(int handledio, DWORD* Sys_Interrupts_Ptr) {
  if (!disc::IsOpen(handledio)) return DISCR_EBADHANDLE;
  if (IsSimulated(handledio)) return 0;
  // The pointer is checked only after the simulated test, so a simulated module answers 0 even for
  // a null pointer.
  if (Sys_Interrupts_Ptr == nullptr) return DISCR_EINVAL;
  const int bh = disc::BridgeHandle(handledio);
  if (b2drmIsRemoteAccessFlag(bh) != 0) return b2drmGetModuleInterruptCount(bh, Sys_Interrupts_Ptr);
  const t_INSTANCE_DISCR& r = carddiscr[handledio];
  unsigned int count = 0;
  const int rc =
      Zav_Get_Channel_Interrupt_Count(r.card_addr, static_cast<unsigned>(r.module), &count);
  // The caller's count changes only when the kernel call succeeds; on failure it keeps its old
  // value.
  if (rc == 0) *Sys_Interrupts_Ptr = count;
  return rc;
}

extern "C" ZAV_API int InitializeInterrupt_DISCR(int handledio) {
  if (!disc::IsOpen(handledio)) return DISCR_EBADHANDLE;
  if (IsSimulated(handledio)) return 0;
  // A remote module needs no setup here: the call answers 0 without any further call.
  if (b2drmIsRemoteAccessFlag(disc::BridgeHandle(handledio)) == 1) return 0;
  const t_INSTANCE_DISCR& r = carddiscr[handledio];
  return Zav_Initialize_Interrupt_For_Module(r.card_addr, r.module);
}

extern "C" ZAV_API int Wait_For_Multiple_Interrupts_DISCR(int numints, int* handle_array,
                                                          DWORD timeout,
                                                          uint64_t* pInterrupt_Bitfield) {
  if (numints < 1 || numints > kMaxMultipleHandles || handle_array == nullptr) return DISCR_EINVAL;
  // Remote modules are waited for under their bridge handle, local ones
  // under the bare handle they were registered with at opening.
  int list[kMaxMultipleHandles];
  for (int i = 0; i < numints; ++i) {
    const int h = handle_array[i];
    // One closed handle anywhere in the array fails the whole call before any wait starts.
    if (!disc::IsOpen(h)) return DISCR_EBADHANDLE;
    list[i] =
        b2drmIsRemoteDevice(static_cast<WORD>(carddiscr[h].card_addr)) ? disc::BridgeHandle(h) : h;
  }
  return b2drmWait_For_Multiple_Interrupts_Jx(numints, list, timeout, pInterrupt_Bitfield);
}
