// pyboard.cpp: the carrier-board functions offered to Python. Each row of
// the table lists a function's parameters and calls it once; one engine
// converts every argument first (the first that fails stops the call, before
// the board API is reached), then calls, then builds the result: the status
// alone, or [status, value] for the one output or in-out parameter.
#include "pyapi.h"

#include <string.h>

#include <iterator>

#include "pyconvert.h"
#include "pymethods.h"
#include "pyptr.h"
#include "zavzolt.h"

namespace {

enum ParamType {
  kNoParam,   // ends the list
  kInWord,    // WORD
  kInInt,     // int
  kInUShort,  // unsigned short
  kInUInt,    // unsigned int
  kInULong,   // unsigned long
  kOutWord,   // WORD*, not taken from Python: [status, value]
  kOutInt,
  kOutUInt,
  kOutULong,
  kInOutInt,     // int*: an int, or an "int *" pointer (an intArray)
  kInOutULong,   // unsigned long*: an int, or an "unsigned long *" pointer
  kRecordOut,    // a record or buffer the board API writes: never None
  kRecordIn,     // a record the board API reads and checks for null
  kErrorBuffer,  // char* of errlen bytes, errlen being the argument before
};

// One argument's converted form. Every pointer parameter is passed as `p`;
// outputs (and in-out parameters given an int) point it at their own
// `storage`, preset before the call.
struct Slot {
  uint64_t value;
  alignas(8) unsigned char storage[8];
  void* p;
  PyObject* ptr;  // the pointer object passed, kept until the call is over
};

struct Param {
  ParamType type;
  const char* decl;  // declared type, for the exceptions
  KindId kind;       // pointer parameters: the kind taken
};

struct BoardFunc {
  const char* name;
  Param params[6];
  int (*call)(Slot* a);
};

#define W(i) static_cast<WORD>(a[i].value)
#define I(i) static_cast<int>(a[i].value)
#define P(T, i) static_cast<T*>(a[i].p)

const Param kWord = {kInWord, "WORD", kKindCount};
const Param kInt = {kInInt, "int", kKindCount};
const Param kOutW = {kOutWord, nullptr, kKindCount};

int param_count(const BoardFunc& f) {
  int n = 0;
  while (n < 6 && f.params[n].type != kNoParam) ++n;
  return n;
}

bool is_output(ParamType t) { return t >= kOutWord && t <= kOutULong; }

int input_count(const BoardFunc& f) {
  int n = 0;
  for (int k = 0; k < param_count(f); ++k) n += is_output(f.params[k].type) ? 0 : 1;
  return n;
}

const BoardFunc kFuncs[] = {
    {"IsQorbFamilyDevice_Zolt", {kWord}, [](Slot* a) { return IsQorbFamilyDevice_Zolt(W(0)); }},
    {"Get_Extended_Qorb_Info",
     {kWord, {kRecordOut, "t_INSTANCE_EXTENDED_ZAVQORBINFO *", kKindExtendedInfo}},
     [](Slot* a) { return Get_Extended_Qorb_Info(W(0), P(t_INSTANCE_EXTENDED_ZAVQORBINFO, 1)); }},
    {"Get_ZoltBoard_Type",
     {kWord, kOutW},
     [](Slot* a) { return Get_ZoltBoard_Type(W(0), P(WORD, 1)); }},
    {"Get_ZoltModule_Type",
     {kWord, kWord, kOutW},
     [](Slot* a) { return Get_ZoltModule_Type(W(0), W(1), P(WORD, 2)); }},
    {"Get_UniqueID_PZolt",
     {kWord, kOutW},
     [](Slot* a) { return Get_UniqueID_PZolt(W(0), P(WORD, 1)); }},
    {"Select_Time_Tag_Source_Zolt",
     {kWord, kWord},
     [](Slot* a) { return Select_Time_Tag_Source_Zolt(W(0), W(1)); }},
    {"Get_Time_Tag_Source_Zolt",
     {kWord, {kRecordOut, "WORD *", kKindWord}},
     [](Slot* a) { return Get_Time_Tag_Source_Zolt(W(0), P(WORD, 1)); }},
    {"Reset_Module_Zolt", {kWord, kWord}, [](Slot* a) { return Reset_Module_Zolt(W(0), W(1)); }},
    {"Reset_Timetags_On_All_Modules_Zolt",
     {kWord},
     [](Slot* a) { return Reset_Timetags_On_All_Modules_Zolt(W(0)); }},
    {"Init_Timers_Zolt",
     {kWord, {kOutInt, nullptr, kKindCount}},
     [](Slot* a) { return Init_Timers_Zolt(W(0), P(int, 1)); }},
    {"Release_Timers_Zolt", {kInt}, [](Slot* a) { return Release_Timers_Zolt(I(0)); }},
    {"SetIrig_Zolt", {kInt, kWord}, [](Slot* a) { return SetIrig_Zolt(I(0), W(1)); }},
    {"IsIrigTimeavail_Zolt",
     {kInt, {kOutInt, nullptr, kKindCount}},
     [](Slot* a) { return IsIrigTimeavail_Zolt(I(0), P(int, 1)); }},
    {"GetIrigSeconds_Zolt",
     {kInt, {kOutULong, nullptr, kKindCount}},
     [](Slot* a) { return GetIrigSeconds_Zolt(I(0), P(unsigned long, 1)); }},
    {"GetIrigTime_Zolt",
     {kInt, {kRecordOut, "t_IrigTime *", kKindIrigTime}},
     [](Slot* a) { return GetIrigTime_Zolt(I(0), P(t_IrigTime, 1)); }},
    {"GetIrigControl_Zolt",
     {kInt, {kOutULong, nullptr, kKindCount}},
     [](Slot* a) { return GetIrigControl_Zolt(I(0), P(unsigned long, 1)); }},
    {"StartTimer_Zolt",
     {kInt,
      {kInULong, "unsigned long", kKindCount},
      kInt,
      kInt,
      kInt,
      {kInOutInt, "int *", kKindInt}},
     [](Slot* a) {
       return StartTimer_Zolt(I(0), static_cast<unsigned long>(a[1].value), I(2), I(3), I(4),
                              P(int, 5));
     }},
    {"StopTimer_Zolt",
     {kInt, {kInOutULong, "unsigned long *", kKindULong}},
     [](Slot* a) { return StopTimer_Zolt(I(0), P(unsigned long, 1)); }},
    {"ReadTimerValue_Zolt",
     {kInt, {kInOutULong, "unsigned long *", kKindULong}},
     [](Slot* a) { return ReadTimerValue_Zolt(I(0), P(unsigned long, 1)); }},
    {"IsTimerRunning_Zolt",
     {kInt, {kInOutInt, "int *", kKindInt}},
     [](Slot* a) { return IsTimerRunning_Zolt(I(0), P(int, 1)); }},
    {"ResetWatchdogTimer_Zolt", {kInt}, [](Slot* a) { return ResetWatchdogTimer_Zolt(I(0)); }},
    {"InitializeInterrupt_PZolt", {kInt}, [](Slot* a) { return InitializeInterrupt_PZolt(I(0)); }},
    {"Wait_for_Interrupt_PZolt",
     {kInt, {kInUInt, "unsigned int", kKindCount}},
     [](Slot* a) { return Wait_for_Interrupt_PZolt(I(0), static_cast<unsigned int>(a[1].value)); }},
    {"Get_Interrupt_Count_PZolt",
     {kInt, {kOutUInt, nullptr, kKindCount}},
     [](Slot* a) { return Get_Interrupt_Count_PZolt(I(0), P(unsigned int, 1)); }},
    {"IsDMASupported_Zolt", {kWord}, [](Slot* a) { return IsDMASupported_Zolt(W(0)); }},
    {"IsRepetitiveDMASupported_Zolt",
     {kWord},
     [](Slot* a) { return IsRepetitiveDMASupported_Zolt(W(0)); }},
    {"IsPciExpress_Zolt", {kWord}, [](Slot* a) { return IsPciExpress_Zolt(W(0)); }},
    {"VerifyZoltSeriesBoard",
     {{kRecordIn, "t_globalRegsZolt *", kKindGlobalRegs}},
     [](Slot* a) { return VerifyZoltSeriesBoard(P(t_globalRegsZolt, 0)); }},
    {"Get_Error_String_Zolt",
     {kInt, kInt, {kErrorBuffer, "char *", kKindChar}},
     [](Slot* a) { return Get_Error_String_Zolt(I(0), I(1), P(char, 2)); }},
    {"Get_ZoltInterface_Rev",
     {kWord, kOutW},
     [](Slot* a) { return Get_ZoltInterface_Rev(W(0), P(WORD, 1)); }},
    {"PokeWORD_Zolt",
     {kWord, {kInUShort, "unsigned short", kKindCount}, {kInUShort, "unsigned short", kKindCount}},
     [](Slot* a) { return PokeWORD_Zolt(W(0), W(1), W(2)); }},
    {"PeekWORD_Zolt",
     {kWord,
      {kInUShort, "unsigned short", kKindCount},
      {kRecordOut, "unsigned short *", kKindUShort}},
     [](Slot* a) { return PeekWORD_Zolt(W(0), W(1), P(WORD, 2)); }},
};

#undef W
#undef I
#undef P

constexpr size_t kFuncCount = std::size(kFuncs);

IntType int_type(ParamType t) {
  switch (t) {
    case kInWord: return kIntWord;
    case kInUShort: return kIntUShort;
    case kInUInt: return kIntUInt;
    case kInULong:
    case kInOutULong: return kIntULong;
    default: return kIntInt;
  }
}

// Converts Python argument `obj` for parameter `k` into `slots[k]`.
bool convert(const BoardFunc& f, int k, int pos, PyObject* obj, Slot* slots) {
  const Param& param = f.params[k];
  Slot& slot = slots[k];
  const ArgPlace at{f.name, pos, param.decl};
  switch (param.type) {
    case kInOutInt:
    case kInOutULong:
      if (PyLong_Check(obj)) {
        if (!arg_int(obj, int_type(param.type), at, &slot.value)) return false;
        if (param.type == kInOutInt) {
          const int v = static_cast<int>(slot.value);
          memcpy(slot.storage, &v, sizeof v);
        } else {
          const unsigned long v = slot.value;
          memcpy(slot.storage, &v, sizeof v);
        }
        slot.p = slot.storage;
        return true;
      }
      return arg_pointer(obj, param.kind, pykind(param.kind).size, false, at, &slot.ptr, &slot.p);
    case kRecordOut:
      return arg_pointer(obj, param.kind, pykind(param.kind).size, false, at, &slot.ptr, &slot.p);
    case kRecordIn:
      return arg_pointer(obj, param.kind, pykind(param.kind).size, true, at, &slot.ptr, &slot.p);
    case kErrorBuffer: {
      // The text is written into errlen bytes: the buffer must hold them.
      if (PyUnicode_Check(obj)) {
        err_type(at);
        return false;
      }
      const int errlen = static_cast<int>(slots[k - 1].value);
      if (errlen < 1) {
        PyErr_Format(PyExc_ValueError,
                     "in method '%s', argument %d of type 'int': %d is not a buffer size", f.name,
                     pos - 1, errlen);
        return false;
      }
      return arg_pointer(obj, param.kind, static_cast<size_t>(errlen), false, at, &slot.ptr,
                         &slot.p);
    }
    default: return arg_int(obj, int_type(param.type), at, &slot.value);
  }
}

// The value of an output or in-out parameter after the call.
PyObject* output_value(const Param& param, Slot& slot) {
  if (slot.ptr != nullptr) {
    return pyptr_new_view(param.kind, slot.p, pyptr_extent(slot.ptr), slot.ptr);
  }
  switch (param.type) {
    case kOutWord: {
      WORD v;
      memcpy(&v, slot.storage, sizeof v);
      return PyLong_FromLong(v);
    }
    case kOutInt:
    case kInOutInt: {
      int v;
      memcpy(&v, slot.storage, sizeof v);
      return PyLong_FromLong(v);
    }
    case kOutUInt: {
      unsigned int v;
      memcpy(&v, slot.storage, sizeof v);
      return PyLong_FromUnsignedLong(v);
    }
    default: {
      unsigned long v;
      memcpy(&v, slot.storage, sizeof v);
      return PyLong_FromUnsignedLong(v);
    }
  }
}

PyObject* call_board(const BoardFunc& f, PyObject* args) {
  const int inputs = input_count(f);
  PyObject* items[6];
  if (inputs == 1) {
    items[0] = args;  // a one-argument function takes the object itself
  } else if (!arg_tuple(args, f.name, inputs, items)) {
    return nullptr;
  }
  Slot slots[6] = {};
  int pos = 0;
  int outIndex = -1;
  bool ok = true;
  for (int k = 0; k < param_count(f) && ok; ++k) {
    if (is_output(f.params[k].type)) {
      slots[k].p = slots[k].storage;
      outIndex = k;
      continue;
    }
    if (f.params[k].type == kInOutInt || f.params[k].type == kInOutULong) outIndex = k;
    ok = convert(f, k, pos + 1, items[pos], slots);
    ++pos;
  }
  PyObject* result = nullptr;
  if (ok) {
    const int status = f.call(slots);
    result = PyLong_FromLong(status);
    if (result != nullptr && outIndex >= 0) {
      PyObject* value = output_value(f.params[outIndex], slots[outIndex]);
      PyObject* pair = value != nullptr ? PyList_New(2) : nullptr;
      if (pair != nullptr) {
        PyList_SetItem(pair, 0, result);
        PyList_SetItem(pair, 1, value);
      } else {
        Py_XDECREF(value);
        Py_DECREF(result);
      }
      result = pair;
    }
  }
  for (Slot& slot : slots) Py_XDECREF(slot.ptr);
  return result;
}

template <size_t I>
struct Board {
  static PyObject* call(PyObject*, PyObject* args) { return call_board(kFuncs[I], args); }
};

}  // namespace

bool board_add_methods() {
  static constexpr auto fns = row_functions<Board, kFuncCount>();
  for (size_t k = 0; k < kFuncCount; ++k) {
    if (!methods_add(kFuncs[k].name, fns[k], input_count(kFuncs[k]) == 1 ? METH_O : METH_VARARGS)) {
      return false;
    }
  }
  return true;
}
