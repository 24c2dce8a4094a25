// boardremote.cpp: reads of a remote device's register block that report
// a device that did not answer.
#include "boardremote.h"

#include "bridgeio.h"
#include "carrierfacts.h"

int RemoteModuleRead(WORD dev, WORD module, DWORD_PTR offset, WORD* words, DWORD count,
                     const char* label) {
  int handle = -1;
  const int rc = b2drmInitRemoteDeviceModule(dev, module, &handle);
  if (rc != 0) return rc;
  // The temporary entry's base address is 0: the address is the offset.
  int err = 0;
  if (count == 1) {
    words[0] = b2drmReadWordFromDpr(offset, label, handle);
    err = b2drmGetLastReadError();
  } else if (count > 1) {
    b2drmReadWordBufferFromDpr(offset, words, count, label, handle);
    err = b2drmGetLastReadError();
  }
  b2drmReleaseRemoteAccessToDevice(dev, module, handle);
  return err;
}

int RemoteCarrierRead(WORD dev, DWORD_PTR offset, WORD* words, DWORD count, const char* label) {
  return RemoteModuleRead(dev, kCarrierModule, offset, words, count, label);
}
