// kernelcodenames.h: the codes of the kernel driver interface and of the
// carrier-board API that have texts, each with the name its texts carry in
// brackets, for the board and discrete libraries' text tests.
#ifndef ZAV_TESTS_HARNESS_KERNELCODENAMES_H
#define ZAV_TESTS_HARNESS_KERNELCODENAMES_H

#include "codename.h"
#include "zolterrcodes.h"

// -1001 to -1041 less -1033: the board library and the discrete library
// each give these a text of their own.
inline constexpr CodeName kKernelCodeNames[] = {
    ZAV_CODE_NAME(eopenkernel),
    ZAV_CODE_NAME(ekernelcantmap),
    ZAV_CODE_NAME(ereleventhandle),
    ZAV_CODE_NAME(egetintcount),
    ZAV_CODE_NAME(egetchintcount),
    ZAV_CODE_NAME(egetintchannels),
    ZAV_CODE_NAME(ewriteiobyte),
    ZAV_CODE_NAME(ereadiobyte),
    ZAV_CODE_NAME(egeteventhand1),
    ZAV_CODE_NAME(egeteventhand2),
    ZAV_CODE_NAME(eopenscmant),
    ZAV_CODE_NAME(eopenservicet),
    ZAV_CODE_NAME(estartservice),
    ZAV_CODE_NAME(eopenscmanp),
    ZAV_CODE_NAME(eopenservicep),
    ZAV_CODE_NAME(econtrolservice),
    ZAV_CODE_NAME(eunmapmem),
    ZAV_CODE_NAME(egetirq),
    ZAV_CODE_NAME(eallocresources),
    ZAV_CODE_NAME(egetramsize),
    ZAV_CODE_NAME(ekernelwriteattrib),
    ZAV_CODE_NAME(ekernelreadattrib),
    ZAV_CODE_NAME(ekernelporvik),
    ZAV_CODE_NAME(ekernelOscheck),
    ZAV_CODE_NAME(ekernelporvikload),
    ZAV_CODE_NAME(ekerneliswin2000compatible),
    ZAV_CODE_NAME(ekernelbankramsize),
    ZAV_CODE_NAME(ekernelgetcardtype),
    ZAV_CODE_NAME(emodnum),
    ZAV_CODE_NAME(regnotset),
    ZAV_CODE_NAME(ekernelbankphysaddr),
    ZAV_CODE_NAME(ekernelclosedevice),
    ZAV_CODE_NAME(ekerneldevicenotopen),
    ZAV_CODE_NAME(ekernelinitmodule),
    ZAV_CODE_NAME(ekernelbadparam),
    ZAV_CODE_NAME(ekernelbadpointer),
    ZAV_CODE_NAME(ekerneltimeout),
    ZAV_CODE_NAME(ekernelnotwin2000),
    ZAV_CODE_NAME(erequestnotification),
    ZAV_CODE_NAME(ekernelnotZoltcard),
};

// The carrier-board API's codes with a text: -1042, -1050 to -1069 and
// -1087 to -1089.
inline constexpr CodeName kBoardApiCodeNames[] = {
    ZAV_CODE_NAME(enotimersirig),    ZAV_CODE_NAME(eviclosedev),
    ZAV_CODE_NAME(evicloserm),       ZAV_CODE_NAME(eopendefaultrm),
    ZAV_CODE_NAME(eviopen),          ZAV_CODE_NAME(evimapaddress),
    ZAV_CODE_NAME(evicommand),       ZAV_CODE_NAME(einstallhandler),
    ZAV_CODE_NAME(eenableevent),     ZAV_CODE_NAME(euninstallhandler),
    ZAV_CODE_NAME(eclocksource),     ZAV_CODE_NAME(edevnum),
    ZAV_CODE_NAME(einstr),           ZAV_CODE_NAME(eparmglobalreset),
    ZAV_CODE_NAME(etimernotrunning), ZAV_CODE_NAME(etimerrunning),
    ZAV_CODE_NAME(eparmreload),      ZAV_CODE_NAME(eparminterrupt),
    ZAV_CODE_NAME(ebaddevhandle),    ZAV_CODE_NAME(edevtoomany),
    ZAV_CODE_NAME(einvalidOS),       ZAV_CODE_NAME(einvalttagsource),
    ZAV_CODE_NAME(enotforzavard),    ZAV_CODE_NAME(enotforqorb),
};

#endif  // ZAV_TESTS_HARNESS_KERNELCODENAMES_H
