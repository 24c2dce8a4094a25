// zava429.h: the ARINC 429 module library: opening a module (local board,
// remote device, or a simulated module that lives in host memory), receive
// channels with their buffers and label tables, the sequential reader,
// translation tables, the merged receive buffer, transmit channels with
// their message stacks, and time-tagged transmit.
//
// Handles are indexes 0..256 of a process-wide table; an operation that
// takes one answers VYK_ERR_BAD_HANDLE (-33) for a handle that is not open.
// The forms without the _Vyk suffix act on the current handle (the one the
// last open or select chose).
//
// Codes: 0, or the value or count a call states, on success; else a
// negative code of a429errcodes.h or a code of a layer below, passed on
// unchanged. On a remote module, besides the codes named on each call,
// every call that reads module memory returns the data channel's code when
// a read fails: a code of the access layer (errcodes.h, -3100 to -3400;
// -3285 when the device does not answer in time), whose text
// Print_Error_QORB (errtexts.h) gives. The call stops at that read: a
// read-modify-write writes nothing back, and no value or pointer is taken
// from a read that failed. A reader that has already handed out entries
// returns their count instead, and the next call reports the error.
//
// Threads: none of these functions may be called from several threads at
// once; the module table and each module's state are unguarded.
#ifndef ZAV_ARINC429_ZAVA429_H
#define ZAV_ARINC429_ZAVA429_H

#include "a429errcodes.h"
#include "irigmoduletime.h"
#include "vykmem.h"
#include "wintypes.h"
#include "zavexport.h"

extern "C" {

// The value of `table_ptr` that switches a channel's filter table off.
#define VYK_FILTER_DISABLE (reinterpret_cast<usint*>(static_cast<uintptr_t>(0xFFFFFFFFu)))

// Device number of a simulated module.
#define VYK_SIMULATED_DEVICE 0xFFFF

// --- Modules -------------------------------------------------------------------
ZAV_API int Init_Module_Vyk(usint device_num, usint module_num, usint enabled_channels,
                            usint xmt_channels);
ZAV_API int Attach_Module_Vyk(usint device_num, usint module_num, usint* pEnabled_channels,
                              usint* pXmt_channels);
ZAV_API int Init_Attach_Module_Vyk(usint device_num, usint module_num, usint* pEnabled_channels,
                                   usint* pXmt_channels, BOOL initFlag);
ZAV_API int Release_Module_Vyk(int handlevyk);
ZAV_API int Select_Module_Vyk(usint device_num, usint module_num);
ZAV_API int Get_DmaAvailable_Vyk(int handlevyk, int* pDmaEnabled);
ZAV_API int Set_UseDmaIfAvailable_Vyk(int handlevyk, BOOL useDmaFlag);
ZAV_API int Get_UseDmaIfAvailable_Vyk(int handlevyk, BOOL* pUseDmaFlag);
ZAV_API int Test_Qorb_ModuleReset_Vyk(int handlevyk);
ZAV_API void Init_Instance_Structs(void);

// --- Receive channels and label tables ---------------------------------------------
ZAV_API int Setup_Receive_Channel_Vyk(int handlevyk, usint channel, usint config,
                                      usint num_data_words);
ZAV_API int Enable_Lkup_Table_Vyk(int handlevyk, usint channel);
ZAV_API int Enter_Lkup_Entry_Vyk(int handlevyk, usint channel, BYTE label, usint intr);
// `msgptr` is a LOOKUP_VYK, or a LOOKUP_IRIG_VYK when the channel's table was
// enabled while the module's rcv_mode had VYK_RCV_IRIG. -441 (no new data)
// also when the module's table or entry offset is odd or outside the
// allocation area.
ZAV_API int Read_Lkup_Data_Vyk(int handlevyk, usint channel, BYTE label, void* msgptr);
ZAV_API int Enable_Filter_Table_Vyk(int handlevyk, usint channel, usint* table_ptr);
ZAV_API int Readback_Filter_Entry_Vyk(int handlevyk, usint channel, BYTE label);
ZAV_API int Set_Filter_Entry_Vyk(int handlevyk, usint channel, BYTE label, usint newentry);
ZAV_API int Read_Rcvd_Data_Word_Cnt_Vyk(int handlevyk, usint channel);
ZAV_API int Read_Rcvd_Error_Cnt_Vyk(int handlevyk, usint channel);
ZAV_API int Clear_Rcvd_Error_Cnt_Vyk(int handlevyk, usint channel);
ZAV_API int Set_Rcvd_Error_Cnt_Vyk(int handlevyk, usint channel, usint value);
// -422 also when the module's position (`rcv_current`) is odd or outside the
// allocation area.
ZAV_API int Read_Lkup_Current_Lbl_Vyk(int handlevyk, usint channel, BYTE* label);
ZAV_API int Read_Channel_Status_Vyk(int handlevyk, usint channel);
ZAV_API int Set_Label_Trigger_Vyk(int handlevyk, usint channel, BYTE label);
ZAV_API int Set_Rcv_Interval_Trig_Vyk(int handlevyk, usint channel, usint interval);
ZAV_API int Set_Rcv_Word_Cnt_Trig_Vyk(int handlevyk, usint channel, usint count);
ZAV_API int Set_Interrupt_Cond_Vyk(int handlevyk, usint channel, usint condition);
ZAV_API int Set_Trigger_Cond_Vyk(int handlevyk, usint channel, usint condition);
ZAV_API int Clear_Rcv_Word_Count_Vyk(int handlevyk, usint channel);

ZAV_API int Setup_Receive_Channel(usint channel, usint config, usint num_data_words);
ZAV_API int Enable_Lkup_Table(usint channel);
ZAV_API int Enter_Lkup_Entry(usint channel, BYTE label, usint intr);
ZAV_API int Read_Lkup_Data(usint channel, BYTE label, void* msgptr);
ZAV_API int Enable_Filter_Table(usint channel, usint* table_ptr);
ZAV_API int Readback_Filter_Entry(usint channel, BYTE label);
ZAV_API int Set_Filter_Entry(usint channel, BYTE label, usint newentry);
ZAV_API int Read_Rcvd_Data_Word_Cnt(usint channel);
ZAV_API int Read_Rcvd_Error_Cnt(usint channel);
ZAV_API int Read_Lkup_Current_Lbl(usint channel, BYTE* label);
ZAV_API int Read_Channel_Status(usint channel);
ZAV_API int Set_Label_Trigger(usint channel, BYTE label);
ZAV_API int Set_Rcv_Interval_Trig(usint channel, usint interval);
ZAV_API int Set_Rcv_Word_Cnt_Trig(usint channel, usint count);
ZAV_API int Set_Interrupt_Cond(usint channel, usint condition);
ZAV_API int Set_Trigger_Cond(usint channel, usint condition);
ZAV_API int Clear_Rcv_Word_Count(usint channel);

// --- Sequential reader ------------------------------------------------------------
// Copies up to `num_32bit_data_words_desired` whole entries (SEQ_DATA, or the
// 4-byte data-only entry) to `msgptr`; returns how many. `*overwritten` is
// -1 when entries were lost since the last read, 0 when new entries came
// without loss, and untouched when nothing new came.
ZAV_API int Read_Next_Data_Vyk(int handlevyk, usint channel, usint num_32bit_data_words_desired,
                               usint* msgptr, int* overwritten);
ZAV_API int Read_Next_Data(usint channel, usint num_32bit_data_words_desired, usint* msgptr,
                           int* overwritten);
// The same for SEQ_DATA_IRIG entries.
ZAV_API int Read_Next_Data_IRIG_Vyk(int handlevyk, usint channel,
                                    usint num_32bit_data_words_desired, usint* msgptr,
                                    int* overwritten);
ZAV_API int Read_Next_Data_IRIG(usint channel, usint num_32bit_data_words_desired, usint* msgptr,
                                int* overwritten);
// Copies every new entry of channel 0..9 (10: the merged buffer) into
// *userbuffer, which must hold the whole buffer (at most 64000 bytes).
ZAV_API int Read_Monitor_Block_Vyk(int handlevyk, usint channel, BYTE** userbuffer, usint entrySize,
                                   DWORD* nummsgs, int* overwritten);
ZAV_API int myMemCopy(void* destPointer, void* srcPointer, int count, int is32BitAccess);
ZAV_API int PerformLongDMARead(int nDevice, int nModule, BYTE* pBuffer, uint64_t dwLengthInBytes,
                               BYTE* pAddressOnCard);

// --- Translation tables -------------------------------------------------------------
ZAV_API int Add_Translation_Entry_Vyk(int handlevyk, DWORD ANDvalue, DWORD ORvalue, DWORD XORvalue,
                                      DWORD ADDvalue, DWORD SUBTRACTvalue, DWORD NANDvalue,
                                      DWORD NORvalue, DWORD REPLACEvalue, DWORD REPLACElabelValue,
                                      DWORD Skip, DWORD* TranslationEntryHandle);
ZAV_API int Alter_Translation_Entry_Vyk(int handlevyk, DWORD ANDvalue, DWORD ORvalue,
                                        DWORD XORvalue, DWORD ADDvalue, DWORD SUBTRACTvalue,
                                        DWORD NANDvalue, DWORD NORvalue, DWORD REPLACEvalue,
                                        DWORD REPLACElabelValue, DWORD Skip,
                                        DWORD TranslationEntryHandle);
ZAV_API int Map_Label_To_Translation_Entry_Vyk(int handlevyk, usint channel, DWORD label,
                                               DWORD TranslationEntryHandle);
ZAV_API int Enable_Translation_Table_Vyk(int handlevyk, usint channel);

// --- IRIG time ------------------------------------------------------------------
// t_IrigOnModuleTime (irigmoduletime.h) holds a decoded time tag.

// Days per month (February 29) and the months' three-letter names. The
// printing functions read them and never write them.
ZAV_API extern int daysInMonth[12];
ZAV_API extern const char* MonthNames[12];

// These may be called from several threads at once.
ZAV_API int BCDtoBinary(DWORD BCDvalue);
// Digits that would land at bit 32 or above are dropped; `numDigits` above 8
// counts as 8.
ZAV_API DWORD BuildBCD_Vyk(DWORD binaryValue, DWORD bitOffset, DWORD numDigits);
// `moduleTime` holds time words 1-4. The time tag is the second after the
// one the words name; past day 366 it carries into day 1. -2 for a null
// pointer.
ZAV_API int Convert_IrigTimetag_BCD_to_Decimal_Vyk(WORD moduleTime[4],
                                                   t_IrigOnModuleTime* IrigTime);
// -475 when the module keeps no IRIG time.
ZAV_API int Get_ModuleIrigTime_Vyk(int handlevyk, t_IrigOnModuleTime* IrigTime);
// "day month hh:mm:ss.uuuuuu" into `outString` (at least 32 bytes). A day of
// year of 366 means a leap year whatever the clock says; otherwise February
// has 29 days when the local year is divisible by 4. A day beyond the year
// prints with the month "???".
ZAV_API void PrintIRIGtime(WORD ttag1, WORD ttag2, WORD ttag3, WORD ttag4, char* outString);
ZAV_API void PrintIRIGtime_Vyk(t_IrigOnModuleTime* IrigTime, char* outString);

// --- Peek and poke ------------------------------------------------------------------
// Offsets are byte offsets into the module memory. Word accesses round the
// offset down to even. An access that would reach past the module memory
// (65480 bytes), or a null pointer, gives -2 and touches nothing.
ZAV_API int Zav_Peek_BYTE_Vyk(int handlevyk, usint offset, BYTE* data);
ZAV_API int Zav_Poke_BYTE_Vyk(int handlevyk, usint offset, BYTE* data);
ZAV_API int Zav_Peek_WORD_Vyk(int handlevyk, usint offset, usint* data);
ZAV_API int Zav_Poke_WORD_Vyk(int handlevyk, usint offset, usint* data);
ZAV_API int Zav_Peek(usint offset, usint* data);
ZAV_API int Zav_Poke(usint offset, usint* data);
ZAV_API int Zav_Peek_DWORD_Vyk(int handlevyk, usint offset, DWORD* data);
ZAV_API int Zav_Poke_DWORD_Vyk(int handlevyk, usint offset, DWORD data);
// `size` bytes between `buffer` and the module memory at `offset`.
ZAV_API int Zav_Peek_Word_Buffer_Vyk(int handlevyk, usint offset, BYTE* buffer, usint size);
ZAV_API int Zav_Poke_Word_Buffer_Vyk(int handlevyk, usint offset, BYTE* buffer, usint size);

// --- Interrupts ---------------------------------------------------------------------
// The waits may run on several threads at once, each on its own modules.
ZAV_API int Wait_For_Interrupt_Vyk(int handlevyk, DWORD timeout);
ZAV_API int Get_Interrupt_Count_Vyk(int handlevyk, DWORD* Sys_Interrupts_Ptr);
// Bit i of *pInterrupt_Bitfield: handle_array[i] interrupted. -428 for more
// than 100 handles, -2 for none or a null array, -33 for a handle not open;
// else the bridge's result (0 whether an interrupt came or not).
ZAV_API int Wait_For_Multiple_Interrupts_Vyk(int numints, int* handle_array, DWORD timeout,
                                             uint64_t* pInterrupt_Bitfield);

// --- Board discretes ----------------------------------------------------------------
// The four input and four output discretes of an ARINC 429 board: a register
// block of a local board's module 0, or lines of a remote device's discrete
// module (inputs lines 0-3, outputs lines 4-7), whose outputs written while
// it is stopped are kept and written at the next start. Handles index the
// module table; the board discretes of an index are open only after
// Init_Module_DIO succeeded on it. -33 bad handle, -500 channel above 3, -2
// bad value. On a remote device the discrete library's codes are passed
// on, the data channel's among them; opening also passes on those of the
// carrier-board API and the kernel interface.
// Threads: as the rest of the library, none at once.
ZAV_API int Init_Module_DIO(usint device_num);
ZAV_API int Release_Module_DIO(int handledio);
ZAV_API int Read_All_Input_Discretes_DIO(int handledio, usint* readbuf);
ZAV_API int Read_Input_Discrete_DIO(int handledio, usint inchannel, usint* value);
ZAV_API int Write_Output_Discrete_DIO(int handledio, usint outchannel, usint value);
ZAV_API int Read_Output_Discrete_DIO(int handledio, usint outchannel, usint* value);
ZAV_API int Set_Threshold_DIO(int handledio, usint threshold);
ZAV_API int Start_Discrete_DIO(int handledio);
ZAV_API int Stop_Discrete_DIO(int handledio);
ZAV_API int Is_Discrete_Started_DIO(int handledio, BOOL* startedFlag);
ZAV_API int Set_Trigger_DIO(int handledio, usint inchannel, int triggerval);
ZAV_API int Set_Trigger_Mask_DIO(int handledio, usint mask);
ZAV_API int Set_Trigger_Value_DIO(int handledio, usint value);
ZAV_API int Set_Trigger_Destination_DIO(int handledio, usint dest);
ZAV_API int Read_Pending_Register_DIO(int handledio, usint* pending_reg);
ZAV_API int Read_Pending_DIO(int handledio, usint inchannel, usint* pending_val);
ZAV_API int Reset_Pending_Register_DIO(int handledio, usint pending_reg);
ZAV_API int Reset_Pending_DIO(int handledio, usint inchannel);
ZAV_API int Reset_DIO(int handledio);
ZAV_API int Get_HWid_DIO(int handledio, usint* hwid);
ZAV_API int Peek_DIO(int handledio, usint offset, usint* val);
// The same, with -501 for an index whose board discretes are not open.
ZAV_API int Read_All_Input_Discretes_Vyd(int handledio, usint* readbuf);
ZAV_API int Read_Input_Discrete_Vyd(int handledio, usint inchannel, usint* value);
ZAV_API int Write_Output_Discrete_Vyd(int handledio, usint outchannel, usint value);
ZAV_API int Read_Output_Discrete_Vyd(int handledio, usint outchannel, usint* value);
ZAV_API int Set_Threshold_Vyd(int handledio, usint threshold);
ZAV_API int Start_Discrete_Vyd(int handledio);
ZAV_API int Stop_Discrete_Vyd(int handledio);
ZAV_API int Set_Trigger_Vyd(int handledio, usint inchannel, int triggerval);
ZAV_API int Set_Trigger_Mask_Vyd(int handledio, usint mask);
ZAV_API int Set_Trigger_Value_Vyd(int handledio, usint value);
ZAV_API int Set_Trigger_Destination_Vyd(int handledio, usint dest);
ZAV_API int Read_Pending_Register_Vyd(int handledio, usint* pending_reg);
ZAV_API int Read_Pending_Vyd(int handledio, usint inchannel, usint* pending_val);
ZAV_API int Reset_Pending_Register_Vyd(int handledio, usint pending_reg);
ZAV_API int Reset_Pending_Vyd(int handledio, usint inchannel);
ZAV_API int Reset_Vyd(int handledio);
ZAV_API int Get_HWid_Vyd(int handledio, usint* hwid);
ZAV_API int Peek_Vyd(int handledio, usint offset, usint* val);
// Interrupts of the board discretes. The multiple wait takes 1 to 32
// handles (-2 otherwise).
ZAV_API int Wait_For_Interrupt_DIO(int brddio, DWORD timeout);
ZAV_API int Get_Interrupt_Count_DIO(int brddio, DWORD* Sys_Interrupts_Ptr);
ZAV_API int Wait_For_Multiple_Interrupts_DIO(int numints, int* handle_array, DWORD timeout,
                                             uint64_t* Interrupt_Bitfield);

// --- Merged receive buffer ------------------------------------------------------------
// The module writes the words of all its receive channels into one circular
// buffer; the host treats it as channel 10 (VYK_MERGED) of its accounts.
ZAV_API int Setup_Merge_Mode_Vyk(int handlevyk, usint num_data_words, usint wrap_around);
ZAV_API int Set_Merge_Label_Trigger_Vyk(int handlevyk, BYTE label);
ZAV_API int Set_Merge_Interval_Trig_Vyk(int handlevyk, usint interval);
ZAV_API int Set_Merge_Word_Cnt_Trig_Vyk(int handlevyk, usint count);
// Sets the interrupt condition, the low byte of glb_int_trig_cond, to the
// low byte of `condition`; its higher bits are dropped, so the trigger
// condition in the high byte stays. VYK_ERR_NO_INTERRUPTS when the module
// has no interrupt line.
ZAV_API int Set_Merge_Intr_Cond_Vyk(int handlevyk, usint condition);
ZAV_API int Set_Merge_Trig_Cond_Vyk(int handlevyk, usint condition);
// `table_ptr`: 256 words, or VYK_FILTER_DISABLE.
ZAV_API int Enable_Merge_Filter_Table_Vyk(int handlevyk, usint* table_ptr);
// Block readers: as Read_Next_Data_Vyk and Read_Next_Data_IRIG_Vyk on the
// merged buffer.
ZAV_API int Read_Next_Merge_Data_Vyk(int handlevyk, usint num_32bit_data_words_desired,
                                     usint* msgptr, int* overwritten);
ZAV_API int Read_Next_Merge_Data_IRIG_Vyk(int handlevyk, usint num_32bit_data_words_desired,
                                          usint* msgptr, int* overwritten);
// In-place readers: follow each entry's status bit from the host's read
// position and clear the status of each entry taken. The fast reader takes
// SEQ_DATA entries (at most one buffer's worth a call) and sets
// `*overwritten` to -1 when the module was rewriting the next entry; the
// IRIG reader fills 8-word records (words 0-6: a SEQ_DATA_IRIG; word 7 is
// left alone) and does not use `overwritten`.
ZAV_API int Read_Next_Merge_Fast_Vyk(int handlevyk, usint num_data_words, usint* msgptr,
                                     int* overwritten);
ZAV_API int Read_Next_Merge_Data_IRIG1_Vyk(int handlevyk, usint num_32bit_data_words_desired,
                                           usint* msgptr, int* overwritten);
// The shadow copy of the merged buffer (local and simulated modules; on a
// remote module loading does nothing): a load copies up to 409 new entries
// from the read position (-471 once when the module overran it; the next
// load goes on from the oldest entry left), and reads hand them out until
// the copy is empty.
ZAV_API int Load_DmaShadowBuffer_Merge_Vyk(int handlevyk);
ZAV_API int Read_DmaShadowBuffer_Merge_Vyk(int handlevyk, usint num_32bit_data_words_desired,
                                           usint* pMsgBuffer, usint* pnum_32bit_data_words_read);
ZAV_API int Read_Merge_Rcvd_Word_Cnt_Vyk(int handlevyk);
ZAV_API int Read_Merge_Error_Cnt_Vyk(int handlevyk);
// Returns and clears glb_int_status; VYK_ERR_MODULE_BUSY when the module
// keeps it busy past the poll bound.
ZAV_API int Read_Merge_Status_Vyk(int handlevyk);
ZAV_API int Clear_Merge_Word_Count_Vyk(int handlevyk);

ZAV_API int Setup_Merge_Mode(usint num_data_words, usint wrap_around);
ZAV_API int Set_Merge_Label_Trigger(BYTE label);
ZAV_API int Set_Merge_Interval_Trig(usint interval);
ZAV_API int Set_Merge_Word_Cnt_Trig(usint count);
ZAV_API int Set_Merge_Intr_Cond(usint condition);
ZAV_API int Set_Merge_Trig_Cond(usint condition);
ZAV_API int Enable_Merge_Filter_Table(usint* table_ptr);
ZAV_API int Read_Next_Merge_Data(usint num_32bit_data_words_desired, usint* msgptr,
                                 int* overwritten);
ZAV_API int Read_Merge_Rcvd_Word_Cnt(void);
ZAV_API int Read_Merge_Error_Cnt(void);
ZAV_API int Read_Merge_Status(void);
ZAV_API int Clear_Merge_Word_Count(void);

// --- Transmit channels and message stacks ----------------------------------------
// The module firmware revision (the `revision` word).
ZAV_API int Read_Revision_Vyk(int handlevyk);
ZAV_API int Setup_Transmit_Channel_Vyk(int handlevyk, usint channel, usint config,
                                       usint max_messages, usint loop_cntr);
// Returns the new message's number (1, 2, ...).
ZAV_API int Allocate_Message_Vyk(int handlevyk, usint channel, usint max_msg_size);
// `msgptr` holds 2 x `word_cnt` 16-bit words, the high half of each ARINC
// word first. Only bits 0-5 of `err_inj` are used. -439 also when the data
// offsets the module holds for the message give no room for the words
// inside the allocation area.
ZAV_API int Load_Message_Vyk(int handlevyk, usint channel, usint msg_num, usint err_inj,
                             usint word_cnt, usint interword_dly, usint intermsg_rate,
                             usint* msgptr);
// `skip_flag` VYK_TX_SKIP skips the message; any other value sends it again.
ZAV_API int Set_Skip_Message_Vyk(int handlevyk, usint channel, usint msg_num, usint skip_flag);
ZAV_API int Set_Transmit_Message_Once_Vyk(int handlevyk, usint channel, usint msg_num);
ZAV_API int Read_Tx_Loop_Cnt_Vyk(int handlevyk, usint channel);
ZAV_API int Read_Tx_Total_Words_Sent_Vyk(int handlevyk, usint channel);
// `*card_dataptr` receives module base + the message's data offset (the
// module offset itself on a remote module), counted from the walk's start;
// -440 when the module's walk pointer or data offset of it is not one of
// the channel's stack or the allocation area.
ZAV_API int Get_Message_Address_Vyk(int handlevyk, usint channel, usint msg_num,
                                    BYTE** card_dataptr);
ZAV_API int Set_Transmit_Loop_Counter_Vyk(int handlevyk, usint channel, usint loop_cntr);
// `end_message` 0: the last allocated message.
ZAV_API int Setup_Frame_Vyk(int handlevyk, usint channel, usint begin_message, usint end_message);

ZAV_API int Setup_Transmit_Channel(usint channel, usint config, usint max_messages,
                                   usint loop_cntr);
ZAV_API int Allocate_Message(usint channel, usint max_msg_size);
ZAV_API int Load_Message(usint channel, usint msg_num, usint err_inj, usint word_cnt,
                         usint interword_dly, usint intermsg_rate, usint* msgptr);
ZAV_API int Read_Tx_Loop_Cnt(usint channel);
ZAV_API int Read_Tx_Total_Words_Sent(usint channel);
ZAV_API int Get_Message_Address(usint channel, usint msg_num, BYTE** card_dataptr);
ZAV_API int Set_Transmit_Loop_Counter(usint channel, usint loop_cntr);
ZAV_API int Setup_Frame(usint channel, usint begin_message, usint end_message);

// --- Transmit FIFOs ---------------------------------------------------------------
// A transmit channel sends from circular FIFOs listed in its FIFO list.
// Calling order: Allocate_MAX_Transmit_FIFOs_Vyk once, then for each FIFO
// Allocate_Transmit_FIFO_Vyk and Set_Transmit_FIFO_Size_Vyk, then loads.
// All return 0, -33 (handle), -438 (the channel does not transmit), -439
// (bad channel, FIFO number, size, pointer or FIFO indices), -437 (no room
// in the allocation area), or the data channel's code as above. No
// handle-less forms.
typedef struct {
  int control;  // low 16 bits: the entry's control word
  int data;     // the 32-bit ARINC 429 word
} FIFO_DATA_CONTROL;

ZAV_API int Allocate_MAX_Transmit_FIFOs_Vyk(int handlevyk, usint channel, usint numFIFOs);
// Allocates FIFO `FIFOnumber` of up to `FIFOmaxSize` entries, sent every
// `frequency` / 100 ticks; it holds nothing to send until loaded.
ZAV_API int Allocate_Transmit_FIFO_Vyk(int handlevyk, usint channel, int FIFOnumber,
                                       int FIFOmaxSize, int frequency);
// Sets the entries in use, 1..FIFOmaxSize.
ZAV_API int Set_Transmit_FIFO_Size_Vyk(int handlevyk, usint channel, int FIFOnumber, int FIFOsize);
// Loads up to `numWords` (at least 1) records behind the entries not yet
// sent. A FIFO never loaded is filled completely from entry 0; afterwards
// one entry stays free, so that a full FIFO never reads as an empty one.
// `*actualLoaded` receives the number loaded (0 when full), and
// `*actualStartIndex` the entry the first went to.
ZAV_API int Load_Transmit_FIFO_Vyk(int handlevyk, usint channel, int FIFOnumber,
                                   FIFO_DATA_CONTROL* data, int numWords, int* actualLoaded,
                                   int* actualStartIndex);
ZAV_API int Get_Transmit_FIFO_NextTransmitIndex_Vyk(int handlevyk, usint channel, int FIFOnumber,
                                                    int* nextTransmitIndex);
// The low 16 bits of the index are stored.
ZAV_API int Set_Transmit_FIFO_StopIndex_Vyk(int handlevyk, usint channel, int FIFOnumber,
                                            int stopIndex);
ZAV_API int Set_Transmit_FIFO_InterruptIndex_Vyk(int handlevyk, usint channel, int FIFOnumber,
                                                 int interruptIndex);
// Moves the module's next-to-send index, 0..the FIFO's size (0 sends the
// loaded entries again).
ZAV_API int Load_Transmit_FIFO_numtransmittedVyk(int handlevyk, usint channel, int FIFOnumber,
                                                 int numWords);

// --- Time-tagged transmit -----------------------------------------------------------
// Sets up a ring of 5000 SEQ_DATA records and the ten-word map after it
// (rcv_mode VYK_RCV_TTAG_XMT, plus VYK_RCV_TTAG_XMT2 when `flag` is that
// bit); -442 when they do not fit in the allocation area.
ZAV_API int Setup_Ttag_Mode_Vyk(int handlevyk, usint flag, usint* pMap);
// Writes records into the ring, the status of each last; once the ring has
// wrapped, only over records the module marked sent (Status low byte 0xFF).
// `*labelsAdded` receives the number written (0 before a set-up). -442
// when, at the wrap, the module's ring start (`glb_start`) is odd or would
// put a record outside the ring or the allocation area.
ZAV_API int Add_TTAG_Data_Vyk(int handlevyk, SEQ_DATA* pSEQdata, int numlabels, int* labelsAdded);

}  // extern "C"

#endif  // ZAV_ARINC429_ZAVA429_H
