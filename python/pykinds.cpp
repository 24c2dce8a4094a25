// pykinds.cpp: the table of the module's 16 pointer kinds and their three
// array conversions.
#include "pykinds.h"

#include "zoltregs.h"

namespace {

// Indexed by KindId, so the rows follow the enum. Array kinds carry their element's size, so a
// block of n elements spans n times that size.
const PyKind kKinds[kKindCount] = {
    {"int *", sizeof(int), nullptr},
    {"unsigned short *", sizeof(unsigned short), nullptr},
    {"char *", sizeof(char), nullptr},
    {"WORD *", sizeof(WORD), nullptr},
    {"unsigned long *", sizeof(unsigned long), nullptr},
    {"UINT *", sizeof(UINT), nullptr},
    {"BOOL *", sizeof(BOOL), nullptr},
    {"unsigned char *", sizeof(unsigned char), nullptr},
    {"intArray *", sizeof(int), "intArray"},
    {"usintArray *", sizeof(unsigned short), "usintArray"},
    {"charArray *", sizeof(char), "charArray"},
    {"t_IrigTime *", sizeof(t_IrigTime), "t_IrigTime"},
    {"t_INSTANCE_EXTENDED_ZAVQORBINFO *", sizeof(t_INSTANCE_EXTENDED_ZAVQORBINFO),
     "t_INSTANCE_EXTENDED_ZAVQORBINFO"},
    {"t_BatteryInfo *", sizeof(t_BatteryInfo), "t_BatteryInfo"},
    {"t_globalRegsZolt *", sizeof(t_globalRegsZolt), "t_globalRegsZolt"},
    {"INSTANCE_ZAVZOLT *", sizeof(INSTANCE_ZAVZOLT), "INSTANCE_ZAVZOLT"},
};

// An array object is accepted where a pointer to its element is expected.
struct Conversion {
  KindId from;
  KindId to;
};
// One-way: an intArray pointer is accepted where an int pointer is wanted, never an int pointer
// where an intArray is.
const Conversion kConversions[] = {
    {kKindIntArray, kKindInt},
    {kKindUShortArray, kKindUShort},
    {kKindCharArray, kKindChar},
};

// Owned references, one slot per kind, null until a class is registered; the array is
// zero-initialised at namespace scope.
PyObject* g_classes[kKindCount];

}  // namespace

const PyKind& pykind(KindId id) { return kKinds[id]; }

bool pykind_converts(KindId from, KindId to) {
  if (from == to) return true;
  for (const Conversion& c : kConversions) {
    if (c.from == from && c.to == to) return true;
  }
  return false;
}

PyObject* pykind_class(KindId id) { return g_classes[id]; }

void pykind_set_class(KindId id, PyObject* cls) {
  // The new class is referenced before the old one is dropped, so registering the same class twice
  // never frees it.
  Py_XINCREF(cls);
  PyObject* old = g_classes[id];
  g_classes[id] = cls;
  Py_XDECREF(old);
}

void pykind_clear_classes() {
  // Py_CLEAR nulls each slot before dropping it, so pykind_class returns null afterwards.
  for (PyObject*& cls : g_classes) Py_CLEAR(cls);
}
