// fuzz_a429module.cpp: the ARINC 429 library over module memory full of
// garbage. The module is a simulated one whose memory is moved into a
// block the target owns, ending at an inaccessible guard; every word the
// library reads is checked to be whole and inside the module, every
// caller's record is allocated to its exact size (the sanitizer's guard
// bytes follow it), and every address handed back lies in the module.
//
// Input, read from the front: a word with the transmit mask (the ten
// channels are enabled), a byte for the first fill of the module memory
// (0 all ones, 1 zeros, 2 random words, 3 left as the library set it), a
// word seeding the random words. Then operations, each a byte choosing one
// of kOps followed by the bytes it takes: library calls that follow module
// pointers and the set-ups that lay those pointers out, pokes of a word,
// refills, the host's receive mode, and a module that changes a word before
// some of the library's reads (every n-th, from the seed's sequence).
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <memory>

#include "guardedmemory.h"
#include "vykinstance.h"
#include "vykread_testhooks.h"
#include "zava429.h"

namespace {

void Check(bool ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "property broken: %s\n", what);
    abort();
  }
}

// The input, front to back; zeros once it runs out.
class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), left_(size) {}
  bool empty() const { return left_ == 0; }
  uint8_t Byte() {
    if (left_ == 0) return 0;
    --left_;
    return *data_++;
  }
  WORD Word() { return static_cast<WORD>(Byte() | (Byte() << 8)); }

 private:
  const uint8_t* data_;
  size_t left_;
};

// The module's memory, and what it does between the host's reads.
struct Module {
  uint8_t* mem = nullptr;
  uint64_t rng = 1;
  unsigned changeEvery = 0;  // 0: the module keeps still

  uint64_t Next() {
    rng ^= rng << 13;
    rng ^= rng >> 7;
    rng ^= rng << 17;
    return rng;
  }
  void Put(uint32_t offset, WORD w) { memcpy(mem + offset, &w, 2); }
  // A word a faulty module or a failed read may leave.
  WORD Garbage() {
    static const WORD kWords[] = {0xFFFF, 0x0000, 0xFFF8, 0xFD21, 0xFD20,
                                  0xFA00, 0xF9FE, 0x0001, 0xFFC8};
    const uint64_t r = Next();
    return (r & 1) ? static_cast<WORD>(r >> 16)
                   : kWords[(r >> 8) % (sizeof kWords / sizeof kWords[0])];
  }
  void Fill(unsigned mode) {
    for (uint32_t at = 0; at < VYK_MODULE_BYTES && mode < 3; at += 2)
      Put(at, mode == 0 ? 0xFFFF : mode == 1 ? 0 : static_cast<WORD>(Next()));
  }
};

Module g_module;

void OnRead(int, uint32_t offset) {
  Check(offset % 2 == 0 && offset + 2 <= VYK_MODULE_BYTES,
        "every word read is whole and inside the module");
  Module& m = g_module;
  if (m.changeEvery == 0 || m.Next() % m.changeEvery != 0) return;
  // Most often the word about to be read, else any word.
  const uint64_t r = m.Next();
  const uint32_t at =
      (r & 3) != 0 ? offset : static_cast<uint32_t>((r >> 8) % (VYK_MODULE_BYTES / 2)) * 2;
  m.Put(at, m.Garbage());
}

// A caller's array of exactly `n` elements (at least one).
template <typename T>
std::unique_ptr<T[]> Exact(size_t n) {
  std::unique_ptr<T[]> p(new T[n > 0 ? n : 1]);
  memset(p.get(), 0xA5, sizeof(T) * (n > 0 ? n : 1));
  return p;
}

usint Channel(Input& in) { return in.Byte() % (VYK_MAX_CHANNELS + 2); }

// The entry size of a channel's buffer in the host's receive mode.
unsigned SeqBytes(int h) {
  const WORD mode = cardvyk[h].mrcv_mode;
  return (mode & VYK_RCV_DATA_ONLY) ? static_cast<unsigned>(VYK_DATA_ONLY_ENTRY_BYTES)
         : (mode & VYK_RCV_IRIG)    ? sizeof(SEQ_DATA_IRIG)
                                    : sizeof(SEQ_DATA);
}

using OpFn = void (*)(Input&, int h);

const OpFn kOps[] = {
    // The module and the host.
    [](Input& in, int) {
      const WORD at = in.Word();
      g_module.Put((at % (VYK_MODULE_BYTES / 2)) * 2u, in.Word());
    },
    [](Input& in, int) { g_module.Fill(in.Byte() % 3); },
    [](Input& in, int) { g_module.changeEvery = in.Byte() % 8; },
    [](Input& in, int h) {
      cardvyk[h].mrcv_mode =
          in.Byte() & (VYK_RCV_DATA_ONLY | VYK_RCV_NO_CHANNEL_BUF | VYK_RCV_IRIG);
      cardvyk[h].isNiosProcessor = 1;
    },
    // Receive channels and look-up tables.
    [](Input& in, int h) {
      const usint c = Channel(in);
      Setup_Receive_Channel_Vyk(h, c, in.Byte(), in.Word() % 2000);
    },
    [](Input& in, int h) { Enable_Lkup_Table_Vyk(h, Channel(in)); },
    [](Input& in, int h) {
      const usint c = Channel(in);
      Enter_Lkup_Entry_Vyk(h, c, in.Byte(), (in.Byte() & 1) ? VYK_STATUS_INTERRUPT : 0);
    },
    [](Input& in, int h) {
      const usint c = Channel(in);
      const unsigned bytes = c < VYK_MAX_CHANNELS && cardvyk[h].lkupEntryBytes[c] == 16 ? 16 : 12;
      auto record = Exact<uint8_t>(bytes);
      Read_Lkup_Data_Vyk(h, c, in.Byte(), record.get());
    },
    [](Input& in, int h) {
      const usint c = Channel(in);
      auto table = Exact<usint>(VYK_LABELS);
      Enable_Filter_Table_Vyk(h, c, table.get());
    },
    [](Input& in, int h) {
      const usint c = Channel(in);
      Readback_Filter_Entry_Vyk(h, c, in.Byte());
    },
    [](Input& in, int h) {
      const usint c = Channel(in);
      const BYTE label = in.Byte();
      Set_Filter_Entry_Vyk(h, c, label, in.Word());
    },
    [](Input& in, int h) {
      auto label = Exact<BYTE>(1);
      Read_Lkup_Current_Lbl_Vyk(h, Channel(in), label.get());
    },
    // Sequential and merged readers.
    [](Input& in, int h) {
      const usint c = Channel(in);
      const usint n = in.Byte();
      const bool irig = (cardvyk[h].mrcv_mode & VYK_RCV_IRIG) != 0;
      auto out =
          Exact<usint>(static_cast<size_t>(n) * (irig ? sizeof(SEQ_DATA_IRIG) : SeqBytes(h)) / 2);
      int overwritten = 0;
      if (n > 0) {
        if (irig) Read_Next_Data_IRIG_Vyk(h, c, n, out.get(), &overwritten);
        else Read_Next_Data_Vyk(h, c, n, out.get(), &overwritten);
      }
    },
    [](Input& in, int h) {
      const usint c = Channel(in);
      auto buffer = Exact<BYTE>(VYK_HOST_BUFFER_BYTES);
      BYTE* at = buffer.get();
      DWORD n = 0;
      int overwritten = 0;
      const usint size = static_cast<usint>(SeqBytes(h));
      if (Read_Monitor_Block_Vyk(h, c, &at, size, &n, &overwritten) == 0)
        Check(at >= buffer.get() && at + uint64_t{n} * size <= buffer.get() + VYK_HOST_BUFFER_BYTES,
              "the block read's entries lie in the caller's buffer");
    },
    [](Input& in, int h) {
      const usint n = in.Word() % 3000;
      Setup_Merge_Mode_Vyk(h, n, in.Byte() & 1);
    },
    [](Input&, int h) {
      auto table = Exact<usint>(VYK_LABELS);
      Enable_Merge_Filter_Table_Vyk(h, table.get());
    },
    [](Input& in, int h) {
      const usint n = in.Byte();
      const bool irig = (cardvyk[h].mrcv_mode & VYK_RCV_IRIG) != 0;
      auto out = Exact<usint>(static_cast<size_t>(n) *
                              (irig ? sizeof(SEQ_DATA_IRIG) : sizeof(SEQ_DATA)) / 2);
      int overwritten = 0;
      if (n > 0) {
        if (irig) Read_Next_Merge_Data_IRIG_Vyk(h, n, out.get(), &overwritten);
        else Read_Next_Merge_Data_Vyk(h, n, out.get(), &overwritten);
      }
    },
    [](Input& in, int h) {
      const usint n = in.Byte();
      auto out = Exact<usint>(static_cast<size_t>(n) * sizeof(SEQ_DATA) / 2);
      int overwritten = 0;
      if (n > 0) Read_Next_Merge_Fast_Vyk(h, n, out.get(), &overwritten);
    },
    [](Input& in, int h) {
      const usint n = in.Byte();
      auto out = Exact<usint>(static_cast<size_t>(n) * 8);
      if (n > 0) Read_Next_Merge_Data_IRIG1_Vyk(h, n, out.get(), nullptr);
    },
    [](Input&, int h) { Load_DmaShadowBuffer_Merge_Vyk(h); },
    [](Input& in, int h) {
      const usint n = in.Byte();
      auto out = Exact<usint>(static_cast<size_t>(n) * sizeof(SEQ_DATA) / 2);
      usint read = 0;
      if (n > 0) {
        Read_DmaShadowBuffer_Merge_Vyk(h, n, out.get(), &read);
        Check(read <= n, "the shadow hands out at most what was asked");
      }
    },
    // Translation tables.
    [](Input& in, int h) { Enable_Translation_Table_Vyk(h, Channel(in)); },
    [](Input& in, int h) {
      DWORD entry = 0;
      Add_Translation_Entry_Vyk(h, in.Word(), 0, in.Word(), 0, 0, 0, 0, in.Word(), 0, in.Byte() & 1,
                                &entry);
    },
    [](Input& in, int h) {
      const usint c = Channel(in);
      const BYTE label = in.Byte();
      Map_Label_To_Translation_Entry_Vyk(h, c, label, in.Word());
    },
    // Transmit stacks.
    [](Input& in, int h) {
      const usint c = Channel(in);
      const usint config = in.Word();
      Setup_Transmit_Channel_Vyk(h, c, config, in.Byte(), 0);
    },
    [](Input& in, int h) {
      const usint c = Channel(in);
      Allocate_Message_Vyk(h, c, in.Byte());
    },
    [](Input& in, int h) {
      const usint c = Channel(in);
      const usint msg = in.Byte();
      const usint words = in.Byte();
      auto data = Exact<usint>(2u * words);
      Load_Message_Vyk(h, c, msg, in.Byte(), words, 0, 10, data.get());
    },
    [](Input& in, int h) {
      const usint c = Channel(in);
      const usint msg = in.Byte();
      Set_Skip_Message_Vyk(h, c, msg, (in.Byte() & 1) ? VYK_TX_SKIP : 0);
    },
    [](Input& in, int h) {
      const usint c = Channel(in);
      BYTE* at = nullptr;
      if (Get_Message_Address_Vyk(h, c, in.Byte(), &at) == 0)
        Check(at >= cardvyk[h].segaddr && at <= cardvyk[h].segaddr + VYK_ALLOC_AREA_BYTES,
              "a message's address lies in the module");
    },
    [](Input& in, int h) {
      const usint c = Channel(in);
      const usint begin = in.Byte();
      Setup_Frame_Vyk(h, c, begin, in.Byte());
    },
    // Transmit FIFOs.
    [](Input& in, int h) {
      const usint c = Channel(in);
      Allocate_MAX_Transmit_FIFOs_Vyk(h, c, in.Byte());
    },
    [](Input& in, int h) {
      const usint c = Channel(in);
      const int number = in.Byte();
      Allocate_Transmit_FIFO_Vyk(h, c, number, in.Byte(), 100);
    },
    [](Input& in, int h) {
      const usint c = Channel(in);
      const int number = in.Byte();
      Set_Transmit_FIFO_Size_Vyk(h, c, number, in.Byte());
    },
    [](Input& in, int h) {
      const usint c = Channel(in);
      const int number = in.Byte();
      const int n = in.Byte() % 40 + 1;
      auto data = Exact<FIFO_DATA_CONTROL>(static_cast<size_t>(n));
      int loaded = 0;
      int start = 0;
      if (Load_Transmit_FIFO_Vyk(h, c, number, data.get(), n, &loaded, &start) == 0)
        Check(loaded >= 0 && loaded <= n, "a load takes at most the records given");
    },
    [](Input& in, int h) {
      const usint c = Channel(in);
      int next = 0;
      Get_Transmit_FIFO_NextTransmitIndex_Vyk(h, c, static_cast<int>(in.Word()), &next);
    },
    [](Input& in, int h) {
      const usint c = Channel(in);
      const int number = in.Byte();
      Set_Transmit_FIFO_StopIndex_Vyk(h, c, number, in.Word());
    },
    [](Input& in, int h) {
      const usint c = Channel(in);
      const int number = in.Byte();
      Set_Transmit_FIFO_InterruptIndex_Vyk(h, c, number, in.Word());
    },
    [](Input& in, int h) {
      const usint c = Channel(in);
      const int number = in.Byte();
      Load_Transmit_FIFO_numtransmittedVyk(h, c, number, in.Byte());
    },
    // Time-tagged transmit.
    [](Input& in, int h) {
      auto map = Exact<usint>(10);
      Setup_Ttag_Mode_Vyk(h, (in.Byte() & 1) ? VYK_RCV_TTAG_XMT2 : 0, map.get());
    },
    [](Input& in, int h) {
      const int n = in.Byte() % 64;
      auto records = Exact<SEQ_DATA>(static_cast<size_t>(n));
      int added = -1;
      // Now and then straight to the wrap, where the ring's start is read
      // back from the module.
      if (in.Byte() & 1) cardvyk[h].nextTTagEntry = cardvyk[h].mergeend;
      if (n > 0) {
        Add_TTAG_Data_Vyk(h, records.get(), n, &added);
        Check(added >= 0 && added <= n, "records added are counted");
      }
    },
};
constexpr unsigned kNumOps = sizeof kOps / sizeof kOps[0];
constexpr unsigned kMaxOps = 256;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static GuardedMemory* const memory = new GuardedMemory(VYK_MODULE_BYTES);
  Check(memory->ok(), "the guarded module memory is mapped");
  Input in(data, size);
  const usint transmit = in.Word() & 0x3FF;
  const unsigned fill = in.Byte() % 4;
  Module& m = g_module;
  m = Module{};
  m.mem = memory->data();
  m.rng = 0x9E3779B97F4A7C15ull ^ in.Word();

  const int h = Init_Module_Vyk(VYK_SIMULATED_DEVICE, 0, 0x3FF, transmit);
  if (h < 0) return 0;
  // An initialisation keeps the merged buffer's and the ring's host
  // geometry of the slot's last module; each input starts without them, so
  // that it plays the same whatever ran before it.
  cardvyk[h].mergestart = cardvyk[h].mergeend = 0;
  cardvyk[h].nextTTagEntry = 0;
  BYTE* const own = cardvyk[h].segaddr;
  memcpy(m.mem, own, VYK_MODULE_BYTES);
  cardvyk[h].segaddr = m.mem;
  cardvyk[h].glob = reinterpret_cast<GLOBAL*>(m.mem);
  m.Fill(fill);
  SetVykReadHook(OnRead);

  for (unsigned i = 0; i < kMaxOps && !in.empty(); ++i) kOps[in.Byte() % kNumOps](in, h);

  SetVykReadHook(nullptr);
  cardvyk[h].segaddr = own;
  cardvyk[h].glob = reinterpret_cast<GLOBAL*>(own);
  Release_Module_Vyk(h);
  return 0;
}
