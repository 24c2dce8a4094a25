// discinternal.h: what the discrete library's sources share: the handle
// test and the register accesses through the bridge. Internal.
#ifndef ZAV_DISCINTERNAL_H
#define ZAV_DISCINTERNAL_H

#include <stddef.h>

#include "bridgeio.h"
#include "discrete.h"

namespace disc {

inline bool IsOpen(int h) { return h >= 0 && h < DISCR_MAX_HANDLES && carddiscr[h].allocated == 1; }

inline int BridgeHandle(int h) { return h + DISCR_BRIDGE_HANDLE_OFFSET; }

// A register word of the block; `label` is the register expression that the
// bridge log shows.
inline WORD ReadReg(int h, size_t offset, const char* label) {
  return b2drmReadWordFromDpr(reinterpret_cast<DWORD_PTR>(carddiscr[h].zav_dioreg) + offset, label,
                              BridgeHandle(h));
}

// The same read with its outcome: 0, or the data channel's error when a
// remote module did not answer (*value is then 0). Every call that hands a
// read value on, or decides by one, reads through this and stops at the
// first failure.
inline int ReadRegChecked(int h, size_t offset, const char* label, WORD* value) {
  *value = ReadReg(h, offset, label);
  return b2drmGetLastReadError();
}

inline void WriteReg(int h, size_t offset, WORD value, const char* label) {
  b2drmWriteWordToDpr(reinterpret_cast<DWORD_PTR>(carddiscr[h].zav_dioreg) + offset, value, label,
                      BridgeHandle(h));
}

#define DISCR_REG(field) offsetof(t_zav_discr_reg, field)
#define DISCR_LABEL(expr) "carddiscr[handledio].zav_dioreg->" expr

// Masks by the hardware revision: lines per half, all lines, and the
// pending bits (one more than the lines).
struct RevisionMasks {
  DWORD lowHalf;
  DWORD values;
  DWORD pending;
};
// 0 with the masks in *masks, or the revision read's error.
int MasksOfRevision(int h, RevisionMasks* masks);

}  // namespace disc

#endif  // ZAV_DISCINTERNAL_H
