// zavzolt.h: the carrier-board API: identification of carrier boards, remote
// devices and their modules, the time-tag source, module resets, register
// peeks and pokes, the timer, watchdog and IRIG-B decoder, and the board
// error texts. Every call takes a device number (or a timer handle from
// Init_Timers_Zolt) and works alike on a local board (kernel driver, bank 4)
// and on a remote device (module 4 through the device memory bridge).
//
// Results: 0 (or the value stated) for success, else a negative code: the
// board codes of zolterrcodes.h, or on a remote path the bridge's and
// transports' codes -3100 to -3400 (errcodes.h). Every call that reads a
// remote device's registers returns the data channel's code when a read
// fails (-3285 when the device does not answer in time), besides the codes
// named on the call, and takes nothing from that read; IsTimerRunning_Zolt,
// which answers a BOOL, puts the code in *errorcondition.
// Get_Error_String_Zolt turns any of them into a text.
//
// Threads: none of these calls may run at the same time as another call of
// this API unless its comment says otherwise: a local call opens and closes
// the device, which the kernel interface leaves to one thread at a time,
// and the register sequences of one timer handle must not interleave.
// Callers on several threads serialise their calls (the Python module does,
// by its interpreter lock). The remote-information cache and the timer
// handle table keep their own locks all the same.
#ifndef ZAV_ZAVZOLT_H
#define ZAV_ZAVZOLT_H

#include "wintypes.h"
#include "zavexport.h"
#include "zolterrcodes.h"
#include "zoltregs.h"

enum {
  ZAV_ZOLT_TIMER_HANDLES = 16,      // timer handles 0-15
  ZAV_ZOLT_QORB_INFO_ENTRIES = 16,  // remote devices cached at once
  ZAV_ZOLT_BOARD_NAME_SIZE = 23,    // longest board name with its terminator
  ZAV_ZOLT_MODULE_NAME_SIZE = 30,   // t_ModuleInfo.moduleNameStr
  ZAV_ZOLT_ERRSTR_SIZE = 50         // errStr
};

#ifdef __cplusplus
extern "C" {
#endif

// Text of the last unlisted code that Print_Error_Zolt formatted.
ZAV_API extern char errStr[ZAV_ZOLT_ERRSTR_SIZE];

// The preload value that the last watchdog kick wrote back.
ZAV_API extern WORD g_preloadval;

// ---- Board and module identification ------------------------------------

// TRUE when the device registry lists `dev` as a remote device.
// Thread-safe.
ZAV_API BOOL IsQorbFamilyDevice_Zolt(WORD dev);

// 0 when `globreg` is a carrier-family register block (the high byte of
// boardType, or of boardSigId when boardType is 0, is 0x40, 0xAF, 0xE4 or
// 0xE8); -1041 otherwise; -1002 for a null block. Thread-safe.
ZAV_API int VerifyZoltSeriesBoard(t_globalRegsZolt* globreg);

// Board type: boardType, or boardSigId AND 0xFF00 when that is 0. Locally a
// type outside the carrier family gives -1041; remotely the cached type is
// delivered as it is.
ZAV_API int Get_ZoltBoard_Type(WORD dev, WORD* boardtype);

// Type (0-31) of module 0-7; -1029 for a module above 7. Locally types 26
// and 28 read as 27 when bank 0 carries the mark 0x8023 at byte 0x8E.
ZAV_API int Get_ZoltModule_Type(WORD dev, WORD module_num, WORD* modtype);

// Board name into `pBoardName` (at least ZAV_ZOLT_BOARD_NAME_SIZE bytes):
// the name of the board type, "Unrecognized Board" for an unknown type, or
// "No Board Recognized" with the error of a failed type query.
ZAV_API int Get_ZoltBoard_Name(WORD dev, char* pBoardName);

// boardSigId AND 0xF.
ZAV_API int Get_UniqueID_PZolt(WORD dev, WORD* pwUniqueID);

// fpgaRevision, the interface revision.
ZAV_API int Get_ZoltInterface_Rev(WORD dev, WORD* interface_rev);

// Selects time-tag clock source 0 or 1 (-1087 otherwise; -1088 on the
// express-card boards 0xE401 and 0xE402).
ZAV_API int Select_Time_Tag_Source_Zolt(WORD dev, WORD source);

// The time-tag clock source, 0 or 1 (-1088 on the express-card boards).
ZAV_API int Get_Time_Tag_Source_Zolt(WORD dev, WORD* source);

// Resets module 0-7 (-1029 above 7).
ZAV_API int Reset_Module_Zolt(WORD dev, WORD module_num);

// Resets the time tags of all modules of the board.
ZAV_API int Reset_Timetags_On_All_Modules_Zolt(WORD dev);

// Index 0-15 of the remote device's cache entry, filled by reading its
// register block at the first call; -1068 when 16 other devices fill the
// cache; a failed read is returned and caches nothing.
ZAV_API int Lookup_Qorb_Info_Zolt(WORD dev);

// Extended description of a remote device (the record is cleared first);
// -1092 for a device that is not remote.
ZAV_API int Get_Extended_Qorb_Info(WORD dev, t_INSTANCE_EXTENDED_ZAVQORBINFO* pExtendedQorbInfo);

// Type, access width, family and name of module 0-7 (-1029 above 7, the
// record untouched then).
ZAV_API int Get_ZoltModule_Info(WORD dev, WORD module_num, t_ModuleInfo* pModuleInfo);

// Sets pModuleInfo->moduleFamily to 8 when the word at `offset` of module
// `module_num` of an open local board reads 8 (a Quaz-family module); the
// access width is pModuleInfo->numOfBitsAccess. Returns the mapping's
// result; -1036 for an offset outside the module's bank.
ZAV_API int CheckMQKFlag(WORD dev, WORD module_num, DWORD_PTR offset, t_ModuleInfo* pModuleInfo);

// Get_ZoltModule_Info into a record without the name and a caller buffer of
// `moduleNameStrSize` bytes (at most 30 used, always terminated); -1036 for
// a size of 0 or less.
ZAV_API int Get_ZavModule_Info_Zolt(WORD dev, WORD module_num, t_ZavModuleInfo* pZavModuleInfo,
                                    char* pModuleNameStr, int moduleNameStrSize);

// 1 when the board can do DMA, else 0 (also when its type cannot be read).
ZAV_API int IsDMASupported_Zolt(WORD dev);

// 1 when the board can do DMA with a fixed card address, else 0 (also when
// its type or interface revision cannot be read).
ZAV_API int IsRepetitiveDMASupported_Zolt(WORD dev);

// 1 when the board type is a PCI Express (or express-card) board, else 0.
// Thread-safe.
ZAV_API int IsPciExpress_Zolt(WORD wBoardType);
ZAV_API int IsExpressCard_Zolt(WORD wBoardType);

// One word of the register block at byte `offset` (rounded down to even).
// Locally an offset outside bank 4 gives -1036.
ZAV_API int PeekWORD_Zolt(WORD dev, WORD offset, WORD* pData);

// Writes one word of the register block; bounds as PeekWORD_Zolt.
ZAV_API int PokeWORD_Zolt(WORD dev, WORD offset, WORD data);

// `numWordsToRead` words of the register block from byte `offset`; a
// negative count, or locally a run outside bank 4, gives -1036.
ZAV_API int PeekWORDBuffer_Zolt(WORD dev, DWORD_PTR offset, WORD* pData, int numWordsToRead);

// ---- Timers, watchdog and IRIG-B -----------------------------------------

// The device's timer handle (0-15), shared by all its users; -1068 when 16
// devices hold handles; -1042 for a local board whose interface revision
// has no timer. A local device stays open, a remote one connected, until
// the last Release_Timers_Zolt.
ZAV_API int Init_Timers_Zolt(WORD device_num, int* pHandle);

// Drops one use of the handle; -1067 for a bad or free handle.
ZAV_API int Release_Timers_Zolt(int handle);

// The handle's record (null first, and on -1067).
ZAV_API int Get_PtrBoardInstance_Zolt(int handle, INSTANCE_ZAVZOLT** ppBoardInstance);

// IRIG-B. Every call below answers -1067 for a bad handle and -1088 on the
// express-card boards.
// Writes the IRIG-B command (flag AND 0x300).
ZAV_API int SetIrig_Zolt(int handle, WORD flag);
// *availFlag = 1 when the decoder has a time, else 0.
ZAV_API int IsIrigTimeavail_Zolt(int handle, int* availFlag);
// Seconds of the day, 1 to 86399 (a count of 86400 wraps to 0).
ZAV_API int GetIrigSeconds_Zolt(int handle, unsigned long* seconds);
// Day of the year, hours, minutes and seconds, with carries applied.
ZAV_API int GetIrigTime_Zolt(int handle, t_IrigTime* IrigTime);
// The 27 IRIG-B control bits.
ZAV_API int GetIrigControl_Zolt(int handle, unsigned long* control);

// Starts the timer for `microsecsToCount` µs (0: nothing is written); the
// flags are 0 or 1 (-1065 reload, -1066 interrupt, -1062 global reset);
// -1089 interrupt on a remote device; -1064 timer already running; -1036
// above 4294836225 µs. *timeoffset receives the microseconds left uncounted.
ZAV_API int StartTimer_Zolt(int handle, unsigned long microsecsToCount, int reload_flag,
                            int interrupt_flag, int globreset_flag, int* timeoffset);

// Stops the timer and delivers its count in microseconds.
ZAV_API int StopTimer_Zolt(int handle, unsigned long* timervalue);

// The timer's count in microseconds; the timer keeps running.
ZAV_API int ReadTimerValue_Zolt(int handle, unsigned long* timervalue);

// TRUE while the timer runs. FALSE when it is stopped, and also for a bad
// handle or a control word that could not be read: *errorcondition (may be
// null) is then -1067 or the data channel's code; else it is 0.
ZAV_API BOOL IsTimerRunning_Zolt(int handle, int* errorcondition);

// Kicks the watchdog: reloads the running timer's preload; -1063 when the
// timer is stopped.
ZAV_API int ResetWatchdogTimer_Zolt(int handle);

// The carrier's own interrupt (bank 4) of a local board; a remote device
// answers -1036 (the initialisation 0). The wait blocks the caller for at
// most `timeout` ms. Any thread may wait while another counts.
ZAV_API int InitializeInterrupt_PZolt(int handle);
ZAV_API int Wait_for_Interrupt_PZolt(int handle, unsigned int timeout);
ZAV_API int Get_Interrupt_Count_PZolt(int handle, unsigned int* Sys_Interrupts_Ptr);

// ---- Board error texts ----------------------------------------------------

// The fixed text of a board code; for a remote-access failure code
// (errtexts.h), its text there and a newline (kept for the life of the
// process); for any other code, 0 included, "No such error <code>\n"
// formatted into errStr (overwritten by
// the next such call; not thread-safe then).
ZAV_API const char* Print_Error_Zolt(int errorcode);

// Copies the text of any board or remote-access code into `errstring`
// (`errlen` bytes, all cleared first, always terminated); returns 0, or
// -1036 for errlen of 0 or less or a null buffer, writing nothing.
// Thread-safe.
ZAV_API int Get_Error_String_Zolt(int errcode, int errlen, char* errstring);

#ifdef __cplusplus
}
#endif

#endif  // ZAV_ZAVZOLT_H
