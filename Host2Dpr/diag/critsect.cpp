// critsect.cpp: the recursive lock over a POSIX mutex.
#include "critsect.h"

CCriticalSectionSynchronization::CCriticalSectionSynchronization() {
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  // The recursive type is what lets the holding thread call Lock again without deadlocking itself.
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_PRIVATE);
  pthread_mutex_init(&crtiticalSection, &attr);
  // POSIX reads the attributes only during init, so destroying them here leaves the mutex
  // unchanged.
  pthread_mutexattr_destroy(&attr);
}

CCriticalSectionSynchronization::~CCriticalSectionSynchronization() {
  pthread_mutex_destroy(&crtiticalSection);
}

// Blocks while another thread holds the mutex; the holding thread gets through at once, and its
// hold count goes up.
void CCriticalSectionSynchronization::Lock() { pthread_mutex_lock(&crtiticalSection); }

void CCriticalSectionSynchronization::Unlock() { pthread_mutex_unlock(&crtiticalSection); }
