// pyconstants.h: the module's 149 named constants of the board vocabulary,
// set by the module initialisation under the interpreter lock.
#ifndef ZAV_PYCONSTANTS_H
#define ZAV_PYCONSTANTS_H

#include "pyapi.h"

// Sets the constants as attributes of `module`, in their fixed order; false
// with an exception set on failure.
bool constants_add(PyObject* module);

#endif  // ZAV_PYCONSTANTS_H
