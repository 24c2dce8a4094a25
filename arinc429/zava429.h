// zava429.h: the ARINC 429 module library: opening a module (local board,
// remote device, or a simulated module that lives in host memory), receive
// channels with their buffers and label tables, the sequential reader,
// translation tables, the merged receive buffer, transmit channels with
// their message stacks, and time-tagged transmit.
//
// Handles are indexes 0..256 of a process-wide table; an operation that takes
// one answers -33 for a handle that is not open. The forms without the _Vyk
// suffix act on the current handle (the one the last open or select chose).
//
// Threads: none of these functions may be called from several threads at
// once; the module table and each module's state are unguarded.
#ifndef ZAV_ARINC429_ZAVA429_H
#define ZAV_ARINC429_ZAVA429_H

#include "vykmem.h"
#include "wintypes.h"
#include "zavexport.h"

extern "C" {

// The value of `table_ptr` that switches a channel's filter table off.
#define VYK_FILTER_DISABLE (reinterpret_cast<usint*>(static_cast<uintptr_t>(0xFFFFFFFFu)))

// Device number of a simulated module.
#define VYK_SIMULATED_DEVICE 0xFFFF

// Returned when a module keeps a status word busy past the poll bound.
#define VYK_ERR_MODULE_BUSY (-466)

// --- Modules -------------------------------------------------------------------
ZAV_API int Init_Module_Vyk(usint device_num, usint module_num, usint enabled_channels, usint xmt_channels);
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
ZAV_API int Setup_Receive_Channel_Vyk(int handlevyk, usint channel, usint config, usint num_data_words);
ZAV_API int Enable_Lkup_Table_Vyk(int handlevyk, usint channel);
ZAV_API int Enter_Lkup_Entry_Vyk(int handlevyk, usint channel, BYTE label, usint intr);
// `msgptr` is a LOOKUP_VYK, or a LOOKUP_IRIG_VYK when the channel's table was
// enabled while the module's rcv_mode had VYK_RCV_IRIG.
ZAV_API int Read_Lkup_Data_Vyk(int handlevyk, usint channel, BYTE label, void* msgptr);
ZAV_API int Enable_Filter_Table_Vyk(int handlevyk, usint channel, usint* table_ptr);
ZAV_API int Readback_Filter_Entry_Vyk(int handlevyk, usint channel, BYTE label);
ZAV_API int Set_Filter_Entry_Vyk(int handlevyk, usint channel, BYTE label, usint newentry);
ZAV_API int Read_Rcvd_Data_Word_Cnt_Vyk(int handlevyk, usint channel);
ZAV_API int Read_Rcvd_Error_Cnt_Vyk(int handlevyk, usint channel);
ZAV_API int Clear_Rcvd_Error_Cnt_Vyk(int handlevyk, usint channel);
ZAV_API int Set_Rcvd_Error_Cnt_Vyk(int handlevyk, usint channel, usint value);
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
ZAV_API int Read_Next_Data_IRIG_Vyk(int handlevyk, usint channel, usint num_32bit_data_words_desired,
                                    usint* msgptr, int* overwritten);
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
ZAV_API int Alter_Translation_Entry_Vyk(int handlevyk, DWORD ANDvalue, DWORD ORvalue, DWORD XORvalue,
                                        DWORD ADDvalue, DWORD SUBTRACTvalue, DWORD NANDvalue,
                                        DWORD NORvalue, DWORD REPLACEvalue, DWORD REPLACElabelValue,
                                        DWORD Skip, DWORD TranslationEntryHandle);
ZAV_API int Map_Label_To_Translation_Entry_Vyk(int handlevyk, usint channel, DWORD label,
                                               DWORD TranslationEntryHandle);
ZAV_API int Enable_Translation_Table_Vyk(int handlevyk, usint channel);

// --- Merged receive buffer ------------------------------------------------------------
// The module writes the words of all its receive channels into one circular
// buffer; the host treats it as channel 10 (VYK_MERGED) of its accounts.
ZAV_API int Setup_Merge_Mode_Vyk(int handlevyk, usint num_data_words, usint wrap_around);
ZAV_API int Set_Merge_Label_Trigger_Vyk(int handlevyk, BYTE label);
ZAV_API int Set_Merge_Interval_Trig_Vyk(int handlevyk, usint interval);
ZAV_API int Set_Merge_Word_Cnt_Trig_Vyk(int handlevyk, usint count);
ZAV_API int Set_Merge_Intr_Cond_Vyk(int handlevyk, usint condition);
ZAV_API int Set_Merge_Trig_Cond_Vyk(int handlevyk, usint condition);
// `table_ptr`: 256 words, or VYK_FILTER_DISABLE.
ZAV_API int Enable_Merge_Filter_Table_Vyk(int handlevyk, usint* table_ptr);
// Block readers: as Read_Next_Data_Vyk and Read_Next_Data_IRIG_Vyk on the
// merged buffer.
ZAV_API int Read_Next_Merge_Data_Vyk(int handlevyk, usint num_32bit_data_words_desired, usint* msgptr,
                                     int* overwritten);
ZAV_API int Read_Next_Merge_Data_IRIG_Vyk(int handlevyk, usint num_32bit_data_words_desired, usint* msgptr,
                                          int* overwritten);
// In-place readers: follow each entry's status bit from the host's read
// position and clear the status of each entry taken. The fast reader takes
// SEQ_DATA entries (at most one buffer's worth a call) and sets
// `*overwritten` to -1 when the module was rewriting the next entry; the
// IRIG reader fills 8-word records (words 0-6: a SEQ_DATA_IRIG; word 7 is
// left alone) and does not use `overwritten`.
ZAV_API int Read_Next_Merge_Fast_Vyk(int handlevyk, usint num_data_words, usint* msgptr, int* overwritten);
ZAV_API int Read_Next_Merge_Data_IRIG1_Vyk(int handlevyk, usint num_32bit_data_words_desired, usint* msgptr,
                                           int* overwritten);
// The shadow copy of the merged buffer (local and simulated modules; on a
// remote module loading does nothing): a load copies up to 409 new entries
// from the read position (-471 once when the module overran it; the next
// load goes on from the oldest entry left), and reads hand them out until
// the copy is empty.
ZAV_API int Load_DmaShadowBuffer_Merge_Vyk(int handlevyk);
ZAV_API int Read_DmaShadowBuffer_Merge_Vyk(int handlevyk, usint num_32bit_data_words_desired, usint* pMsgBuffer,
                                           usint* pnum_32bit_data_words_read);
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
ZAV_API int Read_Next_Merge_Data(usint num_32bit_data_words_desired, usint* msgptr, int* overwritten);
ZAV_API int Read_Merge_Rcvd_Word_Cnt(void);
ZAV_API int Read_Merge_Error_Cnt(void);
ZAV_API int Read_Merge_Status(void);
ZAV_API int Clear_Merge_Word_Count(void);

// --- Transmit channels and message stacks ----------------------------------------
// The module firmware revision (the `revision` word), or -33.
ZAV_API int Read_Revision_Vyk(int handlevyk);
ZAV_API int Setup_Transmit_Channel_Vyk(int handlevyk, usint channel, usint config, usint max_messages,
                                       usint loop_cntr);
// Returns the new message's number (1, 2, ...).
ZAV_API int Allocate_Message_Vyk(int handlevyk, usint channel, usint max_msg_size);
// `msgptr` holds 2 x `word_cnt` 16-bit words, the high half of each ARINC
// word first. Only bits 0-5 of `err_inj` are used.
ZAV_API int Load_Message_Vyk(int handlevyk, usint channel, usint msg_num, usint err_inj, usint word_cnt,
                             usint interword_dly, usint intermsg_rate, usint* msgptr);
// `skip_flag` VYK_TX_SKIP skips the message; any other value sends it again.
ZAV_API int Set_Skip_Message_Vyk(int handlevyk, usint channel, usint msg_num, usint skip_flag);
ZAV_API int Set_Transmit_Message_Once_Vyk(int handlevyk, usint channel, usint msg_num);
ZAV_API int Read_Tx_Loop_Cnt_Vyk(int handlevyk, usint channel);
ZAV_API int Read_Tx_Total_Words_Sent_Vyk(int handlevyk, usint channel);
// `*card_dataptr` receives module base + the message's data offset (the
// module offset itself on a remote module), counted from the walk's start.
ZAV_API int Get_Message_Address_Vyk(int handlevyk, usint channel, usint msg_num, BYTE** card_dataptr);
ZAV_API int Set_Transmit_Loop_Counter_Vyk(int handlevyk, usint channel, usint loop_cntr);
// `end_message` 0: the last allocated message.
ZAV_API int Setup_Frame_Vyk(int handlevyk, usint channel, usint begin_message, usint end_message);

ZAV_API int Setup_Transmit_Channel(usint channel, usint config, usint max_messages, usint loop_cntr);
ZAV_API int Allocate_Message(usint channel, usint max_msg_size);
ZAV_API int Load_Message(usint channel, usint msg_num, usint err_inj, usint word_cnt, usint interword_dly,
                         usint intermsg_rate, usint* msgptr);
ZAV_API int Read_Tx_Loop_Cnt(usint channel);
ZAV_API int Read_Tx_Total_Words_Sent(usint channel);
ZAV_API int Get_Message_Address(usint channel, usint msg_num, BYTE** card_dataptr);
ZAV_API int Set_Transmit_Loop_Counter(usint channel, usint loop_cntr);
ZAV_API int Setup_Frame(usint channel, usint begin_message, usint end_message);

// --- Time-tagged transmit -----------------------------------------------------------
// Sets up a ring of 5000 SEQ_DATA records and the ten-word map after it
// (rcv_mode VYK_RCV_TTAG_XMT, plus VYK_RCV_TTAG_XMT2 when `flag` is that
// bit); -442 when they do not fit in the allocation area.
ZAV_API int Setup_Ttag_Mode_Vyk(int handlevyk, usint flag, usint* pMap);
// Writes records into the ring, the status of each last; once the ring has
// wrapped, only over records the module marked sent (Status low byte 0xFF).
// `*labelsAdded` receives the number written (0 before a set-up).
ZAV_API int Add_TTAG_Data_Vyk(int handlevyk, SEQ_DATA* pSEQdata, int numlabels, int* labelsAdded);

}  // extern "C"

#endif  // ZAV_ARINC429_ZAVA429_H
