// vykmem.h: the memory map of an ARINC 429 module as its firmware and the
// host share it: global registers, the ten channel register blocks, the
// 64000-byte allocation area, and the receive entries the module writes.
//
// Hardware formats: every word is little-endian and 16 bits wide unless a
// field says otherwise; offsets count from the module base. The records are
// for offset arithmetic and for host copies of entries; module memory itself
// is touched with accesses of the width of the field.
#ifndef ZAV_ARINC429_VYKMEM_H
#define ZAV_ARINC429_VYKMEM_H

#include <stddef.h>
#include <stdint.h>

enum {
  VYK_MAX_CHANNELS = 10,
  VYK_ALLOC_AREA_BYTES = 64000,  // the allocation area ends here
  VYK_MODULE_BYTES = 65480,      // sizeof(GLOBAL)
  VYK_LABELS = 256,              // words in a look-up, filter or translation table
  VYK_TABLE_BYTES = 512,
  VYK_DATA_ONLY_ENTRY_BYTES = 4  // the two data words, when rcv_mode has VYK_RCV_DATA_ONLY
};

// Per-channel register block, at 0xFD20 + 48 × channel.
struct DPCHN {
  uint16_t ser_rcv_strt;
  uint16_t ser_tr_strt;
  uint16_t fr_end;         // transmit frame area end
  uint16_t fr_start;       // transmit frame area start
  uint16_t int_status;     // channel interrupt status; the host clears it after reading
  uint16_t int_trig_cond;  // low byte interrupt condition, high byte trigger condition
  uint16_t tr_amplitude;
  uint16_t tr_loop_cnt;
  uint16_t tr_stk_cnt;
  uint16_t tr_stk_ptr;
  uint16_t rcv_lbl_trig;  // trigger label (low byte)
  uint16_t rcv_err_cnt;
  uint16_t rcv_intrvl;
  uint16_t reserved2;
  uint16_t rcv_cnt_trig;
  uint16_t rcv_wraparound;
  uint16_t rcv_count;    // entries written, wrapping at 65536; words sent on a transmitter
  uint16_t rcv_filter;   // filter or translation table offset; 0: none
  uint16_t rcv_lut;      // look-up table offset
  uint16_t rcv_current;  // the module's position in the channel's buffer or table
  uint16_t rcv_end;      // offset of the receive buffer's last byte
  uint16_t rcv_start;    // offset of the receive buffer's first byte
  uint16_t baudrate;
  uint16_t config;  // channel mode word (VYK_CFG_*)
};

// The whole module memory.
struct GLOBAL {
  uint16_t stacks[VYK_ALLOC_AREA_BYTES / 2];  // the allocation area
  uint16_t reserved[400];
  struct DPCHN dpchn[VYK_MAX_CHANNELS];
  uint32_t reservedg[11];
  uint16_t glb_download_status;
  uint16_t glb_serial_num;
  int32_t ttag_Sentcounter;
  int32_t ttag_counter;
  uint16_t module_options;
  uint16_t last_written;
  uint16_t int_status_busy;  // bit n: channel n's int_status is being updated; VYK_BUSY_GLOBAL
  uint16_t glb_int_status;
  uint16_t glb_int_trig_cond;
  uint16_t glb_config;  // VYK_GLB_*
  uint16_t glb_lbl_trig;
  uint16_t glb_err_cnt;
  uint16_t glb_intrvl;
  uint16_t glb_wraparound;  // VYK_GLB_WRAP_FLAG set by the module
  uint16_t glb_cnt_trig;
  uint16_t glb_count;  // entries written into the merged buffer, wrapping at 65536
  uint16_t glb_filter;
  uint16_t glb_current;  // the module's write offset in the merged buffer
  uint16_t glb_end;
  uint16_t glb_start;
  uint16_t rcv_mode;                     // VYK_RCV_*
  uint16_t ch_config[VYK_MAX_CHANNELS];  // VYK_CH_RECEIVE or VYK_CH_TRANSMIT
  uint16_t bit_rate;
  uint16_t chan_int;
  uint16_t revision;
  uint16_t brd_status;   // VYK_BRD_*
  uint16_t board_ready;  // VYK_BOARD_READY once the module is ready after a reset
  uint16_t host_ready;
  uint16_t global_start;  // nonzero while the module runs
  uint16_t reset_ttag;
  uint16_t reserved_0;
  uint16_t reserved_1;
  uint16_t reserved_2;
  uint16_t soft_reset;  // the host writes 1 to reset the module
  uint16_t reserved_3[5];
  uint16_t ttag_lo;
  uint16_t ttag_hi;
  uint16_t hw_revision;  // bits 12-15 equal to VYK_HWREV_FIVE_CHANNELS: five channels
  uint16_t reserved_4;
  uint16_t ch_enable;   // bit n enables channel n
  uint16_t ch_xmt_rcv;  // bit n set: channel n transmits
  uint16_t flash_ctrl;
  uint16_t reserved_x;
  uint16_t reserved_5[15];  // local boards: the board discretes' register block
  uint16_t reserved_6;
  uint16_t IRIGttag[4];  // the module's IRIG time, time word 4 first
};

// Sequential receive entry with a 32-bit time tag.
struct SEQ_DATA {
  uint16_t DataHi;
  uint16_t DataLo;
  uint16_t TimeTagHi;
  uint16_t TimeTagLo;
  uint16_t Status;
};

// Sequential receive entry with an IRIG time tag (rcv_mode has VYK_RCV_IRIG).
struct SEQ_DATA_IRIG {
  uint16_t DataHi;
  uint16_t DataLo;
  uint16_t TimeTag1;
  uint16_t TimeTag2;
  uint16_t TimeTag3;
  uint16_t TimeTag4;
  uint16_t Status;
};

// Look-up entry of one label.
struct LOOKUP_VYK {
  uint16_t data_hi;
  uint16_t data_lo;
  uint16_t timeTag_hi;
  uint16_t timeTag_lo;
  uint16_t errorCount;
  uint16_t status;
};

// Look-up entry of one label with an IRIG time tag.
struct LOOKUP_IRIG_VYK {
  uint16_t data_hi;
  uint16_t data_lo;
  uint16_t TimeTag1;
  uint16_t TimeTag2;
  uint16_t TimeTag3;
  uint16_t TimeTag4;
  uint16_t errorCount;
  uint16_t status;
};

// Transmit block: one message of a transmit channel's stack.
struct TRANS_BLK {
  uint16_t control;    // VYK_TX_*; VYK_TX_END in the block that ends the stack
  uint16_t dly_wdcnt;  // low byte: words in the message; high byte: inter-word delay
  uint16_t data;       // offset of the message's data area (4 bytes a word, high half first)
  uint16_t intermsg;   // inter-message rate
};

// Transmit FIFO header, followed by its entries of three words each: the
// entry's control, then the ARINC 429 word's high and low halves. Both
// indices run 0..numEntries: numEntries means "at the end, not yet wrapped".
// The FIFO holds nothing to send while nextEntryToTransmit equals
// nextEntryToLoad; VYK_FIFO_NEVER_LOADED in nextEntryToLoad marks a FIFO the
// host has not loaded since allocation.
struct TRANSMIT_FIFO {
  uint16_t ticksBetweenTransmissions;
  uint16_t numEntries;
  uint16_t nextEntryToTransmit;
  uint16_t nextEntryToLoad;
  uint16_t control;
  uint16_t interruptIndex;
  uint16_t stopIndex;
  uint16_t nextTransmission[3];
};

// Translation entry: `Function` (VYK_XLT_*) and up to five operands, one per
// operation in use that takes one, in the order AND, OR, XOR, ADD, SUBTRACT,
// NAND, NOR, REPLACE, REPLACE-label. Each 32-bit value is two words, low word
// first, at any even offset: hence 2-byte alignment.
struct __attribute__((packed, aligned(2))) TRANSLATIONENTRY {
  uint32_t Function;
  uint32_t Data[5];
};

enum {
  // ch_config values
  VYK_CH_RECEIVE = 1,
  VYK_CH_TRANSMIT = 2,

  // board_ready after a reset
  VYK_BOARD_READY = 0xA429,

  // hw_revision bits 12-15 of the five-channel module
  VYK_HWREV_FIVE_CHANNELS = 5,

  // brd_status
  VYK_BRD_TIME_UNIT_RATES = 0x2000,  // inter-message rates in time units accepted
  VYK_BRD_IRIG = 0x8000,             // newer processor with IRIG time tags

  // rcv_mode, the receive mode of the whole module
  VYK_RCV_DATA_ONLY = 0x01,       // 4-byte entries without time tag
  VYK_RCV_NO_CHANNEL_BUF = 0x02,  // no per-channel buffers
  VYK_RCV_TTAG_XMT = 0x04,
  VYK_RCV_TTAG_XMT2 = 0x08,
  VYK_RCV_IRIG = 0x10,  // IRIG time tags: SEQ_DATA_IRIG and LOOKUP_IRIG_VYK

  // DPCHN config
  VYK_CFG_MODE_MASK = 0x1F,   // the mode proper; fixed while global_start is nonzero
  VYK_CFG_SEQ_BUFFER = 0x20,  // sequential buffer (clear: look-up table)
  VYK_CFG_LABEL_TRIGGER = 0x80,
  VYK_CFG_FRAME = 0x100,
  VYK_CFG_FILTER = 0x200,
  VYK_CFG_RATE_TIME_UNITS = 0x400,
  VYK_CFG_TRANSLATION = 0x800,

  // glb_config
  VYK_GLB_WRAP_AROUND = 0x40,
  VYK_GLB_LABEL_TRIGGER = 0x80,
  VYK_GLB_FILTER = 0x200,

  // glb_wraparound: the module's wrap flag; the host clears it and bit 15
  VYK_GLB_WRAP_FLAG = 0x4000,

  // int_status_busy bit of glb_int_status (bits 0-9 are the channels')
  VYK_BUSY_GLOBAL = 0x400,

  // Status word of every receive entry
  VYK_STATUS_NEW_DATA = 0x0001,
  VYK_STATUS_INTERRUPT = 0x8000,  // look-up entry: interrupt when the label arrives

  // TRANS_BLK control
  VYK_TX_ERR_MASK = 0x3F,  // error injection
  VYK_TX_SKIP = 0x40,
  VYK_TX_ONCE = 0x80,
  VYK_TX_END = 0xFFFF,
  VYK_TX_BLOCK_BYTES = 8,
  VYK_FIFO_HEADER_BYTES = 20,
  VYK_FIFO_ENTRY_BYTES = 6,
  VYK_FIFO_NEVER_LOADED = 0xFFFF,  // nextEntryToLoad after allocation
  VYK_FIFO_NO_INTERRUPT = 0xFFFE,  // interruptIndex after allocation
  VYK_FIFO_NO_STOP = 0xFFFD,       // stopIndex after allocation

  // TRANSLATIONENTRY Function bits
  VYK_XLT_AND = 0x001,
  VYK_XLT_OR = 0x002,
  VYK_XLT_NAND = 0x004,
  VYK_XLT_XOR = 0x008,
  VYK_XLT_NOR = 0x010,
  VYK_XLT_ADD = 0x020,
  VYK_XLT_SUBTRACT = 0x040,
  VYK_XLT_REPLACE = 0x100,
  VYK_XLT_REPLACE_LABEL = 0x200,
  VYK_XLT_SKIP = 0x800,
  VYK_XLT_MAX_OPERANDS = 5,
  VYK_XLT_ENTRY_BYTES = 24
};

// Whether `bytes` bytes at module offset `offset` lie below `limit` (the
// allocation area unless said) and start at a multiple of `align`. Every
// offset, index or count read from module memory passes this before it
// becomes an address: a faulty module, a firmware fault or a failed read of
// all ones may leave any value there.
constexpr bool VykSpanInside(uint64_t offset, uint64_t bytes, uint64_t align = 2,
                             uint64_t limit = VYK_ALLOC_AREA_BYTES) {
  return offset % align == 0 && offset <= limit && bytes <= limit - offset;
}

// Offset of channel `channel`'s register block.
#define VYK_DPCHN_OFFSET(channel) \
  (offsetof(struct GLOBAL, dpchn) + sizeof(struct DPCHN) * (channel))

static_assert(sizeof(struct DPCHN) == 48, "DPCHN is 48 bytes");
static_assert(offsetof(struct DPCHN, int_status) == 8, "DPCHN layout");
static_assert(offsetof(struct DPCHN, int_trig_cond) == 10, "DPCHN layout");
static_assert(offsetof(struct DPCHN, tr_loop_cnt) == 14, "DPCHN layout");
static_assert(offsetof(struct DPCHN, rcv_lbl_trig) == 20, "DPCHN layout");
static_assert(offsetof(struct DPCHN, rcv_cnt_trig) == 28, "DPCHN layout");
static_assert(offsetof(struct DPCHN, rcv_count) == 32, "DPCHN layout");
static_assert(offsetof(struct DPCHN, rcv_filter) == 34, "DPCHN layout");
static_assert(offsetof(struct DPCHN, rcv_lut) == 36, "DPCHN layout");
static_assert(offsetof(struct DPCHN, rcv_current) == 38, "DPCHN layout");
static_assert(offsetof(struct DPCHN, rcv_end) == 40, "DPCHN layout");
static_assert(offsetof(struct DPCHN, rcv_start) == 42, "DPCHN layout");
static_assert(offsetof(struct DPCHN, config) == 46, "DPCHN layout");

static_assert(sizeof(struct GLOBAL) == VYK_MODULE_BYTES, "GLOBAL is 65480 bytes");
static_assert(offsetof(struct GLOBAL, reserved) == 0xFA00, "GLOBAL layout");
static_assert(offsetof(struct GLOBAL, dpchn) == 0xFD20, "GLOBAL layout");
static_assert(offsetof(struct GLOBAL, reservedg) == 0xFF00, "GLOBAL layout");
static_assert(offsetof(struct GLOBAL, glb_download_status) == 0xFF2C, "GLOBAL layout");
static_assert(offsetof(struct GLOBAL, ttag_Sentcounter) == 0xFF30, "GLOBAL layout");
static_assert(offsetof(struct GLOBAL, ttag_counter) == 0xFF34, "GLOBAL layout");
static_assert(offsetof(struct GLOBAL, last_written) == 0xFF3A, "GLOBAL layout");
static_assert(offsetof(struct GLOBAL, int_status_busy) == 0xFF3C, "GLOBAL layout");
static_assert(offsetof(struct GLOBAL, glb_int_status) == 0xFF3E, "GLOBAL layout");
static_assert(offsetof(struct GLOBAL, glb_config) == 0xFF42, "GLOBAL layout");
static_assert(offsetof(struct GLOBAL, glb_wraparound) == 0xFF4A, "GLOBAL layout");
static_assert(offsetof(struct GLOBAL, glb_count) == 0xFF4E, "GLOBAL layout");
static_assert(offsetof(struct GLOBAL, glb_filter) == 0xFF50, "GLOBAL layout");
static_assert(offsetof(struct GLOBAL, glb_current) == 0xFF52, "GLOBAL layout");
static_assert(offsetof(struct GLOBAL, glb_end) == 0xFF54, "GLOBAL layout");
static_assert(offsetof(struct GLOBAL, glb_start) == 0xFF56, "GLOBAL layout");
static_assert(offsetof(struct GLOBAL, rcv_mode) == 0xFF58, "GLOBAL layout");
static_assert(offsetof(struct GLOBAL, ch_config) == 0xFF5A, "GLOBAL layout");
static_assert(offsetof(struct GLOBAL, bit_rate) == 0xFF6E, "GLOBAL layout");
static_assert(offsetof(struct GLOBAL, revision) == 0xFF72, "GLOBAL layout");
static_assert(offsetof(struct GLOBAL, brd_status) == 0xFF74, "GLOBAL layout");
static_assert(offsetof(struct GLOBAL, board_ready) == 0xFF76, "GLOBAL layout");
static_assert(offsetof(struct GLOBAL, host_ready) == 0xFF78, "GLOBAL layout");
static_assert(offsetof(struct GLOBAL, global_start) == 0xFF7A, "GLOBAL layout");
static_assert(offsetof(struct GLOBAL, soft_reset) == 0xFF84, "GLOBAL layout");
static_assert(offsetof(struct GLOBAL, reserved_3) == 0xFF86, "GLOBAL layout");
static_assert(offsetof(struct GLOBAL, ttag_lo) == 0xFF90, "GLOBAL layout");
static_assert(offsetof(struct GLOBAL, hw_revision) == 0xFF94, "GLOBAL layout");
static_assert(offsetof(struct GLOBAL, ch_enable) == 0xFF98, "GLOBAL layout");
static_assert(offsetof(struct GLOBAL, ch_xmt_rcv) == 0xFF9A, "GLOBAL layout");
static_assert(offsetof(struct GLOBAL, flash_ctrl) == 0xFF9C, "GLOBAL layout");
static_assert(offsetof(struct GLOBAL, reserved_5) == 0xFFA0, "GLOBAL layout");
static_assert(offsetof(struct GLOBAL, reserved_6) == 0xFFBE, "GLOBAL layout");
static_assert(offsetof(struct GLOBAL, IRIGttag) == 0xFFC0, "GLOBAL layout");

// The board discretes' register block of a local board (reserved_5 of
// module 0's memory): word indexes into it, and the id its hwid word reads.
constexpr uint32_t VYK_DIO_BLOCK_OFFSET = offsetof(struct GLOBAL, reserved_5);
enum VykDioReg : unsigned {
  VYK_DIO_INPUT = 0,
  VYK_DIO_THRESHOLD = 1,
  VYK_DIO_OUTPUT = 2,  // four words
  VYK_DIO_START = 7,
  VYK_DIO_RESET = 8,
  VYK_DIO_TRIG_MASK = 9,
  VYK_DIO_TRIG_VALUE = 10,
  VYK_DIO_PENDING = 11,
  VYK_DIO_RESET_PENDING = 12,
  VYK_DIO_TRIG_DEST = 13,
  VYK_DIO_HWID = 14,
};
constexpr uint16_t VYK_DIO_HWID_VALUE = 29;

static_assert(sizeof(struct SEQ_DATA) == 10, "SEQ_DATA is 10 bytes");
static_assert(offsetof(struct SEQ_DATA, Status) == 8, "SEQ_DATA layout");
static_assert(sizeof(struct SEQ_DATA_IRIG) == 14, "SEQ_DATA_IRIG is 14 bytes");
static_assert(offsetof(struct SEQ_DATA_IRIG, TimeTag1) == 4, "SEQ_DATA_IRIG layout");
static_assert(offsetof(struct SEQ_DATA_IRIG, Status) == 12, "SEQ_DATA_IRIG layout");
static_assert(sizeof(struct LOOKUP_VYK) == 12, "LOOKUP_VYK is 12 bytes");
static_assert(offsetof(struct LOOKUP_VYK, errorCount) == 8, "LOOKUP_VYK layout");
static_assert(offsetof(struct LOOKUP_VYK, status) == 10, "LOOKUP_VYK layout");
static_assert(sizeof(struct LOOKUP_IRIG_VYK) == 16, "LOOKUP_IRIG_VYK is 16 bytes");
static_assert(offsetof(struct LOOKUP_IRIG_VYK, errorCount) == 12, "LOOKUP_IRIG_VYK layout");
static_assert(offsetof(struct LOOKUP_IRIG_VYK, status) == 14, "LOOKUP_IRIG_VYK layout");
static_assert(sizeof(struct TRANS_BLK) == VYK_TX_BLOCK_BYTES, "TRANS_BLK is 8 bytes");
static_assert(sizeof(struct TRANSMIT_FIFO) == VYK_FIFO_HEADER_BYTES, "TRANSMIT_FIFO is 20 bytes");
static_assert(sizeof(struct TRANSLATIONENTRY) == VYK_XLT_ENTRY_BYTES,
              "TRANSLATIONENTRY is 24 bytes");
static_assert(offsetof(struct TRANSLATIONENTRY, Data) == 4, "TRANSLATIONENTRY layout");
static_assert(alignof(struct TRANSLATIONENTRY) == 2, "TRANSLATIONENTRY sits at even offsets");

#endif  // ZAV_ARINC429_VYKMEM_H
