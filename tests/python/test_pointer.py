"""The pointer object: owner flag, chain, comparison, text form, and the
refusal of objects that are not this module's pointers."""

import ctypes

import pytest

import _ZavZoltST as zz
import ZavZoltST as Z


def test_owner_flag():
    p = zz.new_t_IrigTime()
    assert p.own() is True
    assert p.own(0) is True and p.own() is False
    p.acquire()
    assert p.own() is True
    p.disown()
    assert p.own() is False
    p.own(1)
    # A view never owns: it would free memory inside another block.
    view = Z.t_globalRegsZolt().BatteryInfo.this
    assert view.own() is False
    with pytest.raises(ValueError):
        view.acquire()
    with pytest.raises(ValueError):
        view.own(True)
    assert view.own() is False


def test_compare_int_and_text():
    a = Z.intArray(2)
    p, q = a.cast(), a.cast()
    assert p == q and not (p != q) and p is not q
    assert int(p) == int(a.this)
    assert p != Z.intArray(2).cast()
    assert repr(p) == "<pointer of kind 'int *' at 0x%x>" % int(p)
    with pytest.raises(TypeError):
        p < q


def test_chain():
    a, b, c = zz.new_t_IrigTime(), zz.new_t_IrigTime(), zz.new_t_IrigTime()
    assert a.next() is None
    a.append(b)
    a.append(c)
    assert a.next() is b and b.next() is c
    a.append(b)
    assert c.next() is None
    with pytest.raises(ValueError):
        c.append(a)
    with pytest.raises(TypeError):
        a.append(object())


def test_foreign_objects_are_not_pointers():
    class Fake:
        this = ctypes.pointer(ctypes.c_uint16(0))

    class Impostor:
        def __init__(self):
            self.this = 42

    for obj in (Fake(), Impostor(), ctypes.c_void_p(1), 12345, "t_IrigTime *", b"\0" * 8):
        with pytest.raises(TypeError, match=r"argument 1 of type 't_IrigTime \*'"):
            zz.t_IrigTime_days_get(obj)
