// pymethods.cpp: storage of the module's method table. Names and rows live
// for the process, as the interpreter keeps pointers to them; they sit in
// fixed arrays, which leave no template code in the module's exports.
#include "pymethods.h"

#include <string.h>

namespace {

constexpr size_t kMaxMethods = 300;
constexpr size_t kNamePool = 32768;

PyMethodDef g_rows[kMaxMethods + 1];
size_t g_rowCount;
char g_names[kNamePool];
size_t g_namesUsed;

}  // namespace

bool methods_add(const std::string& name, PyCFunction fn, int flags) {
  if (g_rowCount == kMaxMethods || name.size() + 1 > kNamePool - g_namesUsed) return false;
  char* stored = g_names + g_namesUsed;
  memcpy(stored, name.c_str(), name.size() + 1);
  g_namesUsed += name.size() + 1;
  g_rows[g_rowCount++] = PyMethodDef{stored, fn, flags, nullptr};
  return true;
}

PyMethodDef* methods_table() { return g_rows; }
