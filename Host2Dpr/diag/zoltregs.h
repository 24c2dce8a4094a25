// zoltregs.h: the carrier board's 512-byte global register block and the
// records that the carrier-board API hands to its callers. The block is a
// hardware format (a mapped bank locally, module 4 remotely) and the records
// bind to the Python module, so every offset and size is pinned below.
#ifndef ZAV_ZOLTREGS_H
#define ZAV_ZOLTREGS_H

#include <stddef.h>

#include "wintypes.h"

#ifdef __cplusplus
#define ZAV_REGS_STATIC_ASSERT static_assert
#else
#define ZAV_REGS_STATIC_ASSERT _Static_assert
#endif

// The battery block of a remote device, 16 words at byte 320 of the
// register block. The device fills it.
typedef struct {
  WORD request;
  WORD avgCurrent;
  WORD remainingCapacity;
  WORD fullCapacity;
  WORD status;
  WORD relativeCharge;
  WORD cycleCount;
  WORD temperature;
  WORD powerStatus;
  WORD BatteryDate;
  WORD BatterySerialNum;
  WORD voltage;
  WORD batteryType;
  WORD reserved[3];
} t_BatteryInfo;

// Little-endian, every register at its natural alignment, so the plain
// layout is the hardware layout. Bytes 0-255 are the board's registers,
// bytes 256-511 a remote device's control block; those registers change
// under the program's feet and are volatile.
typedef struct {
  WORD boardSigId;     // bits 15-8 family, bits 3-0 unique id
  WORD softwareReset;  // bit n resets bank n; bit 4 resets the time tags
  WORD interruptStatus;
  WORD interruptReset;
  WORD moduleInfo[4];      // modules 0-3: bits 4-0 type, bit 5 32-bit access
  WORD clocksourceSelect;  // 0 or 1; 0xFFFF reads as 0
  WORD reserved;
  WORD IRcommand;  // bits 9-8 command, bit 10 time available,
                   // bit 0 = bit 16 of the seconds of day
  WORD IRsecondsOfDay;
  WORD IRdaysHours;  // BCD
  WORD IRminsSecs;   // BCD
  WORD IRcontrol1;
  WORD IRcontrol2;
  WORD fpgaRevision;
  WORD TMprescale;  // microseconds per tick
  WORD TMpreload;   // ticks
  WORD TMcontrol;   // bit 0 run, 1 reload, 2 interrupt, 3 global reset
  WORD TMcounter;
  WORD reserved_2[4];
  WORD boardType;
  WORD boardInfo;
  WORD reserved_3;
  WORD moduleInfoSecondGroup[4];  // modules 4-7, laid out as moduleInfo
  WORD reserved_4[12];
  WORD moduleIntCounters[5];
  WORD featureRegister;
  WORD reserved_5[38];
  WORD IRGenPreloadSec;
  WORD IRGenPreloadHourMin;
  WORD IRGenPreloadDay;
  WORD IRGenPreloadCtrlLo;
  WORD IRGenPreloadCtrlHi;
  WORD IRGenPreloadSbsLo;
  WORD IRGenPreloadSbsHi;
  WORD reserved_6;
  WORD IRGenStart;
  WORD reserved_7[7];
  WORD IRGenReadSec;
  WORD IRGenReadMin;
  WORD IRGenReadHour;
  WORD IRGenReadDay;
  WORD IRGenReadCtrlLo;
  WORD IRGenReadCtrlHi;
  WORD IRGenReadSbsLo;
  WORD IRGenReadSbsHi;
  WORD reserved_8[16];
  volatile WORD Mode;
  volatile WORD reserved_9;
  volatile DWORD CommOptions;  // bits 2-0: message header version spoken
  volatile WORD reserved_10[3];
  volatile WORD SerialNumber;
  volatile WORD Start;
  volatile WORD reserved_11[5];
  volatile WORD ZavZoltFwRevMajor;
  volatile WORD ZavZoltFwRevMinor;
  volatile WORD reserved_12[8];
  volatile WORD OptionsReg;  // bit 0 clear-EOM, bit 1 FIFO, bit 2 32-bit
  volatile WORD reserved_13[7];
  volatile t_BatteryInfo BatteryInfo;
  volatile WORD reserved_14[63];
  volatile WORD DebugLevel;
  volatile DWORD MACaddress[2];  // address bytes: words at 482-486, high byte first
  volatile WORD reserved_15[3];
  volatile WORD Status;
  volatile DWORD IPaddress;  // octets: words at 496 and 498, high byte first
  volatile DWORD reserved_16[2];
  volatile DWORD BoardID;
} t_globalRegsZolt;

// One timer and IRIG-B handle of the carrier-board API.
typedef struct {
  int device_num;
  int allocCounter;           // users of the handle; 0 = free
  t_globalRegsZolt* globreg;  // mapped block of a local board; null remotely
} INSTANCE_ZAVZOLT;

typedef struct {
  WORD days;
  WORD hours;
  WORD minutes;
  WORD seconds;
} t_IrigTime;

// Extended description of a remote device.
typedef struct {
  DWORD CommOptions;
  WORD SerialNumber;
  char QorbControlFwStr[10];  // "%d.%d" major, minor
  WORD OptionsReg;
  char MACaddrStr[20];  // six hex byte pairs separated by colons
  char IPaddrStr[20];   // dotted decimal
  char reserved[50];
} t_INSTANCE_EXTENDED_ZAVQORBINFO;

typedef struct {
  WORD moduleType;       // 0-31; 31 = no module
  WORD numOfBitsAccess;  // 16 or 32; 0 = not determined
  WORD moduleFamily;     // 4 Zolt family, 8 Quaz family, 0 unknown
  char moduleNameStr[30];
  WORD reserved[13];
} t_ModuleInfo;

// t_ModuleInfo without the name. The field is spelt numOfBitsAccsess here:
// callers and the Python module already use that name.
typedef struct {
  WORD moduleType;
  WORD numOfBitsAccsess;
  WORD moduleFamily;
  WORD reserved[13];
} t_ZavModuleInfo;

#define ZAV_REG_AT(type, field, off) \
  ZAV_REGS_STATIC_ASSERT(offsetof(type, field) == (off), #type "." #field)

ZAV_REGS_STATIC_ASSERT(sizeof(t_BatteryInfo) == 32, "t_BatteryInfo size");
ZAV_REG_AT(t_BatteryInfo, request, 0);
ZAV_REG_AT(t_BatteryInfo, avgCurrent, 2);
ZAV_REG_AT(t_BatteryInfo, remainingCapacity, 4);
ZAV_REG_AT(t_BatteryInfo, fullCapacity, 6);
ZAV_REG_AT(t_BatteryInfo, status, 8);
ZAV_REG_AT(t_BatteryInfo, relativeCharge, 10);
ZAV_REG_AT(t_BatteryInfo, cycleCount, 12);
ZAV_REG_AT(t_BatteryInfo, temperature, 14);
ZAV_REG_AT(t_BatteryInfo, powerStatus, 16);
ZAV_REG_AT(t_BatteryInfo, BatteryDate, 18);
ZAV_REG_AT(t_BatteryInfo, BatterySerialNum, 20);
ZAV_REG_AT(t_BatteryInfo, voltage, 22);
ZAV_REG_AT(t_BatteryInfo, batteryType, 24);
ZAV_REG_AT(t_BatteryInfo, reserved, 26);

ZAV_REGS_STATIC_ASSERT(sizeof(t_globalRegsZolt) == 512, "t_globalRegsZolt size");
ZAV_REG_AT(t_globalRegsZolt, boardSigId, 0);
ZAV_REG_AT(t_globalRegsZolt, softwareReset, 2);
ZAV_REG_AT(t_globalRegsZolt, interruptStatus, 4);
ZAV_REG_AT(t_globalRegsZolt, interruptReset, 6);
ZAV_REG_AT(t_globalRegsZolt, moduleInfo, 8);
ZAV_REG_AT(t_globalRegsZolt, clocksourceSelect, 16);
ZAV_REG_AT(t_globalRegsZolt, reserved, 18);
ZAV_REG_AT(t_globalRegsZolt, IRcommand, 20);
ZAV_REG_AT(t_globalRegsZolt, IRsecondsOfDay, 22);
ZAV_REG_AT(t_globalRegsZolt, IRdaysHours, 24);
ZAV_REG_AT(t_globalRegsZolt, IRminsSecs, 26);
ZAV_REG_AT(t_globalRegsZolt, IRcontrol1, 28);
ZAV_REG_AT(t_globalRegsZolt, IRcontrol2, 30);
ZAV_REG_AT(t_globalRegsZolt, fpgaRevision, 32);
ZAV_REG_AT(t_globalRegsZolt, TMprescale, 34);
ZAV_REG_AT(t_globalRegsZolt, TMpreload, 36);
ZAV_REG_AT(t_globalRegsZolt, TMcontrol, 38);
ZAV_REG_AT(t_globalRegsZolt, TMcounter, 40);
ZAV_REG_AT(t_globalRegsZolt, reserved_2, 42);
ZAV_REG_AT(t_globalRegsZolt, boardType, 50);
ZAV_REG_AT(t_globalRegsZolt, boardInfo, 52);
ZAV_REG_AT(t_globalRegsZolt, reserved_3, 54);
ZAV_REG_AT(t_globalRegsZolt, moduleInfoSecondGroup, 56);
ZAV_REG_AT(t_globalRegsZolt, reserved_4, 64);
ZAV_REG_AT(t_globalRegsZolt, moduleIntCounters, 88);
ZAV_REG_AT(t_globalRegsZolt, featureRegister, 98);
ZAV_REG_AT(t_globalRegsZolt, reserved_5, 100);
ZAV_REG_AT(t_globalRegsZolt, IRGenPreloadSec, 176);
ZAV_REG_AT(t_globalRegsZolt, IRGenPreloadHourMin, 178);
ZAV_REG_AT(t_globalRegsZolt, IRGenPreloadDay, 180);
ZAV_REG_AT(t_globalRegsZolt, IRGenPreloadCtrlLo, 182);
ZAV_REG_AT(t_globalRegsZolt, IRGenPreloadCtrlHi, 184);
ZAV_REG_AT(t_globalRegsZolt, IRGenPreloadSbsLo, 186);
ZAV_REG_AT(t_globalRegsZolt, IRGenPreloadSbsHi, 188);
ZAV_REG_AT(t_globalRegsZolt, reserved_6, 190);
ZAV_REG_AT(t_globalRegsZolt, IRGenStart, 192);
ZAV_REG_AT(t_globalRegsZolt, reserved_7, 194);
ZAV_REG_AT(t_globalRegsZolt, IRGenReadSec, 208);
ZAV_REG_AT(t_globalRegsZolt, IRGenReadMin, 210);
ZAV_REG_AT(t_globalRegsZolt, IRGenReadHour, 212);
ZAV_REG_AT(t_globalRegsZolt, IRGenReadDay, 214);
ZAV_REG_AT(t_globalRegsZolt, IRGenReadCtrlLo, 216);
ZAV_REG_AT(t_globalRegsZolt, IRGenReadCtrlHi, 218);
ZAV_REG_AT(t_globalRegsZolt, IRGenReadSbsLo, 220);
ZAV_REG_AT(t_globalRegsZolt, IRGenReadSbsHi, 222);
ZAV_REG_AT(t_globalRegsZolt, reserved_8, 224);
ZAV_REG_AT(t_globalRegsZolt, Mode, 256);
ZAV_REG_AT(t_globalRegsZolt, reserved_9, 258);
ZAV_REG_AT(t_globalRegsZolt, CommOptions, 260);
ZAV_REG_AT(t_globalRegsZolt, reserved_10, 264);
ZAV_REG_AT(t_globalRegsZolt, SerialNumber, 270);
ZAV_REG_AT(t_globalRegsZolt, Start, 272);
ZAV_REG_AT(t_globalRegsZolt, reserved_11, 274);
ZAV_REG_AT(t_globalRegsZolt, ZavZoltFwRevMajor, 284);
ZAV_REG_AT(t_globalRegsZolt, ZavZoltFwRevMinor, 286);
ZAV_REG_AT(t_globalRegsZolt, reserved_12, 288);
ZAV_REG_AT(t_globalRegsZolt, OptionsReg, 304);
ZAV_REG_AT(t_globalRegsZolt, reserved_13, 306);
ZAV_REG_AT(t_globalRegsZolt, BatteryInfo, 320);
ZAV_REG_AT(t_globalRegsZolt, BatteryInfo.powerStatus, 336);
ZAV_REG_AT(t_globalRegsZolt, BatteryInfo.reserved, 346);
ZAV_REG_AT(t_globalRegsZolt, reserved_14, 352);
ZAV_REG_AT(t_globalRegsZolt, DebugLevel, 478);
ZAV_REG_AT(t_globalRegsZolt, MACaddress, 480);
ZAV_REG_AT(t_globalRegsZolt, reserved_15, 488);
ZAV_REG_AT(t_globalRegsZolt, Status, 494);
ZAV_REG_AT(t_globalRegsZolt, IPaddress, 496);
ZAV_REG_AT(t_globalRegsZolt, reserved_16, 500);
ZAV_REG_AT(t_globalRegsZolt, BoardID, 508);

ZAV_REGS_STATIC_ASSERT(sizeof(INSTANCE_ZAVZOLT) == 8 + sizeof(void*), "INSTANCE_ZAVZOLT size");
ZAV_REG_AT(INSTANCE_ZAVZOLT, device_num, 0);
ZAV_REG_AT(INSTANCE_ZAVZOLT, allocCounter, 4);
ZAV_REG_AT(INSTANCE_ZAVZOLT, globreg, 8);

ZAV_REGS_STATIC_ASSERT(sizeof(t_IrigTime) == 8, "t_IrigTime size");
ZAV_REG_AT(t_IrigTime, days, 0);
ZAV_REG_AT(t_IrigTime, hours, 2);
ZAV_REG_AT(t_IrigTime, minutes, 4);
ZAV_REG_AT(t_IrigTime, seconds, 6);

ZAV_REGS_STATIC_ASSERT(sizeof(t_INSTANCE_EXTENDED_ZAVQORBINFO) == 108,
                       "t_INSTANCE_EXTENDED_ZAVQORBINFO size");
ZAV_REG_AT(t_INSTANCE_EXTENDED_ZAVQORBINFO, CommOptions, 0);
ZAV_REG_AT(t_INSTANCE_EXTENDED_ZAVQORBINFO, SerialNumber, 4);
ZAV_REG_AT(t_INSTANCE_EXTENDED_ZAVQORBINFO, QorbControlFwStr, 6);
ZAV_REG_AT(t_INSTANCE_EXTENDED_ZAVQORBINFO, OptionsReg, 16);
ZAV_REG_AT(t_INSTANCE_EXTENDED_ZAVQORBINFO, MACaddrStr, 18);
ZAV_REG_AT(t_INSTANCE_EXTENDED_ZAVQORBINFO, IPaddrStr, 38);
ZAV_REG_AT(t_INSTANCE_EXTENDED_ZAVQORBINFO, reserved, 58);

ZAV_REGS_STATIC_ASSERT(sizeof(t_ModuleInfo) == 62, "t_ModuleInfo size");
ZAV_REG_AT(t_ModuleInfo, moduleType, 0);
ZAV_REG_AT(t_ModuleInfo, numOfBitsAccess, 2);
ZAV_REG_AT(t_ModuleInfo, moduleFamily, 4);
ZAV_REG_AT(t_ModuleInfo, moduleNameStr, 6);
ZAV_REG_AT(t_ModuleInfo, reserved, 36);

ZAV_REGS_STATIC_ASSERT(sizeof(t_ZavModuleInfo) == 32, "t_ZavModuleInfo size");
ZAV_REG_AT(t_ZavModuleInfo, moduleType, 0);
ZAV_REG_AT(t_ZavModuleInfo, numOfBitsAccsess, 2);
ZAV_REG_AT(t_ZavModuleInfo, moduleFamily, 4);
ZAV_REG_AT(t_ZavModuleInfo, reserved, 6);

#undef ZAV_REG_AT
#undef ZAV_REGS_STATIC_ASSERT

#endif  // ZAV_ZOLTREGS_H
