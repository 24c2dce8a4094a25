// zolterrcodes.h: the board error codes that the kernel driver interface
// returns, by the symbolic names their texts carry. The kernel time-out,
// ekerneltimeout (-1038), is shared with the remote-access codes and lives
// in errcodes.h. The last three codes have no text of their own.
#ifndef ZAV_ZOLTERRCODES_H
#define ZAV_ZOLTERRCODES_H

#include "errcodes.h"

enum ZavBoardErrorCode : int {
  eopenkernel = -1001,           // the device node cannot be opened
  ekernelcantmap = -1002,        // bank request, window or mapping failed
  egetintcount = -1004,          // request 2 failed
  egetchintcount = -1005,        // request 3 failed
  egetintchannels = -1006,       // request 4 failed
  egeteventhand1 = -1009,        // request 6 failed
  egetirq = -1018,               // request 5 failed
  emodnum = -1029,               // module number above 7
  ekerneldevicenotopen = -1034,  // device not open
  ekernelbadparam = -1036,       // bad device, bank, pair or argument
  ekernelnotZoltcard = -1041,    // the carrier signature is not a carrier's
  eDmaCountMismatch = -1100,     // the driver moved another count than asked
  eDmaBadRequest = -1104,        // bad repeat code, length or range
  eKernelWaitFailed = -1105,     // request 8 or 9 failed
};

#endif  // ZAV_ZOLTERRCODES_H
