"""The board functions against a remote device: the simulated device over
UDP on loopback, named as device 5 in the private registry."""

import pytest

import _ZavZoltST as zz
import ZavZoltST as Z


def test_identification(remote):
    assert zz.IsQorbFamilyDevice_Zolt(remote.dev) == 1
    assert zz.Get_ZoltBoard_Type(remote.dev) == [0, 0x5502]
    assert zz.Get_ZoltBoard_Type(65536 + remote.dev) == [0, 0x5502]
    assert zz.Get_ZoltModule_Type(remote.dev, 0) == [0, 4]
    info = Z.t_INSTANCE_EXTENDED_ZAVQORBINFO()
    info.reserved = "stale"
    assert zz.Get_Extended_Qorb_Info(remote.dev, info) == 0
    assert info.OptionsReg == 7 and info.reserved == ""
    assert info.IPaddrStr.count(".") == 3 and info.MACaddrStr.count(":") == 5
    with pytest.raises(TypeError, match="invalid null reference"):
        zz.Get_Extended_Qorb_Info(remote.dev, None)


def test_register_words(remote):
    word = Z.usintArray(1)
    assert zz.PeekWORD_Zolt(remote.dev, 50, word) == 0 and word[0] == 0x5502
    assert zz.PokeWORD_Zolt(remote.dev, 16, 1) == 0
    assert zz.PeekWORD_Zolt(remote.dev, 16, word) == 0 and word[0] == 1


def test_timer_on_a_remote_device(remote):
    status, handle = zz.Init_Timers_Zolt(remote.dev)
    assert status == 0
    try:
        assert zz.StartTimer_Zolt(handle, 1000, 1, 1, 0, 0) == [-1089, 0]
        assert zz.StartTimer_Zolt(handle, 65536, 0, 0, 0, 0) == [0, 0]
        assert zz.IsTimerRunning_Zolt(handle, 0) == [1, 0]
        assert zz.StopTimer_Zolt(handle, 0)[0] == 0
        assert zz.Get_Interrupt_Count_PZolt(handle)[0] == -1036
    finally:
        assert zz.Release_Timers_Zolt(handle) == 0
