// zava429.h: the ARINC 429 module library, receive side: opening a module
// (local board, remote device, or a simulated module that lives in host
// memory), receive channels with their buffers and label tables, the
// sequential reader, and translation tables.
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

}  // extern "C"

#endif  // ZAV_ARINC429_ZAVA429_H
