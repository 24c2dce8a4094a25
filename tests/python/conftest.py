"""Shared helpers of the _ZavZoltST tests. The module and its package come
from the build folder on PYTHONPATH; the kernel driver stand-in is preloaded
into the interpreter (ZAV_TEST_ZAVLINK names it) and every run has a private
/etc and working directory."""

import ctypes

import pytest

import _ZavZoltST as zz


def address(obj):
    """The address a record, array or pointer object stands for."""
    return int(getattr(obj, "this", obj))


def raw(obj, size):
    """The bytes of memory behind a record or array."""
    return ctypes.string_at(address(obj), size)


@pytest.fixture
def module():
    return zz
