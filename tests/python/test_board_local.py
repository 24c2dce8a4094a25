"""The board functions against local carriers (the kernel driver stand-in):
argument conversion, results, in-out parameters and the refusal of buffers
the board API would write through."""

import struct

import pytest

import _ZavZoltST as zz
import ZavZoltST as Z
from conftest import raw

TMPRESCALE, TMPRELOAD, TMCONTROL = 34, 36, 38


@pytest.fixture
def timer(local):
    status, handle = zz.Init_Timers_Zolt(0)
    assert status == 0
    yield handle
    assert zz.Release_Timers_Zolt(handle) == 0


def test_word_device_numbers_fold_to_16_bits(local):
    assert zz.Get_ZoltBoard_Type(0) == [0, 0xE400]
    assert zz.Get_ZoltBoard_Type(65536 + 1) == [0, 0x4000]
    assert zz.Get_ZoltBoard_Type(True) == [0, 0x4000]
    for bad, error in ((-1, OverflowError), (4294967296, OverflowError), (1.0, TypeError),
                       ("0", TypeError), (None, TypeError)):
        with pytest.raises(error, match=r"^in method 'Get_ZoltBoard_Type', argument 1 of type 'WORD'$"):
            zz.Get_ZoltBoard_Type(bad)


def test_poke_and_peek(local):
    with pytest.raises(OverflowError, match=r"^in method 'PokeWORD_Zolt', argument 2 of type 'unsigned short'$"):
        zz.PokeWORD_Zolt(1, 65536, 1)
    assert zz.PokeWORD_Zolt(65536 + 1, 2, 1) == 0
    assert local.register(1, 2) == 1 and local.register(0, 2) == 0
    local.set_register(0, 32, 0x1234)
    word = Z.usintArray(1)
    assert zz.PeekWORD_Zolt(0, 32, word) == 0 and word[0] == 0x1234
    with pytest.raises(TypeError, match="invalid null reference in method 'PeekWORD_Zolt', argument 3"):
        zz.PeekWORD_Zolt(0, 32, None)
    with pytest.raises(ValueError, match="argument 3"):
        zz.PeekWORD_Zolt(0, 32, Z.usintArray(0))
    with pytest.raises(TypeError, match=r"argument 3 of type 'unsigned short \*'"):
        zz.PeekWORD_Zolt(0, 32, Z.intArray(1))


def test_argument_counts_and_list_results(local):
    with pytest.raises(TypeError, match=r"^Get_ZoltModule_Type expected 2 arguments, got 1$"):
        zz.Get_ZoltModule_Type((0,))
    with pytest.raises(TypeError):
        zz.Get_ZoltModule_Type(0)
    assert zz.Get_ZoltModule_Type(0, 1) == [0, 5]
    assert zz.Get_ZoltModule_Type(0, 8) == [-1029, 0]
    assert zz.Get_UniqueID_PZolt(0) == [0, 3]
    assert zz.Reset_Module_Zolt(0, 4) == 0 and local.register(0, 2) == 0x20
    result = zz.IsQorbFamilyDevice_Zolt(0)
    assert type(result) is int and result == 0
    assert zz.IsPciExpress_Zolt(0xE400) == 1 and zz.IsDMASupported_Zolt(1) == 0
    assert zz.Get_Extended_Qorb_Info(0, Z.t_INSTANCE_EXTENDED_ZAVQORBINFO()) == -1092


def test_timers_results_and_in_out_parameters(local, timer):
    assert zz.Init_Timers_Zolt(0) == [0, timer]
    assert zz.Release_Timers_Zolt(timer) == 0  # the second use
    result = zz.StartTimer_Zolt(timer, 131071, 0, 0, 0, 0)
    assert result == [0, 1] and type(result[1]) is int
    assert (local.register(0, TMPRESCALE), local.register(0, TMPRELOAD)) == (3, 43690)
    assert zz.StartTimer_Zolt(timer, 1000, 0, 0, 0, 0)[0] == -1064
    assert zz.IsTimerRunning_Zolt(timer, 0) == [1, 0]
    local.set_register(0, 40, 10)  # TMcounter
    assert zz.StopTimer_Zolt(timer, 0) == [0, 30]
    offset = Z.intArray(1)
    offset[0] = 77
    status, ptr = zz.StartTimer_Zolt(timer, 131071, 1, 0, 0, offset)
    assert status == 0 and int(ptr) == int(offset.this) and offset[0] == 1
    assert local.register(0, TMCONTROL) == 3
    assert zz.ReadTimerValue_Zolt(timer, 2 ** 64 - 1)[0] == 0
    with pytest.raises(OverflowError, match="argument 2 of type 'unsigned long'"):
        zz.StartTimer_Zolt(timer, 2 ** 64, 0, 0, 0, 0)
    with pytest.raises(ValueError):
        zz.StartTimer_Zolt(timer, 1, 0, 0, 0, Z.intArray(0))
    with pytest.raises(TypeError, match=r"argument 6 of type 'int \*'"):
        zz.StartTimer_Zolt(timer, 1, 0, 0, 0, None)


def test_bad_handles_come_back_as_statuses(local):
    assert zz.IsIrigTimeavail_Zolt(99) == [-1067, 0]
    assert zz.IsTimerRunning_Zolt(16, 5) == [0, -1067]
    assert zz.Release_Timers_Zolt(16) == -1067
    assert zz.StopTimer_Zolt(-1, 7) == [-1067, 0]
    assert zz.GetIrigSeconds_Zolt(3) == [-1067, 0]


def test_irig_time_into_a_record(local, timer):
    local.set_register(0, 24, 0xD963)  # day 365, hour 23
    local.set_register(0, 26, 0x5959)
    irig = Z.t_IrigTime()
    irig.days = 9
    assert zz.GetIrigTime_Zolt(timer, irig) == 0
    assert (irig.days, irig.hours, irig.minutes, irig.seconds) == (0, 0, 0, 0)
    with pytest.raises(TypeError, match=r"^in method 'GetIrigTime_Zolt', argument 2 of type 't_IrigTime \*'$"):
        zz.GetIrigTime_Zolt(timer, Z.t_BatteryInfo())
    with pytest.raises(TypeError, match="invalid null reference"):
        zz.GetIrigTime_Zolt(timer, None)


def test_carrier_interrupt_wait(local, timer):
    assert zz.InitializeInterrupt_PZolt(timer) == 0
    local.raise_interrupt(0, 4)
    assert zz.Wait_for_Interrupt_PZolt(timer, 4294967295) == 0
    status, count = zz.Get_Interrupt_Count_PZolt(timer)
    assert status == 0 and count >= 1
    with pytest.raises(OverflowError, match="argument 2 of type 'unsigned int'"):
        zz.Wait_for_Interrupt_PZolt(timer, -1)


def test_time_tag_source_through_a_word_pointer(local):
    local.set_register(0, 16, 1)
    regs = Z.t_globalRegsZolt()
    assert zz.Get_Time_Tag_Source_Zolt(0, regs.reserved_2) == 0
    assert struct.unpack_from("<H", raw(regs, 512), 42)[0] == 1
    with pytest.raises(TypeError, match="invalid null reference"):
        zz.Get_Time_Tag_Source_Zolt(0, None)
    with pytest.raises(TypeError, match=r"argument 2 of type 'WORD \*'"):
        zz.Get_Time_Tag_Source_Zolt(0, Z.usintArray(1))


def test_verify_register_record():
    regs = Z.t_globalRegsZolt()
    assert zz.VerifyZoltSeriesBoard(None) == -1002
    assert zz.VerifyZoltSeriesBoard(regs) == -1041
    regs.boardSigId = 0xAF00
    assert zz.VerifyZoltSeriesBoard(regs) == 0
    regs.boardType = 0x5502
    assert zz.VerifyZoltSeriesBoard(regs.this) == -1041


def test_error_text_buffer():
    text = Z.charArray(20)
    assert zz.Get_Error_String_Zolt(-1067, 20, text) == 0
    assert text.cast() == "Invalid handle spec"
    big = Z.charArray(256)
    assert zz.Get_Error_String_Zolt(-1068, 256, big) == 0
    assert big.cast() == " Init_Timers_Zolt called for too many boards [edevtoomany]\n"
    for errlen in (0, -5, 21):
        with pytest.raises(ValueError, match="argument"):
            zz.Get_Error_String_Zolt(-1067, errlen, text)
    with pytest.raises(TypeError, match=r"^in method 'Get_Error_String_Zolt', argument 3 of type 'char \*'$"):
        zz.Get_Error_String_Zolt(-1067, 20, " " * 100)
    with pytest.raises(TypeError, match="invalid null reference"):
        zz.Get_Error_String_Zolt(-1067, 20, None)
    # A view reaches only as far as its array.
    with pytest.raises(ValueError):
        zz.Get_Error_String_Zolt(-1067, 21, Z.charArray.frompointer(text))
