// usbchannelfields.h: the fields both USB transports add to CHost2Dpr, in
// the order the exported transport classes lay them out (a class derived
// from a transport reaches them), and the view of them that the shared USB
// steps take. Internal to the transports, but in the channel's public folder
// because the exported transport classes derive from it: it includes public
// headers only. Adds no virtual operation.
#ifndef ZAV_USBCHANNELFIELDS_H
#define ZAV_USBCHANNELFIELDS_H

#include <atomic>

#include "dprchannel.h"
#include "usblink.h"
#include "wintypes.h"

// `Slots`: how many module numbers have a parked interrupt reply slot.
template <unsigned Slots>
class CUsbChannelFields : public CHost2Dpr {
 protected:
  enum {
    kTextSize = 256,  // serial number and model text
    kParkedSlots = Slots,
    kParkedReplySize = kDprMessageBufferSize,
  };

  // The handle stays -1 until an open succeeds.
  CUsbChannelFields(WORD vendorID, WORD productID, BYTE dataOrIntFlag)
      : mVendorID(vendorID), mProductID(productID), mDataOrIntFlag(dataOrIntFlag), mEUHandle(-1) {}

  // The shared steps' view of this object: its handle and parked replies,
  // with the transport's own resynchronisation flags (one flag may stand for
  // both pipes), read time-out, reader flag and, where the transport keeps
  // them, its pending-arm and disarm tables.
  UsbLinkState mLinkState(bool& dataResync, bool& intResync, unsigned int& libTimeoutMs,
                          bool& intReading, bool* timedOutFlags, std::atomic<bool>* disarmedFlags) {
    return UsbLinkState{mEUHandle,     dataResync,      intResync,
                        libTimeoutMs,  mReadIntMessage, mReadIntMessagePresentFlag,
                        timedOutFlags, disarmedFlags,   Slots,
                        intReading};
  }

  WORD mVendorID;
  WORD mProductID;
  char mSerialNum[kTextSize];
  char mDeviceTypeString[kTextSize];
  BYTE mDataOrIntFlag;
  ZAV_USB_HANDLE mEUHandle;
  BYTE mReadIntMessage[Slots][kParkedReplySize];
  bool mReadIntMessagePresentFlag[Slots];
};

#endif  // ZAV_USBCHANNELFIELDS_H
