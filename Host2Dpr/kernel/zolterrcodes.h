// zolterrcodes.h: the board error codes of the kernel driver interface and
// the carrier-board API, by the symbolic names their texts carry (texts in
// boarderrtexts.cpp). Many of the codes are returned by no call of this SDK;
// they keep their names because callers of older interfaces still test for
// them. The kernel time-out, ekerneltimeout (-1038), is shared with the
// remote-access codes and lives in errcodes.h. The last five codes have no
// text of their own: the text calls answer them as unlisted codes.
#ifndef ZAV_ZOLTERRCODES_H
#define ZAV_ZOLTERRCODES_H

#include "errcodes.h"

enum ZavBoardErrorCode : int {
  eopenkernel = -1001,     // the device node cannot be opened
  ekernelcantmap = -1002,  // bank request, window or mapping failed
  ereleventhandle = -1003,
  egetintcount = -1004,     // request 2 failed
  egetchintcount = -1005,   // request 3 failed
  egetintchannels = -1006,  // request 4 failed
  ewriteiobyte = -1007,
  ereadiobyte = -1008,
  egeteventhand1 = -1009,  // request 6 failed
  egeteventhand2 = -1010,
  eopenscmant = -1011,
  eopenservicet = -1012,
  estartservice = -1013,
  eopenscmanp = -1014,
  eopenservicep = -1015,
  econtrolservice = -1016,
  eunmapmem = -1017,
  egetirq = -1018,  // request 5 failed
  eallocresources = -1019,
  egetramsize = -1020,
  ekernelwriteattrib = -1021,
  ekernelreadattrib = -1022,
  ekernelporvik = -1023,
  ekernelOscheck = -1024,
  ekernelporvikload = -1025,
  ekerneliswin2000compatible = -1026,
  ekernelbankramsize = -1027,
  ekernelgetcardtype = -1028,
  emodnum = -1029,  // module number above 7
  regnotset = -1030,
  ekernelbankphysaddr = -1031,
  ekernelclosedevice = -1032,
  ekerneldevicenotopen = -1034,  // device not open
  ekernelinitmodule = -1035,
  ekernelbadparam = -1036,  // bad device, bank, pair, offset or argument
  ekernelbadpointer = -1037,
  ekernelnotwin2000 = -1039,
  erequestnotification = -1040,
  ekernelnotZoltcard = -1041,  // not a carrier-family board
  enotimersirig = -1042,       // local board without timer and IRIG-B
  eviclosedev = -1050,
  evicloserm = -1051,
  eopendefaultrm = -1052,
  eviopen = -1053,
  evimapaddress = -1054,
  evicommand = -1055,
  einstallhandler = -1056,
  eenableevent = -1057,
  euninstallhandler = -1058,
  eclocksource = -1059,
  edevnum = -1060,
  einstr = -1061,
  eparmglobalreset = -1062,  // StartTimer_Zolt: global reset flag not 0 or 1
  etimernotrunning = -1063,  // watchdog kick while the timer is stopped
  etimerrunning = -1064,     // timer already running
  eparmreload = -1065,       // StartTimer_Zolt: reload flag not 0 or 1
  eparminterrupt = -1066,    // StartTimer_Zolt: interrupt flag not 0 or 1
  ebaddevhandle = -1067,     // bad or free timer handle
  edevtoomany = -1068,       // all 16 timer handles or cache entries taken
  einvalidOS = -1069,
  einvalttagsource = -1087,   // time-tag source not 0 or 1
  enotforzavard = -1088,      // not on the express-card boards
  enotforqorb = -1089,        // not on a remote device
  eNotQorbDevice = -1092,     // extended information of a local board
  eQorbInfoInvalid = -1096,   // the remote device's cache entry is not valid
  eDmaCountMismatch = -1100,  // the driver moved another count than asked
  eDmaBadRequest = -1104,     // bad repeat code, length or range
  eKernelWaitFailed = -1105,  // request 8 or 9 failed
};

#endif  // ZAV_ZOLTERRCODES_H
