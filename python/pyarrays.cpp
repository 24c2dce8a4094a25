// pyarrays.cpp: the function families of the three array kinds. An array
// is a block of n elements; it and every view of it carry their extent, so
// an index is checked against the elements there are.
#include "pyapi.h"

#include <string.h>

#include <iterator>
#include <string>

#include "pyconvert.h"
#include "pyfamily.h"
#include "pymethods.h"
#include "pyptr.h"

namespace {

// Pairs an array kind with the kind of its element pointer and the integer rule for setting an
// element; valueType is the type named in the argument-3 error of setitem.
struct ArrayKind {
  KindId kind;     // the array, "intArray *"
  KindId element;  // its element pointer, "int *"
  IntType value;   // how an element is set from an int
  const char* valueType;
};

// The template index A of every generated function is a position in this table, so a new row here
// gives the new kind its whole set of functions through kArrayCount.
const ArrayKind kArrays[] = {
    {kKindIntArray, kKindInt, kIntInt, "int"},
    {kKindUShortArray, kKindUShort, kIntUShort, "unsigned short"},
    {kKindCharArray, kKindChar, kIntChar, "char"},
};
constexpr size_t kArrayCount = std::size(kArrays);

// The same name serves as the registered method name and as the function named in error messages,
// so the two always agree.
std::string func_name(const ArrayKind& a, const char* prefix, const char* suffix) {
  return std::string(prefix) + pykind(a.kind).classBase + suffix;
}

// Takes only a non-null pointer of the array kind, checked as argument 1; on success the caller
// holds the reference left in *ptr and must release it.
bool array_arg(const ArrayKind& a, const std::string& func, PyObject* obj, PyObject** ptr,
               char** base) {
  void* addr = nullptr;
  if (!arg_pointer(obj, a.kind, 0, false, ArgPlace{func.c_str(), 1, pykind(a.kind).name}, ptr,
                   &addr)) {
    return false;
  }
  *base = static_cast<char*>(addr);
  return true;
}

// The element at the index argument, within the array's extent.
bool element_arg(const ArrayKind& a, const std::string& func, PyObject* array, PyObject* index,
                 PyObject** ptr, char** element) {
  // Once array_arg succeeds, each later failure releases *ptr here, so a caller that sees false
  // has nothing to release.
  char* base = nullptr;
  if (!array_arg(a, func, array, ptr, &base)) return false;
  uint64_t i = 0;
  if (!arg_int(index, kIntSize, ArgPlace{func.c_str(), 2, "size_t"}, &i)) {
    Py_DECREF(*ptr);
    return false;
  }
  const size_t size = pykind(a.element).size;
  // The extent is in bytes, and the division rounds down: a 12-byte extent with 4-byte elements
  // holds 3 elements, so index 3 is rejected, and any trailing partial element cannot be reached.
  if (i >= pyptr_extent(*ptr) / size) {
    Py_DECREF(*ptr);
    PyErr_Format(PyExc_IndexError, "in method '%s', index %llu out of range of %zu elements",
                 func.c_str(), static_cast<unsigned long long>(i), pyptr_extent(*ptr) / size);
    return false;
  }
  *element = base + i * size;
  return true;
}

PyObject* array_new(const ArrayKind& a, PyObject* arg) {
  uint64_t count = 0;
  const std::string func = func_name(a, "new_", "");
  // The count is read as a size_t and handed to pyptr_new_block unchanged.
  if (!arg_int(arg, kIntSize, ArgPlace{func.c_str(), 1, "size_t"}, &count)) return nullptr;
  return pyptr_new_block(a.kind, count);
}

PyObject* array_getitem(const ArrayKind& a, PyObject* args) {
  const std::string func = func_name(a, "", "___getitem__");
  PyObject* items[2];
  if (!arg_tuple(args, func.c_str(), 2, items)) return nullptr;
  PyObject* ptr = nullptr;
  char* element = nullptr;
  if (!element_arg(a, func, items[0], items[1], &ptr, &element)) return nullptr;
  PyObject* result = nullptr;
  // memcpy reads the element without assuming the address is aligned for its type. The pointer
  // object is released only after the read, so the memory stays alive while it is read.
  switch (a.element) {
    case kKindInt: {
      int v;
      memcpy(&v, element, sizeof v);
      result = PyLong_FromLong(v);
      break;
    }
    case kKindUShort: {
      unsigned short v;
      memcpy(&v, element, sizeof v);
      result = PyLong_FromLong(v);
      break;
    }
    // A char element is decoded as one UTF-8 byte with surrogateescape: a byte below 0x80 gives
    // that character, and any higher byte gives a lone surrogate instead of an error.
    default: result = PyUnicode_DecodeUTF8(element, 1, "surrogateescape"); break;
  }
  Py_DECREF(ptr);
  return result;
}

// A char element is set from a str whose UTF-8 form is one byte (the empty
// str sets a zero) or from an int from -128 to 127.
bool char_value(PyObject* value, const ArgPlace& at, char* out) {
  // Only a UTF-8 form of zero or one byte is accepted, so a two-byte character such as "é" is
  // rejected; any failure while encoding is cleared and reported as the same type error.
  if (PyUnicode_Check(value)) {
    PyObject* utf8 = PyUnicode_AsUTF8String(value);
    char* data = nullptr;
    Py_ssize_t size = 0;
    const bool ok =
        utf8 != nullptr && PyBytes_AsStringAndSize(utf8, &data, &size) == 0 && size <= 1;
    if (ok) *out = size == 1 ? data[0] : 0;
    Py_XDECREF(utf8);
    if (!ok) {
      PyErr_Clear();
      err_type(at);
    }
    return ok;
  }
  uint64_t v = 0;
  // The range check of kIntChar comes before the narrowing cast, so the cast never wraps an
  // out-of-range value.
  if (!arg_int(value, kIntChar, at, &v)) return false;
  *out = static_cast<char>(v);
  return true;
}

PyObject* array_setitem(const ArrayKind& a, PyObject* args) {
  const std::string func = func_name(a, "", "___setitem__");
  PyObject* items[3];
  if (!arg_tuple(args, func.c_str(), 3, items)) return nullptr;
  PyObject* ptr = nullptr;
  char* element = nullptr;
  if (!element_arg(a, func, items[0], items[1], &ptr, &element)) return nullptr;
  // The value is argument 3, after the array and the index.
  const ArgPlace at{func.c_str(), 3, a.valueType};
  bool ok = false;
  if (a.element == kKindChar) {
    char c = 0;
    ok = char_value(items[2], at, &c);
    if (ok) *element = c;
  } else {
    uint64_t v = 0;
    ok = arg_int(items[2], a.value, at, &v);
    // As in getitem, memcpy writes without assuming alignment; nothing is written unless the
    // conversion succeeded.
    if (ok && a.element == kKindInt) {
      const int i = static_cast<int>(v);
      memcpy(element, &i, sizeof i);
    } else if (ok) {
      const unsigned short u = static_cast<unsigned short>(v);
      memcpy(element, &u, sizeof u);
    }
  }
  // The pointer reference is released on both paths, before a failure is reported.
  Py_DECREF(ptr);
  if (!ok) return nullptr;
  Py_RETURN_NONE;
}

// The element pointer of the array, or for charArray its text up to the
// first zero.
PyObject* array_cast(const ArrayKind& a, PyObject* arg) {
  PyObject* ptr = nullptr;
  char* base = nullptr;
  if (!array_arg(a, func_name(a, "", "_cast"), arg, &ptr, &base)) return nullptr;
  // A view of an element kind reuses the array's extent and keeps the array object as its owner,
  // so later index checks still use the original bounds.
  PyObject* result = a.element == kKindChar
                         ? text_from_bytes(base, pyptr_extent(ptr))
                         : pyptr_new_view(a.element, base, pyptr_extent(ptr), ptr);
  Py_DECREF(ptr);
  return result;
}

// An array over the memory an element pointer points into, as far as that
// pointer reaches; None for a null pointer.
PyObject* array_frompointer(const ArrayKind& a, PyObject* arg) {
  const std::string func = func_name(a, "", "_frompointer");
  PyObject* ptr = nullptr;
  void* addr = nullptr;
  // Null is allowed here and reaches the None return, unlike in array_arg.
  if (!arg_pointer(arg, a.element, 0, true, ArgPlace{func.c_str(), 1, pykind(a.element).name}, &ptr,
                   &addr)) {
    return nullptr;
  }
  if (ptr == nullptr) Py_RETURN_NONE;
  // The new array covers exactly the extent that the element pointer carried.
  PyObject* view = pyptr_new_view(a.kind, addr, pyptr_extent(ptr), ptr);
  Py_DECREF(ptr);
  return pyptr_to_python(view);
}

// Each wrapper fixes one table row at compile time and has the two-parameter signature of a
// CPython method; the module argument is ignored.
template <size_t A>
struct New {
  static PyObject* call(PyObject*, PyObject* arg) { return array_new(kArrays[A], arg); }
};
template <size_t A>
struct Delete {
  static PyObject* call(PyObject*, PyObject* arg) {
    return family_delete(kArrays[A].kind, func_name(kArrays[A], "delete_", "").c_str(), arg);
  }
};
template <size_t A>
struct GetItem {
  static PyObject* call(PyObject*, PyObject* args) { return array_getitem(kArrays[A], args); }
};
template <size_t A>
struct SetItem {
  static PyObject* call(PyObject*, PyObject* args) { return array_setitem(kArrays[A], args); }
};
template <size_t A>
struct Cast {
  static PyObject* call(PyObject*, PyObject* arg) { return array_cast(kArrays[A], arg); }
};
template <size_t A>
struct FromPointer {
  static PyObject* call(PyObject*, PyObject* arg) { return array_frompointer(kArrays[A], arg); }
};
template <size_t A>
struct Register {
  static PyObject* call(PyObject*, PyObject* cls) {
    return family_register(kArrays[A].kind, func_name(kArrays[A], "", "_swigregister").c_str(),
                           cls);
  }
};
template <size_t A>
struct Init {
  static PyObject* call(PyObject*, PyObject* args) {
    return family_init(kArrays[A].kind, func_name(kArrays[A], "", "_swiginit").c_str(), args);
  }
};

}  // namespace

bool arrays_add_methods() {
  struct Row {
    const char* prefix;
    const char* suffix;
    // fns[a] is paired with kArrays[a], so the order of row_functions must follow the table order.
    std::array<PyCFunction, kArrayCount> fns;
    int flags;
  };
  // METH_O rows take the single object directly, and METH_VARARGS rows take the argument tuple
  // that arg_tuple unpacks.
  static constexpr Row rows[] = {
      {"new_", "", row_functions<New, kArrayCount>(), METH_O},
      {"delete_", "", row_functions<Delete, kArrayCount>(), METH_O},
      {"", "___getitem__", row_functions<GetItem, kArrayCount>(), METH_VARARGS},
      {"", "___setitem__", row_functions<SetItem, kArrayCount>(), METH_VARARGS},
      {"", "_cast", row_functions<Cast, kArrayCount>(), METH_O},
      {"", "_frompointer", row_functions<FromPointer, kArrayCount>(), METH_O},
      {"", "_swigregister", row_functions<Register, kArrayCount>(), METH_O},
      {"", "_swiginit", row_functions<Init, kArrayCount>(), METH_VARARGS},
  };
  // Eight rows for each of three kinds register 24 methods; the first failure stops the loop, and
  // methods already added stay added.
  for (size_t a = 0; a < kArrayCount; ++a) {
    for (const Row& row : rows) {
      if (!methods_add(func_name(kArrays[a], row.prefix, row.suffix), row.fns[a], row.flags)) {
        return false;
      }
    }
  }
  return true;
}
