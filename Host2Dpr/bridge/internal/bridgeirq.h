// bridgeirq.h: the thread bodies of the bridge's multiple-interrupt wait and
// the parameters of its local thread. Exported for completeness; programs
// call b2drmWait_For_Multiple_Interrupts_Jx (bridgeio.h), which starts and
// joins these threads itself.
#ifndef ZAV_BRIDGEIRQ_H
#define ZAV_BRIDGEIRQ_H

#include <pthread.h>

#include <atomic>

#include "wintypes.h"
#include "zavexport.h"
#include "zavsysio.h"

class BridgeMultiWait;

// The local thread's parameters. The thread waits on all pairs (device and
// bank numbers, the banks of the registered modules) through the kernel, in waits of dwTimeout ms,
// while `subscribe` is set.
struct t_PCIInterruptThreadParams {
  int numDevModulePairs;
  t_ZavDevModPair* DevModPairs;
  DWORD dwTimeout;
  DWORD* pdwInterruptBitfield;  // receives the kernel's bit field of pairs
  pthread_cond_t* cv;           // signalled on an interrupt
  std::atomic<BOOL> subscribe;  // the caller clears it to end the thread
  BridgeMultiWait* pWait;       // the multiple wait that started the thread, or null
};

extern "C" {

// One per remote handle of a multiple wait: `params` is the entry's
// intThreadParams. Waits for the handle's interrupt in 100 ms waits while
// subscribed; on an interrupt signals the condition variable (through the
// entry's multiple wait when it has one) and ends.
ZAV_API void* InterruptNotificationThread(void* params);

// The local modules' thread: `params` is a t_PCIInterruptThreadParams.
// Returns (void*)-1 when a kernel wait failed, else 0.
ZAV_API void* Run_Zav_Wait_For_Multiple_InterruptsThread(void* params);

}  // extern "C"

#endif  // ZAV_BRIDGEIRQ_H
