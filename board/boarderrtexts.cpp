// boarderrtexts.cpp: the texts of the board codes and the two text calls.
// A code without a row here is handed to the remote-access table, so one
// call turns any code of the lower layers into a text.
#include <stdio.h>
#include <string.h>

#include "errtexts.h"
#include "unlistedtexts.h"
#include "zavzolt.h"

// Print_Error_Zolt writes the text of a code that no table knows into this buffer and returns a
// pointer to it, so each such call overwrites the text an earlier one returned; snprintf cuts a
// longer text to ZAV_ZOLT_ERRSTR_SIZE bytes, terminator included.
char errStr[ZAV_ZOLT_ERRSTR_SIZE];

namespace {

// One row pairs a board code with the exact text returned for it; every text ends in a newline,
// which the handed-on texts are given too so that both kinds look alike.
struct BoardTextRow {
  int code;
  const char* text;
};

// Exact texts; the odd spacing of some and the missing bracket of -1031 are
// the texts callers have always seen.
constexpr BoardTextRow kBoardTexts[] = {
    {eopenkernel, "Error opening kernel device; check ZavConfig settings [eopenkernel]\n"},
    {ekernelcantmap, "Error mapping memory [ekernelcantmap]\n"},
    {ereleventhandle, "Error releasing the event handle [ereleventhandle]\n"},
    {egetintcount, "Error getting interrupt count  [egetintcount]\n"},
    {egetchintcount, "Error getting channel interrupt count  [egetchintcount]\n"},
    {egetintchannels, "Error getting interrupt channels [egetintchannels]\n"},
    {ewriteiobyte, "Error writing I/O memory [ewriteiobyte]\n"},
    {ereadiobyte, "Error reading I/O memory [ereadiobyte]\n"},
    {egeteventhand1, "Error getting event handle (in first stage) [egeteventhand1]\n"},
    {egeteventhand2, "Error getting event handle (in second stage) [egeteventhand2]\n"},
    {eopenscmant, "Error opening Service Control Manager (in startkerneldriver) [eopenscmant]\n"},
    {eopenservicet,
     "Error opening Service Control Manager (in stopkerneldriver)  [eopenservicet]\n"},
    {estartservice, "Error starting kernel service (in startkerneldriver)  [estartservice]\n"},
    {eopenscmanp, "Error opening Service Control Manager (in stopkerneldriver)  [eopenscmanp]\n"},
    {eopenservicep, "Error opening kernel service (in stopkerneldriver)  [eopenservicep]\n"},
    {econtrolservice, "Error in control service (in stopkerneldriver) [econtrolservice]\n"},
    {eunmapmem, "Error unmapping memory [eunmapmem]\n"},
    {egetirq, "Error getting IRQ number [egetirq]\n"},
    {eallocresources,
     "Error allocating resources; see readme.pdf for details on resource allocation problems [eallocresources]\n"},
    {egetramsize, "Error getting RAM size [egetramsize]\n"},
    {ekernelwriteattrib, "Error writing attribute memory [ekernelwriteattrib]\n"},
    {ekernelreadattrib, "Error reading attribute memory [ekernelreadattrib]\n"},
    {ekernelporvik, "Error opening kernel device; check ZavConfig set up [ekernelporvik]\n"},
    {ekernelOscheck, "Error determining operating system [ekernelOscheck]\n"},
    {ekernelporvikload, "Error loading porvik.dll [ekernelporvikload]\n"},
    {ekerneliswin2000compatible,
     "Error determining Windows 2000 compatibility [ekerneliswin2000compatible]\n"},
    {ekernelbankramsize, "Error determining memory size [ekernelbankramsize]\n"},
    {ekernelgetcardtype, "Error getting card type [ekernelgetcardtype]\n"},
    {emodnum, "Invalid module number specified [emodnum]\n"},
    {regnotset,
     "Module not configured; reboot after ZavConfig is run and board is in slot [regnotset]\n"},
    {ekernelbankphysaddr, "Error getting physical memory addressekernelbankphysaddr]\n"},
    {ekernelclosedevice, "Error closing kernel device [ekernelclosedevice]\n"},
    {ekerneldevicenotopen, "Error returned by kernel: device not open [ekerneldevicenotopen]\n"},
    {ekernelinitmodule, "Error initializing kernel [ekernelinitmodule]\n"},
    {ekernelbadparam, "Error returned by kernel: bad input parameter [ekernelbadparam]\n"},
    {ekernelbadpointer,
     "Error returned by kernel: invalid pointer to output buffer [ekernelbadpointer]\n"},
    {ekerneltimeout, "Timeout expired before interrupt occurred [ekerneltimeout]\n"},
    {ekernelnotwin2000,
     "Error returned by kernel: operating system is not Windows 2000 compatible [ekernelnotwin2000]\n"},
    {erequestnotification, "Error requesting interrupt notification [erequestnotification]\n"},
    {ekernelnotZoltcard,
     "Error returned by kernel: designated board is not ZAV-Zolt Series board [ekernelnotZoltcard]\n"},
    {enotimersirig,
     "Timers and IrigB are not supported on this version of ZAV-Zolt board [enotimersirig]\n"},
    {eviclosedev, "Error in ViClose device[eviclosedev]\n"},
    {evicloserm, "Error in ViClose DefaultRM [evicloserm]\n"},
    {eopendefaultrm, "Error in viOpenDefaultRM [eopendefaultrm]\n"},
    {eviopen, "Error in viOpen [eviopen]\n"},
    {evimapaddress, "Error in viMapAddress [evimapaddress]\n"},
    {evicommand, "Error in VISA command [evicommand]\n"},
    {einstallhandler, "Error in VISA install int handler [einstallhandler]\n"},
    {eenableevent, "Error in VISA enable event [eenableevent]\n"},
    {euninstallhandler, "Error VISA uninstall int handler [euninstallhandler]\n"},
    {eclocksource, "Invalid clock source specified [eclocksource]\n"},
    {edevnum, "Illegal device number (must be 0-255) [edevnum]\n"},
    {einstr, "Bad ViSession value (instr)[einstr]\n"},
    {eparmglobalreset,
     "Illegal parameter used for globalreset_flag in the StartTimer_Zolt function [eparmglobalreset]\n"},
    {etimernotrunning,
     "Timer not running when function was called; did nothing [etimernotrunning]\n"},
    {etimerrunning, "Timer already running; did nothing [etimerrunning]\n"},
    {eparmreload, "Illegal parameter used for reload_flag in StartTimer_Zolt [eparmreload]\n"},
    {eparminterrupt,
     "Illegal parameter used for interrupt_flag in StartTimer_Zolt [eparminterrupt]\n"},
    {ebaddevhandle,
     "Invalid handle specified; use value returned by Init_Timers_Zolt [ebaddevhandle]\n"},
    {edevtoomany, " Init_Timers_Zolt called for too many boards [edevtoomany]\n"},
    {einvalidOS, "Invalid operating system [einvalidOS]\n"},
    {einvalttagsource, "Invalid time tag source specified [einvalttagsource]\n"},
    {enotforzavard, "ZAVARD does not support this function [enotforzavard]\n"},
    {enotforqorb, "Qorb devices do not support this function or option [enotforqorb]\n"},
};

// Adding or removing a row without updating this count stops the build, so the table cannot change
// size unnoticed.
static_assert(sizeof kBoardTexts / sizeof kBoardTexts[0] == 64, "the board table holds 64 codes");

// Scans the rows in order and returns the first match, so if a code appeared twice the later row
// would never be seen; a null result means the code has no row and tells both callers to hand the
// code on.
const char* BoardText(int code) {
  for (const BoardTextRow& t : kBoardTexts) {
    if (t.code == code) return t.text;
  }
  return nullptr;
}

// Size of the text that the remote-access table is asked for.
constexpr int kQorbTextSize = 255;

}  // namespace

extern "C" {

// Tries three sources in turn: the board table, then the handed-on texts, then a text built in
// errStr. A code known to neither table, say 12345, gives "No such error 12345\n".
const char* Print_Error_Zolt(int errorcode) {
  const char* text = BoardText(errorcode);
  if (text != nullptr) return text;
  // The remote-access texts with the board texts' newline, kept per code.
  static UnlistedTexts* const handedOn = new UnlistedTexts("No such error", "\n");
  text = handedOn->HandedOn(errorcode);
  if (text != nullptr) return text;
  // Reached only when HandedOn also gives null.
  snprintf(errStr, sizeof errStr, "No such error %d\n", errorcode);
  return errStr;
}

// Copies the text of errcode into the caller's errlen bytes and returns 0, for unknown codes too,
// since the remote-access table fills in some text for them; only a bad size or a null buffer
// gives ekernelbadparam.
int Get_Error_String_Zolt(int errcode, int errlen, char* errstring) {
  // A size of 0 or less would clear and terminate before the buffer.
  if (errlen <= 0 || errstring == nullptr) return ekernelbadparam;
  // The table is asked directly rather than through errStr, so that threads
  // do not share a buffer here.
  char qorbText[kQorbTextSize] = {};
  // Board codes are looked up first, just as in Print_Error_Zolt, so both calls give the same text
  // for a board code.
  const char* text = BoardText(errcode);
  // A code without a board row is handed to the remote-access table, which writes its text into
  // qorbText; the zero fill above makes that text empty if nothing is written.
  if (text == nullptr) {
    Get_Error_String_QORB(errcode, kQorbTextSize, qorbText);
    text = qorbText;
  }
  // Clearing the whole buffer first leaves every byte after the copied text zero, which terminates
  // it, since the copy below stops at errlen - 1 bytes.
  memset(errstring, 0, static_cast<size_t>(errlen));
  // strnlen caps the copy at errlen - 1 characters: with errlen 10 and the text of ekernelcantmap,
  // "Error map" is copied and the tenth byte stays zero.
  memcpy(errstring, text, strnlen(text, static_cast<size_t>(errlen) - 1));
  return 0;
}

}  // extern "C"
