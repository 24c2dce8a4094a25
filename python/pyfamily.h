// pyfamily.h: what every record and array kind's family of functions has in
// common: release, class registration and attaching a pointer to an
// instance. `func` is the Python name of the function, for its exceptions.
// Called under the interpreter lock only.
#ifndef ZAV_PYFAMILY_H
#define ZAV_PYFAMILY_H

#include "pyapi.h"

#include "pykinds.h"

// delete_*: releases the block the argument owns; refuses a view, a block
// that gave up ownership and a block released before.
PyObject* family_delete(KindId kind, const char* func, PyObject* arg);

// *_swigregister: the class whose instances stand for pointers of the kind.
PyObject* family_register(KindId kind, const char* func, PyObject* cls);

// *_swiginit(instance, pointer): sets the instance's `this`, or appends the
// pointer to the chain of the `this` it has.
PyObject* family_init(KindId kind, const char* func, PyObject* args);

#endif  // ZAV_PYFAMILY_H
