// bridgeinternal.h: what the bridge's source files share and nothing outside
// the bridge needs: its locks, the test for a remote entry, the interrupt
// offsets by module type and the lock that keeps a channel's last error the
// outcome of the caller's own call. Internal, not exported.
#ifndef ZAV_BRIDGEINTERNAL_H
#define ZAV_BRIDGEINTERNAL_H

#include <memory>
#include <utility>

#include "bridgetable.h"
#include "critsect.h"
#include "dprchannel.h"
#include "dprchannelguard.h"

// The bridge's three recursive locks, built in this order right after the
// start-up object (bridgestartup.cpp). exclusiveRelease is the one bridge
// lock of connect, register and release: a connect's borrowing of a USB
// device's channels and a release's drop of its hold run under it, so no
// release deletes channels that a connect is borrowing.
//
// Lock order. The bridge's code refers here; a thread that holds a lock of
// this list takes only locks further down it:
//   1. exclusiveRelease (connect, register, release) or exclusiveIntCount
//      (interrupt count), never one under the other.
//   2. A USB transport's interrupt lock, which guards its parked interrupt
//      replies (usb2channel.h, usb3channel.h); taken by interrupt waits
//      only, under no bridge lock.
//   3. A channel's own lock, CHost2Dpr::mExclusiveReadWrite: the channel
//      holds it through each operation, the bridge through ChannelStatusLock
//      below. One channel's at a time: no thread holds two channels' locks.
//   4. The bridge log's lock (bridgelog.cpp), under which nothing else is
//      taken.
// A multiple wait's own mutex (BridgeMultiWait, bridgeirq.cpp) stands apart:
// its threads and its caller take it while they hold no other lock and take
// nothing under it.
extern CCriticalSectionSynchronization exclusiveIntCount;
extern CCriticalSectionSynchronization exclusiveRelease;
extern CCriticalSectionSynchronization exclusiveIntNotifySubscribe;

// Held for one connect, register, release or count.
using BridgeLock = ChannelGuard;

// The channels of one connection and the count of the entries that hold
// them: every module of a USB device holds its device's one set, which lives
// until the last of them is released. A NET connection's set has one holder.
// Counted only under exclusiveRelease.
class SharedChannels {
 public:
  // A new set with one holder. `interrupt` null: the data channel serves
  // interrupts too (USB 3).
  static SharedChannels* Adopt(std::unique_ptr<CHost2Dpr> data,
                               std::unique_ptr<CHost2Dpr> interrupt) {
    return new SharedChannels(std::move(data), std::move(interrupt));
  }
  CHost2Dpr* Data() const { return data_.get(); }
  CHost2Dpr* Interrupt() const { return interrupt_ ? interrupt_.get() : data_.get(); }
  // Another holder.
  SharedChannels* Hold() {
    ++holders_;
    return this;
  }
  // Drops one holder; the last one deletes the set, closing its channels.
  // True when it did.
  bool Drop() {
    if (--holders_ > 0) return false;
    delete this;
    return true;
  }

 private:
  SharedChannels(std::unique_ptr<CHost2Dpr> data, std::unique_ptr<CHost2Dpr> interrupt)
      : data_(std::move(data)), interrupt_(std::move(interrupt)) {}
  ~SharedChannels() = default;

  // The interrupt channel goes first, as it was opened last.
  std::unique_ptr<CHost2Dpr> data_;
  std::unique_ptr<CHost2Dpr> interrupt_;
  int holders_ = 1;
};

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
// call and its reading. It is the channel's own lock, held once more across
// the call and the reading (third in the lock order above), so never held
// across a call that takes a bridge lock.
class ChannelStatusLock {
 public:
  explicit ChannelStatusLock(const CHost2Dpr* channel) : guard_(channel->ChannelLock()) {}

 private:
  ChannelGuard guard_;
};

#endif  // ZAV_BRIDGEINTERNAL_H
