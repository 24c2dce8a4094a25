"""Shared helpers of the _ZavZoltST tests. The module and its package come
from the build folder on PYTHONPATH; the kernel driver stand-in is preloaded
into the interpreter (ZAV_TEST_ZAVLINK names it) and every run has a private
/etc and working directory."""

import ctypes
import os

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


# Two local carriers: device 0 a PCI Express carrier (unique id 3) with an
# ARINC 429 module, a 32-bit 1553 module and a discrete module; device 1 a
# PCI carrier that reports its type only in its signature.
LOCAL_BOARD = """
device 0
irq 11
signature 0xE403
boardtype 0xE400
module 0 4
module 1 5 wide
module 4 13
bank 0 0x80000000 0x10000
bank 4 0x80010000 0x200
device 1
irq 12
signature 0x4001
module 0 3
bank 0 0x90000000 0x1000
bank 4 0x90001000 0x200
"""


class LocalBoards:
    """The kernel driver stand-in preloaded into this interpreter, with the
    two carriers above loaded afresh."""

    def __init__(self, tmp_path):
        self.lib = ctypes.CDLL(os.environ["ZAV_TEST_ZAVLINK"])
        path = tmp_path / "board.txt"
        path.write_text(LOCAL_BOARD)
        assert self.lib.zavlink_load_board(str(path).encode()) == 0

    def register(self, dev, offset):
        word = ctypes.c_uint16()
        assert self.lib.zavlink_read_bank(dev, 4, offset, ctypes.byref(word), 2) == 0
        return word.value

    def set_register(self, dev, offset, value):
        word = ctypes.c_uint16(value)
        assert self.lib.zavlink_write_bank(dev, 4, offset, ctypes.byref(word), 2) == 0

    def raise_interrupt(self, dev, bank):
        assert self.lib.zavlink_raise_interrupt(dev, bank) == 0

    def open_descriptors(self, dev):
        return self.lib.zavlink_open_descriptors(dev)


@pytest.fixture
def local(tmp_path):
    return LocalBoards(tmp_path)
