// pyapi.h: the interpreter's header on its limited API, so that one build of
// the module serves every Python 3 from 3.8 on. Every source of the module
// includes it first.
#ifndef ZAV_PYAPI_H
#define ZAV_PYAPI_H

#ifndef Py_LIMITED_API
#define Py_LIMITED_API 0x03080000
#endif
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#endif  // ZAV_PYAPI_H
