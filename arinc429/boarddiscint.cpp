// boarddiscint.cpp: waiting for and counting the board discretes'
// interrupts: the kernel driver's on a local board, the discrete library's
// on a remote device.
#include "discrete.h"
#include "kernelirq.h"
#include "vykinstance.h"
#include "zava429.h"

namespace {

// The kernel driver waits for at most this many modules at once.
constexpr int kMaxMultipleHandles = 32;

}  // namespace

extern "C" {

// A handle served by the discrete library waits through that library's own handle. A local one
// waits in the kernel driver on its card address and module. A free or out-of-range index both
// give VYK_ERR_BAD_HANDLE here.
ZAV_API int Wait_For_Interrupt_DIO(int brddio, DWORD timeout) {
  t_INSTANCE_DIO* d = DioOpenSlot(brddio);
  if (d == nullptr) return VYK_ERR_BAD_HANDLE;
  if (d->dioRemote) return Wait_For_Interrupt_DISCR(d->qorbDiscrHandle, timeout);
  return Zav_Wait_For_Module_Interrupt(d->card_addr, d->module, timeout);
}

ZAV_API int Get_Interrupt_Count_DIO(int brddio, DWORD* Sys_Interrupts_Ptr) {
  t_INSTANCE_DIO* d = DioOpenSlot(brddio);
  if (d == nullptr) return VYK_ERR_BAD_HANDLE;
  if (d->dioRemote) return Get_Interrupt_Count_DISCR(d->qorbDiscrHandle, Sys_Interrupts_Ptr);
  // The null test guards only the kernel path; a remote handle passes the pointer straight to the
  // discrete library.
  if (Sys_Interrupts_Ptr == nullptr) return VYK_ERR_INVALID;
  unsigned int count = 0;
  const int rc = Zav_Get_Channel_Interrupt_Count(d->card_addr, d->module, &count);
  if (rc == 0) *Sys_Interrupts_Ptr = count;
  return rc;
}

ZAV_API int Wait_For_Multiple_Interrupts_DIO(int numints, int* handle_array, DWORD timeout,
                                             uint64_t* Interrupt_Bitfield) {
  // Bounding numints by kMaxMultipleHandles keeps the fixed arrays below large enough.
  if (numints < 1 || numints > kMaxMultipleHandles || handle_array == nullptr)
    return VYK_ERR_INVALID;
  // The discrete library is used only when every handle is remote. Any mix goes to the kernel with
  // each handle's card address and module. Both arrays are therefore filled in one loop, since the
  // path is known only after it.
  bool allRemote = true;
  int discr[kMaxMultipleHandles];
  t_ZavDevModPair pairs[kMaxMultipleHandles];
  for (int i = 0; i < numints; ++i) {
    const t_INSTANCE_DIO* d = DioOpenSlot(handle_array[i]);
    if (d == nullptr) return VYK_ERR_BAD_HANDLE;
    allRemote = allRemote && d->dioRemote;
    discr[i] = d->qorbDiscrHandle;
    pairs[i].nDevice = d->card_addr;
    pairs[i].nModule = d->module;
  }
  if (allRemote)
    return Wait_For_Multiple_Interrupts_DISCR(numints, discr, timeout, Interrupt_Bitfield);
  DWORD bits = 0;
  const int rc = Zav_Wait_For_Multiple_Interrupts(numints, pairs, timeout, &bits);
  // The kernel's 32-bit result is widened into the caller's 64-bit field. It is written even when
  // rc reports a failure.
  if (Interrupt_Bitfield != nullptr) *Interrupt_Bitfield = bits;
  return rc;
}

}  // extern "C"
