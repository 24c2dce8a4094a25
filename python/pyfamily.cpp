// pyfamily.cpp: release, class registration and instance set-up shared by
// the record and array kinds.
#include "pyfamily.h"

#include "pyconvert.h"
#include "pyptr.h"

// With nullOk false, None is refused as a null reference. The lookup takes the pointer itself or
// an instance carrying it as this. A view or a disowned block gets the ownership message.
PyObject* family_delete(KindId kind, const char* func, PyObject* arg) {
  const ArgPlace at{func, 1, pykind(kind).name};
  PyObject* ptr = nullptr;
  void* addr = nullptr;
  if (!arg_pointer(arg, kind, 0, false, at, &ptr, &addr)) return nullptr;
  const PtrRelease result = pyptr_release(ptr);
  // The lookup's reference is dropped before the switch, because the outcome is already held in
  // result.
  Py_DECREF(ptr);
  switch (result) {
    case kReleased: Py_RETURN_NONE;
    case kReleaseNotOwner:
      PyErr_Format(PyExc_ValueError,
                   "in method '%s', argument 1 of type '%s': it does not own its memory", func,
                   at.type);
      return nullptr;
    case kReleaseTwice: err_released(at); return nullptr;
  }
  return nullptr;
}

PyObject* family_register(KindId kind, const char* func, PyObject* cls) {
  if (!PyType_Check(cls)) {
    const ArgPlace at{func, 1, "type"};
    err_type(at);
    return nullptr;
  }
  pykind_set_class(kind, cls);
  Py_RETURN_NONE;
}

PyObject* family_init(KindId kind, const char* func, PyObject* args) {
  PyObject* items[2];
  if (!arg_tuple(args, func, 2, items)) return nullptr;
  PyObject* self = items[0];
  PyObject* ptr = items[1];
  // The second argument must be a bare pointer object, not an instance. An intArray pointer passes
  // for the int kind, but the reverse does not.
  if (!pyptr_check(ptr) || !pykind_converts(pyptr_kind(ptr), kind)) {
    const ArgPlace at{func, 2, pykind(kind).name};
    err_type(at);
    return nullptr;
  }
  PyObject* existing = PyObject_GetAttr(self, pyptr_this_name());
  // A missing this is the usual case for a fresh instance, so the lookup error is cleared.
  if (existing == nullptr) PyErr_Clear();
  PyObject* result = nullptr;
  // An existing pointer gets the new one appended to its chain, which raises ValueError if that
  // would close a loop.
  if (existing != nullptr && pyptr_check(existing)) {
    result = PyObject_CallMethod(existing, "append", "O", ptr);
  } else if (PyObject_SetAttr(self, pyptr_this_name(), ptr) == 0) {
    Py_INCREF(Py_None);
    result = Py_None;
  }
  Py_XDECREF(existing);
  if (result == nullptr) return nullptr;
  Py_DECREF(result);
  Py_RETURN_NONE;
}
