// pyconvert.h: conversion of Python arguments to the C types of the board
// API, records and arrays, and the module's error texts. Each converter
// names the function, the argument's position (from 1) and its declared
// type in its exception, and writes its result only on success. All of it
// runs under the interpreter lock, like every call of the module.
#ifndef ZAV_PYCONVERT_H
#define ZAV_PYCONVERT_H

#include "pyapi.h"

#include <stddef.h>
#include <stdint.h>

#include "pykinds.h"

// Where an argument stands, for the exception texts.
struct ArgPlace {
  const char* func;  // the function's name
  int pos;           // position, from 1
  const char* type;  // declared type, such as "WORD" or "t_IrigTime *"
};

// Integer types of the binding, each with its accepted range.
enum IntType {
  kIntInt,     // -2147483648 to 2147483647
  kIntWord,    // 0 to 4294967295, passed as its low 16 bits
  kIntDays,    // -2147483648 to 2147483647, stored as its low 16 bits
  kIntUShort,  // 0 to 65535
  kIntUInt,    // 0 to 4294967295
  kIntULong,   // 0 to 18446744073709551615
  kIntSize,    // as kIntULong (size_t)
  kIntChar,    // -128 to 127
};

// An int (or bool) of the type's range: TypeError for any other object,
// OverflowError outside the range. Unsigned results come back in *out as
// their value, signed ones as their two's complement.
bool arg_int(PyObject* obj, IntType type, const ArgPlace& at, uint64_t* out);

// Sets the exception texts of the binding.
void err_type(const ArgPlace& at);  // in method 'F', argument N of type 'T'
void err_overflow(const ArgPlace& at);
void err_null(const ArgPlace& at);  // invalid null reference in method ...
void err_null_variable(const char* member, const char* type);
void err_released(const ArgPlace& at);
void err_too_small(const ArgPlace& at, size_t have, size_t need);
void err_arg_count(const char* func, Py_ssize_t want, Py_ssize_t got);

// Unpacks the tuple of a function of `count` positional arguments.
bool arg_tuple(PyObject* args, const char* func, Py_ssize_t count, PyObject** items);

// A pointer argument of kind `kind` reaching at least `need` bytes. None
// gives a null address when `nullOk`, else TypeError. On success *ptr is a
// new reference to the pointer object (null for None) and *addr its address.
bool arg_pointer(PyObject* obj, KindId kind, size_t need, bool nullOk, const ArgPlace& at,
                 PyObject** ptr, void** addr);

// The bytes of a text argument: a str (its UTF-8 form), or a "char *"
// pointer or charArray (its bytes up to the first zero within its extent).
// *holder keeps them alive (a new reference, null for None, which gives an
// empty text when `nullOk`).
bool arg_text(PyObject* obj, bool nullOk, const ArgPlace& at, PyObject** holder, const char** bytes,
              size_t* length);

// The bytes up to the first zero (at most `size`), decoded as UTF-8 with
// surrogate escapes.
PyObject* text_from_bytes(const char* bytes, size_t size);

#endif  // ZAV_PYCONVERT_H
