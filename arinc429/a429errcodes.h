// a429errcodes.h: the codes the ARINC 429 library returns. 0 is success;
// every failure is negative. Callers compare results with these names; the
// library has no texts for them. Codes of the layers below (the kernel
// interface, the bridge and its data channels, the carrier-board and
// discrete libraries) are passed on unchanged and are not listed here
// (zava429.h says which calls meet the data channel's).
//
// Several set-up and query calls answer "channel above the module's
// channels" each with a code of its own; the names say which call.
#ifndef ZAV_ARINC429_A429ERRCODES_H
#define ZAV_ARINC429_A429ERRCODES_H

enum {
  // --- Shared -----------------------------------------------------------------
  VYK_ERR_INVALID = -2,         // null pointer, or a value or count out of range
  VYK_ERR_NO_MEMORY = -5,       // simulated module: no host memory for it
  VYK_ERR_NOT_ARINC = -27,      // the module is not an ARINC 429 module
  VYK_ERR_NO_MODULE = -28,      // the module position is empty
  VYK_ERR_BAD_HANDLE = -33,     // handle outside the table or not open
  VYK_ERR_NO_SLOT = -36,        // no free slot in the module table
  VYK_ERR_NO_INTERRUPTS = -53,  // interrupt condition on a module without an interrupt line

  // --- Opening a module ---------------------------------------------------------
  VYK_ERR_MASK_SIX_CHANNELS = -400,   // six-channel module: enabled mask above 63
  VYK_ERR_MASK_TRANSMIT = -401,       // nine-channel board module: transmit mask above 63
  VYK_ERR_MASK_FIVE_CHANNELS = -429,  // five-channel module: enabled mask above 31
  VYK_ERR_MASK_TEN_CHANNELS = -465,   // ten-channel module: enabled mask above 1023
  VYK_ERR_RESET_BEFORE_START =
      -461,  // the module did not acknowledge the reset before channel start-up
  VYK_ERR_RESET_AFTER_START =
      -462,                       // the module did not acknowledge the reset after channel start-up
  VYK_ERR_MODULE_NUMBER = -1029,  // module number above 15
  VYK_ERR_NO_RESET_ACK = -1038,   // the reset test was not acknowledged
  // Initialisation: a mask outside the module's channels (enabled mask above
  // 1023, transmit mask not inside it); filter entries: channel above the
  // module's channels.
  VYK_ERR_MASK_OR_FILTER_CHANNEL = -427,
  // A number that names nothing there is: no open module for the device and
  // module selected, more handles than a multiple wait takes, frame bounds
  // outside the channel's messages.
  VYK_ERR_OUT_OF_RANGE = -428,

  // --- Receive channels and label tables ------------------------------------------
  VYK_ERR_RX_SETUP_CHANNEL = -408,
  VYK_ERR_NOT_RECEIVER = -409,
  VYK_ERR_NO_ROOM_RX_BUFFER = -410,
  VYK_ERR_LKUP_ENABLE_CHANNEL = -411,
  VYK_ERR_NO_ROOM_LKUP_TABLE = -412,
  VYK_ERR_LKUP_DATA_ONLY = -413,   // look-up table refused in data-only receive mode
  VYK_ERR_LKUP_ENTRY_ARGS = -414,  // channel, interrupt flag, or no look-up table
  VYK_ERR_NO_ROOM_LKUP_ENTRY = -415,
  VYK_ERR_LKUP_READ_ARGS = -416,      // channel or null record
  VYK_ERR_FILTER_ENABLE_ARGS = -418,  // channel or null table
  VYK_ERR_NO_ROOM_FILTER = -419,
  VYK_ERR_WORD_CNT_CHANNEL = -420,
  VYK_ERR_ERROR_CNT_CHANNEL = -421,
  VYK_ERR_CURRENT_LABEL = -422,  // channel, or the module's position outside the area
  VYK_ERR_STATUS_CHANNEL = -423,
  VYK_ERR_LABEL_TRIG_CHANNEL = -424,
  VYK_ERR_INTERVAL_TRIG_CHANNEL = -425,
  VYK_ERR_WORD_CNT_TRIG_CHANNEL = -426,
  VYK_ERR_NO_FILTER = -430,           // the channel has no filter (or translation) table
  VYK_ERR_MODE_WHILE_RUNNING = -433,  // receive or transmit mode change while the module runs
  VYK_ERR_INTR_COND_CHANNEL = -434,
  VYK_ERR_TRIG_COND_CHANNEL = -435,
  VYK_ERR_NO_NEW_DATA = -441,  // no new data for the label, or the entry changed under the read
  VYK_ERR_CLEAR_CNT_CHANNEL = -449,

  // --- Sequential and merged readers ------------------------------------------------
  VYK_ERR_NO_ROOM_MERGE = -442,  // no room for the merged buffer or the time-tag ring in its place
  VYK_ERR_NO_ROOM_MERGE_FILTER = -443,
  VYK_ERR_READ_CHANNEL = -445,
  VYK_ERR_MODULE_BUSY = -466,     // the module kept a status word busy past the poll bound
  VYK_ERR_WRONG_RCV_MODE = -469,  // IRIG reader outside IRIG mode, or the other way round
  VYK_ERR_NO_IRIG_TTAG = -470,    // the module's firmware keeps no IRIG time tags
  VYK_ERR_OVERRUN = -471,         // shadow load: the module overran the read position

  // --- Transmit channels, message stacks and FIFOs --------------------------------
  VYK_ERR_NO_STACK = -431,
  VYK_ERR_TX_SETUP_ARGS = -436,    // channel, or no messages
  VYK_ERR_NO_ROOM_TX = -437,       // no room for a message stack or FIFO
  VYK_ERR_NOT_TRANSMITTER = -438,  // not a transmit channel (or bad channel where one is needed)
  VYK_ERR_TX_ARGS = -439,  // load, address, FIFO: bad channel, count, delay, rate or indices
  VYK_ERR_MESSAGE_NUMBER = -440,
  VYK_ERR_LOOP_CNT_CHANNEL = -444,
  VYK_ERR_ALLOC_ARGS = -446,  // channel or message size
  VYK_ERR_NO_ROOM_MESSAGE = -447,
  VYK_ERR_STACK_FULL = -448,
  VYK_ERR_WORDS_SENT_CHANNEL = -450,
  VYK_ERR_EDIT_CHANNEL = -452,   // skip, send once: channel
  VYK_ERR_EDIT_MESSAGE = -453,   // skip, send once: message number
  VYK_ERR_NO_TIME_UNITS = -464,  // rates in time units not supported by the firmware

  // --- Translation tables ---------------------------------------------------------
  VYK_ERR_XLATE_CHANNEL = -451,  // the next channel does not exist
  VYK_ERR_NO_XLATE_TABLE = -472,
  VYK_ERR_NO_ROOM_XLATE = -473,
  VYK_ERR_XLATE_ENTRY = -474,  // no room for an entry, or more than five operations

  // The module's firmware lacks the feature (IRIG time, send once).
  VYK_ERR_NOT_SUPPORTED = -475,

  // --- Board discretes ----------------------------------------------------------
  VYK_ERR_DIO_NO_RESET = -463,  // the discretes block did not come out of reset
  VYK_ERR_DIO_CHANNEL = -500,   // discrete channel above 3
  VYK_ERR_DIO_NOT_OPEN = -501   // the board discretes are not there or not open
};

#endif  // ZAV_ARINC429_A429ERRCODES_H
