// discreg.h: the register block of a discrete module (hardware format, 200
// bytes of 16-bit little-endian words at the start of the module's memory)
// and the meaning of its configuration nibbles and FIFO word types.
#ifndef ZAV_DISCREG_H
#define ZAV_DISCREG_H

#include <stddef.h>

#include "wintypes.h"

typedef struct {
  WORD start;             // 1 while the module runs
  WORD ioValue[2];        // line values of the low and high half
  WORD nextFifoDataVal;   // reading it takes the next word out of the event FIFO
  WORD nextFifoDataType;  // type of the word just taken
  WORD fifoUsage;         // words in the FIFO
  WORD fifoStatus;        // status bits 0-3
  WORD reset;             // module reset
  WORD pending[2];        // triggered lines of each half
  WORD resetPending[2];   // writing bits acknowledges them
  WORD intOnFifo;         // 1: interrupt when the FIFO holds intCountVal words
  WORD intCountVal;
  WORD hwrev;       // bits 15-12: 4 on a module of 12 lines per half
  WORD IRIGselect;  // 1: FIFO records carry IRIG time words
  WORD trigEnable[2];
  WORD trigOnRiseOrFall[2];
  WORD trigOnChange[2];
  WORD trigDest;  // 0-3
  WORD reserved3;
  WORD config[5];  // one nibble per line, four lines per word
  WORD ttaglo;
  WORD ttaghi;
  WORD qorbFeatures;  // feature word of a remote device
  WORD intCounter;
  WORD reserved_b[63];
  WORD IRIGttag[4];  // IRIG time words 4, 3, 2, 1
} t_zav_discr_reg;

#ifdef __cplusplus
static_assert(sizeof(t_zav_discr_reg) == 200, "discrete register block is 200 bytes");
static_assert(offsetof(t_zav_discr_reg, nextFifoDataVal) == 6, "FIFO data at +6");
static_assert(offsetof(t_zav_discr_reg, pending) == 16, "pending at +16");
static_assert(offsetof(t_zav_discr_reg, trigEnable) == 32, "triggers at +32");
static_assert(offsetof(t_zav_discr_reg, config) == 48, "configuration at +48");
static_assert(offsetof(t_zav_discr_reg, ttaglo) == 58, "time tag at +58");
static_assert(offsetof(t_zav_discr_reg, intCounter) == 64, "interrupt counter at +64");
static_assert(offsetof(t_zav_discr_reg, IRIGttag) == 192, "IRIG time words at +192");
#endif

enum {
  DISCR_CONFIG_WORDS = 5,
  DISCR_LINES_PER_CONFIG_WORD = 4,
  // Lines that have a nibble in config; a 24-line module's lines 20-23 have none.
  DISCR_CONFIGURABLE_LINES = DISCR_CONFIG_WORDS * DISCR_LINES_PER_CONFIG_WORD,
  DISCR_NIBBLE_OUTPUT = 1,
  DISCR_NIBBLE_THRESHOLD = 2,
  DISCR_NIBBLE_DEBOUNCE = 4,
  // hwrev bits 15-12 hold this on a module of 12 lines per half.
  DISCR_HWREV_TWELVE_PER_HALF = 4,
  DISCR_HALF_LINES_SMALL = 10,
  DISCR_HALF_LINES_LARGE = 12
};

// Bits of the feature word: qorbFeatures on a remote device, hwrev bits 11-8
// on a local module.
enum {
  DISCR_FEATURE_DEBOUNCE = 0x1,
  DISCR_FEATURE_EXTERNAL_TRIGGER = 0x2,
  DISCR_FEATURE_TIMETAG = 0x4,
  DISCR_FEATURE_IRIG_TIMETAG = 0x8
};

// nextFifoDataType: the two halves of a record's line state, then in plain
// mode the time tag's low and high word, in IRIG mode the IRIG time words
// 4, 3, 2 and 1.
enum {
  DISCR_FIFO_LOW_HALF = 0,
  DISCR_FIFO_HIGH_HALF = 1,
  DISCR_FIFO_TTAG_LOW = 2,
  DISCR_FIFO_TTAG_HIGH = 3,
  DISCR_FIFO_IRIG_WORD4 = 2,
  DISCR_FIFO_IRIG_WORD1 = 5,
  DISCR_PLAIN_RECORD_WORDS = 4,
  DISCR_IRIG_RECORD_WORDS = 6
};

#endif  // ZAV_DISCREG_H
