// discerrtext.cpp: the discrete library's error texts. A code without a row
// here that the access layer's table lists (the channel's codes that remote
// reads hand on) gets that table's text with this library's newline, so
// that every code the library returns has a text.
#include "discrete.h"

#include <string.h>

#include "unlistedtexts.h"

namespace {

// One row of the fixed table, pairing a negative return code with its newline-ended text.
struct ErrorText {
  int code;
  const char* text;
};

// Kernel interface codes have texts of this library's own wording.
const ErrorText kTexts[] = {
    {-2, "Illegal value used as input [einval]\n"},
    {-5, "Not enough memory for Simulation [sim_no_mem]\n"},
    {-25, "Initialization could not identify module specified [enoid]\n"},
    {-26, "Timed out waiting for reset [etimeoutreset]\n"},
    {-27, "Module specified on ZAV-Zolt board is not Discrete module [ewrngmodule]\n"},
    {-28, "No ZAV-Zolt module present at specified location [enomodule]\n"},
    {-33,
     "Invalid handle specified; should be value returned by Initialization function [ebadhandle]\n"},
    {-36, "Attempt to initialize too many modules [eboardtoomany]\n"},
    {-37, "This feature is not supported in this HW Rev [enotsupported]\n"},
    {-500, "Invalid discrete number specified [ebaddisnum]\n"},
    {-501, "This function cannot be carried out when module is started [estarted]\n"},
    {-502, "No complete discrete data in FIFO [edisFIFOempty]\n"},
    {-503, "Function not applicable to this discrete designation [edesig]\n"},
    {-504, "This function cannot be carried out when module is stopped [estopped]\n"},
    {-505, "Did not call function Configure_IRIG_DISCR [eNoIrigModeSet]\n"},
    {-506,
     "Called function Configure_IRIG_DISCR; use Read_FIFO_Discretes_IRIG_DISCR [eIrigTimetagSet]\n"},
    {-1001, "Cannot open kernel device; check ZavConfig settings [eopenkernel]\n"},
    {-1002, "Kernel driver cannot map memory [ekernelcantmap]\n"},
    {-1003, "Error in kernel Release_Event_Handle [ereleventhandle]\n"},
    {-1004, "Error in kernel Get_Interrupt_Count [egetintcount]\n"},
    {-1005, "Error in kernel Get_Channel_Interrupt_Count [egetchintcount]\n"},
    {-1006, "Error in kernel Get_Interrupt_Channels [egetintchannels]\n"},
    {-1007, "Error in kernel writeIOByte [ewriteiobyte]\n"},
    {-1008, "Error in kernel ReadIoByte [ereadiobyte]\n"},
    {-1009, "Error in kernel Get_Event_Handle, first part [egeteventhand1]\n"},
    {-1010, "Error in kernel Get_Event_Handle, second part [egeteventhand2]\n"},
    {-1011, "Error in OpenSCManager in StartKernelDriver [eopenscmant]\n"},
    {-1012, "Error in OpenService in StartKernelDriver [eopenservicet]\n"},
    {-1013, "Error in StartService in StartKernelDriver [estartservice]\n"},
    {-1014, "Error in OpenSCManager in StopKernelDriver [eopenscmanp]\n"},
    {-1015, "Error in OpenService in StopKernelDriver [eopenservicep]\n"},
    {-1016, "Error in ControlService in StopKernelDriver [econtrolservice]\n"},
    {-1017, "Error in kernel UnMapMemory [eunmapmem]\n"},
    {-1018, "Error in Get_IRQ_Number [egetirq]\n"},
    {-1019,
     "Error allocating resources. see readme for details on resource allocation problems[eallocresources]\n"},
    {-1020, "Error in kernel GetRamSize [egetramsize]\n"},
    {-1021, "Error in kernel write attrib [ekernelwriteattrib]\n"},
    {-1022, "Kernel readattrib error [ekernelreadattrib]\n"},
    {-1023, "Cannot open kernel device; check ZavConfig settings [ekernelporvik]\n"},
    {-1024, "Kernel Oscheck error [ekernelOscheck]\n"},
    {-1025, "Kernel porvikload error [ekernelporvikload]\n"},
    {-1026, "Kernel iswin2000compatible error [ekerneliswin2000compatible]\n"},
    {-1027, "Kernel bankramsize error [ekernelbankramsize]\n"},
    {-1028, "Kernel getcardtype error [ekernelgetcardtype]\n"},
    {-1029, "Invalid module number specified [emodnum]\n"},
    {-1030, "Card not configured. Reboot after ZavConfig is run and card is in slot [regnotset]\n"},
    {-1031, "Kernel GetBankPhysAddr error [ekernelbankphysaddr]\n"},
    {-1032, "Kernel CloseKernelDevice error [ekernelclosedevice]\n"},
    {-1034, "Kernel error: device not open [ekerneldevicenotopen]\n"},
    {-1035, "Kernel intialization error [ekernelinitmodule]\n"},
    {-1036, "Kernel error: bad input parameter [ekernelbadparam]\n"},
    {-1037, "Kernel error: invalid pointer to output buffer [ekernelbadpointer]\n"},
    {-1038, "Wait for Interrupt function returned with timeout [ekerneltimeout]\n"},
    {-1039, "Operating System is not Windows 2000 [ekernelnotwin2000]\n"},
    {-1040, "Request_Interrupt_Notification error [erequestnotification]\n"},
    {-1041, "Designated card is not a PCIZolt card [ekernelnotZoltcard]\n"},
};

// The table is searched in order and the first matching row's text is returned. nullptr means the
// code has no row here.
const char* FixedText(int code) {
  for (const ErrorText& e : kTexts)
    if (e.code == code) return e.text;
  return nullptr;
}

}  // namespace

extern "C" ZAV_API char* Print_Error_DISCR(int errorcode) {
  // Texts of this library's own wording take precedence, so the fallback is used only for codes
  // missing from kTexts.
  if (const char* text = FixedText(errorcode)) return const_cast<char*>(text);
  // The fallback is created on first use of an unlisted code and lives for the rest of the
  // program. Its construction is thread-safe as a function-local static. The first argument is the
  // text for codes that neither table knows, and the second is this library's line ending.
  static UnlistedTexts* const others = new UnlistedTexts("No such error", "\n");
  // The returned string must not be written through, despite the non-const return type.
  return const_cast<char*>(others->Text(errorcode));
}

extern "C" ZAV_API int Get_Error_String_DISCR(int errcode, int errlen, char* errstring) {
  // A null buffer or a length below 1 returns DISCR_EINVAL and leaves the buffer untouched.
  if (errstring == nullptr || errlen < 1) return DISCR_EINVAL;
  // Zeroing the whole buffer first means the copy below is always followed by a terminator.
  memset(errstring, 0, static_cast<size_t>(errlen));
  const char* text = Print_Error_DISCR(errcode);
  // At most errlen - 1 characters are copied, and the newline is copied like any other character.
  // For example, errlen 10 and a longer text give its first 9 characters and a zero, while errlen
  // 1 gives an empty string.
  memcpy(errstring, text, strnlen(text, static_cast<size_t>(errlen) - 1));
  return 0;
}
