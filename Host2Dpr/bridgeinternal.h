// bridgeinternal.h: what the bridge's source files share and nothing outside
// the bridge needs: its locks, the test for a remote entry, the interrupt
// offsets by module type and the lock that keeps a channel's last error the
// outcome of the caller's own call. Internal, not exported.
#ifndef ZAV_BRIDGEINTERNAL_H
#define ZAV_BRIDGEINTERNAL_H

#include <mutex>  // std::recursive_mutex

#include "bridgetable.h"
#include "critsect.h"
#include "dprchannelguard.h"
#include "dprchannel.h"

// The bridge's three recursive locks, built in this order right after the
// start-up object (bridgestartup.cpp). exclusiveRelease is the one bridge
// lock of connect, register and release: the sharing and uniqueness tests
// run under it, so no release deletes a channel that a connect is borrowing
// and no two releases of one sharing group both keep it.
extern CCriticalSectionSynchronization exclusiveIntCount;
extern CCriticalSectionSynchronization exclusiveRelease;
extern CCriticalSectionSynchronization exclusiveIntNotifySubscribe;

// Held for one connect, register, release or count.
using BridgeLock = ChannelGuard;

// The entry of a handle that goes through its data channel, or null for -1,
// a handle outside the table and an entry that accesses memory directly.
inline t_RemoteDeviceInfo* RemoteEntry(int handle) {
  if (!IsBridgeTableHandle(handle)) return nullptr;
  t_RemoteDeviceInfo& e = remoteDevices[handle];
  return (e.remoteAccess && e.pHostToDeviceRawMemory != nullptr) ? &e : nullptr;
}

// Interrupt request and counter offsets of a module type; 0 for types
// without an interrupt.
struct BridgeIntOffsets {
  unsigned int request;
  unsigned int counter;
};
BridgeIntOffsets BridgeInterruptOffsets(int moduleType);

// Held around a bridge call on a channel whose last error the bridge reports
// (FIFO status, interrupt count, module type read), and around every other
// bridge call on a data channel: the entries of one USB device share their
// channels, and another thread's call must not replace the error between the
// call and its reading. Striped by channel address; never held across a
// call that takes a bridge lock.
class ChannelStatusLock {
 public:
  explicit ChannelStatusLock(const CHost2Dpr* channel);
  ~ChannelStatusLock() { mutex_->unlock(); }
  ChannelStatusLock(const ChannelStatusLock&) = delete;
  ChannelStatusLock& operator=(const ChannelStatusLock&) = delete;

 private:
  std::recursive_mutex* mutex_;
};

#endif  // ZAV_BRIDGEINTERNAL_H
