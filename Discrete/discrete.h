// discrete.h: the discrete I/O module library. A module is opened into a
// handle (0 to 256) of the process-wide table carddiscr; every call names
// that handle and reaches the module's register block (discreg.h) through
// the device memory bridge, on a local board or a remote device alike.
//
// Codes: 0 or a value stated below on success, else a negative code whose
// text Print_Error_DISCR gives; -33 for a handle that is not open. On a
// remote module, besides the codes named on each call, every call that
// reads the module's registers returns the data channel's code when a read
// fails: a code of the access layer (errcodes.h, -3100 to -3400; -3285 when
// the device does not answer in time), for which Print_Error_DISCR gives the
// access layer's text. The call stops at that read and writes nothing back
// to the module from it. The calls that read nothing never return it:
// Release_Module_DISCR, Discrete_Designation_DISCR,
// Set_Trigger_Destination_DISCR, Set_FIFO_Interrupt_DISCR,
// Start_Discrete_DISCR, Stop_Discrete_DISCR, Poke_DISCR, the IRIG
// conversion and the error texts; the interrupt calls hand on the bridge's
// codes, the channel's among them.
//
// Threads: Init_Module_DISCR and Release_Module_DISCR may be called from
// several threads at once. The other calls may run on different handles in
// parallel; calls on one handle are made by one thread at a time, except the
// interrupt waits and counts, which may run beside the others. Two threads
// reading one module's FIFO would interleave its words.
#ifndef ZAV_DISCRETE_H
#define ZAV_DISCRETE_H

#include <stdint.h>

#include "discreg.h"
#include "irigmoduletime.h"
#include "wintypes.h"
#include "zavexport.h"

enum {
  DISCR_MAX_HANDLES = 257,
  DISCR_BRIDGE_HANDLE_OFFSET = 50,  // bridge handle = discrete handle + 50
  DISCR_MODULE_TYPE = 13,
  DISCR_SIMULATED_CARD = 0xFFFF  // card_addr of a simulated module
};

// Codes of this library besides the kernel interface's -1001 to -1041.
enum {
  DISCR_EINVAL = -2,
  DISCR_ESIM_NO_MEM = -5,
  DISCR_ENOID = -25,
  DISCR_ETIMEOUTRESET = -26,
  DISCR_EWRNGMODULE = -27,
  DISCR_ENOMODULE = -28,
  DISCR_EBADHANDLE = -33,
  DISCR_EBOARDTOOMANY = -36,
  DISCR_ENOTSUPPORTED = -37,
  DISCR_EBADDISNUM = -500,
  DISCR_ESTARTED = -501,
  DISCR_EDISFIFOEMPTY = -502,
  DISCR_EDESIG = -503,
  DISCR_ESTOPPED = -504,
  DISCR_ENOIRIGMODESET = -505,
  DISCR_EIRIGTIMETAGSET = -506
};

typedef struct {
  BOOL allocated;  // 1 while the handle is open
  int card_addr;   // device number
  char devname[20];
  DWORD instr;
  void* card_address;        // local: the mapped module memory
  int module;                // local: bank of the module; remote: module number
  int originalModuleNumber;  // module position 0-7
  int intnum;
  DWORD discreteDesig;            // bit n set: line n is an output
  WORD maxDiscretes;              // 20 or 24
  WORD discreteMidChannelNumber;  // lines per half: 10 or 12
  BOOL isQorb;                    // on a remote device
  BOOL isDebounceSupported;
  BOOL isExternalTrigSupported;
  BOOL isTimetagSupported;
  int irigTtagModeSupported;
  int irigModeEnabled;          // 1 once Configure_IRIG_DISCR succeeded
  WORD outputShadowReg[2];      // output values last written, low and high half
  t_zav_discr_reg* zav_dioreg;  // the register block (remote: the bridge base, 0)
} t_INSTANCE_DISCR;

extern "C" {

ZAV_API extern t_INSTANCE_DISCR carddiscr[DISCR_MAX_HANDLES];

// --- Opening, release, reset ------------------------------------------------

// Opens discrete module `module` (0-7) of device `device` and returns its
// handle, or -36 (no free handle), -1029 (module), -28 (no module there),
// -27 (not a discrete module), the kernel interface's or the bridge's code,
// or the channel's code of a read that attaching the module made (the
// handle is then not opened). The module is attached as it stands (running
// or not, configured or not): nothing is written to it.
ZAV_API int Init_Module_DISCR(int device, int module);
// Frees the handle and its connection. 0 or -33.
ZAV_API int Release_Module_DISCR(int handle);
// Resets the module and waits until it reports the reset done; -26 when it
// does not within 500 ms. The module is then stopped, every line an
// input, plain FIFO mode.
ZAV_API int Reset_DISCR(int handle);
// The module's hardware revision word; -2 for a null pointer. The word is
// written also when the read failed (0 then).
ZAV_API int Get_HWRev_DISCR(int handle, WORD* hwrev);
// Decodes IRIG time words 1-4 (days; hours and minutes; seconds and the two
// high microsecond digits; the four low microsecond digits; all BCD) and adds
// one second, carrying into minutes, hours and days; a day 366 or 367 that
// the carry makes becomes 0. 0, or -2 for a null pointer. Any thread.
ZAV_API int Convert_IrigTimetag_BCD_to_Decimal_DISCR(WORD moduleTime[4],
                                                     t_IrigOnModuleTime* IrigTime);

// --- Configuration --------------------------------------------------------------
// Lines are numbered 0 to maxDiscretes - 1 (else -500); line n is bit n mod
// mid of half n / mid (mid = lines per half).

// Writes line `discreteNum`'s nibble: designation 0 input or 1 output,
// threshold 0 or 2, debounce 0 or 4 (-2 otherwise; debounce needs the
// feature, -37). The module must be stopped (-501). Lines 20-23 of a 24-line
// module have no nibble: -37.
ZAV_API int Configure_Discrete_DISCR(int handledio, int discreteNum, int designation, int threshold,
                                     int debounce);
ZAV_API int Configure_Input_Discrete_DISCR(int handledio, int discreteNum, int threshold,
                                           int debounce);
ZAV_API int Configure_Output_Discrete_DISCR(int handledio, int discreteNum);
// Switches the FIFO to IRIG records for the rest of the handle's life.
// -501 started, -37 not supported.
ZAV_API int Configure_IRIG_DISCR(int handledio);
// 1 for an output, 0 for an input.
ZAV_API int Discrete_Designation_DISCR(int handledio, int discreteNum);
// 0-3 (-2); 2 and 3 need the external trigger feature (-37).
ZAV_API int Set_Trigger_Destination_DISCR(int handledio, WORD triggerDest);
// 0 off, 1 falling edge, 2 rising edge, 3 any change (-2 otherwise).
ZAV_API int Set_Discrete_Trigger_DISCR(int handledio, int discreteNum, int triggerVal);
// Flag 1: interrupt once the FIFO holds `entrycount` (1-1023) records of the
// current mode; flag 0: no FIFO interrupt. -2 otherwise.
ZAV_API int Set_FIFO_Interrupt_DISCR(int handledio, int interruptFlag, WORD entrycount);

// --- Running -----------------------------------------------------------------------

ZAV_API int Start_Discrete_DISCR(int handledio);
ZAV_API int Stop_Discrete_DISCR(int handledio);
ZAV_API int Is_Discrete_Started_DISCR(int handledio, BOOL* startedFlag);

// --- Values --------------------------------------------------------------------------
// Null out-pointers give -2.

ZAV_API int Read_Single_Discrete_DISCR(int handledio, int discreteNum, int* discreteVal);
// (high half << mid) | low half, as the module reports them.
ZAV_API int Read_Register_Discretes_DISCR(int handledio, DWORD* discreteData);
// Sets one output line from the module's current values: -504 stopped, -503
// not an output, -2 value not 0 or 1.
ZAV_API int Write_Single_Discrete_DISCR(int handledio, int discreteNum, int discreteVal);
// Writes every line's value: -2 above the module's lines, -504 stopped.
ZAV_API int Write_Register_Discretes_DISCR(int handledio, DWORD discreteData);

// --- Event FIFO ------------------------------------------------------------------------
// A reader takes words until it has one whole record; words that do not
// start or continue a record are dropped. -502 when the FIFO holds no whole
// record (words taken are lost), -506/-505 for the other mode's reader.

ZAV_API int Read_FIFO_Discretes_DISCR(int handledio, DWORD* discreteData, DWORD* timetag);
// The IRIG time words 1-4 as the record carries them.
ZAV_API int Read_FIFO_Discretes_IRIG_DISCR(int handledio, DWORD* discreteData, WORD* timetag1,
                                           WORD* timetag2, WORD* timetag3, WORD* timetag4);
ZAV_API int Read_FIFO_Discretes_IRIGttag_DISCR(int handledio, DWORD* discreteData,
                                               t_IrigOnModuleTime* IrigTime);
// 2, 1, 8, 4 or 0 by the first of status bits 1, 0, 3, 2 that is set.
ZAV_API int Get_FIFO_Status_DISCR(int handledio, int* fifoStatus);
ZAV_API int Get_FIFO_Usage_DISCR(int handledio, WORD* usage);

// --- Pending bits ------------------------------------------------------------------------

// One line's pending bit; when set, that bit alone is acknowledged.
ZAV_API int Is_Discrete_Pending_DISCR(int handledio, int discreteNum, BOOL* pendingVal);
// Every pending bit, all of them acknowledged.
ZAV_API int Read_Pending_Register_DISCR(int handledio, DWORD* pendingregVal);
// Acknowledges the given bits (-2 beyond the module's lines plus one).
ZAV_API int Reset_Pending_DISCR(int handledio, DWORD resetVal);

// --- Raw register words ---------------------------------------------------------------------
// The word at `offset` rounded down to even, inside the 200-byte register
// block (-2 beyond it).
ZAV_API int Peek_DISCR(int handledio, WORD offset, WORD* val);
ZAV_API int Poke_DISCR(int handledio, WORD offset, WORD val);

// --- Error texts -------------------------------------------------------------------------------

// The code's fixed text, ending "[name]\n"; for a failure code without one
// that the access layer's text call lists (the channel's codes that remote
// calls return), that text and a newline; for any other code, 0 included,
// "No such error %d\n". Every text stays as it is for the life of the
// process (once 4096 codes without a text have been asked for, later ones
// get "No such error\n"). Any thread; the caller
// must not write to it.
ZAV_API char* Print_Error_DISCR(int errorcode);
// Zeroes all `errlen` bytes of `errstring` and copies at most errlen - 1
// characters of the text. 0, or -2 for a null buffer or errlen below 1.
ZAV_API int Get_Error_String_DISCR(int errcode, int errlen, char* errstring);

// --- Interrupts ----------------------------------------------------------------------------------
// -33 for a handle that is not open; a simulated module answers 0 at once.

// Waits at most `timeout` ms for the module's interrupt: 0, -1038 on
// time-out, or the kernel's or bridge's code.
ZAV_API int Wait_For_Interrupt_DISCR(int handledio, DWORD timeout);
ZAV_API int Get_Interrupt_Count_DISCR(int handledio, DWORD* Sys_Interrupts_Ptr);
ZAV_API int InitializeInterrupt_DISCR(int handledio);
// Waits at most `timeout` ms for the first interrupt of the `numints`
// (1-100, else -2) open handles of `handle_array` (null: -2; a handle not
// open: -33), local and remote mixed; bit i of *pInterrupt_Bitfield is set
// for each position i (below 64) whose module interrupted. The bridge's
// result (0 whether an interrupt came or not).
ZAV_API int Wait_For_Multiple_Interrupts_DISCR(int numints, int* handle_array, DWORD timeout,
                                               uint64_t* pInterrupt_Bitfield);

}  // extern "C"

#endif  // ZAV_DISCRETE_H
