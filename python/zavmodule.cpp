// zavmodule.cpp: the initialisation of the extension module _ZavZoltST, its
// only Python entry point. The access layer linked into the same shared
// library has built its static objects before the interpreter calls it.
#include "pyapi.h"

#include "pyconstants.h"
#include "pykinds.h"
#include "pymethods.h"
#include "pyptr.h"
#include "zavexport.h"

namespace {

// The registered classes go with the module: the interpreter is finishing.
void module_free(void*) { pykind_clear_classes(); }

PyModuleDef g_module = {
    PyModuleDef_HEAD_INIT, "_ZavZoltST", nullptr, -1, nullptr, nullptr, nullptr, nullptr,
    module_free,
};

// The method table, filled once per process: arrays, records, then the
// board functions.
PyMethodDef* method_table() {
  static bool filled = false;
  if (!filled) {
    filled = arrays_add_methods() && records_add_methods() && board_add_methods();
    if (!filled) {
      PyErr_SetString(PyExc_SystemError, "the method table of _ZavZoltST is too small");
      return nullptr;
    }
  }
  return methods_table();
}

}  // namespace

extern "C" ZAV_API PyObject* PyInit__ZavZoltST(void) {
  if (!pyptr_init_type()) return nullptr;
  g_module.m_methods = method_table();
  if (g_module.m_methods == nullptr) return nullptr;
  PyObject* module = PyModule_Create2(&g_module, PYTHON_ABI_VERSION);
  if (module == nullptr) return nullptr;
  if (!constants_add(module)) {
    Py_DECREF(module);
    return nullptr;
  }
  return module;
}
