// boarddiscchk.cpp: the board discrete operations behind a handle check
// that tells a free index (-501) from one outside the table (-33).
#include "vykinstance.h"
#include "zava429.h"

namespace {

// Checks the range before the open state. DioOpenSlot gives null both for an index outside the
// table and for a free one, so the range test alone can tell them apart. For example, 257 gives
// VYK_ERR_BAD_HANDLE, and an in-range index whose dioOpen is false gives VYK_ERR_DIO_NOT_OPEN.
int Check(int handledio) {
  if (handledio < 0 || handledio >= VYK_SLOTS) return VYK_ERR_BAD_HANDLE;
  return DioOpenSlot(handledio) == nullptr ? VYK_ERR_DIO_NOT_OPEN : 0;
}

}  // namespace

extern "C" {

// Each exported wrapper has the same shape. It returns Check's nonzero code unchanged, and
// otherwise hands the handle and arguments through to the matching _DIO call and returns that
// call's code. Pointer arguments such as readbuf are not tested here.
ZAV_API int Read_All_Input_Discretes_Vyd(int handledio, usint* readbuf) {
  const int rc = Check(handledio);
  if (rc != 0) return rc;
  return Read_All_Input_Discretes_DIO(handledio, readbuf);
}

ZAV_API int Read_Input_Discrete_Vyd(int handledio, usint inchannel, usint* value) {
  const int rc = Check(handledio);
  if (rc != 0) return rc;
  return Read_Input_Discrete_DIO(handledio, inchannel, value);
}

ZAV_API int Write_Output_Discrete_Vyd(int handledio, usint outchannel, usint value) {
  const int rc = Check(handledio);
  if (rc != 0) return rc;
  return Write_Output_Discrete_DIO(handledio, outchannel, value);
}

ZAV_API int Read_Output_Discrete_Vyd(int handledio, usint outchannel, usint* value) {
  const int rc = Check(handledio);
  if (rc != 0) return rc;
  return Read_Output_Discrete_DIO(handledio, outchannel, value);
}

ZAV_API int Set_Threshold_Vyd(int handledio, usint threshold) {
  const int rc = Check(handledio);
  if (rc != 0) return rc;
  return Set_Threshold_DIO(handledio, threshold);
}

ZAV_API int Start_Discrete_Vyd(int handledio) {
  const int rc = Check(handledio);
  if (rc != 0) return rc;
  return Start_Discrete_DIO(handledio);
}

ZAV_API int Stop_Discrete_Vyd(int handledio) {
  const int rc = Check(handledio);
  if (rc != 0) return rc;
  return Stop_Discrete_DIO(handledio);
}

ZAV_API int Set_Trigger_Vyd(int handledio, usint inchannel, int triggerval) {
  const int rc = Check(handledio);
  if (rc != 0) return rc;
  return Set_Trigger_DIO(handledio, inchannel, triggerval);
}

ZAV_API int Set_Trigger_Mask_Vyd(int handledio, usint mask) {
  const int rc = Check(handledio);
  if (rc != 0) return rc;
  return Set_Trigger_Mask_DIO(handledio, mask);
}

ZAV_API int Set_Trigger_Value_Vyd(int handledio, usint value) {
  const int rc = Check(handledio);
  if (rc != 0) return rc;
  return Set_Trigger_Value_DIO(handledio, value);
}

ZAV_API int Set_Trigger_Destination_Vyd(int handledio, usint dest) {
  const int rc = Check(handledio);
  if (rc != 0) return rc;
  // Any destination with bit 1 set, such as 2 or 3, is refused before it reaches the module; 0 and
  // 1 pass through.
  if (dest & 2) return VYK_ERR_INVALID;
  return Set_Trigger_Destination_DIO(handledio, dest);
}

ZAV_API int Read_Pending_Register_Vyd(int handledio, usint* pending_reg) {
  const int rc = Check(handledio);
  if (rc != 0) return rc;
  return Read_Pending_Register_DIO(handledio, pending_reg);
}

ZAV_API int Read_Pending_Vyd(int handledio, usint inchannel, usint* pending_val) {
  const int rc = Check(handledio);
  if (rc != 0) return rc;
  return Read_Pending_DIO(handledio, inchannel, pending_val);
}

ZAV_API int Reset_Pending_Register_Vyd(int handledio, usint pending_reg) {
  const int rc = Check(handledio);
  if (rc != 0) return rc;
  return Reset_Pending_Register_DIO(handledio, pending_reg);
}

ZAV_API int Reset_Pending_Vyd(int handledio, usint inchannel) {
  const int rc = Check(handledio);
  if (rc != 0) return rc;
  return Reset_Pending_DIO(handledio, inchannel);
}

ZAV_API int Reset_Vyd(int handledio) {
  const int rc = Check(handledio);
  if (rc != 0) return rc;
  return Reset_DIO(handledio);
}

ZAV_API int Get_HWid_Vyd(int handledio, usint* hwid) {
  const int rc = Check(handledio);
  if (rc != 0) return rc;
  return Get_HWid_DIO(handledio, hwid);
}

// The offset goes to Peek_DIO as given, with no range or alignment test at this level.
ZAV_API int Peek_Vyd(int handledio, usint offset, usint* val) {
  const int rc = Check(handledio);
  if (rc != 0) return rc;
  return Peek_DIO(handledio, offset, val);
}

}  // extern "C"
