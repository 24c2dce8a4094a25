// boardremote.cpp: reads of a remote device's register block that report
// a device that did not answer.
#include "boardremote.h"

#include "bridgeio.h"
#include "bridgetable.h"
#include "carrierfacts.h"
#include "dprchannel.h"

int BridgeTransferError(int handle) {
  if (!IsBridgeTableHandle(handle)) return 0;
  const t_RemoteDeviceInfo& e = remoteDevices[handle];
  if (!e.remoteAccess || e.pHostToDeviceRawMemory == nullptr) return 0;
  return e.pHostToDeviceRawMemory->GetLastError();
}

int RemoteCarrierRead(WORD dev, DWORD_PTR offset, WORD* words, DWORD count, const char* label) {
  int handle = -1;
  const int rc = b2drmInitRemoteDeviceModule(dev, kCarrierModule, &handle);
  if (rc != 0) return rc;
  // The temporary entry's base address is 0: the address is the offset.
  if (count == 1) {
    words[0] = b2drmReadWordFromDpr(offset, label, handle);
  } else if (count > 1) {
    b2drmReadWordBufferFromDpr(offset, words, count, label, handle);
  }
  const int err = count > 0 ? BridgeTransferError(handle) : 0;
  b2drmReleaseRemoteAccessToDevice(dev, kCarrierModule, handle);
  return err;
}
