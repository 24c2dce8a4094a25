// txchan.cpp: transmit channels: the message stack the module walks, its
// messages and their data, frames, and the loop and words-sent counters.
//
// The stack is max_messages blocks of TRANS_BLK followed by an end block
// whose control word is VYK_TX_END; the data word of block n holds where
// message n's data area ends (and message n+1's begins).
#include "bridgeio.h"
#include "vykinstance.h"
#include "zava429.h"

namespace {

constexpr unsigned kMaxTimeUnitRate = 1310;
constexpr unsigned kSendOnceRevision = 623;

const char kLblConfig[] = "cardvyk[handlevyk].glob->dpchn[channel].config";
const char kLblStkPtr[] = "cardvyk[handlevyk].glob->dpchn[channel].tr_stk_ptr";
const char kLblStkCnt[] = "cardvyk[handlevyk].glob->dpchn[channel].tr_stk_cnt";
const char kLblLoopCnt[] = "cardvyk[handlevyk].glob->dpchn[channel].tr_loop_cnt";
const char kLblControl[] = "tblk->control";

uint32_t BlockAt(uint32_t stack, unsigned index) { return stack + VYK_TX_BLOCK_BYTES * index; }
uint32_t ControlOf(uint32_t block) { return block + offsetof(TRANS_BLK, control); }
uint32_t DataOf(uint32_t block) { return block + offsetof(TRANS_BLK, data); }

// The slot of an open module whose channel has a register block and a host
// record, or null with `*rc` set to -33 or `channelCode`.
INSTANCE_VYK* Channel(int h, usint channel, int channelCode, int* rc) {
  INSTANCE_VYK* s = VykOpenSlot(h);
  *rc = s == nullptr ? VYK_ERR_BAD_HANDLE : !VykRegChannel(*s, channel) ? channelCode : 0;
  return *rc == 0 ? s : nullptr;
}

// 0 when the channel transmits, VYK_ERR_NOT_TRANSMITTER, or the read's error.
int TransmitterCheck(int h, usint channel) {
  return VykDesignationCheck(h, channel, VYK_CH_TRANSMIT, VYK_ERR_NOT_TRANSMITTER);
}

// The checks that editing a message starts with: the block of message
// `msg_num` of the channel's stack, or a code.
int MessageBlock(int h, usint channel, usint msg_num, int channelCode, int messageCode) {
  int rc = 0;
  INSTANCE_VYK* s = Channel(h, channel, channelCode, &rc);
  if (s == nullptr) return rc;
  if (s->transmit_data_begin[channel] == 0) return VYK_ERR_NO_STACK;
  if (msg_num == 0 || msg_num > s->total_num_messages[channel]) return messageCode;
  return static_cast<int>(BlockAt(s->transmit_data_begin[channel], msg_num - 1u));
}

// The inter-message word for a rate in time units, or -1 where the module
// keeps the word it has.
long TimeUnitRate(const INSTANCE_VYK& s, WORD config, usint rate) {
  switch (config & 3) {
    case 0: return static_cast<WORD>(rate * 1000u / 160u);
    case 1: return static_cast<WORD>(rate * 50u);
    case 2: return static_cast<WORD>(static_cast<int64_t>(rate) * s.prog_bit_rate / 2000);
    default: return -1;
  }
}

}  // namespace

extern "C" {

ZAV_API int Read_Revision_Vyk(int handlevyk) {
  if (VykOpenSlot(handlevyk) == nullptr) return VYK_ERR_BAD_HANDLE;
  return VykRdResult(handlevyk, VYK_GLB(revision), "cardvyk[handlevyk].glob->revision");
}

ZAV_API int Setup_Transmit_Channel_Vyk(int handlevyk, usint channel, usint config,
                                       usint max_messages, usint loop_cntr) {
  int rc = 0;
  INSTANCE_VYK* s = Channel(handlevyk, channel, VYK_ERR_TX_SETUP_ARGS, &rc);
  if (s == nullptr) return rc;
  if (max_messages == 0) return VYK_ERR_TX_SETUP_ARGS;
  if ((rc = VykModeChangeCheck(handlevyk, channel, static_cast<WORD>(config))) != 0) return rc;
  // The room covers all that is taken: the stack with its end block and,
  // with a frame, the frame area after it.
  const uint64_t stackBytes = uint64_t{VYK_TX_BLOCK_BYTES} * (max_messages + 1u);
  const uint64_t frameBytes = (config & VYK_CFG_FRAME) ? 16ull * max_messages + 40 : 0;
  if (static_cast<uint64_t>(s->dataptr) + stackBytes + frameBytes > VYK_ALLOC_AREA_BYTES)
    return VYK_ERR_NO_ROOM_TX;
  if (config & VYK_CFG_RATE_TIME_UNITS) {
    const int status =
        VykRdResult(handlevyk, VYK_GLB(brd_status), "cardvyk[handlevyk].glob->brd_status");
    if (status < 0) return status;
    if ((status & VYK_BRD_TIME_UNIT_RATES) == 0) return VYK_ERR_NO_TIME_UNITS;
  }
  if ((rc = TransmitterCheck(handlevyk, channel)) != 0) return rc;

  // The walk is emptied before the new stack is built and pointed at, so
  // that the module never walks a block of the old stack or one not yet
  // built.
  VykWr(handlevyk, VYK_CHN(channel, tr_stk_cnt), 0, kLblStkCnt);
  VykWr(handlevyk, VYK_CHN(channel, config), config, kLblConfig);
  const WORD stack = static_cast<WORD>(s->dataptr);
  s->dataptr += stackBytes;
  for (unsigned m = 0; m < max_messages; ++m)
    VykWr(handlevyk, ControlOf(BlockAt(stack, m)), 0, kLblControl);
  VykWr(handlevyk, ControlOf(BlockAt(stack, max_messages)), VYK_TX_END, kLblControl);
  s->transmit_data_begin[channel] = stack;
  s->stack_messages[channel] = max_messages;
  s->total_num_messages[channel] = 0;
  VykWr(handlevyk, VYK_CHN(channel, tr_stk_ptr), stack, kLblStkPtr);
  if (frameBytes != 0) {
    VykWr(handlevyk, VYK_CHN(channel, fr_start), static_cast<WORD>(s->dataptr),
          "cardvyk[handlevyk].glob->dpchn[channel].fr_start");
    s->dataptr += frameBytes;
    VykWr(handlevyk, VYK_CHN(channel, fr_end), static_cast<WORD>(s->dataptr - 2),
          "cardvyk[handlevyk].glob->dpchn[channel].fr_end");
  }
  VykWr(handlevyk, VYK_CHN(channel, tr_loop_cnt), loop_cntr, kLblLoopCnt);
  return 0;
}

ZAV_API int Allocate_Message_Vyk(int handlevyk, usint channel, usint max_msg_size) {
  int rc = 0;
  INSTANCE_VYK* s = Channel(handlevyk, channel, VYK_ERR_ALLOC_ARGS, &rc);
  if (s == nullptr) return rc;
  if (max_msg_size >= 256) return VYK_ERR_ALLOC_ARGS;
  const WORD stack = s->transmit_data_begin[channel];
  if (stack == 0) return VYK_ERR_NO_STACK;
  if (static_cast<uint64_t>(s->dataptr) + 4u * max_msg_size > VYK_ALLOC_AREA_BYTES)
    return VYK_ERR_NO_ROOM_MESSAGE;
  const WORD total = s->total_num_messages[channel];
  const uint32_t block = BlockAt(stack, total);
  // The host's own size of the stack bounds it too: a module that lost the
  // end block's marker never sends the blocks past the stack's end. The
  // marker is read before anything is written, so that a module that does
  // not answer is left as it was.
  const bool inStack = total < s->stack_messages[channel];
  WORD control = 0;
  if (inStack && (rc = VykRdChecked(handlevyk, ControlOf(block), kLblControl, &control)) != 0)
    return rc;
  // Allocating ends any frame: the walk covers every message allocated.
  VykWr(handlevyk, VYK_CHN(channel, tr_stk_ptr), stack, kLblStkPtr);
  VykWr(handlevyk, VYK_CHN(channel, tr_stk_cnt), total, kLblStkCnt);
  if (!inStack || control == VYK_TX_END) return VYK_ERR_STACK_FULL;
  VykWr(handlevyk, DataOf(block), static_cast<WORD>(s->dataptr), "tblk->data");
  s->dataptr += 4u * max_msg_size;
  VykWr(handlevyk, DataOf(BlockAt(stack, total + 1u)), static_cast<WORD>(s->dataptr), "tblk->data");
  if ((rc = VykUpdate(handlevyk, VYK_CHN(channel, tr_stk_cnt), kLblStkCnt,
                      [](WORD count) { return count + 1; })) != 0)
    return rc;
  return ++s->total_num_messages[channel];
}

ZAV_API int Load_Message_Vyk(int handlevyk, usint channel, usint msg_num, usint err_inj,
                             usint word_cnt, usint interword_dly, usint intermsg_rate,
                             usint* msgptr) {
  const int at = MessageBlock(handlevyk, channel, msg_num, VYK_ERR_TX_ARGS, VYK_ERR_MESSAGE_NUMBER);
  if (at < 0) return at;
  if (word_cnt == 0 || word_cnt > 255 || interword_dly > 255 || msgptr == nullptr)
    return VYK_ERR_TX_ARGS;
  const INSTANCE_VYK& s = cardvyk[handlevyk];
  WORD config = 0;
  int rc = VykRdChecked(handlevyk, VYK_CHN(channel, config), kLblConfig, &config);
  if (rc != 0) return rc;
  const bool timeUnits = (config & VYK_CFG_RATE_TIME_UNITS) != 0;
  if (timeUnits && (intermsg_rate == 0 || intermsg_rate > kMaxTimeUnitRate)) return VYK_ERR_TX_ARGS;
  const uint32_t block = static_cast<uint32_t>(at);
  WORD data = 0;
  WORD next = 0;
  if ((rc = VykRdChecked(handlevyk, DataOf(block), "tblk->data", &data)) != 0 ||
      (rc = VykRdChecked(handlevyk, DataOf(block + VYK_TX_BLOCK_BYTES), "tblk->data", &next)) != 0)
    return rc;
  if (next < data || (next - data) / 4u < word_cnt || !VykSpanInside(data, 4u * word_cnt))
    return VYK_ERR_TX_ARGS;

  // Only the six error-injection bits are the caller's: the skip and once
  // bits stay, and no value can make the block read as the end marker.
  rc = VykUpdate(handlevyk, ControlOf(block), kLblControl, [=](WORD control) {
    return (control & ~VYK_TX_ERR_MASK) | (err_inj & VYK_TX_ERR_MASK);
  });
  if (rc != 0) return rc;
  VykWr(handlevyk, block + offsetof(TRANS_BLK, dly_wdcnt),
        static_cast<WORD>(word_cnt | (interword_dly << 8)), "tblk->dly_wdcnt");
  const long rate = timeUnits ? TimeUnitRate(s, config, intermsg_rate) : intermsg_rate;
  if (rate >= 0)
    VykWr(handlevyk, block + offsetof(TRANS_BLK, intermsg), static_cast<WORD>(rate),
          "tblk->intermsg");
  b2drmWriteWordBufferToDpr(VykAddr(handlevyk, data), msgptr, 2u * word_cnt, "Load_Message_Vyk",
                            VykBridge(handlevyk));
  return 0;
}

ZAV_API int Set_Skip_Message_Vyk(int handlevyk, usint channel, usint msg_num, usint skip_flag) {
  const int at =
      MessageBlock(handlevyk, channel, msg_num, VYK_ERR_EDIT_CHANNEL, VYK_ERR_EDIT_MESSAGE);
  if (at < 0) return at;
  const uint32_t control = ControlOf(static_cast<uint32_t>(at));
  return VykUpdate(handlevyk, control, kLblControl, [=](WORD now) {
    return skip_flag == VYK_TX_SKIP ? now | VYK_TX_SKIP : now & ~VYK_TX_SKIP;
  });
}

ZAV_API int Set_Transmit_Message_Once_Vyk(int handlevyk, usint channel, usint msg_num) {
  const INSTANCE_VYK* s = VykOpenSlot(handlevyk);
  if (s == nullptr) return VYK_ERR_BAD_HANDLE;
  const int revisionRead = Read_Revision_Vyk(handlevyk);
  // An error's low 16 bits would pass for a high revision.
  if (revisionRead < 0) return revisionRead;
  const WORD revision = static_cast<WORD>(revisionRead);
  if (s->isNiosProcessor != 1 || revision <= kSendOnceRevision) return VYK_ERR_NOT_SUPPORTED;
  const int at =
      MessageBlock(handlevyk, channel, msg_num, VYK_ERR_EDIT_CHANNEL, VYK_ERR_EDIT_MESSAGE);
  if (at < 0) return at;
  const uint32_t control = ControlOf(static_cast<uint32_t>(at));
  return VykUpdate(handlevyk, control, kLblControl,
                   [](WORD now) { return (now & ~(VYK_TX_SKIP | VYK_TX_ONCE)) | VYK_TX_ONCE; });
}

ZAV_API int Read_Tx_Loop_Cnt_Vyk(int handlevyk, usint channel) {
  int rc = 0;
  if (Channel(handlevyk, channel, VYK_ERR_LOOP_CNT_CHANNEL, &rc) == nullptr) return rc;
  return VykRdResult(handlevyk, VYK_CHN(channel, tr_loop_cnt), kLblLoopCnt);
}

ZAV_API int Read_Tx_Total_Words_Sent_Vyk(int handlevyk, usint channel) {
  int rc = 0;
  if (Channel(handlevyk, channel, VYK_ERR_WORDS_SENT_CHANNEL, &rc) == nullptr) return rc;
  return VykRdResult(handlevyk, VYK_CHN(channel, rcv_count),
                     "cardvyk[handlevyk].glob->dpchn[channel].rcv_count");
}

ZAV_API int Get_Message_Address_Vyk(int handlevyk, usint channel, usint msg_num,
                                    BYTE** card_dataptr) {
  int rc = 0;
  INSTANCE_VYK* s = Channel(handlevyk, channel, VYK_ERR_TX_ARGS, &rc);
  if (s == nullptr) return rc;
  if (card_dataptr == nullptr) return VYK_ERR_TX_ARGS;
  const WORD total = s->total_num_messages[channel];
  if (msg_num == 0 || msg_num > total) return VYK_ERR_MESSAGE_NUMBER;
  // Counted from where the walk starts (a frame moves it), but only inside
  // the channel's own stack: a walk pointer of another stack, or one that
  // puts the message past the last allocated, is refused.
  const WORD stack = s->transmit_data_begin[channel];
  WORD ptr = 0;
  if ((rc = VykRdChecked(handlevyk, VYK_CHN(channel, tr_stk_ptr), kLblStkPtr, &ptr)) != 0)
    return rc;
  if (stack == 0 || ptr < stack || (ptr - stack) % VYK_TX_BLOCK_BYTES != 0)
    return VYK_ERR_MESSAGE_NUMBER;
  const unsigned index = (ptr - stack) / VYK_TX_BLOCK_BYTES + msg_num - 1u;
  if (index >= total) return VYK_ERR_MESSAGE_NUMBER;
  // The message's data area runs up to where the next block's begins.
  WORD data = 0;
  WORD next = 0;
  if ((rc = VykRdChecked(handlevyk, DataOf(BlockAt(stack, index)), "tblk->data", &data)) != 0 ||
      (rc = VykRdChecked(handlevyk, DataOf(BlockAt(stack, index + 1u)), "tblk->data", &next)) != 0)
    return rc;
  if (next < data || !VykSpanInside(data, next - data)) return VYK_ERR_MESSAGE_NUMBER;
  *card_dataptr = reinterpret_cast<BYTE*>(VykAddr(handlevyk, data));
  return 0;
}

ZAV_API int Set_Transmit_Loop_Counter_Vyk(int handlevyk, usint channel, usint loop_cntr) {
  int rc = 0;
  if (Channel(handlevyk, channel, VYK_ERR_NOT_TRANSMITTER, &rc) == nullptr) return rc;
  if ((rc = TransmitterCheck(handlevyk, channel)) != 0) return rc;
  VykWr(handlevyk, VYK_CHN(channel, tr_loop_cnt), loop_cntr, kLblLoopCnt);
  return 0;
}

ZAV_API int Setup_Frame_Vyk(int handlevyk, usint channel, usint begin_message, usint end_message) {
  int rc = 0;
  INSTANCE_VYK* s = Channel(handlevyk, channel, VYK_ERR_NOT_TRANSMITTER, &rc);
  if (s == nullptr) return rc;
  if ((rc = TransmitterCheck(handlevyk, channel)) != 0) return rc;
  const WORD total = s->total_num_messages[channel];
  const usint end = end_message == 0 ? total : end_message;
  if (s->transmit_data_begin[channel] == 0 || begin_message == 0 || begin_message > total ||
      end > total || end < begin_message)
    return VYK_ERR_OUT_OF_RANGE;
  // Emptied first, so that the module never walks the new start with the
  // old count.
  VykWr(handlevyk, VYK_CHN(channel, tr_stk_cnt), 0, kLblStkCnt);
  VykWr(handlevyk, VYK_CHN(channel, tr_stk_ptr),
        static_cast<WORD>(BlockAt(s->transmit_data_begin[channel], begin_message - 1u)),
        kLblStkPtr);
  VykWr(handlevyk, VYK_CHN(channel, tr_stk_cnt), static_cast<WORD>(end - begin_message + 1u),
        kLblStkCnt);
  return 0;
}

// The forms on the current handle.
ZAV_API int Setup_Transmit_Channel(usint c, usint config, usint max_messages, usint loop_cntr) {
  return Setup_Transmit_Channel_Vyk(g_handlevyk, c, config, max_messages, loop_cntr);
}
ZAV_API int Allocate_Message(usint c, usint max_msg_size) {
  return Allocate_Message_Vyk(g_handlevyk, c, max_msg_size);
}
ZAV_API int Load_Message(usint c, usint msg_num, usint err_inj, usint word_cnt, usint interword_dly,
                         usint intermsg_rate, usint* msgptr) {
  return Load_Message_Vyk(g_handlevyk, c, msg_num, err_inj, word_cnt, interword_dly, intermsg_rate,
                          msgptr);
}
ZAV_API int Read_Tx_Loop_Cnt(usint c) { return Read_Tx_Loop_Cnt_Vyk(g_handlevyk, c); }
ZAV_API int Read_Tx_Total_Words_Sent(usint c) {
  return Read_Tx_Total_Words_Sent_Vyk(g_handlevyk, c);
}
ZAV_API int Get_Message_Address(usint c, usint msg_num, BYTE** card_dataptr) {
  return Get_Message_Address_Vyk(g_handlevyk, c, msg_num, card_dataptr);
}
ZAV_API int Set_Transmit_Loop_Counter(usint c, usint loop_cntr) {
  return Set_Transmit_Loop_Counter_Vyk(g_handlevyk, c, loop_cntr);
}
ZAV_API int Setup_Frame(usint c, usint begin_message, usint end_message) {
  return Setup_Frame_Vyk(g_handlevyk, c, begin_message, end_message);
}

}  // extern "C"
