// pymethods.h: the module's method table, filled once per process by the
// function families in the order the module lists them, and the generators
// that give each row of a family's table a C function of its own. The
// table is filled by the module initialisation, under the interpreter lock.
#ifndef ZAV_PYMETHODS_H
#define ZAV_PYMETHODS_H

#include "pyapi.h"

#include <stddef.h>

#include <array>
#include <string>
#include <utility>

// Appends one function; the name is copied and kept for the process. False
// when the table is full.
bool methods_add(const std::string& name, PyCFunction fn, int flags);

// The table, ended by its sentinel row.
PyMethodDef* methods_table();

// The families, in the module's order; false when the table is full.
bool arrays_add_methods();
bool records_add_methods();
bool board_add_methods();

// Each row of a family's table gets its own C function: Fn<I> for rows 0 to
// N - 1, so the function knows its row without any state in the module.
template <template <size_t> class Fn, size_t... I>
constexpr std::array<PyCFunction, sizeof...(I)> row_functions(std::index_sequence<I...>) {
  return {{&Fn<I>::call...}};
}

template <template <size_t> class Fn, size_t N>
constexpr std::array<PyCFunction, N> row_functions() {
  return row_functions<Fn>(std::make_index_sequence<N>());
}

#endif  // ZAV_PYMETHODS_H
