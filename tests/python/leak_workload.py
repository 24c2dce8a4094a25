"""Runs the module's failure paths (and some successful ones) many times,
drops every object, then asks the AddressSanitizer's leak checker what is
no longer reachable. Run by test_leaks.py in a process of its own, with
the sanitizer runtime preloaded and the interpreter allocating with malloc
so that every Python object is seen. Prints the checker's verdict."""

import ctypes
import gc
import sys

import _ZavZoltST as zz
import ZavZoltST as Z


def expect_error(call, *args):
    try:
        call(*args)
    except (TypeError, ValueError, OverflowError, IndexError, MemoryError):
        return
    raise AssertionError("%s%r did not fail" % (call.__name__, args))


def failure_paths():
    info = Z.t_INSTANCE_EXTENDED_ZAVQORBINFO()
    regs = Z.t_globalRegsZolt()
    inst = Z.INSTANCE_ZAVZOLT()
    text = Z.charArray(4)
    expect_error(setattr, info, "QorbControlFwStr", "x" * 40)
    expect_error(setattr, info, "MACaddrStr", "\ud800")
    expect_error(setattr, regs, "moduleInfo", None)
    expect_error(setattr, regs, "reserved_5", regs.moduleInfo)
    expect_error(setattr, regs, "BatteryInfo", None)
    expect_error(setattr, regs, "BoardID", -1)
    expect_error(setattr, inst, "globreg", Z.t_IrigTime())
    expect_error(text.__setitem__, 0, "ab")
    expect_error(text.__setitem__, 9, "a")
    expect_error(Z.charArray.frompointer, "a str")
    expect_error(Z.intArray, 2 ** 62)
    expect_error(zz.Get_Error_String_Zolt, -1067, 4, "a str buffer")
    expect_error(zz.Get_Error_String_Zolt, -1067, 5, text)
    expect_error(zz.Get_Error_String_Zolt, -1067, 4, None)
    expect_error(zz.StartTimer_Zolt, 0, 1, 0, 0, 0, Z.intArray(0))
    expect_error(zz.GetIrigTime_Zolt, 0, None)
    expect_error(zz.Get_ZoltModule_Type, (1,))
    expect_error(zz.PokeWORD_Zolt, 0, 65536, 0)
    expect_error(zz.delete_t_BatteryInfo, regs.BatteryInfo)
    battery = Z.t_BatteryInfo()
    view = Z.usintArray.frompointer(battery.reserved)
    zz.delete_t_BatteryInfo(battery)
    expect_error(zz.delete_t_BatteryInfo, battery)
    expect_error(view.__getitem__, 0)
    a = zz.new_t_IrigTime()
    a.append(zz.new_t_IrigTime())
    expect_error(a.next().append, a)


def successful_paths():
    inst = Z.INSTANCE_ZAVZOLT()
    inst.globreg = Z.t_globalRegsZolt()
    inst.globreg.BatteryInfo.voltage = 1
    text = Z.charArray(64)
    zz.Get_Error_String_Zolt(-1036, 64, text)
    text.cast()
    zz.IsIrigTimeavail_Zolt(99)
    zz.StartTimer_Zolt(99, 1, 0, 0, 0, Z.intArray(1))
    info = Z.t_INSTANCE_EXTENDED_ZAVQORBINFO()
    info.IPaddrStr = "10.0.0.1"
    info.MACaddrStr = Z.charArray(8)
    zz.new_charArray(3)  # a bare owning pointer, released when collected


def main():
    for _ in range(200):
        failure_paths()
        successful_paths()
    gc.collect()
    check = ctypes.CDLL(None).__lsan_do_recoverable_leak_check
    print("leaks" if check() else "no leaks")
    sys.stdout.flush()


main()
