// pyptr.cpp: the pointer object type: blocks, views, the owner flag, the
// chain of appended pointer objects, and the lookup of a pointer of a given
// kind behind an argument.
#include "pyptr.h"

#include <stdint.h>
#include <stdlib.h>

namespace {

struct PtrObject {
  PyObject_HEAD void* addr;
  KindId kind;
  size_t extent;
  PyObject* block;  // views: the block they point into; blocks: null
  PyObject* next;   // the chain of appended pointer objects
  PyObject* kept;   // blocks: dict of slot -> block kept alive, or null
  // A shortcut along the chain towards its end: `hop` lies `hopDist` links
  // down the chain (null: the next link, or none). It is borrowed: whatever
  // lies down the chain is kept alive by the links on the way there, which
  // are dropped only when the object itself goes.
  PtrObject* hop;
  size_t hopDist;
  bool isBlock;
  bool owns;
  bool released;
  bool linked;    // some pointer object's next
  bool branched;  // chain ends only: two links lead to one object above
};

PyTypeObject* g_type;
PyObject* g_this;

PtrObject* as_ptr(PyObject* obj) { return reinterpret_cast<PtrObject*>(obj); }

// The object that holds the memory a pointer object points into.
PtrObject* block_of(PtrObject* p) { return p->isBlock ? p : as_ptr(p->block); }

PtrObject* alloc_ptr(KindId kind, void* addr, size_t extent) {
  allocfunc alloc = reinterpret_cast<allocfunc>(PyType_GetSlot(g_type, Py_tp_alloc));
  PtrObject* p = as_ptr(alloc(g_type, 0));
  if (p == nullptr) return nullptr;
  p->addr = addr;
  p->kind = kind;
  p->extent = extent;
  p->block = nullptr;
  p->next = nullptr;
  p->kept = nullptr;
  p->hop = nullptr;
  p->hopDist = 0;
  p->isBlock = false;
  p->owns = false;
  p->released = false;
  p->linked = false;
  p->branched = false;
  return p;
}

int ptr_traverse(PyObject* self, visitproc visit, void* arg) {
  PtrObject* p = as_ptr(self);
  Py_VISIT(p->block);
  Py_VISIT(p->next);
  Py_VISIT(p->kept);
  Py_VISIT(Py_TYPE(self));
  return 0;
}

// Chains never loop, so every cycle runs through a block or a kept dict:
// clearing those breaks it. The chain stays whole while the object lives,
// which is what lets the shortcuts be borrowed.
int ptr_clear(PyObject* self) {
  PtrObject* p = as_ptr(self);
  Py_CLEAR(p->block);
  Py_CLEAR(p->kept);
  return 0;
}

// Drops a chain link by link: the links that only this object kept alive
// are released here, one after another, rather than each inside the
// release of the one before it, which would take a stack frame per link.
void drop_chain(PyObject* next) {
  while (next != nullptr) {
    if (Py_REFCNT(next) > 1) {
      Py_DECREF(next);
      return;
    }
    PyObject* after = as_ptr(next)->next;
    as_ptr(next)->next = nullptr;
    Py_DECREF(next);
    next = after;
  }
}

void ptr_dealloc(PyObject* self) {
  PtrObject* p = as_ptr(self);
  PyObject_GC_UnTrack(self);
  if (p->isBlock && p->owns && !p->released) free(p->addr);
  ptr_clear(self);
  PyObject* next = p->next;
  p->next = nullptr;
  PyTypeObject* type = Py_TYPE(self);
  freefunc tp_free = reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free));
  tp_free(self);
  Py_DECREF(type);
  drop_chain(next);
}

PyObject* ptr_repr(PyObject* self) {
  PtrObject* p = as_ptr(self);
  return PyUnicode_FromFormat("<pointer of kind '%s' at %p>", pykind(p->kind).name, p->addr);
}

PyObject* ptr_int(PyObject* self) { return PyLong_FromVoidPtr(as_ptr(self)->addr); }

PyObject* ptr_richcompare(PyObject* a, PyObject* b, int op) {
  if (!pyptr_check(a) || !pyptr_check(b) || (op != Py_EQ && op != Py_NE)) {
    Py_RETURN_NOTIMPLEMENTED;
  }
  const bool same = as_ptr(a)->addr == as_ptr(b)->addr;
  return PyBool_FromLong(op == Py_EQ ? same : !same);
}

// Only a block that still holds its memory may take ownership: a view that
// owned would free an address inside another block.
bool set_owner(PtrObject* p, bool owns) {
  if (owns && (!p->isBlock || p->released)) {
    PyErr_SetString(PyExc_ValueError, p->isBlock
                                          ? "the memory of this pointer was released"
                                          : "this pointer points into memory it did not allocate");
    return false;
  }
  p->owns = owns;
  return true;
}

PyObject* ptr_disown(PyObject* self, PyObject*) {
  set_owner(as_ptr(self), false);
  Py_RETURN_NONE;
}

PyObject* ptr_acquire(PyObject* self, PyObject*) {
  if (!set_owner(as_ptr(self), true)) return nullptr;
  Py_RETURN_NONE;
}

PyObject* ptr_own(PyObject* self, PyObject* args) {
  PyObject* flag = nullptr;
  if (!PyArg_UnpackTuple(args, "own", 0, 1, &flag)) return nullptr;
  PtrObject* p = as_ptr(self);
  const bool was = p->owns;
  if (flag != nullptr) {
    const int truth = PyObject_IsTrue(flag);
    if (truth < 0 || !set_owner(p, truth != 0)) return nullptr;
  }
  return PyBool_FromLong(was);
}

// One step down the chain from `p`: its shortcut, else its next link (null
// at the end); `*dist` the links it spans.
PtrObject* step(PtrObject* p, size_t* dist) {
  if (p->hop != nullptr) {
    *dist = p->hopDist;
    return p->hop;
  }
  *dist = 1;
  return p->next != nullptr ? as_ptr(p->next) : nullptr;
}

// The last object of `p`'s chain and, in `*depth`, the links from `p` to it.
// Every object passed on the way is given a shortcut to the end, so that
// walks down a chain are short however it was built.
PtrObject* chain_end(PtrObject* p, size_t* depth) {
  PtrObject* end = p;
  size_t total = 0;
  size_t dist = 0;
  for (PtrObject* s = step(end, &dist); s != nullptr; s = step(end, &dist)) {
    total += dist;
    end = s;
  }
  size_t left = total;
  for (PtrObject* q = p; q != end;) {
    PtrObject* s = step(q, &dist);
    q->hop = end;
    q->hopDist = left;
    left -= dist;
    q = s;
  }
  *depth = total;
  return end;
}

// True when `x` is `start` or lies on its chain, both on a chain that ends
// in `end`, `startDepth` and `xDepth` links above it. Where no object of
// that chain is the next of two others, the depths settle it.
bool chain_has(PtrObject* start, size_t startDepth, PtrObject* x, size_t xDepth,
               const PtrObject* end) {
  if (xDepth > startDepth) return false;
  if (!end->branched) return true;
  PtrObject* p = start;
  for (size_t i = xDepth; i < startDepth; ++i) p = as_ptr(p->next);
  return p == x;
}

PyObject* ptr_append(PyObject* self, PyObject* other) {
  if (!pyptr_check(other)) {
    PyErr_SetString(PyExc_TypeError, "only pointer objects can be appended");
    return nullptr;
  }
  PtrObject* head = as_ptr(self);
  PtrObject* added = as_ptr(other);
  size_t headDepth = 0;
  size_t addedDepth = 0;
  PtrObject* tail = chain_end(head, &headDepth);
  PtrObject* end = chain_end(added, &addedDepth);
  // Chains that end in one object are one chain: linking them would close
  // a loop, unless the object is already on this chain.
  if (tail == end) {
    if (chain_has(head, headDepth, added, addedDepth, end)) Py_RETURN_NONE;
    PyErr_SetString(PyExc_ValueError, "appending this pointer would make the chain a loop");
    return nullptr;
  }
  end->branched = end->branched || tail->branched || added->linked;
  Py_INCREF(other);
  tail->next = other;
  added->linked = true;
  Py_RETURN_NONE;
}

PyObject* ptr_next(PyObject* self, PyObject*) {
  PyObject* next = as_ptr(self)->next;
  if (next == nullptr) Py_RETURN_NONE;
  Py_INCREF(next);
  return next;
}

PyMethodDef g_methods[] = {
    {"disown", ptr_disown, METH_NOARGS, nullptr}, {"acquire", ptr_acquire, METH_NOARGS, nullptr},
    {"own", ptr_own, METH_VARARGS, nullptr},      {"append", ptr_append, METH_O, nullptr},
    {"next", ptr_next, METH_NOARGS, nullptr},     {nullptr, nullptr, 0, nullptr},
};

PyType_Slot g_slots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(ptr_dealloc)},
    {Py_tp_traverse, reinterpret_cast<void*>(ptr_traverse)},
    {Py_tp_clear, reinterpret_cast<void*>(ptr_clear)},
    {Py_tp_repr, reinterpret_cast<void*>(ptr_repr)},
    {Py_tp_richcompare, reinterpret_cast<void*>(ptr_richcompare)},
    {Py_nb_int, reinterpret_cast<void*>(ptr_int)},
    {Py_tp_methods, g_methods},
    {0, nullptr},
};

PyType_Spec g_spec = {
    "_ZavZoltST.pointer", sizeof(PtrObject), 0, Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC, g_slots,
};

// The first pointer object of `p`'s chain whose kind converts to `want`.
PtrObject* match_in_chain(PtrObject* p, KindId want) {
  for (; p != nullptr; p = as_ptr(p->next)) {
    if (pykind_converts(p->kind, want)) return p;
  }
  return nullptr;
}

}  // namespace

bool pyptr_init_type() {
  if (g_type != nullptr) return true;
  g_this = PyUnicode_InternFromString("this");
  if (g_this == nullptr) return false;
  g_type = reinterpret_cast<PyTypeObject*>(PyType_FromSpec(&g_spec));
  return g_type != nullptr;
}

bool pyptr_check(PyObject* obj) { return Py_TYPE(obj) == g_type; }

PyObject* pyptr_new_block(KindId kind, size_t count) {
  const size_t size = pykind(kind).size;
  if (count > static_cast<size_t>(PY_SSIZE_T_MAX) / size) return PyErr_NoMemory();
  void* mem = calloc(count == 0 ? 1 : count, size);
  if (mem == nullptr) return PyErr_NoMemory();
  PtrObject* p = alloc_ptr(kind, mem, count * size);
  if (p == nullptr) {
    free(mem);
    return nullptr;
  }
  p->isBlock = true;
  p->owns = true;
  return reinterpret_cast<PyObject*>(p);
}

PyObject* pyptr_new_view(KindId kind, void* addr, size_t extent, PyObject* within) {
  PtrObject* p = alloc_ptr(kind, addr, extent);
  if (p == nullptr) return nullptr;
  PtrObject* block = within != nullptr ? block_of(as_ptr(within)) : nullptr;
  if (block != nullptr) {
    Py_INCREF(reinterpret_cast<PyObject*>(block));
    p->block = reinterpret_cast<PyObject*>(block);
  }
  return reinterpret_cast<PyObject*>(p);
}

PyObject* pyptr_to_python(PyObject* ptr) {
  if (ptr == nullptr) return nullptr;
  PyObject* cls = pykind_class(as_ptr(ptr)->kind);
  if (cls == nullptr) return ptr;
  PyObject* inst = PyObject_CallMethod(cls, "__new__", "O", cls);
  if (inst != nullptr && PyObject_SetAttr(inst, g_this, ptr) != 0) Py_CLEAR(inst);
  Py_DECREF(ptr);
  return inst;
}

PtrLookup pyptr_find(PyObject* obj, KindId want, PyObject** out) {
  *out = nullptr;
  if (obj == Py_None) return kPtrNull;
  PyObject* holder = nullptr;
  if (pyptr_check(obj)) {
    Py_INCREF(obj);
    holder = obj;
  } else {
    // The class instances of the Python side carry their pointer as `this`.
    holder = PyObject_GetAttr(obj, g_this);
    if (holder == nullptr) {
      PyErr_Clear();
      return kPtrWrong;
    }
    if (!pyptr_check(holder)) {
      Py_DECREF(holder);
      return kPtrWrong;
    }
  }
  PtrObject* match = match_in_chain(as_ptr(holder), want);
  if (match == nullptr) {
    Py_DECREF(holder);
    return kPtrWrong;
  }
  PtrObject* block = block_of(match);
  if (block != nullptr && block->released) {
    Py_DECREF(holder);
    return kPtrReleased;
  }
  Py_INCREF(reinterpret_cast<PyObject*>(match));
  Py_DECREF(holder);
  *out = reinterpret_cast<PyObject*>(match);
  return kPtrFound;
}

void* pyptr_addr(PyObject* ptr) { return as_ptr(ptr)->addr; }
size_t pyptr_extent(PyObject* ptr) { return as_ptr(ptr)->extent; }
KindId pyptr_kind(PyObject* ptr) { return as_ptr(ptr)->kind; }

PtrRelease pyptr_release(PyObject* ptr) {
  PtrObject* p = as_ptr(ptr);
  if (p->isBlock && p->released) return kReleaseTwice;
  if (!p->isBlock || !p->owns) return kReleaseNotOwner;
  free(p->addr);
  p->released = true;
  p->owns = false;
  p->extent = 0;
  Py_CLEAR(p->kept);
  return kReleased;
}

bool pyptr_keep(PyObject* record, size_t slot, PyObject* target) {
  PtrObject* block = block_of(as_ptr(record));
  if (block == nullptr) return true;
  PyObject* key = PyLong_FromSize_t(slot);
  if (key == nullptr) return false;
  bool ok = true;
  PtrObject* kept = target != nullptr ? block_of(as_ptr(target)) : nullptr;
  if (kept != nullptr) {
    if (block->kept == nullptr) block->kept = PyDict_New();
    ok = block->kept != nullptr &&
         PyDict_SetItem(block->kept, key, reinterpret_cast<PyObject*>(kept)) == 0;
  } else if (block->kept != nullptr && PyDict_GetItem(block->kept, key) != nullptr) {
    ok = PyDict_DelItem(block->kept, key) == 0;
  }
  Py_DECREF(key);
  return ok;
}

PyObject* pyptr_kept(PyObject* record, size_t slot) {
  PtrObject* block = block_of(as_ptr(record));
  if (block == nullptr || block->kept == nullptr) return nullptr;
  PyObject* key = PyLong_FromSize_t(slot);
  if (key == nullptr) {
    PyErr_Clear();
    return nullptr;
  }
  PyObject* kept = PyDict_GetItem(block->kept, key);
  Py_DECREF(key);
  return kept;
}

PyObject* pyptr_this_name() { return g_this; }
