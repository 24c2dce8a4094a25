"""Array functions and classes: elements, bounds, casts, views, and huge
counts."""

import pytest

import _ZavZoltST as zz
import ZavZoltST as Z


def test_int_array_elements_and_bounds():
    a = Z.intArray(4)
    assert a[3] == 0
    a[0], a[3] = -2147483648, 2147483647
    assert (a[0], a[3]) == (-2147483648, 2147483647)
    with pytest.raises(OverflowError, match=r"^in method 'intArray___setitem__', argument 3 of type 'int'$"):
        a[3] = 2147483648
    with pytest.raises(IndexError):
        a[4]
    with pytest.raises(IndexError):
        a[4] = 1
    with pytest.raises(OverflowError, match=r"^in method 'intArray___getitem__', argument 2 of type 'size_t'$"):
        a[-1]
    with pytest.raises(TypeError, match="argument 2 of type 'size_t'"):
        a[1.0]
    assert list(Z.intArray(3)) == [0, 0, 0]


def test_usint_array_elements():
    a = Z.usintArray(2)
    a[1] = 65535
    assert a[1] == 65535
    with pytest.raises(OverflowError, match="argument 3 of type 'unsigned short'"):
        a[1] = 65536
    with pytest.raises(OverflowError):
        a[0] = -1


def test_char_array_elements_and_text():
    a = Z.charArray(8)
    assert a.cast() == ""
    a[0] = "A"
    a[1] = 66
    assert a.cast() == "AB"
    assert a[0] == "A" and a[2] == "\0"
    a[2] = -128
    assert a[2] == "\udc80"
    a[2] = ""
    assert a.cast() == "AB"
    for bad, error in (("AB", TypeError), ("\u00e9", TypeError), (128, OverflowError),
                       (1.5, TypeError)):
        with pytest.raises(error, match=r"^in method 'charArray___setitem__', argument 3 of type 'char'$"):
            a[3] = bad
    # A text that fills the array ends at its last element.
    full = Z.charArray(2)
    full[0], full[1] = "x", "y"
    assert full.cast() == "xy"


def test_cast_and_frompointer_share_memory_and_bounds():
    a = Z.intArray(3)
    ptr = a.cast()
    assert int(ptr) == int(a.this) and "int *" in repr(ptr) and not ptr.own()
    view = Z.intArray.frompointer(ptr)
    assert isinstance(view, Z.intArray)
    view[2] = 9
    assert a[2] == 9
    with pytest.raises(IndexError):
        view[3]
    assert Z.intArray.frompointer(None) is None
    # An array object stands in for its element pointer.
    assert int(Z.intArray.frompointer(a).this) == int(a.this)
    with pytest.raises(TypeError, match=r"^in method 'charArray_frompointer', argument 1 of type 'char \*'$"):
        Z.charArray.frompointer("text")
    with pytest.raises(TypeError):
        Z.intArray.frompointer(Z.usintArray(1))


def test_views_keep_the_array_alive():
    view = Z.intArray.frompointer(Z.intArray(2).cast())
    view[1] = 5
    assert view[1] == 5


def test_zero_and_huge_counts():
    empty = Z.charArray(0)
    assert empty.cast() == ""
    with pytest.raises(IndexError):
        empty[0]
    for count in (2 ** 64 - 1, 2 ** 62, 2 ** 40):
        with pytest.raises((MemoryError, OverflowError)):
            Z.intArray(count)
    with pytest.raises(OverflowError, match=r"^in method 'new_intArray', argument 1 of type 'size_t'$"):
        Z.intArray(-1)
    with pytest.raises(OverflowError):
        Z.intArray(2 ** 64)
    with pytest.raises(TypeError, match="argument 1 of type 'size_t'"):
        Z.intArray("4")


def test_delete_releases_once():
    a = zz.new_usintArray(2)
    zz.delete_usintArray(a)
    with pytest.raises(ValueError, match="released"):
        zz.delete_usintArray(a)
    with pytest.raises(ValueError, match="released"):
        zz.usintArray___getitem__(a, 0)
    b = Z.intArray(1)
    with pytest.raises(ValueError, match="does not own"):
        zz.delete_intArray(Z.intArray.frompointer(b.cast()))
    with pytest.raises(TypeError):
        zz.delete_intArray(b.cast())


def test_argument_counts():
    with pytest.raises(TypeError, match="^intArray___setitem__ expected 3 arguments, got 2$"):
        zz.intArray___setitem__(Z.intArray(1), 0)
    with pytest.raises(TypeError):
        zz.intArray___getitem__(array=Z.intArray(1), index=0)
