// qorbmgmtregs.h: where a remote device's management firmware keeps its
// registers in module 4 (the carrier register block), and the values of its
// network-programming handshake. Internal to the service interface.
#ifndef ZAV_QORBMGMTREGS_H
#define ZAV_QORBMGMTREGS_H

#include <stddef.h>

#include "carrierfacts.h"
#include "wintypes.h"
#include "zoltregs.h"

// The management registers all live in the carrier register block.
constexpr int kQorbMgmtModule = kCarrierModule;

// Byte offsets of the registers used. 32-bit registers travel as two words,
// the high word first (at the lower offset).
constexpr DWORD_PTR kQorbRegModuleInfo0 = offsetof(t_globalRegsZolt, moduleInfo);
constexpr DWORD_PTR kQorbRegFpgaRevision = offsetof(t_globalRegsZolt, fpgaRevision);
constexpr DWORD_PTR kQorbRegBoardType = offsetof(t_globalRegsZolt, boardType);
constexpr DWORD_PTR kQorbRegMode = offsetof(t_globalRegsZolt, Mode);
constexpr DWORD_PTR kQorbRegSerialNumber = offsetof(t_globalRegsZolt, SerialNumber);
constexpr DWORD_PTR kQorbRegStart = offsetof(t_globalRegsZolt, Start);
constexpr DWORD_PTR kQorbRegFwRevMajor = offsetof(t_globalRegsZolt, ZavZoltFwRevMajor);
constexpr DWORD_PTR kQorbRegFwRevMinor = offsetof(t_globalRegsZolt, ZavZoltFwRevMinor);
constexpr DWORD_PTR kQorbRegBatteryInfo = offsetof(t_globalRegsZolt, BatteryInfo);
constexpr DWORD_PTR kQorbRegPowerStatus =
    offsetof(t_globalRegsZolt, BatteryInfo) + offsetof(t_BatteryInfo, powerStatus);
constexpr DWORD_PTR kQorbRegDebugLevel = offsetof(t_globalRegsZolt, DebugLevel);
constexpr DWORD_PTR kQorbRegMacAddress = offsetof(t_globalRegsZolt, MACaddress);
constexpr DWORD_PTR kQorbRegStatus = offsetof(t_globalRegsZolt, Status);
constexpr DWORD_PTR kQorbRegIpAddress = offsetof(t_globalRegsZolt, IPaddress);

// The word the firmware wants in Mode before it takes new network settings.
// Its value is the device firmware's: it must match the firmware exactly.
constexpr WORD kQorbNetSettingsGuardWord = 0x5AA5;

// Status during network programming: ready for new settings, programming
// under way; a final status whose high nibble is kQorbStatusFailedNibble
// means programming failed.
constexpr WORD kQorbStatusReady = 0x9F;
constexpr WORD kQorbStatusProgramming = 0x8F;
constexpr WORD kQorbStatusFailedNibble = 0xE;

// How long programming may take before it counts as failed, in ms.
constexpr unsigned kQorbProgrammingLimitMs = 5000;

#endif  // ZAV_QORBMGMTREGS_H
