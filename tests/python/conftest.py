"""Shared helpers of the _ZavZoltST tests. The module and its package come
from the build folder on PYTHONPATH; the kernel driver stand-in is preloaded
into the interpreter (ZAV_TEST_ZAVLINK names it) and every run has a private
/etc and working directory."""

import ctypes
import os
import re
import selectors
import subprocess
import time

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


def etc_is_private():
    """True inside isolated-etc, whose overlay on /etc takes what is written."""
    with open("/proc/self/mountinfo") as mounts:
        return any(" /etc " in line and " overlay zavetc " in line for line in mounts)


class RemoteDevice:
    """The simulated remote device as a process of its own, entered in the
    private registry as device `dev` over UDP on loopback."""

    def __init__(self, dev, *options):
        self.dev = dev
        env = dict(os.environ)
        env["LD_PRELOAD"] = os.environ.get("ZAV_TEST_SANITIZER_PRELOAD", "").rstrip(":")
        self.proc = subprocess.Popen(
            [os.environ["ZAV_TEST_ZAVSIM"], "--stop-on-eof", "--lifetime", "300", *options],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env)
        self.port = self._read_port()
        with open("/etc/ZavtronicDevices.ini", "a") as registry:
            registry.write("[DEV%d]\nIsRemote=1\nDeviceType=ZAV-QORB\nConnectType=NET\n"
                           "MACAddress=00:11:22:33:44:55\nIPAddress=127.0.0.1\nUDPPort=%d\n"
                           % (dev, self.port))

    def _read_port(self):
        with selectors.DefaultSelector() as sel:
            sel.register(self.proc.stdout, selectors.EVENT_READ)
            deadline = time.monotonic() + 30
            line = b""
            while not line.endswith(b"\n"):
                left = deadline - time.monotonic()
                if left <= 0 or not sel.select(left):
                    raise RuntimeError("the simulated device did not start")
                chunk = os.read(self.proc.stdout.fileno(), 256)
                if not chunk:
                    raise RuntimeError("the simulated device ended: %r" % line)
                line += chunk
        match = re.search(rb"listening on \S+ port (\d+)", line)
        assert match, line
        return int(match.group(1))

    def stop(self):
        self.proc.stdin.close()
        try:
            self.proc.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        self.proc.stdout.close()


@pytest.fixture(scope="module")
def remote():
    if not etc_is_private():
        pytest.skip("needs the private /etc of isolated-etc")
    device = RemoteDevice(5, "--board-type", "0x5502", "--module-info", "0=4")
    yield device
    device.stop()
