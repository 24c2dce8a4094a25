// pyconstants.cpp: the board vocabulary the module offers as attributes,
// set once at import in the order below: buffer sizes, the older driver
// interface's control codes, memory banks, board types, module types,
// limits, the older fixed device numbers, socket selectors, operating-system
// codes, the read/write limit, driver-name texts, bus codes and the older
// board kinds. Nothing in the module reads them back.
#include "pyconstants.h"

#include <string.h>

#include <iterator>

#include "carrierfacts.h"

namespace {

// The value is a long because PyModule_AddIntConstant takes a long.
struct IntConstant {
  const char* name;
  long value;
};

// A board or module type under the name the carrier facts give it.
#define ZAV_HW_CONSTANT(name) \
  { #name, name }

// The value must end with a zero byte, since constants_add measures it with strlen.
struct TextConstant {
  const char* name;
  const char* value;
};

// Several names share one value, such as ZAV_IOCTL9X_BASE and ZAV_IOCTL9X_TESTING at 0x8000,
// ZAV_IOCTL9X_END and the last code at 0x801B, and ZAV_BANK_DUALPORTRAM2 and ZAV3910_BANK_LS at 3;
// each is a separate attribute. The ZAV_HW_CONSTANT entries take their values from carrierfacts.h,
// so they follow that header, while the other values are written here.
const IntConstant kBeforeTexts[] = {
    {"ZAV_BUFFER_SIZE", 256},
    {"ZAV_BUFFER_SIZE_LARGE", 2048},

    {"ZAV_IOCTL9X_BASE", 0x8000},
    {"ZAV_IOCTL9X_TESTING", 0x8000},
    {"ZAV_IOCTL9X_GET_INTERRUPT_COUNT", 0x8001},
    {"ZAV_IOCTL9X_MAPMEM_MAP_DEVICE", 0x8002},
    {"ZAV_IOCTL9X_MAPMEM_UNMAP_DEVICE", 0x8003},
    {"ZAV_IOCTL9X_GET_RAM_SIZE", 0x8004},
    {"ZAV_IOCTL9X_GET_IRQ_NUMBER", 0x8005},
    {"ZAV_IOCTL9X_SET_NOTIFICATION_EVENT", 0x8006},
    {"ZAV_IOCTL9X_CLEAR_NOTIFICATION_EVENT", 0x8007},
    {"ZAV_IOCTL9X_READIOBYTE", 0x8008},
    {"ZAV_IOCTL9X_WRITEIOBYTE", 0x8009},
    {"ZAV_IOCTL9X_OPEN_DEVICE", 0x800A},
    {"ZAV_IOCTL9X_CLOSE_DEVICE", 0x800B},
    {"ZAV_IOCTL9X_GET_ZKH_INT_SHADOW_REGISTER", 0x800C},
    {"ZAV_IOCTL9X_GET_ZKH_INTERRUPT_COUNT", 0x800D},
    {"ZAV_IOCTL9X_TOGGLE_AMPOL_MODE", 0x800E},
    {"ZAV_IOCTL9X_AMPOL1", 0x800F},
    {"ZAV_IOCTL9X_AMPOL2", 0x8010},
    {"ZAV_IOCTL9X_AMPOL3", 0x8011},
    {"ZAV_IOCTL9X_AMPOL4", 0x8012},
    {"ZAV_IOCTL9X_GET_BANK_RAM_SIZE", 0x8013},
    {"ZAV_IOCTL9X_GET_CARD_TYPE", 0x8014},
    {"ZAV_IOCTL9X_WRITE_ATTRIB", 0x8015},
    {"ZAV_IOCTL9X_READ_ATTRIB", 0x8016},
    {"ZAV_IOCTL9X_GET_BANK_PHYS_ADDR", 0x8017},
    {"ZAV_IOCTL9X_SET_NOTIFICATION_EVENT_MODULE", 0x8018},
    {"ZAV_IOCTL9X_CLEAR_NOTIFICATION_EVENT_MODULE", 0x8019},
    {"ZAV_IOCTL9X_READIOBYTE_ROBUST", 0x801A},
    {"ZAV_IOCTL9X_READ_ATTRIB_ROBUST", 0x801B},
    {"ZAV_IOCTL9X_END", 0x801B},

    {"ZAV_BANK_DUALPORTRAM", 0},
    {"ZAV_BANK_CONTROL", 1},
    {"ZAV_BANK_ATTRIB", 2},
    {"ZAV_BANK_DUALPORTRAM2", 3},
    {"ZAV3910_BANK_LS", 3},
    {"ZAV3910_BANK_HSCONTROL", 0},
    {"ZAV3910_BANK_HSBCRT", 1},
    {"ZAV3910_BANK_HSMON", 2},

    ZAV_HW_CONSTANT(ZAVZOLT_BRDTYPE_PCI),
    ZAV_HW_CONSTANT(ZAVZOLT_BRDTYPE_CPCI),
    ZAV_HW_CONSTANT(ZAVZOLT_BRDTYPE_ZKH_PCI),
    ZAV_HW_CONSTANT(ZAVZOLT_BRDTYPE_ZKH_CPCI),
    ZAV_HW_CONSTANT(ZAVZOLT_BRDTYPE_ZKH_PMC),
    ZAV_HW_CONSTANT(ZAVZOLT_BRDTYPE_429_PMC),
    ZAV_HW_CONSTANT(ZAVDARO_BRDTYPE_PCI),
    ZAV_HW_CONSTANT(ZAVZOLT_BRDTYPE_P104P),
    ZAV_HW_CONSTANT(ZAVZOLT_BRDTYPE_PCIHC),
    ZAV_HW_CONSTANT(ZAVZOLT_BRDTYPE_708_PMC),
    ZAV_HW_CONSTANT(ZAVZOLT_BRDTYPE_1553JX_PMC),
    ZAV_HW_CONSTANT(ZAVZOLT_BRDTYPE_DISCR_PCI),
    ZAV_HW_CONSTANT(ZAVZOLT_BRDTYPE_PCIE),
    ZAV_HW_CONSTANT(ZAVDARO_BRDTYPE_PCIE),
    ZAV_HW_CONSTANT(ZAVARD_BRDTYPE_1553JX),
    ZAV_HW_CONSTANT(ZAVARD_BRDTYPE_429VYK),
    ZAV_HW_CONSTANT(MINIPCIE_BRDTYPE_1553JX),
    ZAV_HW_CONSTANT(MINIPCIE_BRDTYPE_429VYK),
    ZAV_HW_CONSTANT(ZAVPLIM_BRDTYPE_PCIE_VPX),
    ZAV_HW_CONSTANT(ZAVZOLT_BRDTYPE_PCIE64),
    ZAV_HW_CONSTANT(ZAV_BRDTYPE_664PCIE),
    ZAV_HW_CONSTANT(ZAV_BRDTYPE_QUAZP104e),
    ZAV_HW_CONSTANT(ZAVQUAZ_BRDTYPE_PCIe),
    ZAV_HW_CONSTANT(ZAV_BRDTYPE_1394PCI),
    ZAV_HW_CONSTANT(ZAV_BRDTYPE_1394PCIE),
    ZAV_HW_CONSTANT(ZAV_BRDTYPE_QORB),
    ZAV_HW_CONSTANT(ZAV_BRDTYPE_TESK),
    ZAV_HW_CONSTANT(ZAV_BRDTYPE_USB_INLINE),
    ZAV_HW_CONSTANT(ZAV_BRDTYPE_QORB2),
    ZAV_HW_CONSTANT(ZAV_BRDTYPE_BRUX),

    ZAV_HW_CONSTANT(ZAVZOLT_MODTYPE_SERIAL),
    ZAV_HW_CONSTANT(ZAVZOLT_MODTYPE_ZKH),
    ZAV_HW_CONSTANT(ZAVZOLT_MODTYPE_VYK),
    ZAV_HW_CONSTANT(ZAVZOLT_MODTYPE_JX),
    ZAV_HW_CONSTANT(ZAVZOLT_MODTYPE_PELTO),
    ZAV_HW_CONSTANT(ZAVZOLT_MODTYPE_708),
    // The identification word of the ARINC 825 CAN module: type 8 with the
    // 32-bit access bit 0x20; the module type reported for it is 8.
    ZAV_HW_CONSTANT(ZAVZOLT_MODTYPE_CAN825),
    ZAV_HW_CONSTANT(ZAVZOLT_MODTYPE_CAN),
    ZAV_HW_CONSTANT(ZAVZOLT_MODTYPE_DIO),
    ZAV_HW_CONSTANT(ZAVZOLT_MODTYPE_H009),
    ZAV_HW_CONSTANT(ZAVZOLT_MODTYPE_MZKETHERNET),
    ZAV_HW_CONSTANT(ZAVZOLT_MODTYPE_SERIAL_PLUS),
    ZAV_HW_CONSTANT(ZAVZOLT_MODTYPE_717),
    ZAV_HW_CONSTANT(ZAVZOLT_MODTYPE_AFDX_TX),
    ZAV_HW_CONSTANT(ZAVZOLT_MODTYPE_AFDX_RX),
    ZAV_HW_CONSTANT(ZAVZOLT_MODTYPE_ETHERNET),
    ZAV_HW_CONSTANT(ZAVZOLT_MODTYPE_NONE),

    {"MAX_REGISTRY_DEVICES", 16},
    {"MAX_DEVICES", 64},
    {"MAX_MODULES", 10},
    {"MAX_BANKS", 10},

    {"ZAV_1553PCI", 18},
    {"ZAV_1553PCIJX", 19},
    {"KEZ_429PCI", 20},
    {"ZAV_3910PCI", 21},
    {"ZAV_1553PCIJX_CARD0", 19},
    {"ZAV_1553PCIJX_CARD1", 22},
    {"ZAV_1553PCIJX_CARD2", 23},
    {"ZAV_1553PCIJX_CARD3", 24},
    {"ZAV_ZOLTPCI", 25},
    {"ZAV_1553PCIZKH", 29},
    {"ZAV_1760GYX_CARD0", 30},
    {"ZAV_1760GYX_CARD1", 31},
    {"ZAV_1394PCI", 32},
    {"ZAV_ETHERNET_PCIE", 34},
    {"ZAV_664_PCIE", 34},
    {"ZAV_DEVICE_ANYPCMCIA", 17},
    {"ZAV_1553PCMCIA", 26},
    {"ZAV_1553PCMCIAEP", 27},
    {"ZAV_429PCMCIA", 28},

    {"ZAV_SOCKET_AUTO", 0xFFFF},
    {"ZAV_ANYSOCKET", 99},

    {"ZAV_OS_UNDEFINED", 0},
    {"ZAV_OS_WIN9X", 1},
    {"ZAV_OS_WINNT4", 2},
    {"ZAV_OS_WIN2000", 3},

    {"MAX_DEVICE_RW", 256},
};

// The C escapes halve the backslashes, so each value begins with two backslashes, a dot and one
// backslash.
const TextConstant kTexts[] = {
    {"ZAV_VXD_DEVICE_NAME", "\\\\.\\ZAVLINK.VXD"},
    {"ZAV_KERNEL_DRIVER_NAME", "Zavlink"},
    {"ZAV_KERNEL_DRIVER_DEVICE_NAME", "\\\\.\\ZavtronicDevice"},
};

// These are added after the texts. Their board-kind numbers are literals, not taken from
// carrierfacts.h.
const IntConstant kAfterTexts[] = {
    {"ZAV_UNDEFINED_BUS", 32},        {"ZAV_PCI_BUS", 33},
    {"ZAV_PCMCIA_BUS", 34},           {"ZAV_ISA_BUS", 35},

    {"ZAV_BRDTYPE_UNDEFINED", 0},     {"ZAV_BRDTYPE_PCEP", 1},
    {"ZAV_BRDTYPE_PCZKH", 2},         {"ZAV_BRDTYPE_1553PCIEP", 3},
    {"ZAV_BRDTYPE_PCIJX", 4},         {"ZAV_BRDTYPE_429MX", 5},
    {"ZAV_BRDTYPE_VEZRU", 6},         {"ZAV_BRDTYPE_429PCI", 7},
    {"ZAV_BRDTYPE_429RXTX", 8},       {"ZAV_BRDTYPE_PCHC", 9},
    {"ZAV_BRDTYPE_SELK", 10},         {"ZAV_BRDTYPE_429PCMCIA", 11},
    {"ZAV_BRDTYPE_1553PCMCIA", 12},   {"ZAV_BRDTYPE_1553PCMCIAEP", 13},
    {"ZAV_BRDTYPE_HOO9", 14},         {"ZAV_BRDTYPE_3910PCI", 15},
    {"ZAV_BRDTYPE_PCJX", 16},         {"ZAV_BRDTYPE_ZOLTPCI", 17},
    {"ZAV_BRDTYPE_PCIZKH", 18},       {"ZAV_BRDTYPE_1760GYX", 19},
    {"ZAV_BRDTYPE_1553PCMCIAJX", 20}, {"ZAV_BRDTYPE_1553PCMCIAEPJX", 21},
    {"ZAV_BRDTYPE_AFDX", 22},         {"ZAV_BRDTYPE_1394", 32},
    {"ZAV_BRDTYPE_ZOLTETH", 64},
};

// Walks the half-open range [first, last) and stops at the first failure, leaving the Python error
// set; names added before it stay on the module.
bool add_ints(PyObject* module, const IntConstant* first, const IntConstant* last) {
  for (; first != last; ++first) {
    if (PyModule_AddIntConstant(module, first->name, first->value) != 0) return false;
  }
  return true;
}

}  // namespace

bool constants_add(PyObject* module) {
  if (!add_ints(module, std::begin(kBeforeTexts), std::end(kBeforeTexts))) return false;
  for (const TextConstant& c : kTexts) {
    // surrogateescape turns any byte sequence into a str, so decoding fails only when memory runs
    // out.
    PyObject* text =
        PyUnicode_DecodeUTF8(c.value, static_cast<Py_ssize_t>(strlen(c.value)), "surrogateescape");
    // PyModule_AddObject takes over the reference only when it succeeds, so the text is released
    // here only on failure.
    if (text == nullptr || PyModule_AddObject(module, c.name, text) != 0) {
      Py_XDECREF(text);
      return false;
    }
  }
  // Returns false with a Python exception set as soon as any table fails, which leaves later
  // constants unset.
  return add_ints(module, std::begin(kAfterTexts), std::end(kAfterTexts));
}
