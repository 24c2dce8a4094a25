// pykinds.h: the pointer kinds of the Python module: what each pointer
// object points to, how many bytes one element of it needs, which kinds an
// object of one kind may stand in for, and the Python class that a record
// or array kind was given. The registry is this module's own: a pointer
// object of another extension is never taken for one of ours, whatever its
// kind's name. Called under the interpreter lock only.
#ifndef ZAV_PYKINDS_H
#define ZAV_PYKINDS_H

#include "pyapi.h"

#include <stddef.h>

enum KindId {
  kKindInt,     // "int *"
  kKindUShort,  // "unsigned short *", also "usint *"
  kKindChar,    // "char *"
  kKindWord,    // "WORD *", also "uint *", "unsigned int *"
  kKindULong,   // "unsigned long *"
  kKindUint,    // "UINT *"
  kKindBool,    // "BOOL *"
  kKindUChar,   // "unsigned char *", also "uchar *"
  kKindIntArray,
  kKindUShortArray,
  kKindCharArray,
  kKindIrigTime,
  kKindExtendedInfo,
  kKindBatteryInfo,
  kKindGlobalRegs,
  kKindInstance,
  kKindCount
};

struct PyKind {
  const char* name;       // as messages and text forms show it
  size_t size;            // bytes of one record or element
  const char* classBase;  // record or array kind: the name its functions
                          // begin with; null for the element kinds
};

const PyKind& pykind(KindId id);

// True when a pointer of kind `from` is accepted where `to` is expected: the
// same kind, or an array where its element pointer is expected.
bool pykind_converts(KindId from, KindId to);

// The class registered for the kind (borrowed), or null.
PyObject* pykind_class(KindId id);
// Registers `cls` (a new reference is kept) for the kind; replaces any
// earlier one.
void pykind_set_class(KindId id, PyObject* cls);
// Drops every registered class (module release).
void pykind_clear_classes();

#endif  // ZAV_PYKINDS_H
