// boarddisc.cpp: the four input and four output discretes of an ARINC 429
// board. A local board keeps them in a register block of module 0's memory;
// a remote device serves them as lines of its discrete module (module 2)
// through the discrete library, with host shadows of the outputs and of the
// input triggers.
#include "carrierfacts.h"
#include "discrete.h"
#include "kerneldev.h"
#include "kernelirq.h"
#include "vykinstance.h"
#include "waithooks.h"
#include "zava429.h"
#include "zavzolt.h"

namespace {

// Channel numbers for inputs, outputs, pending bits and triggers are all checked against this
// count of four.
constexpr unsigned kDioChannels = 4;
constexpr int kRemoteDiscreteModule = 2;
// Remote outputs sit on the discrete-library lines after the four inputs,
// so that configuring them leaves the inputs inputs.
constexpr int kRemoteOutputOffset = 4;
// With 20 polls and a 500 ms sleep after each unacknowledged poll, OpenLocal waits up to 20 × 500
// ms = 10 s for the reset acknowledgement before it gives up with VYK_ERR_DIO_NO_RESET.
constexpr unsigned kResetPolls = 20;
constexpr uint32_t kResetPollMs = 500;

// The discrete-library handle of a remote board, or -1 when none is held.
int Dh(const t_INSTANCE_DIO& d) { return d.qorbDiscrHandle; }

// Written to both tables so that the ARINC 429 instance at the same index sees the same discrete
// handle; -1 marks that none is held.
void SetDiscrHandle(int h, int dh) {
  carddio429[h].qorbDiscrHandle = dh;
  cardvyk[h].qorbDiscrHandle = dh;
}

// The slot for `device`: its open slot, else the slot of the device's open
// ARINC 429 module, else the first slot free on both sides.
int FindSlot(WORD device, bool* reused) {
  *reused = false;
  // First pass: the device already has open discretes. Init_Module_DIO then returns this index
  // again without reopening anything.
  for (int h = 0; h < VYK_SLOTS; ++h)
    if (DioOpenSlot(h) != nullptr && carddio429[h].card_addr == device) {
      *reused = true;
      return h;
    }
  // Second pass: the discretes share the index of the device's open ARINC 429 module, so both can
  // be addressed with one handle number.
  for (int h = 0; h < VYK_SLOTS; ++h)
    if (!carddio429[h].dioOpen && cardvyk[h].allocated == 1 && cardvyk[h].card_addr == device)
      return h;
  // Third pass: an index that neither side uses.
  for (int h = 0; h < VYK_SLOTS; ++h)
    if (!carddio429[h].dioOpen && cardvyk[h].allocated != 1) return h;
  return VYK_ERR_NO_SLOT;
}

// The remote lines as the board discretes use them: four inputs, then four
// outputs, no triggers. Also after a reset of the discrete module, which
// leaves every line an input.
int ConfigureRemoteLines(t_INSTANCE_DIO& d) {
  const int dh = Dh(d);
  int rc = 0;
  // The loop conditions stop at the first failing call, so later lines are left as they were. A
  // positive library result counts as success and is returned as 0.
  for (unsigned i = 0; i < kDioChannels && rc >= 0; ++i)
    rc = Configure_Input_Discrete_DISCR(dh, i, 0, 0);
  // Trigger shadows are cleared here because the inputs have just been configured without
  // triggers.
  d.qorbDiscrInTrigMask = d.qorbDiscrInTrigValue = 0;
  for (unsigned i = 0; i < kDioChannels && rc >= 0; ++i)
    rc = Configure_Output_Discrete_DISCR(dh, d.outchannelOffset + static_cast<int>(i));
  return rc < 0 ? rc : 0;
}

int OpenRemote(int h, WORD device) {
  t_INSTANCE_DIO& d = carddio429[h];
  // The open proceeds only if the discrete library accepts module 2; its negative code is passed
  // on unchanged.
  const int dh = Init_Module_DISCR(device, kRemoteDiscreteModule);
  if (dh < 0) return dh;
  // Remote mode and the handle are set before ConfigureRemoteLines because it reads the handle
  // through Dh. On failure they are undone, so the slot is left as it was found.
  d.dioRemote = 1;
  SetDiscrHandle(h, dh);
  d.outchannelOffset = kRemoteOutputOffset;
  const int rc = ConfigureRemoteLines(d);
  if (rc < 0) {
    Release_Module_DISCR(dh);
    SetDiscrHandle(h, -1);
    d.dioRemote = 0;
    return rc;
  }
  // Outputs start at 1 only in the shadow; the flush flag makes the first Start_Discrete_DIO write
  // them to the lines.
  for (WORD& v : d.outChannelShadow) v = 1;
  d.outChannelShadowNeedsFlush = 1;
  d.intnum = 1;
  return 0;
}

int OpenLocal(int h, WORD device) {
  t_INSTANCE_DIO& d = carddio429[h];
  d.dioRemote = 0;
  // PCMCIA boards skip the module-type check. Otherwise module 0 must report the ARINC 429 type:
  // an empty position gives VYK_ERR_NO_MODULE and any other type gives VYK_ERR_NOT_ARINC.
  if (!d.isPCMCIA) {
    WORD type = 0;
    const int rc = Get_ZoltModule_Type(device, 0, &type);
    if (rc < 0) return rc;
    if (type != ZAVZOLT_MODTYPE_VYK)
      return type == ZAVZOLT_MODTYPE_NONE ? VYK_ERR_NO_MODULE : VYK_ERR_NOT_ARINC;
  }
  // Each later failure closes the kernel device again, so a failed open keeps no device open.
  int rc = OpenKernelDevice(device);
  if (rc != 0) return rc;
  void* base = nullptr;
  rc = MapMemory(device, &base, 0);
  if (rc != 0) {
    CloseKernelDevice(device);
    return rc;
  }
  volatile WORD* reg =
      reinterpret_cast<volatile WORD*>(static_cast<BYTE*>(base) + VYK_DIO_BLOCK_OFFSET);
  // A wrong hardware ID in the block means the board has no discretes there.
  if (reg[VYK_DIO_HWID] != VYK_DIO_HWID_VALUE) {
    CloseKernelDevice(device);
    return VYK_ERR_DIO_NOT_OPEN;
  }
  // The block acknowledges its reset by reading 1 in the threshold word.
  reg[VYK_DIO_THRESHOLD] = 0;
  // The threshold word was zeroed just before this, so a leftover 1 cannot be mistaken for the
  // acknowledgement.
  reg[VYK_DIO_RESET] = 1;
  bool ready = false;
  for (unsigned i = 0; i < kResetPolls && !ready; ++i) {
    ready = reg[VYK_DIO_THRESHOLD] == 1;
    if (!ready) HookedSleepMs(kResetPollMs);
  }
  if (!ready) {
    CloseKernelDevice(device);
    return VYK_ERR_DIO_NO_RESET;
  }
  // The register pointer is stored only after the reset succeeded; every local call reads and
  // writes through it.
  d.zav_dioreg = reg;
  int irq = 0;
  // A failed IRQ lookup leaves interrupt number 0.
  d.intnum = Get_IRQ_Number(device, &irq) == 0 ? irq : 0;
  return 0;
}

// Runs `change` (which returns 0 or an error) with the remote discrete
// module stopped, restarting it if it ran. The first error is returned.
template <typename F>
int WhileStopped(int dh, F change) {
  // If the state query fails, nothing is changed. If stopping fails, `change` is not run. A
  // restart error is reported only when `change` itself succeeded: if `change` returns -5 and the
  // restart then fails, -5 is returned.
  BOOL running = 0;
  int rc = Is_Discrete_Started_DISCR(dh, &running);
  if (rc < 0) return rc;
  if (running && (rc = Stop_Discrete_DISCR(dh)) < 0) return rc;
  int first = change();
  if (running && (rc = Start_Discrete_DISCR(dh)) < 0 && first == 0) first = rc;
  return first;
}

// Keeps the earliest negative code and folds positives into 0. Example: (0, -3) gives -3, then
// (-3, -7) still gives -3.
int FirstError(int first, int rc) { return first < 0 ? first : (rc < 0 ? rc : 0); }

// The discrete-library trigger of input bit `bit`: 0 none, 1 on low, 2 on high.
int RemoteTrigger(WORD mask, WORD value, WORD bit) {
  // Example: mask 0x5, value 0x4. Bit 0x4 is masked and high, giving 2; bit 0x1 is masked and low,
  // giving 1; bit 0x2 is unmasked, giving 0.
  if (!(mask & bit)) return 0;
  return (value & bit) ? 2 : 1;
}

// All four triggers are rebuilt from both shadows, so changing only the mask or only the value
// still updates every line. A failing line does not stop the others.
int ReapplyTriggers(t_INSTANCE_DIO& d) {
  return WhileStopped(Dh(d), [&] {
    int first = 0;
    for (unsigned i = 0; i < kDioChannels; ++i)
      first = FirstError(first, Set_Discrete_Trigger_DISCR(
                                    Dh(d), static_cast<int>(i),
                                    RemoteTrigger(d.qorbDiscrInTrigMask, d.qorbDiscrInTrigValue,
                                                  static_cast<WORD>(1u << i))));
    return first;
  });
}

}  // namespace

extern "C" {

ZAV_API int Init_Module_DIO(usint device_num) {
  if (!struct_initialized) Init_Instance_Structs();
  bool reused = false;
  const int h = FindSlot(device_num, &reused);
  // A negative result here is VYK_ERR_NO_SLOT. A reused slot is returned as it is.
  if (h < 0 || reused) return h;
  t_INSTANCE_DIO& d = carddio429[h];
  d.card_addr = device_num;
  d.module = 0;
  WORD boardType = 0;
  int rc = Get_ZoltBoard_Type(device_num, &boardType);
  if (rc < 0) return rc;
  // The board type alone picks the remote path through the discrete library or the local
  // mapped-register path.
  rc = IsQorbBoard(boardType) ? OpenRemote(h, device_num) : OpenLocal(h, device_num);
  if (rc < 0) return rc;
  // The slot is marked open only after a successful open. A failed open leaves it free, though the
  // device address stays written.
  d.dioOpen = 1;
  d.allocated = 1;
  return h;
}

ZAV_API int Release_Module_DIO(int handledio) {
  // The board discretes' own state decides, so that they can be released
  // after the ARINC 429 module of the index was.
  if (handledio < 0 || handledio >= VYK_SLOTS || !carddio429[handledio].dioOpen)
    return VYK_ERR_BAD_HANDLE;
  t_INSTANCE_DIO& d = carddio429[handledio];
  d.dioOpen = 0;
  // Remote boards give back the library handle; local boards drop the register pointer, the
  // module-0 event handle and the kernel device.
  if (d.dioRemote) {
    Release_Module_DISCR(Dh(d));
    SetDiscrHandle(handledio, -1);
    d.dioRemote = 0;
  } else {
    d.zav_dioreg = nullptr;
    Release_Event_Handle_For_Module(d.card_addr, 0);
    CloseKernelDevice(d.card_addr);
  }
  // The ARINC 429 module of the index keeps its slot while it is open.
  if (cardvyk[handledio].allocated != 1) d.allocated = 0;
  return 0;
}

ZAV_API int Read_All_Input_Discretes_DIO(int handledio, usint* readbuf) {
  t_INSTANCE_DIO* d = DioOpenSlot(handledio);
  if (d == nullptr) return VYK_ERR_BAD_HANDLE;
  if (readbuf == nullptr) return VYK_ERR_INVALID;
  // Local boards give the input register as it stands; remote boards keep only the low four
  // register lines, which are the inputs.
  if (!d->dioRemote) {
    *readbuf = d->zav_dioreg[VYK_DIO_INPUT];
    return 0;
  }
  DWORD lines = 0;
  const int rc = Read_Register_Discretes_DISCR(Dh(*d), &lines);
  if (rc < 0) return rc;
  *readbuf = static_cast<usint>(lines & 0xF);
  return 0;
}

ZAV_API int Read_Input_Discrete_DIO(int handledio, usint inchannel, usint* value) {
  if (DioOpenSlot(handledio) == nullptr) return VYK_ERR_BAD_HANDLE;
  if (inchannel >= kDioChannels) return VYK_ERR_DIO_CHANNEL;
  if (value == nullptr) return VYK_ERR_INVALID;
  usint all = 0;
  const int rc = Read_All_Input_Discretes_DIO(handledio, &all);
  if (rc < 0) return rc;
  *value = (all >> inchannel) & 1;
  return 0;
}

ZAV_API int Write_Output_Discrete_DIO(int handledio, usint outchannel, usint value) {
  t_INSTANCE_DIO* d = DioOpenSlot(handledio);
  if (d == nullptr) return VYK_ERR_BAD_HANDLE;
  if (outchannel >= kDioChannels) return VYK_ERR_DIO_CHANNEL;
  if (value > 1) return VYK_ERR_INVALID;
  // The shadow is written first on both paths, so Read_Output_Discrete_DIO on a remote board
  // reports this value even when the line write is deferred.
  d->outChannelShadow[outchannel] = value;
  if (!d->dioRemote) {
    d->zav_dioreg[VYK_DIO_OUTPUT + outchannel] = value;
    return 0;
  }
  BOOL running = 0;
  const int rc = Is_Discrete_Started_DISCR(Dh(*d), &running);
  if (rc < 0) return rc;
  // While the remote module is stopped the write is deferred; Start_Discrete_DIO flushes all four
  // shadows.
  if (!running) {
    d->outChannelShadowNeedsFlush = 1;
    return 0;
  }
  return Write_Single_Discrete_DISCR(Dh(*d), d->outchannelOffset + static_cast<int>(outchannel),
                                     value);
}

// Remote boards answer from the shadow, not from the lines; local boards read the output
// registers.
ZAV_API int Read_Output_Discrete_DIO(int handledio, usint outchannel, usint* value) {
  t_INSTANCE_DIO* d = DioOpenSlot(handledio);
  if (d == nullptr) return VYK_ERR_BAD_HANDLE;
  if (outchannel >= kDioChannels) return VYK_ERR_DIO_CHANNEL;
  if (value == nullptr) return VYK_ERR_INVALID;
  *value =
      d->dioRemote ? d->outChannelShadow[outchannel] : d->zav_dioreg[VYK_DIO_OUTPUT + outchannel];
  return 0;
}

ZAV_API int Set_Threshold_DIO(int handledio, usint threshold) {
  t_INSTANCE_DIO* d = DioOpenSlot(handledio);
  if (d == nullptr) return VYK_ERR_BAD_HANDLE;
  if (threshold > 1) return VYK_ERR_INVALID;
  if (!d->dioRemote) {
    d->zav_dioreg[VYK_DIO_THRESHOLD] = threshold;
    return 0;
  }
  // Threshold 1 becomes library level 0 and threshold 0 becomes level 2. All four inputs are
  // reconfigured while the module is stopped.
  const int level = threshold == 1 ? 0 : 2;
  return WhileStopped(Dh(*d), [&] {
    int first = 0;
    for (unsigned i = 0; i < kDioChannels; ++i)
      first =
          FirstError(first, Configure_Input_Discrete_DISCR(Dh(*d), static_cast<int>(i), level, 0));
    return first;
  });
}

ZAV_API int Start_Discrete_DIO(int handledio) {
  t_INSTANCE_DIO* d = DioOpenSlot(handledio);
  if (d == nullptr) return VYK_ERR_BAD_HANDLE;
  if (!d->dioRemote) {
    d->zav_dioreg[VYK_DIO_START] = 1;
    return 0;
  }
  // The module is started before the flush. If a write fails, the flag stays set, so the next
  // start writes all four shadows again.
  const int started = Start_Discrete_DISCR(Dh(*d));
  if (started < 0) return started;
  if (d->outChannelShadowNeedsFlush) {
    for (unsigned i = 0; i < kDioChannels; ++i) {
      const int rc = Write_Single_Discrete_DISCR(Dh(*d), d->outchannelOffset + static_cast<int>(i),
                                                 d->outChannelShadow[i]);
      if (rc < 0) return rc;
    }
    d->outChannelShadowNeedsFlush = 0;
  }
  return 0;
}

ZAV_API int Stop_Discrete_DIO(int handledio) {
  t_INSTANCE_DIO* d = DioOpenSlot(handledio);
  if (d == nullptr) return VYK_ERR_BAD_HANDLE;
  if (d->dioRemote) return Stop_Discrete_DISCR(Dh(*d));
  d->zav_dioreg[VYK_DIO_START] = 0;
  return 0;
}

ZAV_API int Is_Discrete_Started_DIO(int handledio, BOOL* startedFlag) {
  t_INSTANCE_DIO* d = DioOpenSlot(handledio);
  if (d == nullptr) return VYK_ERR_BAD_HANDLE;
  if (startedFlag == nullptr) return VYK_ERR_INVALID;
  if (d->dioRemote) return Is_Discrete_Started_DISCR(Dh(*d), startedFlag);
  *startedFlag = d->zav_dioreg[VYK_DIO_START] & 1;
  return 0;
}

ZAV_API int Set_Trigger_Mask_DIO(int handledio, usint mask) {
  t_INSTANCE_DIO* d = DioOpenSlot(handledio);
  if (d == nullptr) return VYK_ERR_BAD_HANDLE;
  if (!d->dioRemote) {
    d->zav_dioreg[VYK_DIO_TRIG_MASK] = mask;
    return 0;
  }
  // The mask and value setters store into the shadow and then reapply all four triggers with the
  // module stopped.
  d->qorbDiscrInTrigMask = mask;
  return ReapplyTriggers(*d);
}

ZAV_API int Set_Trigger_Value_DIO(int handledio, usint value) {
  t_INSTANCE_DIO* d = DioOpenSlot(handledio);
  if (d == nullptr) return VYK_ERR_BAD_HANDLE;
  if (!d->dioRemote) {
    d->zav_dioreg[VYK_DIO_TRIG_VALUE] = value;
    return 0;
  }
  d->qorbDiscrInTrigValue = value;
  return ReapplyTriggers(*d);
}

ZAV_API int Set_Trigger_DIO(int handledio, usint inchannel, int triggerval) {
  t_INSTANCE_DIO* d = DioOpenSlot(handledio);
  if (d == nullptr) return VYK_ERR_BAD_HANDLE;
  if (inchannel >= kDioChannels) return VYK_ERR_DIO_CHANNEL;
  if (triggerval < 0 || triggerval > 2) return VYK_ERR_INVALID;
  const WORD bit = static_cast<WORD>(1u << inchannel);
  WORD mask = d->dioRemote ? d->qorbDiscrInTrigMask : d->zav_dioreg[VYK_DIO_TRIG_MASK];
  WORD value = d->dioRemote ? d->qorbDiscrInTrigValue : d->zav_dioreg[VYK_DIO_TRIG_VALUE];
  // Worked through both paths: triggerval 0 sets the mask bit and clears the value bit, 1 sets
  // both, 2 clears both. Remotely these become triggers 1, 2 and 0.
  mask = static_cast<WORD>(triggerval == 2 ? mask & ~bit : mask | bit);
  value = static_cast<WORD>(triggerval == 1 ? value | bit : value & ~bit);
  if (!d->dioRemote) {
    // The value is not written when the mask write returns nonzero.
    const int rc = Set_Trigger_Mask_DIO(handledio, mask);
    return rc != 0 ? rc : Set_Trigger_Value_DIO(handledio, value);
  }
  d->qorbDiscrInTrigMask = mask;
  d->qorbDiscrInTrigValue = value;
  // Unlike the mask and value setters, only this one line's trigger is written, and the module is
  // not stopped around the call.
  return Set_Discrete_Trigger_DISCR(Dh(*d), static_cast<int>(inchannel),
                                    RemoteTrigger(mask, value, bit));
}

ZAV_API int Set_Trigger_Destination_DIO(int handledio, usint dest) {
  t_INSTANCE_DIO* d = DioOpenSlot(handledio);
  if (d == nullptr) return VYK_ERR_BAD_HANDLE;
  if (!d->dioRemote) {
    // The 0 or 1 range of `dest` is checked only for local boards; remote values go to the library
    // unchecked.
    if (dest > 1) return VYK_ERR_INVALID;
    d->zav_dioreg[VYK_DIO_TRIG_DEST] = dest;
    return 0;
  }
  return WhileStopped(Dh(*d), [&] { return Set_Trigger_Destination_DISCR(Dh(*d), dest); });
}

ZAV_API int Read_Pending_Register_DIO(int handledio, usint* pending_reg) {
  t_INSTANCE_DIO* d = DioOpenSlot(handledio);
  if (d == nullptr) return VYK_ERR_BAD_HANDLE;
  if (pending_reg == nullptr) return VYK_ERR_INVALID;
  if (!d->dioRemote) {
    *pending_reg = d->zav_dioreg[VYK_DIO_PENDING];
    return 0;
  }
  DWORD pending = 0;
  const int rc = Read_Pending_Register_DISCR(Dh(*d), &pending);
  if (rc < 0) return rc;
  *pending_reg = static_cast<usint>(pending & 0xFFFF);
  return 0;
}

ZAV_API int Read_Pending_DIO(int handledio, usint inchannel, usint* pending_val) {
  if (DioOpenSlot(handledio) == nullptr) return VYK_ERR_BAD_HANDLE;
  if (inchannel >= kDioChannels) return VYK_ERR_DIO_CHANNEL;
  if (pending_val == nullptr) return VYK_ERR_INVALID;
  usint all = 0;
  const int rc = Read_Pending_Register_DIO(handledio, &all);
  if (rc < 0) return rc;
  *pending_val = (all >> inchannel) & 1;
  return 0;
}

ZAV_API int Reset_Pending_Register_DIO(int handledio, usint pending_reg) {
  t_INSTANCE_DIO* d = DioOpenSlot(handledio);
  if (d == nullptr) return VYK_ERR_BAD_HANDLE;
  if (d->dioRemote) return Reset_Pending_DISCR(Dh(*d), pending_reg);
  d->zav_dioreg[VYK_DIO_RESET_PENDING] = pending_reg;
  return 0;
}

ZAV_API int Reset_Pending_DIO(int handledio, usint inchannel) {
  if (DioOpenSlot(handledio) == nullptr) return VYK_ERR_BAD_HANDLE;
  if (inchannel >= kDioChannels) return VYK_ERR_DIO_CHANNEL;
  // Channel 2 clears with mask 0b0100; other pending bits are untouched.
  return Reset_Pending_Register_DIO(handledio, static_cast<usint>(1u << inchannel));
}

ZAV_API int Reset_DIO(int handledio) {
  t_INSTANCE_DIO* d = DioOpenSlot(handledio);
  if (d == nullptr) return VYK_ERR_BAD_HANDLE;
  int rc = 0;
  if (d->dioRemote) {
    rc = Reset_DISCR(Dh(*d));
    // A module reset leaves every line an input, so the lines are reconfigured, but only if the
    // reset returned 0.
    if (rc == 0) rc = ConfigureRemoteLines(*d);
  } else {
    d->zav_dioreg[VYK_DIO_RESET] = 1;
  }
  // On both paths the outputs are treated as 1 again, with a flush pending for the next start.
  for (WORD& v : d->outChannelShadow) v = 1;
  d->outChannelShadowNeedsFlush = 1;
  return rc;
}

ZAV_API int Get_HWid_DIO(int handledio, usint* hwid) {
  t_INSTANCE_DIO* d = DioOpenSlot(handledio);
  if (d == nullptr) return VYK_ERR_BAD_HANDLE;
  if (hwid == nullptr) return VYK_ERR_INVALID;
  if (!d->dioRemote) {
    *hwid = (d->zav_dioreg[VYK_DIO_HWID] >> 4) & 0xF;
    return 0;
  }
  WORD rev = 0;
  const int rc = Get_HWRev_DISCR(Dh(*d), &rev);
  if (rc < 0) return rc;
  *hwid = rev;
  return 0;
}

ZAV_API int Peek_DIO(int handledio, usint offset, usint* val) {
  t_INSTANCE_DIO* d = DioOpenSlot(handledio);
  if (d == nullptr) return VYK_ERR_BAD_HANDLE;
  if (val == nullptr) return VYK_ERR_INVALID;
  if (d->dioRemote) return Peek_DISCR(Dh(*d), offset, val);
  // The offset counts bytes within the 32-byte block and is halved to a word index: offset 6 or 7
  // both read word 3.
  if (offset > 31) return VYK_ERR_INVALID;
  *val = d->zav_dioreg[offset / 2];
  return 0;
}

}  // extern "C"
