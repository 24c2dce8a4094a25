// pyptr.h: the pointer object, the module's Python object for an address.
//
// A pointer object holds an address, its kind, the number of bytes that may
// be reached from it (its extent) and an owner flag. Memory reaches Python
// only through the module's constructors, so every pointer object is one of
// two things:
//  - a block: the object a constructor returned, holding the address of the
//    zeroed memory it allocated. It owns the memory until delete_* releases
//    it, or frees it when it is collected while it still owns it.
//  - a view: an address inside a block (a record member, a cast, an array
//    made from a pointer, an in-out result). It never owns memory and holds
//    a reference to its block, so the block lives as long as the view; once
//    the block is released by delete_*, the view is refused.
// A block also keeps alive the blocks whose addresses were stored in it
// (the globreg member), so a stored address never outlives its memory.
//
// Everything here runs under the interpreter lock.
#ifndef ZAV_PYPTR_H
#define ZAV_PYPTR_H

#include "pyapi.h"

#include <stddef.h>

#include "pykinds.h"

// Creates the pointer object type; false with an exception set on failure.
bool pyptr_init_type();

bool pyptr_check(PyObject* obj);

// A new block of `count` zeroed elements of the kind's size, owned by the
// returned object; MemoryError when it cannot be allocated.
PyObject* pyptr_new_block(KindId kind, size_t count);

// A view of kind `kind` at `addr`, reaching `extent` bytes, inside the block
// of the pointer object `within` (which it keeps alive). A view with no
// `within` points into no block of ours: give it an extent of 0, so that
// nothing is read or written through it.
PyObject* pyptr_new_view(KindId kind, void* addr, size_t extent, PyObject* within);

// Hands a new pointer object to Python: as an instance of the class
// registered for its kind (made without its initialiser, the pointer as its
// `this` attribute), else as it is. Steals `ptr`.
PyObject* pyptr_to_python(PyObject* ptr);

enum PtrLookup {
  kPtrFound,     // *out is a new reference to a pointer object of the kind
  kPtrNull,      // obj is None
  kPtrWrong,     // not a pointer of the kind, nor an object whose `this` is
  kPtrReleased,  // the memory it points into was released
};

// Finds the pointer object that `obj` stands for as a pointer of kind
// `want`: obj itself or its `this` attribute, walking the chain of appended
// pointer objects for one whose kind converts to `want`.
PtrLookup pyptr_find(PyObject* obj, KindId want, PyObject** out);

void* pyptr_addr(PyObject* ptr);
size_t pyptr_extent(PyObject* ptr);
KindId pyptr_kind(PyObject* ptr);

enum PtrRelease { kReleased, kReleaseNotOwner, kReleaseTwice };
// Releases the block that `ptr` owns; refuses a view, a block that gave up
// ownership, and a block already released.
PtrRelease pyptr_release(PyObject* ptr);

// Makes the block of `record` keep `target`'s block alive under `slot` (the
// member's offset) in place of what it kept there; `target` null drops it.
// False with an exception set on failure.
bool pyptr_keep(PyObject* record, size_t slot, PyObject* target);
// The block kept under `slot` (borrowed), or null.
PyObject* pyptr_kept(PyObject* record, size_t slot);

// The interned attribute name `this`.
PyObject* pyptr_this_name();

#endif  // ZAV_PYPTR_H
