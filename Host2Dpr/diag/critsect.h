// critsect.h: the recursive lock that channels, the bridge, the USB
// transports and the service interface hold around their shared state.
#ifndef ZAV_CRITSECT_H
#define ZAV_CRITSECT_H

#include <pthread.h>

#include "zavexport.h"

// A process-private recursive mutex. The thread that holds it may lock it
// again and must unlock it as often as it locked it. Lock and Unlock may be
// called from any thread; the object must outlive every user.
class ZAV_API CCriticalSectionSynchronization {
 public:
  CCriticalSectionSynchronization();
  ~CCriticalSectionSynchronization();
  CCriticalSectionSynchronization(const CCriticalSectionSynchronization&) = delete;
  CCriticalSectionSynchronization& operator=(const CCriticalSectionSynchronization&) = delete;

  void Lock();
  void Unlock();

  pthread_mutex_t crtiticalSection;
};

#endif  // ZAV_CRITSECT_H
