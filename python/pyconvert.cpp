// pyconvert.cpp: argument conversions and error texts of the Python module.
#include "pyconvert.h"

#include <string.h>

#include "pyptr.h"

namespace {

// The accepted range of one IntType. hi is unsigned so that UINT64_MAX fits; for signed types it
// is compared after a cast to int64_t, which holds every signed hi in the table.
struct IntRange {
  bool isSigned;
  int64_t lo;
  uint64_t hi;
};

// Indexed by IntType, so the rows must stay in the enum's order. kIntInt and kIntDays share one
// range, and so do kIntWord and kIntUInt.
const IntRange kRanges[] = {
    /* kIntInt */ {true, INT32_MIN, INT32_MAX},
    /* kIntWord */ {false, 0, UINT32_MAX},
    /* kIntDays */ {true, INT32_MIN, INT32_MAX},
    /* kIntUShort */ {false, 0, UINT16_MAX},
    /* kIntUInt */ {false, 0, UINT32_MAX},
    /* kIntULong */ {false, 0, UINT64_MAX},
    /* kIntSize */ {false, 0, SIZE_MAX},
    /* kIntChar */ {true, INT8_MIN, INT8_MAX},
};

}  // namespace

void err_type(const ArgPlace& at) {
  PyErr_Format(PyExc_TypeError, "in method '%s', argument %d of type '%s'", at.func, at.pos,
               at.type);
}

void err_overflow(const ArgPlace& at) {
  PyErr_Format(PyExc_OverflowError, "in method '%s', argument %d of type '%s'", at.func, at.pos,
               at.type);
}

void err_null(const ArgPlace& at) {
  PyErr_Format(PyExc_TypeError, "invalid null reference in method '%s', argument %d of type '%s'",
               at.func, at.pos, at.type);
}

void err_null_variable(const char* member, const char* type) {
  PyErr_Format(PyExc_TypeError, "invalid null reference in variable '%s' of type '%s'", member,
               type);
}

void err_released(const ArgPlace& at) {
  PyErr_Format(PyExc_ValueError,
               "in method '%s', argument %d of type '%s': its memory was released", at.func, at.pos,
               at.type);
}

void err_too_small(const ArgPlace& at, size_t have, size_t need) {
  PyErr_Format(PyExc_ValueError,
               "in method '%s', argument %d of type '%s': %zu bytes where %zu are needed", at.func,
               at.pos, at.type, have, need);
}

void err_arg_count(const char* func, Py_ssize_t want, Py_ssize_t got) {
  PyErr_Format(PyExc_TypeError, "%s expected %s%d arguments, got %d", func, "",
               static_cast<int>(want), static_cast<int>(got));
}

// PyLong_Check also admits bool, so True converts as 1. For example, kIntUShort with 70000 fails
// the range test with OverflowError, while kIntChar with -1 fits and lands in *out as
// 0xFFFFFFFFFFFFFFFF.
bool arg_int(PyObject* obj, IntType type, const ArgPlace& at, uint64_t* out) {
  if (!PyLong_Check(obj)) {
    err_type(at);
    return false;
  }
  const IntRange& range = kRanges[type];
  int overflow = 0;
  const long long value = PyLong_AsLongLongAndOverflow(obj, &overflow);
  // A failed conversion of an int object is reported as TypeError in the binding's wording,
  // replacing the interpreter's own exception.
  if (value == -1 && PyErr_Occurred()) {
    PyErr_Clear();
    err_type(at);
    return false;
  }
  uint64_t result = 0;
  if (overflow == 0) {
    const bool fits = range.isSigned ? value >= range.lo && value <= static_cast<int64_t>(range.hi)
                                     : value >= 0 && static_cast<uint64_t>(value) <= range.hi;
    if (!fits) {
      err_overflow(at);
      return false;
    }
    result = static_cast<uint64_t>(value);
  } else {
    // Beyond a long long: only the 64-bit unsigned types take it.
    const unsigned long long big = overflow > 0 ? PyLong_AsUnsignedLongLong(obj) : 0;
    // OverflowError comes from any of these: negative overflow, a signed type, a value past 64
    // bits (PyLong_AsUnsignedLongLong sets an error) or a value past the type's hi. So 2**64 - 1
    // passes only for kIntULong, and for kIntSize where size_t is 64 bits.
    if (overflow < 0 || range.isSigned || PyErr_Occurred() || big > range.hi) {
      PyErr_Clear();
      err_overflow(at);
      return false;
    }
    result = big;
  }
  *out = result;
  return true;
}

// The items are borrowed from the tuple and stay valid only while the caller holds args.
bool arg_tuple(PyObject* args, const char* func, Py_ssize_t count, PyObject** items) {
  const Py_ssize_t got = PyTuple_Size(args);
  if (got != count) {
    err_arg_count(func, count, got);
    return false;
  }
  for (Py_ssize_t k = 0; k < count; ++k) items[k] = PyTuple_GetItem(args, k);
  return true;
}

bool arg_pointer(PyObject* obj, KindId kind, size_t need, bool nullOk, const ArgPlace& at,
                 PyObject** ptr, void** addr) {
  PyObject* found = nullptr;
  switch (pyptr_find(obj, kind, &found)) {
    case kPtrFound: break;
    case kPtrNull:
      if (!nullOk) {
        err_null(at);
        return false;
      }
      *ptr = nullptr;
      *addr = nullptr;
      return true;
    case kPtrWrong: err_type(at); return false;
    case kPtrReleased: err_released(at); return false;
  }
  // Control reaches this point only on kPtrFound, holding a new reference in found, so the size
  // refusal must drop it. A need of 0 accepts any extent.
  if (pyptr_extent(found) < need) {
    err_too_small(at, pyptr_extent(found), need);
    Py_DECREF(found);
    return false;
  }
  *ptr = found;
  *addr = pyptr_addr(found);
  return true;
}

bool arg_text(PyObject* obj, bool nullOk, const ArgPlace& at, PyObject** holder, const char** bytes,
              size_t* length) {
  // For a str, holder is the UTF-8 bytes object and *bytes points into it, so the bytes stay valid
  // only while holder is kept. *length is the full encoded size and counts any embedded zeros.
  if (PyUnicode_Check(obj)) {
    PyObject* utf8 = PyUnicode_AsUTF8String(obj);
    char* data = nullptr;
    Py_ssize_t size = 0;
    if (utf8 == nullptr || PyBytes_AsStringAndSize(utf8, &data, &size) != 0) {
      Py_XDECREF(utf8);
      PyErr_Clear();
      err_type(at);
      return false;
    }
    *holder = utf8;
    *bytes = data;
    *length = static_cast<size_t>(size);
    return true;
  }
  PyObject* ptr = nullptr;
  void* addr = nullptr;
  // On the pointer path the length stops at the first zero but never runs past the extent: a
  // charArray of 8 bytes holding "ab" gives 2. None, when allowed, yields an empty text with a
  // null holder.
  if (!arg_pointer(obj, kKindChar, 0, nullOk, at, &ptr, &addr)) return false;
  *holder = ptr;
  *bytes = ptr != nullptr ? static_cast<const char*>(addr) : "";
  *length = ptr != nullptr ? strnlen(*bytes, pyptr_extent(ptr)) : 0;
  return true;
}

// Invalid UTF-8 bytes become lone surrogates instead of raising, so any byte content decodes.
PyObject* text_from_bytes(const char* bytes, size_t size) {
  return PyUnicode_DecodeUTF8(bytes, static_cast<Py_ssize_t>(strnlen(bytes, size)),
                              "surrogateescape");
}
