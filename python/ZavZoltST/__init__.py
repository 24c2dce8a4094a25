"""The carrier-board API of the extension module _ZavZoltST, its constants,
and Python classes for its records and arrays.

Every function and constant of _ZavZoltST is here under the same name. The
classes are built on the module's record and array functions and registered
with it, so that records and arrays the module hands back (a record member,
a register block stored in an INSTANCE_ZAVZOLT, an array made from a
pointer) come back as instances of these classes:

    regs = t_globalRegsZolt()
    regs.boardType = ZAVZOLT_BRDTYPE_PCIE
    VerifyZoltSeriesBoard(regs)           # 0

    text = charArray(256)
    Get_Error_String_Zolt(-1067, 256, text)
    text.cast()                           # the error text

Memory made by a constructor is released when its object is collected (or
by the kind's delete_ function); an object made from a member or a
pointer keeps the memory it points into alive.
"""

import _ZavZoltST as _module
from _ZavZoltST import *  # noqa: F401,F403  the functions and constants

_RECORDS = ("t_IrigTime", "t_INSTANCE_EXTENDED_ZAVQORBINFO", "t_BatteryInfo",
            "t_globalRegsZolt", "INSTANCE_ZAVZOLT")
_ARRAYS = ("intArray", "usintArray", "charArray")


def _function(kind, suffix, prefix=""):
    return getattr(_module, prefix + kind + suffix)


def _members(kind):
    """The record's members in their order, from its getters."""
    prefix = kind + "_"
    return [name[len(prefix):-len("_get")] for name in vars(_module)
            if name.startswith(prefix) and name.endswith("_get")]


def _register(cls):
    _function(cls.__name__, "_swigregister")(cls)
    return cls


class _Object:
    """An instance stands for the memory its pointer `this` points to."""

    __slots__ = ("this", "__weakref__")

    def __repr__(self):
        return "<%s.%s at 0x%x>" % (__name__, type(self).__name__, int(self.this))


def _record_class(kind):
    new = _function(kind, "", "new_")
    init = _function(kind, "_swiginit")

    def __init__(self):
        init(self, new())

    namespace = {"__slots__": (), "__module__": __name__, "__init__": __init__,
                 "__doc__": "The record %s; its members are attributes." % kind}
    for member in _members(kind):
        namespace[member] = property(_function(kind, "_%s_get" % member),
                                     _function(kind, "_%s_set" % member))
    return _register(type(kind, (_Object,), namespace))


def _array_class(kind):
    new = _function(kind, "", "new_")
    init = _function(kind, "_swiginit")
    getitem = _function(kind, "___getitem__")
    setitem = _function(kind, "___setitem__")
    cast = _function(kind, "_cast")
    frompointer = _function(kind, "_frompointer")

    def __init__(self, nelements):
        init(self, new(nelements))

    namespace = {
        "__slots__": (),
        "__module__": __name__,
        "__doc__": "An array of %s elements; indexes are checked against them." % kind,
        "__init__": __init__,
        "__getitem__": lambda self, index: getitem(self, index),
        "__setitem__": lambda self, index, value: setitem(self, index, value),
        "cast": lambda self: cast(self),
        "frompointer": staticmethod(frompointer),
    }
    return _register(type(kind, (_Object,), namespace))


for _kind in _RECORDS:
    globals()[_kind] = _record_class(_kind)
for _kind in _ARRAYS:
    globals()[_kind] = _array_class(_kind)
del _kind
