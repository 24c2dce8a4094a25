// test_bridgetable.cpp: the connection table's initial state and the entry
// initialiser.
#include "bridgetable.h"

#include <string.h>

#include <gtest/gtest.h>

namespace {

// Checks all n bytes, not just the first, so a string field reset to "" but still holding old
// characters after its terminator fails the check.
bool AllZero(const char* p, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (p[i] != 0) return false;
  return true;
}

// Every field except hThread and intThreadParams.cv, which the initialiser
// leaves alone.
void ExpectInitial(const t_RemoteDeviceInfo& e, int index) {
  // The same checks run for many entries, so the trace names the entry behind any failure.
  SCOPED_TRACE(index);
  EXPECT_EQ(e.currentDeviceNum, 0xFFFE);
  EXPECT_EQ(e.currentModuleNum, 0xFFFE);
  EXPECT_EQ(e.allocated, 0);
  EXPECT_EQ(e.connectCount, 0);
  EXPECT_EQ(e.moduleType, 31);
  EXPECT_FALSE(e.deviceModule32bitAccess);
  EXPECT_EQ(e.baseAddress, 0u);
  EXPECT_FALSE(e.remoteAccess);
  EXPECT_FALSE(e.isNetConnection);
  EXPECT_FALSE(e.isUsb2xxConnection);
  EXPECT_FALSE(e.isUsb3xxConnection);
  EXPECT_TRUE(AllZero(e.deviceTypeStr, sizeof e.deviceTypeStr));
  EXPECT_FALSE(e.isQorbFifoRWSupported);
  EXPECT_FALSE(e.qorbFifoRWSupport_HasBeenChecked);
  EXPECT_EQ(e.vendorId, 0);
  EXPECT_EQ(e.productId, 0);
  EXPECT_TRUE(AllZero(e.serialNumStr, sizeof e.serialNumStr));
  EXPECT_EQ(e.remoteIpAddress, 0u);
  EXPECT_EQ(e.remoteUdpPort, 0);
  EXPECT_EQ(e.localIpAddress, 0u);
  EXPECT_EQ(e.localUdpPort, 0);
  EXPECT_EQ(e.pHostToDeviceRawMemory, nullptr);
  EXPECT_EQ(e.pHostToDeviceInterrupt, nullptr);
  EXPECT_EQ(e.channels, nullptr);
  EXPECT_FALSE(e.debugOn);
  EXPECT_EQ(e.hIntNotifyThread, nullptr);
  EXPECT_EQ(e.intNotifyThreadId, 0u);
  EXPECT_EQ(e.intThreadParams.handle, -1);
  EXPECT_EQ(e.intThreadParams.subscribe, 0);
  EXPECT_EQ(e.intThreadParams.running, 0);
  EXPECT_EQ(e.intThreadParams.hEvent, nullptr);
  EXPECT_EQ(e.intThreadParams.wait, nullptr);
  EXPECT_EQ(e.lastInterruptDataByte, -1);
}

// Sets every field to something other than its initial value.
void Dirty(t_RemoteDeviceInfo& e, pthread_t thread, pthread_cond_t* cv) {
  // Each value set here differs from what ExpectInitial wants, so a field the initialiser forgot
  // to reset shows up as a failure. The pointer fields only need to be non-null, so they point at
  // the entry itself.
  e.currentDeviceNum = 3;
  e.currentModuleNum = 2;
  e.allocated = 1;
  e.connectCount = 2;
  e.moduleType = 4;
  e.deviceModule32bitAccess = true;
  e.baseAddress = 0x1000;
  e.remoteAccess = true;
  e.isNetConnection = true;
  e.isUsb2xxConnection = true;
  e.isUsb3xxConnection = true;
  // The string fields are filled to their full size with no terminator, which AllZero in
  // ExpectInitial would catch if left over.
  memset(e.deviceTypeStr, 'x', sizeof e.deviceTypeStr);
  e.isQorbFifoRWSupported = true;
  e.qorbFifoRWSupport_HasBeenChecked = true;
  e.vendorId = 0x403;
  e.productId = 0x6010;
  memset(e.serialNumStr, 'y', sizeof e.serialNumStr);
  e.remoteIpAddress = 1;
  e.remoteUdpPort = 2;
  e.localIpAddress = 3;
  e.localUdpPort = 4;
  e.pHostToDeviceRawMemory = reinterpret_cast<CHost2Dpr*>(&e);
  e.pHostToDeviceInterrupt = reinterpret_cast<CHost2Dpr*>(&e);
  e.channels = reinterpret_cast<SharedChannels*>(&e);
  e.debugOn = true;
  e.hIntNotifyThread = &e;
  e.intNotifyThreadId = 7;
  // The thread and the condition pointer take real values, so the test can check afterwards that
  // the initialiser kept them.
  e.hThread = thread;
  e.intThreadParams.handle = 12;
  e.intThreadParams.subscribe = 1;
  e.intThreadParams.running = 1;
  e.intThreadParams.hEvent = &e;
  e.intThreadParams.cv = cv;
  e.intThreadParams.wait = reinterpret_cast<BridgeMultiWait*>(&e);
  e.lastInterruptDataByte = 0x5A;
}

}  // namespace

// Nothing in this program runs the start-up object, and the other tests give
// back every entry they dirty, so this is the state the module loads with.
TEST(BridgeTable, EveryEntryStartsFree) {
  // Checks every index from 0 to kNumRemoteDevices - 1.
  for (int i = 0; i < kNumRemoteDevices; ++i) ExpectInitial(remoteDevices[i], i);
}

TEST(BridgeTable, InitialiserResetsAllButThreadAndCondition) {
  pthread_cond_t cv = PTHREAD_COND_INITIALIZER;
  const pthread_t self = pthread_self();
  // Checks the first entry, the last entry and one in the middle, so an off-by-one at either end
  // of the table shows.
  for (int index : {0, 258, kNumRemoteDevices - 1}) {
    Dirty(remoteDevices[index], self, &cv);
    CInitRemoteDevicesInstance::InitRDevInstanceEntry(index);
    ExpectInitial(remoteDevices[index], index);
    EXPECT_TRUE(pthread_equal(remoteDevices[index].hThread, self));
    EXPECT_EQ(remoteDevices[index].intThreadParams.cv, &cv);
    // The initialiser leaves this pointer alone, so it is cleared by hand. Otherwise the entry
    // would keep the address of this function's stack variable.
    remoteDevices[index].intThreadParams.cv = nullptr;
  }
}

TEST(BridgeTable, InitialiserIgnoresHandlesOutsideTheTable) {
  pthread_cond_t cv = PTHREAD_COND_INITIALIZER;
  Dirty(remoteDevices[0], pthread_self(), &cv);
  Dirty(remoteDevices[kNumRemoteDevices - 1], pthread_self(), &cv);
  // -1 and kNumRemoteDevices lie just outside the valid range. Entries 0 and kNumRemoteDevices - 1
  // next to them were dirtied, so any write spilling onto them would clear allocated.
  CInitRemoteDevicesInstance::InitRDevInstanceEntry(-1);
  CInitRemoteDevicesInstance::InitRDevInstanceEntry(kNumRemoteDevices);
  EXPECT_EQ(remoteDevices[0].allocated, 1);
  EXPECT_EQ(remoteDevices[kNumRemoteDevices - 1].allocated, 1);
  // Resets both neighbours so other tests find them free again.
  CInitRemoteDevicesInstance::InitRDevInstanceEntry(0);
  CInitRemoteDevicesInstance::InitRDevInstanceEntry(kNumRemoteDevices - 1);
}
