"""The board constants: names, values, types and the order they are set in."""

import _ZavZoltST as zz

# Every fortieth constant, with its neighbours in the order of setting, and
# the pairs that share a value.
ORDER_SAMPLES = [
    ("ZAV_BUFFER_SIZE", 256),
    ("ZAV_BUFFER_SIZE_LARGE", 2048),
    ("ZAV_IOCTL9X_BASE", 0x8000),
    ("ZAV_IOCTL9X_TESTING", 0x8000),
    ("ZAV_IOCTL9X_READ_ATTRIB_ROBUST", 0x801B),
    ("ZAV_IOCTL9X_END", 0x801B),
    ("ZAV_BANK_DUALPORTRAM", 0),
    ("ZAV3910_BANK_HSMON", 2),
    ("ZAVZOLT_BRDTYPE_PCI", 0x4000),
    ("ZAV_BRDTYPE_1394PCI", 5012),
    ("ZAV_BRDTYPE_BRUX", 0x8ACC),
    ("ZAVZOLT_MODTYPE_SERIAL", 2),
    ("ZAVZOLT_MODTYPE_CAN825", 40),
    ("ZAVZOLT_MODTYPE_NONE", 31),
    ("MAX_REGISTRY_DEVICES", 16),
    ("MAX_MODULES", 10),
    ("MAX_BANKS", 10),
    ("ZAV_1553PCI", 18),
    ("ZAV_1553PCIJX", 19),
    ("ZAV_1553PCIJX_CARD0", 19),
    ("ZAV_ETHERNET_PCIE", 34),
    ("ZAV_664_PCIE", 34),
    ("ZAV_429PCMCIA", 28),
    ("ZAV_SOCKET_AUTO", 65535),
    ("ZAV_ANYSOCKET", 99),
    ("ZAV_OS_WIN2000", 3),
    ("MAX_DEVICE_RW", 256),
    ("ZAV_VXD_DEVICE_NAME", "\\\\.\\ZAVLINK.VXD"),
    ("ZAV_KERNEL_DRIVER_NAME", "Zavlink"),
    ("ZAV_KERNEL_DRIVER_DEVICE_NAME", "\\\\.\\ZavtronicDevice"),
    ("ZAV_UNDEFINED_BUS", 32),
    ("ZAV_ISA_BUS", 35),
    ("ZAV_BRDTYPE_UNDEFINED", 0),
    ("ZAV_BRDTYPE_HOO9", 14),
    ("ZAV_BRDTYPE_1394", 32),
    ("ZAV_BRDTYPE_ZOLTETH", 64),
]


def constants():
    return [(name, value) for name, value in vars(zz).items()
            if not name.startswith("__") and not callable(value)]


def test_149_constants_146_ints_and_3_texts():
    found = constants()
    assert len(found) == 149
    texts = [name for name, value in found if isinstance(value, str)]
    assert texts == ["ZAV_VXD_DEVICE_NAME", "ZAV_KERNEL_DRIVER_NAME",
                     "ZAV_KERNEL_DRIVER_DEVICE_NAME"]
    assert all(type(value) is int for name, value in found if name not in texts)


def test_values_in_the_order_they_are_set():
    found = constants()
    names = [name for name, _ in found]
    assert names[0] == "ZAV_BUFFER_SIZE" and names[-1] == "ZAV_BRDTYPE_ZOLTETH"
    positions = [names.index(name) for name, _ in ORDER_SAMPLES]
    assert positions == sorted(positions)
    for name, value in ORDER_SAMPLES:
        assert getattr(zz, name) == value, name


def test_driver_name_lengths():
    assert [len(zz.ZAV_VXD_DEVICE_NAME), len(zz.ZAV_KERNEL_DRIVER_NAME),
            len(zz.ZAV_KERNEL_DRIVER_DEVICE_NAME)] == [15, 7, 19]


def test_rebinding_changes_only_what_python_sees():
    saved = zz.ZAV_BUFFER_SIZE
    try:
        zz.ZAV_BUFFER_SIZE = 1
        assert zz.ZAV_BUFFER_SIZE == 1
    finally:
        zz.ZAV_BUFFER_SIZE = saved
