// boardqorbinfo.h: the cache of remote devices' carrier registers that the
// identification calls answer from: 16 entries, each filled by the first
// lookup of its device and kept for the life of the process.
#ifndef ZAV_BOARDQORBINFO_H
#define ZAV_BOARDQORBINFO_H

#include "wintypes.h"
#include "zavzolt.h"

typedef struct {
  WORD device_num;
  int allocatedUIhandle;  // 1: entry taken
  int validQorbInfo;      // 1: both reads succeeded
  WORD boardSigId;
  WORD clocksourceSelect;
  WORD fpgaRevision;
  WORD boardType;
  WORD moduleInfo[8];  // module types 0-7; empty slots 4-7 hold 31
  t_INSTANCE_EXTENDED_ZAVQORBINFO extendedQorbInfo;
} t_INSTANCE_ZAVQORBINFO;

extern t_INSTANCE_ZAVQORBINFO zavQorbInfo[ZAV_ZOLT_QORB_INFO_ENTRIES];

// Copies the device's valid cache entry into *info, looking it up first:
// 0, or the lookup's error, or eQorbInfoInvalid.
int GetQorbInfo(WORD dev, t_INSTANCE_ZAVQORBINFO* info);

// Keeps the cached time-tag source of a device in step with what was just
// written to it.
void NoteQorbTimeTagSource(WORD dev, WORD source);

#endif  // ZAV_BOARDQORBINFO_H
