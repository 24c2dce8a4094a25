// pyrecords.cpp: the function families of the five record kinds: a getter
// and a setter per member, then the constructor, destructor, class
// registration and instance set-up of the kind. One table lists every
// member with the way it is converted; one getter and one setter serve them
// all.
#include "pyapi.h"

#include <stdio.h>
#include <string.h>

#include <iterator>

#include "pyconvert.h"
#include "pyfamily.h"
#include "pymethods.h"
#include "pyptr.h"
#include "zoltregs.h"

namespace {

// The category picks the branch that member_get and store_member take for a row. In store_member
// it also picks the IntType handed to arg_int.
enum MemberCat {
  kCatWord,       // 16 bits, set from 0 to 4294967295 (its low 16 bits kept)
  kCatUShort,     // 16 bits, set from 0 to 65535
  kCatDays,       // 16 bits, set from any int (its low 16 bits kept)
  kCatInt,        // 32-bit signed
  kCatChars,      // text of `count` bytes with its terminator
  kCatArray16,    // `count` 16-bit elements, reached through a `view` pointer
  kCatUint,       // 32-bit unsigned
  kCatUintArray,  // `count` 32-bit elements, reached through a "UINT *"
  kCatBattery,    // the t_BatteryInfo record inside the register block
  kCatGlobreg,    // the address of a t_globalRegsZolt
};

// One row of kMembers. The Getter and Setter templates look a row up only by its index. Rows of
// one record must therefore sit together, in kRecordKinds order, for records_add_methods to give
// each row its methods.
struct Member {
  KindId record;
  const char* name;
  MemberCat cat;
  // The field's byte offset within the record. It is added to the record's address to reach the
  // field.
  size_t offset;
  size_t count;      // bytes of a text, elements of an array, else 1
  const char* type;  // declared type; an array's without its count
  // kKindCount means no view. It is read only for the array, battery and globreg rows.
  KindId view;       // kind of the pointer to an array or record member
};

// Divides the field's size by one element's size inside sizeof, which is unevaluated, so the null
// pointer is never dereferenced. A field declared char[16] gives 16.
#define FIELD_COUNT(S, f) \
  (sizeof(static_cast<S*>(nullptr)->f) / sizeof(static_cast<S*>(nullptr)->f[0]))
// A scalar row has count 1 and no view kind.
#define SCALAR(K, S, f, cat, type) \
  { K, #f, cat, offsetof(S, f), 1, type, kKindCount }
#define ARRAY(K, S, f, cat, type, view) \
  { K, #f, cat, offsetof(S, f), FIELD_COUNT(S, f), type, view }

// Shorthands per record, so each table row names only the field, its category and its declared
// type.
#define IRIG(f, cat, type) SCALAR(kKindIrigTime, t_IrigTime, f, cat, type)
#define EXT(f, cat, type) SCALAR(kKindExtendedInfo, t_INSTANCE_EXTENDED_ZAVQORBINFO, f, cat, type)
#define EXT_TEXT(f) \
  ARRAY(kKindExtendedInfo, t_INSTANCE_EXTENDED_ZAVQORBINFO, f, kCatChars, "char", kKindCount)
#define BAT(f) SCALAR(kKindBatteryInfo, t_BatteryInfo, f, kCatUShort, "unsigned short")
#define REG(f) SCALAR(kKindGlobalRegs, t_globalRegsZolt, f, kCatWord, "WORD")
#define REG_ARRAY(f) ARRAY(kKindGlobalRegs, t_globalRegsZolt, f, kCatArray16, "WORD", kKindWord)
#define REG_VARRAY(f) \
  ARRAY(kKindGlobalRegs, t_globalRegsZolt, f, kCatArray16, "WORD volatile", kKindWord)
#define REG_UINT(f) SCALAR(kKindGlobalRegs, t_globalRegsZolt, f, kCatUint, "UINT volatile")
// Spelled out because its view kind is kKindUint where REG_ARRAY uses kKindWord.
#define REG_UINT_ARRAY(f)                                              \
  {                                                                    \
    kKindGlobalRegs, #f, kCatUintArray, offsetof(t_globalRegsZolt, f), \
        FIELD_COUNT(t_globalRegsZolt, f), "UINT volatile", kKindUint   \
  }
#define INST(f, cat, type) SCALAR(kKindInstance, INSTANCE_ZAVZOLT, f, cat, type)

// Kinds in the module's order, each member in the record's order.
const Member kMembers[] = {
    IRIG(days, kCatDays, "int"),
    IRIG(hours, kCatUShort, "unsigned short"),
    IRIG(minutes, kCatUShort, "unsigned short"),
    IRIG(seconds, kCatUShort, "unsigned short"),

    EXT(CommOptions, kCatUint, "UINT"),
    EXT(SerialNumber, kCatWord, "WORD"),
    EXT_TEXT(QorbControlFwStr),
    EXT(OptionsReg, kCatWord, "WORD"),
    EXT_TEXT(MACaddrStr),
    EXT_TEXT(IPaddrStr),
    EXT_TEXT(reserved),

    BAT(request),
    BAT(avgCurrent),
    BAT(remainingCapacity),
    BAT(fullCapacity),
    BAT(status),
    BAT(relativeCharge),
    BAT(cycleCount),
    BAT(temperature),
    BAT(powerStatus),
    BAT(BatteryDate),
    BAT(BatterySerialNum),
    BAT(voltage),
    BAT(batteryType),
    ARRAY(kKindBatteryInfo, t_BatteryInfo, reserved, kCatArray16, "unsigned short", kKindUShort),

    REG(boardSigId),
    REG(softwareReset),
    REG(interruptStatus),
    REG(interruptReset),
    REG_ARRAY(moduleInfo),
    REG(clocksourceSelect),
    REG(reserved),
    REG(IRcommand),
    REG(IRsecondsOfDay),
    REG(IRdaysHours),
    REG(IRminsSecs),
    REG(IRcontrol1),
    REG(IRcontrol2),
    REG(fpgaRevision),
    REG(TMprescale),
    REG(TMpreload),
    REG(TMcontrol),
    REG(TMcounter),
    REG_ARRAY(reserved_2),
    REG(boardType),
    REG(boardInfo),
    REG(reserved_3),
    REG_ARRAY(moduleInfoSecondGroup),
    REG_ARRAY(reserved_4),
    REG_ARRAY(moduleIntCounters),
    REG(featureRegister),
    REG_ARRAY(reserved_5),
    REG(IRGenPreloadSec),
    REG(IRGenPreloadHourMin),
    REG(IRGenPreloadDay),
    REG(IRGenPreloadCtrlLo),
    REG(IRGenPreloadCtrlHi),
    REG(IRGenPreloadSbsLo),
    REG(IRGenPreloadSbsHi),
    REG(reserved_6),
    REG(IRGenStart),
    REG_ARRAY(reserved_7),
    REG(IRGenReadSec),
    REG(IRGenReadMin),
    REG(IRGenReadHour),
    REG(IRGenReadDay),
    REG(IRGenReadCtrlLo),
    REG(IRGenReadCtrlHi),
    REG(IRGenReadSbsLo),
    REG(IRGenReadSbsHi),
    REG_ARRAY(reserved_8),
    REG(Mode),
    REG(reserved_9),
    REG_UINT(CommOptions),
    REG_VARRAY(reserved_10),
    REG(SerialNumber),
    REG(Start),
    REG_VARRAY(reserved_11),
    REG(ZavZoltFwRevMajor),
    REG(ZavZoltFwRevMinor),
    REG_VARRAY(reserved_12),
    REG(OptionsReg),
    REG_VARRAY(reserved_13),
    {kKindGlobalRegs, "BatteryInfo", kCatBattery, offsetof(t_globalRegsZolt, BatteryInfo), 1,
     "t_BatteryInfo volatile *", kKindBatteryInfo},
    REG_VARRAY(reserved_14),
    REG(DebugLevel),
    REG_UINT_ARRAY(MACaddress),
    REG_VARRAY(reserved_15),
    REG(Status),
    REG_UINT(IPaddress),
    REG_UINT_ARRAY(reserved_16),
    REG_UINT(BoardID),

    INST(device_num, kCatInt, "int"),
    INST(allocCounter, kCatInt, "int"),
    {kKindInstance, "globreg", kCatGlobreg, offsetof(INSTANCE_ZAVZOLT, globreg), 1,
     "t_globalRegsZolt *", kKindGlobalRegs},
};

// Sizes the getter and setter arrays built in records_add_methods, one pair per row.
constexpr size_t kMemberCount = std::size(kMembers);

// The order records_add_methods walks. If it differs from the order of rows in kMembers, the inner
// loop stops at the first row of another record, and that row and the rows after it get no
// methods.
const KindId kRecordKinds[] = {kKindIrigTime, kKindExtendedInfo, kKindBatteryInfo, kKindGlobalRegs,
                               kKindInstance};
constexpr size_t kRecordCount = std::size(kRecordKinds);

// A function's name and the declared type of a member, as the exceptions
// show them.
struct Names {
  // Holds "<classBase>_<member>_<get|set>". snprintf cuts a longer name short rather than writing
  // past the buffer.
  char func[96];
  // Same cut-off for a long type text.
  char type[48];
};

// For a text or array row the count is appended to the type. Type "WORD" with count 4 shows as
// "WORD [4]".
Names names_of(const Member& m, const char* suffix) {
  Names n;
  snprintf(n.func, sizeof n.func, "%s_%s_%s", pykind(m.record).classBase, m.name, suffix);
  if (m.cat == kCatChars || m.cat == kCatArray16 || m.cat == kCatUintArray) {
    snprintf(n.type, sizeof n.type, "%s [%zu]", m.type, m.count);
  } else {
    snprintf(n.type, sizeof n.type, "%s", m.type);
  }
  return n;
}

// The record argument: its pointer object (a new reference) and address.
bool record_arg(const Member& m, const char* func, PyObject* obj, PyObject** ptr, char** base) {
  // The record is argument 1 of the function, expected to be of m.record's kind and checked
  // against its size.
  const ArgPlace at{func, 1, pykind(m.record).name};
  void* addr = nullptr;
  // On success *ptr must be released by the caller, as member_get and member_set both do. On
  // failure the exception is already set.
  if (!arg_pointer(obj, m.record, pykind(m.record).size, false, at, ptr, &addr)) return false;
  *base = static_cast<char*>(addr);
  return true;
}

// memcpy reads a field at any byte offset without an unaligned or type-punned access.
uint16_t load16(const char* p) {
  uint16_t v;
  memcpy(&v, p, sizeof v);
  return v;
}

// Converts one member of the record passed as arg into a Python object. After record_arg succeeds,
// every branch releases rec before returning.
PyObject* member_get(const Member& m, PyObject* arg) {
  const Names n = names_of(m, "get");
  PyObject* rec = nullptr;
  char* base = nullptr;
  if (!record_arg(m, n.func, arg, &rec, &base)) return nullptr;
  char* field = base + m.offset;
  PyObject* result = nullptr;
  switch (m.cat) {
    case kCatWord:
    case kCatUShort:
    // All three 16-bit categories read back unsigned. A days field set from -1 keeps 0xFFFF and
    // reads back as 65535.
    case kCatDays: result = PyLong_FromLong(load16(field)); break;
    case kCatInt: {
      int32_t v;
      memcpy(&v, field, sizeof v);
      result = PyLong_FromLong(v);
      break;
    }
    case kCatUint: {
      uint32_t v;
      memcpy(&v, field, sizeof v);
      result = PyLong_FromUnsignedLong(v);
      break;
    }
    case kCatChars: result = text_from_bytes(field, m.count); break;
    case kCatArray16:
    case kCatUintArray:
      // Returns a pointer view over the field in place, not a copy. It spans count times the
      // element size, so 4 WORD elements span 8 bytes; rec is passed along with it.
      result = pyptr_new_view(m.view, field, m.count * pykind(m.view).size, rec);
      break;
    case kCatBattery:
      // The view covers the whole embedded record, sizeof(t_BatteryInfo) bytes.
      result = pyptr_to_python(pyptr_new_view(m.view, field, sizeof(t_BatteryInfo), rec));
      break;
    case kCatGlobreg: {
      void* target;
      // The member holds a raw address, read with memcpy like the scalars.
      memcpy(&target, field, sizeof target);
      // A null address comes back as None, with the new reference a returned object needs.
      if (target == nullptr) {
        Py_INCREF(Py_None);
        result = Py_None;
        break;
      }
      // The address was stored by the setter, which left its block in the
      // record's keeping.
      PyObject* kept = pyptr_kept(rec, m.offset);
      // The extent and owner are passed only while the block kept for this offset still has the
      // stored address. Otherwise the view gets extent 0 and no owner.
      const bool known = kept != nullptr && pyptr_addr(kept) == target;
      result = pyptr_to_python(
          pyptr_new_view(m.view, target, known ? pyptr_extent(kept) : 0, known ? kept : nullptr));
      break;
    }
  }
  // Releases record_arg's reference. The result, null on a failed conversion, is returned as it
  // stands.
  Py_DECREF(rec);
  return result;
}

// Converts the value for the member and stores it; false with an exception
// set, the record unchanged, when it does not convert.
bool store_member(const Member& m, const Names& n, PyObject* rec, char* field, PyObject* value) {
  // The value is argument 2. Errors name it with the member's declared type, counts included.
  const ArgPlace at{n.func, 2, n.type};
  // arg_int fills 64 bits, and each branch narrows the value to the field's width.
  uint64_t v = 0;
  switch (m.cat) {
    case kCatWord:
    case kCatUShort:
    case kCatDays: {
      const IntType type = m.cat == kCatWord     ? kIntWord
                           : m.cat == kCatUShort ? kIntUShort
                                                 : kIntDays;
      if (!arg_int(value, type, at, &v)) return false;
      // Only the low 16 bits are stored. A WORD set to 0x12345 holds 0x2345.
      const uint16_t low = static_cast<uint16_t>(v);
      memcpy(field, &low, sizeof low);
      return true;
    }
    case kCatInt: {
      if (!arg_int(value, kIntInt, at, &v)) return false;
      const int32_t i = static_cast<int32_t>(v);
      memcpy(field, &i, sizeof i);
      return true;
    }
    case kCatUint: {
      // An int, or the value a "UINT *" points to.
      if (PyLong_Check(value)) {
        // Python ints get the unsigned 32-bit check. Any other value must be a pointer of the
        // kKindUint kind, checked against 4 bytes.
        if (!arg_int(value, kIntUInt, at, &v)) return false;
        const uint32_t u = static_cast<uint32_t>(v);
        memcpy(field, &u, sizeof u);
        return true;
      }
      PyObject* src = nullptr;
      void* addr = nullptr;
      if (!arg_pointer(value, kKindUint, sizeof(uint32_t), false, at, &src, &addr)) return false;
      // memmove still works when the source points into this same record.
      memmove(field, addr, sizeof(uint32_t));
      Py_DECREF(src);
      return true;
    }
    case kCatChars: {
      PyObject* holder = nullptr;
      const char* bytes = nullptr;
      size_t length = 0;
      if (!arg_text(value, true, at, &holder, &bytes, &length)) return false;
      // count includes the terminator, so a 16-byte field takes at most 15 bytes of text. Longer
      // text raises a type error before anything is written.
      if (length > m.count - 1) {
        Py_XDECREF(holder);
        err_type(at);
        return false;
      }
      memmove(field, bytes, length);
      // Zero-fills from the end of the text to the end of the field. This writes the terminator
      // and clears what a longer earlier value left.
      memset(field + length, 0, m.count - length);
      Py_XDECREF(holder);
      return true;
    }
    case kCatArray16:
    case kCatUintArray:
    case kCatBattery: {
      // None cannot be copied from. An array row reports a null variable by name; the battery row
      // reports a null argument.
      if (value == Py_None) {
        if (m.cat == kCatBattery) {
          err_null(at);
        } else {
          err_null_variable(m.name, n.type);
        }
        return false;
      }
      // An array row copies count elements, so 4 WORDs are 8 bytes. The battery row copies the
      // whole record.
      const size_t bytes =
          m.cat == kCatBattery ? sizeof(t_BatteryInfo) : m.count * pykind(m.view).size;
      PyObject* src = nullptr;
      void* addr = nullptr;
      // The bytes are copied into the record; the record does not refer to the source afterwards.
      if (!arg_pointer(value, m.view, bytes, false, at, &src, &addr)) return false;
      memmove(field, addr, bytes);
      Py_DECREF(src);
      return true;
    }
    case kCatGlobreg: {
      PyObject* src = nullptr;
      void* addr = nullptr;
      if (!arg_pointer(value, m.view, sizeof(t_globalRegsZolt), true, at, &src, &addr))
        return false;
      // The record keeps the register block alive while it holds its address.
      const bool kept = pyptr_keep(rec, m.offset, src);
      // The address is written only if the keep succeeded. A failed keep leaves the old address
      // and returns false.
      if (kept) memcpy(field, &addr, sizeof addr);
      // Drops this function's reference to src, which may be null, hence the X form; the kept
      // reference is the record's.
      Py_XDECREF(src);
      return kept;
    }
  }
  // Reached only for a category the switch does not handle.
  return false;
}

// Parses (record, value), converts and stores the value. Returns None on success and null with an
// exception set on any failure.
PyObject* member_set(const Member& m, PyObject* args) {
  const Names n = names_of(m, "set");
  PyObject* items[2];
  if (!arg_tuple(args, n.func, 2, items)) return nullptr;
  PyObject* rec = nullptr;
  char* base = nullptr;
  if (!record_arg(m, n.func, items[0], &rec, &base)) return nullptr;
  const bool ok = store_member(m, n, rec, base + m.offset, items[1]);
  // Released before ok is tested, so neither outcome leaks it.
  Py_DECREF(rec);
  if (!ok) return nullptr;
  Py_RETURN_NONE;
}

template <size_t I>
struct Getter {
  static PyObject* call(PyObject*, PyObject* arg) { return member_get(kMembers[I], arg); }
};
template <size_t I>
struct Setter {
  static PyObject* call(PyObject*, PyObject* args) { return member_set(kMembers[I], args); }
};

// Joins prefix, the kind's class base and suffix. "new_" with an empty suffix gives "new_"
// followed by the class base.
std::string record_func(size_t r, const char* prefix, const char* suffix) {
  return std::string(prefix) + pykind(kRecordKinds[r]).classBase + suffix;
}

template <size_t R>
struct New {
  // Allocates a block of one record of the kind; the argument is not used.
  static PyObject* call(PyObject*, PyObject*) { return pyptr_new_block(kRecordKinds[R], 1); }
};
template <size_t R>
struct Delete {
  static PyObject* call(PyObject*, PyObject* arg) {
    return family_delete(kRecordKinds[R], record_func(R, "delete_", "").c_str(), arg);
  }
};
template <size_t R>
struct Register {
  static PyObject* call(PyObject*, PyObject* cls) {
    return family_register(kRecordKinds[R], record_func(R, "", "_swigregister").c_str(), cls);
  }
};
template <size_t R>
struct Init {
  static PyObject* call(PyObject*, PyObject* args) {
    return family_init(kRecordKinds[R], record_func(R, "", "_swiginit").c_str(), args);
  }
};

}  // namespace

// For each kind in order, adds every member's setter then its getter, then the new, delete,
// register and init functions. The && chain stops adding at the first failure and returns false.
bool records_add_methods() {
  static constexpr auto getters = row_functions<Getter, kMemberCount>();
  static constexpr auto setters = row_functions<Setter, kMemberCount>();
  static constexpr auto news = row_functions<New, kRecordCount>();
  static constexpr auto deletes = row_functions<Delete, kRecordCount>();
  static constexpr auto registers = row_functions<Register, kRecordCount>();
  static constexpr auto inits = row_functions<Init, kRecordCount>();
  // k is not reset per kind, because each kind's rows directly follow the previous kind's rows.
  size_t k = 0;
  bool ok = true;
  for (size_t r = 0; r < kRecordCount; ++r) {
    for (; k < kMemberCount && kMembers[k].record == kRecordKinds[r]; ++k) {
      ok = ok && methods_add(names_of(kMembers[k], "set").func, setters[k], METH_VARARGS) &&
           methods_add(names_of(kMembers[k], "get").func, getters[k], METH_O);
    }
    // These names match the ones Delete, Register and Init build for their errors, since both come
    // from record_func.
    ok = ok && methods_add(record_func(r, "new_", ""), news[r], METH_NOARGS) &&
         methods_add(record_func(r, "delete_", ""), deletes[r], METH_O) &&
         methods_add(record_func(r, "", "_swigregister"), registers[r], METH_O) &&
         methods_add(record_func(r, "", "_swiginit"), inits[r], METH_VARARGS);
  }
  return ok;
}
