"""Record functions and classes: member conversions, the layouts of the C
records, views into records, and the refusals of bad values."""

import ctypes
import struct

import pytest

import _ZavZoltST as zz
import ZavZoltST as Z
from conftest import raw

# Byte offsets of the register block's members, as the hardware lays them out.
REG_OFFSETS = {
    "boardSigId": 0, "softwareReset": 2, "interruptStatus": 4, "interruptReset": 6,
    "moduleInfo": 8, "clocksourceSelect": 16, "reserved": 18, "IRcommand": 20,
    "IRsecondsOfDay": 22, "IRdaysHours": 24, "IRminsSecs": 26, "IRcontrol1": 28,
    "IRcontrol2": 30, "fpgaRevision": 32, "TMprescale": 34, "TMpreload": 36,
    "TMcontrol": 38, "TMcounter": 40, "reserved_2": 42, "boardType": 50, "boardInfo": 52,
    "reserved_3": 54, "moduleInfoSecondGroup": 56, "reserved_4": 64,
    "moduleIntCounters": 88, "featureRegister": 98, "reserved_5": 100,
    "IRGenPreloadSec": 176, "IRGenPreloadHourMin": 178, "IRGenPreloadDay": 180,
    "IRGenPreloadCtrlLo": 182, "IRGenPreloadCtrlHi": 184, "IRGenPreloadSbsLo": 186,
    "IRGenPreloadSbsHi": 188, "reserved_6": 190, "IRGenStart": 192, "reserved_7": 194,
    "IRGenReadSec": 208, "IRGenReadMin": 210, "IRGenReadHour": 212, "IRGenReadDay": 214,
    "IRGenReadCtrlLo": 216, "IRGenReadCtrlHi": 218, "IRGenReadSbsLo": 220,
    "IRGenReadSbsHi": 222, "reserved_8": 224, "Mode": 256, "reserved_9": 258,
    "CommOptions": 260, "reserved_10": 264, "SerialNumber": 270, "Start": 272,
    "reserved_11": 274, "ZavZoltFwRevMajor": 284, "ZavZoltFwRevMinor": 286,
    "reserved_12": 288, "OptionsReg": 304, "reserved_13": 306, "BatteryInfo": 320,
    "reserved_14": 352, "DebugLevel": 478, "MACaddress": 480, "reserved_15": 488,
    "Status": 494, "IPaddress": 496, "reserved_16": 500, "BoardID": 508,
}
REG_ARRAYS = {"moduleInfo": 4, "reserved_2": 4, "moduleInfoSecondGroup": 4, "reserved_4": 12,
              "moduleIntCounters": 5, "reserved_5": 38, "reserved_7": 7, "reserved_8": 16,
              "reserved_10": 3, "reserved_11": 5, "reserved_12": 8, "reserved_13": 7,
              "reserved_14": 63, "reserved_15": 3}
REG_UINTS = ("CommOptions", "IPaddress", "BoardID")
REG_UINT_ARRAYS = ("MACaddress", "reserved_16")
BATTERY = ("request", "avgCurrent", "remainingCapacity", "fullCapacity", "status",
           "relativeCharge", "cycleCount", "temperature", "powerStatus", "BatteryDate",
           "BatterySerialNum", "voltage", "batteryType")


def members(kind):
    return [n[len(kind) + 1:-4] for n in vars(zz) if n.startswith(kind + "_") and n.endswith("_get")]


def test_members_in_record_order():
    assert members("t_IrigTime") == ["days", "hours", "minutes", "seconds"]
    assert members("t_INSTANCE_EXTENDED_ZAVQORBINFO") == [
        "CommOptions", "SerialNumber", "QorbControlFwStr", "OptionsReg", "MACaddrStr",
        "IPaddrStr", "reserved"]
    assert members("t_BatteryInfo") == list(BATTERY) + ["reserved"]
    assert members("t_globalRegsZolt") == list(REG_OFFSETS)
    assert members("INSTANCE_ZAVZOLT") == ["device_num", "allocCounter", "globreg"]


def test_register_block_layout():
    regs = Z.t_globalRegsZolt()
    for n, (name, offset) in enumerate(REG_OFFSETS.items(), start=1):
        if name in REG_ARRAYS or name in REG_UINT_ARRAYS or name == "BatteryInfo":
            continue
        if name in REG_UINTS:
            setattr(regs, name, 0x10000 * n + n)
            assert struct.unpack_from("<I", raw(regs, 512), offset)[0] == 0x10000 * n + n, name
        else:
            setattr(regs, name, 0x100 + n)
            assert struct.unpack_from("<H", raw(regs, 512), offset)[0] == 0x100 + n, name
    for name, count in REG_ARRAYS.items():
        view = zz.t_globalRegsZolt_moduleInfo_get(regs) if name == "moduleInfo" else getattr(regs, name)
        assert int(view) == int(regs.this) + REG_OFFSETS[name], name
    assert int(regs.BatteryInfo.this) == int(regs.this) + 320
    regs.BatteryInfo.powerStatus = 0xBEEF
    assert struct.unpack_from("<H", raw(regs, 512), 336)[0] == 0xBEEF


def test_small_record_layouts():
    info = Z.t_INSTANCE_EXTENDED_ZAVQORBINFO()
    info.CommOptions = 0x12345678
    info.SerialNumber = 0xABCD
    info.QorbControlFwStr = "1.2"
    info.OptionsReg = 7
    info.MACaddrStr = "M"
    info.IPaddrStr = "I"
    info.reserved = "R"
    data = raw(info, 104)
    assert struct.unpack_from("<IH", data, 0) == (0x12345678, 0xABCD)
    assert data[6:10] == b"1.2\0" and struct.unpack_from("<H", data, 16)[0] == 7
    assert data[18] == ord("M") and data[38] == ord("I") and data[58] == ord("R")
    inst = Z.INSTANCE_ZAVZOLT()
    inst.device_num, inst.allocCounter = -2, 3
    assert struct.unpack_from("<ii", raw(inst, 16), 0) == (-2, 3)
    irig = Z.t_IrigTime()
    irig.days, irig.hours, irig.minutes, irig.seconds = 1, 2, 3, 4
    assert struct.unpack("<4H", raw(irig, 8)) == (1, 2, 3, 4)


def test_word_folding_and_ranges():
    irig = Z.t_IrigTime()
    assert (irig.days, irig.hours, irig.minutes, irig.seconds) == (0, 0, 0, 0)
    irig.days = 65536
    assert irig.days == 0
    irig.days = -1
    assert irig.days == 65535
    with pytest.raises(OverflowError, match=r"^in method 't_IrigTime_hours_set', argument 2 of type 'unsigned short'$"):
        irig.hours = 65536
    regs = Z.t_globalRegsZolt()
    regs.TMpreload = 65536 + 7
    assert regs.TMpreload == 7
    with pytest.raises(OverflowError, match="argument 2 of type 'WORD'"):
        regs.TMpreload = -1
    with pytest.raises(OverflowError):
        regs.TMpreload = 4294967296
    with pytest.raises(TypeError, match="argument 2 of type 'WORD'"):
        regs.TMpreload = 1.0
    assert regs.TMpreload == 7
    inst = Z.INSTANCE_ZAVZOLT()
    with pytest.raises(OverflowError, match="argument 2 of type 'int'"):
        inst.device_num = 2 ** 31


def test_uint_members_are_ints():
    regs = Z.t_globalRegsZolt()
    regs.IPaddress = 0xC0A80001
    assert regs.IPaddress == 0xC0A80001
    with pytest.raises(OverflowError, match="argument 2 of type 'UINT volatile'"):
        regs.BoardID = 2 ** 32
    with pytest.raises(TypeError, match="invalid null reference in method 't_globalRegsZolt_BoardID_set', argument 2 of type 'UINT volatile'"):
        regs.BoardID = None
    info = Z.t_INSTANCE_EXTENDED_ZAVQORBINFO()
    info.CommOptions = 4294967295
    assert info.CommOptions == 4294967295
    # The UINT arrays are reached through "UINT *" views, and copied from them.
    other = Z.t_globalRegsZolt()
    struct.pack_into("<II", (ctypes.c_char * 8).from_address(int(other.MACaddress)), 0, 1, 2)
    regs.MACaddress = other.MACaddress
    assert struct.unpack_from("<II", raw(regs, 512), 480) == (1, 2)
    with pytest.raises(TypeError, match=r"invalid null reference in variable 'MACaddress' of type 'UINT volatile \[2\]'"):
        regs.MACaddress = None


def test_character_members():
    info = Z.t_INSTANCE_EXTENDED_ZAVQORBINFO()
    with pytest.raises(TypeError, match=r"in method 't_INSTANCE_EXTENDED_ZAVQORBINFO_QorbControlFwStr_set', argument 2 of type 'char \[10\]'"):
        info.QorbControlFwStr = "0123456789"
    info.QorbControlFwStr = "012345678"
    assert info.QorbControlFwStr == "012345678"
    assert raw(info, 16)[6:16] == b"012345678\0"
    info.QorbControlFwStr = "1.2"
    assert info.QorbControlFwStr == "1.2"
    assert raw(info, 16)[6:16] == b"1.2" + bytes(7)
    info.QorbControlFwStr = None
    assert info.QorbControlFwStr == ""
    # A charArray source is read only as far as it reaches.
    text = Z.charArray(3)
    for i, c in enumerate("abc"):
        text[i] = c
    info.IPaddrStr = text
    assert info.IPaddrStr == "abc"
    long_text = Z.charArray(30)
    for i in range(25):
        long_text[i] = "x"
    with pytest.raises(TypeError, match=r"argument 2 of type 'char \[20\]'"):
        info.IPaddrStr = long_text
    assert info.IPaddrStr == "abc"
    # Bytes that are not UTF-8 come back as surrogate escapes.
    text[0] = -1
    info.MACaddrStr = text
    assert info.MACaddrStr == "\udcffbc"
    with pytest.raises(TypeError):
        info.MACaddrStr = "\ud800"


def test_word_array_members_copy_exactly_their_count():
    a, b = Z.t_globalRegsZolt(), Z.t_globalRegsZolt()
    words = (ctypes.c_uint16 * 4).from_address(int(a.moduleInfo))
    words[:] = [1, 2, 3, 4]
    b.moduleInfo = a.moduleInfo
    assert struct.unpack_from("<4H", raw(b, 512), 8) == (1, 2, 3, 4)
    assert struct.unpack_from("<H", raw(b, 512), 16)[0] == 0
    with pytest.raises(TypeError, match=r"^invalid null reference in variable 'moduleInfo' of type 'WORD \[4\]'$"):
        b.moduleInfo = None
    with pytest.raises(TypeError, match=r"variable 'reserved_10' of type 'WORD volatile \[3\]'"):
        b.reserved_10 = None
    # A shorter source is refused, not over-read.
    with pytest.raises(ValueError):
        b.reserved_5 = a.moduleInfo
    with pytest.raises(TypeError, match=r"argument 2 of type 'WORD \[4\]'"):
        b.moduleInfo = Z.usintArray(4)


def test_battery_reserved_through_usint_array():
    battery = Z.t_BatteryInfo()
    view = Z.usintArray.frompointer(battery.reserved)
    assert isinstance(view, Z.usintArray)
    view[2] = 0xFFFF
    assert struct.unpack_from("<3H", raw(battery, 32), 26) == (0, 0, 0xFFFF)
    with pytest.raises(IndexError):
        view[3]
    source = Z.usintArray(3)
    source[0] = 9
    battery.reserved = source
    assert view[0] == 9
    with pytest.raises(ValueError):
        battery.reserved = Z.usintArray(2)
    with pytest.raises(TypeError, match=r"variable 'reserved' of type 'unsigned short \[3\]'"):
        battery.reserved = None


def test_battery_member_is_a_view_into_the_register_block():
    regs = Z.t_globalRegsZolt()
    battery = Z.t_BatteryInfo()
    battery.voltage = 12000
    regs.BatteryInfo = battery
    assert regs.BatteryInfo.voltage == 12000
    regs.BatteryInfo.voltage = 5
    assert struct.unpack_from("<H", raw(regs, 512), 342)[0] == 5
    with pytest.raises(TypeError, match="invalid null reference"):
        regs.BatteryInfo = None
    with pytest.raises(TypeError, match=r"argument 2 of type 't_BatteryInfo volatile \*'"):
        regs.BatteryInfo = Z.t_IrigTime()


def test_views_keep_their_record_alive():
    view = Z.t_globalRegsZolt().BatteryInfo
    view.voltage = 3
    assert view.voltage == 3
    words = Z.usintArray.frompointer(Z.t_BatteryInfo().reserved)
    words[1] = 4
    assert words[1] == 4


def test_globreg_keeps_the_register_block():
    inst = Z.INSTANCE_ZAVZOLT()
    assert inst.globreg is None
    regs = Z.t_globalRegsZolt()
    regs.boardType = 0xE400
    inst.globreg = regs
    address = int(regs.this)
    assert regs.this.own()  # the block stays owned: the record keeps it alive
    del regs
    assert isinstance(inst.globreg, Z.t_globalRegsZolt)
    assert int(inst.globreg.this) == address and inst.globreg.boardType == 0xE400
    inst.globreg = None
    assert inst.globreg is None
    with pytest.raises(TypeError, match=r"argument 2 of type 't_globalRegsZolt \*'"):
        inst.globreg = Z.t_IrigTime()


def test_record_argument_refusals():
    with pytest.raises(TypeError, match=r"^in method 't_IrigTime_days_get', argument 1 of type 't_IrigTime \*'$"):
        zz.t_IrigTime_days_get(Z.t_BatteryInfo())
    with pytest.raises(TypeError, match="invalid null reference"):
        zz.t_IrigTime_days_get(None)
    with pytest.raises(TypeError, match="invalid null reference"):
        zz.t_IrigTime_days_set(None, 1)
    with pytest.raises(TypeError):
        zz.t_IrigTime_days_get("t_IrigTime")
    with pytest.raises(TypeError, match="t_IrigTime_days_set expected 2 arguments, got 1"):
        zz.t_IrigTime_days_set(Z.t_IrigTime())


def test_constructor_gives_a_bare_owning_pointer():
    ptr = zz.new_t_IrigTime()
    assert not isinstance(ptr, Z.t_IrigTime) and ptr.own() is True
    assert "t_IrigTime *" in repr(ptr)
    zz.t_IrigTime_seconds_set(ptr, 59)
    assert zz.t_IrigTime_seconds_get(ptr) == 59
    zz.delete_t_IrigTime(ptr)
    assert ptr.own() is False


def test_delete_refuses_what_it_does_not_own():
    regs = Z.t_globalRegsZolt()
    with pytest.raises(ValueError, match="does not own"):
        zz.delete_t_BatteryInfo(regs.BatteryInfo)
    battery = Z.t_BatteryInfo()
    view = Z.usintArray.frompointer(battery.reserved)
    zz.delete_t_BatteryInfo(battery)
    with pytest.raises(ValueError, match="released"):
        zz.delete_t_BatteryInfo(battery)
    with pytest.raises(ValueError, match="released"):
        battery.voltage
    with pytest.raises(ValueError, match="released"):
        view[0]
    disowned = zz.new_t_IrigTime()
    disowned.disown()
    with pytest.raises(ValueError, match="does not own"):
        zz.delete_t_IrigTime(disowned)
    disowned.acquire()
    zz.delete_t_IrigTime(disowned)


def test_registration_turns_returned_pointers_into_instances():
    class Battery:
        pass

    regs = zz.new_t_globalRegsZolt()
    try:
        zz.t_BatteryInfo_swigregister(Battery)
        got = zz.t_globalRegsZolt_BatteryInfo_get(regs)
        assert type(got) is Battery and "t_BatteryInfo *" in repr(got.this)
        assert zz.t_BatteryInfo_voltage_get(got) == 0
    finally:
        zz.t_BatteryInfo_swigregister(Z.t_BatteryInfo)
    assert type(zz.t_globalRegsZolt_BatteryInfo_get(regs)) is Z.t_BatteryInfo
    with pytest.raises(TypeError):
        zz.t_BatteryInfo_swigregister(42)


def test_swiginit_sets_this_then_appends():
    class Holder:
        pass

    holder = Holder()
    first, second = zz.new_t_IrigTime(), zz.new_t_BatteryInfo()
    zz.t_IrigTime_swiginit(holder, first)
    zz.t_BatteryInfo_swiginit(holder, second)
    assert holder.this is first and first.next() is second and second.next() is None
    # The chain is searched for the kind asked for.
    zz.t_BatteryInfo_voltage_set(holder, 7)
    assert zz.t_BatteryInfo_voltage_get(second) == 7
    with pytest.raises(TypeError):
        zz.t_IrigTime_swiginit(holder, zz.new_t_BatteryInfo())
