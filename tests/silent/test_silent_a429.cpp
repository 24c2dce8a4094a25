// test_silent_a429.cpp: the ARINC 429 library's status, count, revision,
// peek and time queries on a remote module that stops answering; its set-up
// calls that read a word before they write, on a module that carries out
// writes but answers no read; and opening a module that does not answer.
#include <vector>

#include "silentdevice.h"
#include "vykinstance.h"
#include "zava429.h"

namespace silent {
namespace {

constexpr int kNoFilter = -430;
constexpr int kNoSendOnce = -475;
constexpr int kNoNewData = -441;

// A case of a call that hands back a count, status or revision as its
// result, where an error takes its place.
template <typename Call>
Case Count(const char* name, Call call, int answered) {
  auto run = [call] {
    const int r = call();
    return r < 0 ? Outcome{r, ""} : Outcome{0, Text(r)};
  };
  return Case{name, run, 0, Text(answered)};
}

class A429Silent : public SilentDevice {
 protected:
  void TearDown() override {
    if (h_ >= 0) Release_Module_Vyk(h_);
    SilentDevice::TearDown();
  }
  // A word of the module's memory, as its firmware would leave it (after
  // the library's own writes have arrived).
  void Put(uint32_t offset, uint16_t value) {
    Settle();
    A429().Memory().Write16(offset, value);
  }
  // An answered read after the writes sent before it: they have arrived.
  void Settle() { b2drmReadWordFromDpr(VykAddr(h_, 0), "settle", VykBridge(h_)); }
  std::vector<uint16_t> Memory() {
    Settle();
    std::vector<uint16_t> words(VYK_MODULE_BYTES / 2);
    for (uint32_t i = 0; i < words.size(); ++i) words[i] = A429().Memory().Read16(2 * i);
    return words;
  }
  // Each case answered, then with reads unanswered (the channel's error,
  // and nothing written to the module), then answered again.
  void RunWriteCases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      EXPECT_EQ(c.call().rc, c.answeredRc);
      const std::vector<uint16_t> before = Memory();
      Silence(true, zavsim::FaultKind::DropReply);
      const int rc = c.call().rc;
      Silence(false);
      EXPECT_EQ(rc, ChannelError()) << "not the data channel's error";
      const std::vector<uint16_t> after = Memory();
      for (uint32_t i = 0; i < before.size(); ++i)
        if (before[i] != after[i]) {
          ADD_FAILURE() << "wrote " << after[i] << " at offset " << 2 * i << " (was " << before[i]
                        << ")";
          break;
        }
      EXPECT_EQ(c.call().rc, c.answeredRc) << "after the device answers again";
    }
  }
  int h_ = -1;
};

// A call whose result is a handle, a message number or a count: 0 for any
// of them, or the error.
template <typename Call>
Case Succeeds(const char* name, Call call) {
  return Case{name,
              [call] {
                const int r = call();
                return Outcome{r < 0 ? r : 0, ""};
              },
              0, ""};
}

TEST_P(A429Silent, EveryQueryReportsTheChannelsError) {
  h_ = Init_Module_Vyk(dev(), kA429Module, 0x0007, 0x0002);
  ASSERT_GE(h_, 0);
  const int h = h_;
  Put(VYK_GLB(revision), 700);
  Put(VYK_CHN(0, rcv_count), 7);
  Put(VYK_CHN(0, rcv_err_cnt), 3);
  Put(VYK_CHN(1, tr_loop_cnt), 5);
  Put(VYK_CHN(1, rcv_count), 9);
  Put(VYK_GLB(glb_count), 11);
  Put(VYK_GLB(glb_err_cnt), 2);
  Put(VYK_GLB(int_status_busy), 0);
  Put(0x100, 0x1234);
  Put(VYK_CHN(0, rcv_current), 0x100);
  Put(0x102, 0x5678);
  for (uint32_t i = 0; i < 4; ++i) Put(VYK_GLB(IRIGttag) + 2 * i, 0);
  cardvyk[h].supportIrigModeFW = 1;
  cardvyk[h].isNiosProcessor = 0;  // no send-once, whatever the revision
  const std::vector<Case> cases = {
      Count(
          "Read_Revision_Vyk", [h] { return Read_Revision_Vyk(h); }, 700),
      Count(
          "Read_Rcvd_Data_Word_Cnt_Vyk", [h] { return Read_Rcvd_Data_Word_Cnt_Vyk(h, 0); }, 7),
      Count(
          "Read_Rcvd_Error_Cnt_Vyk", [h] { return Read_Rcvd_Error_Cnt_Vyk(h, 0); }, 3),
      Count(
          "Read_Tx_Loop_Cnt_Vyk", [h] { return Read_Tx_Loop_Cnt_Vyk(h, 1); }, 5),
      Count(
          "Read_Tx_Total_Words_Sent_Vyk", [h] { return Read_Tx_Total_Words_Sent_Vyk(h, 1); }, 9),
      Count(
          "Read_Merge_Rcvd_Word_Cnt_Vyk", [h] { return Read_Merge_Rcvd_Word_Cnt_Vyk(h); }, 11),
      Count(
          "Read_Merge_Error_Cnt_Vyk", [h] { return Read_Merge_Error_Cnt_Vyk(h); }, 2),
      Count(
          "Read_Channel_Status_Vyk", [h] { return Read_Channel_Status_Vyk(h, 0); }, 0),
      Count(
          "Read_Merge_Status_Vyk", [h] { return Read_Merge_Status_Vyk(h); }, 0),
      Status(
          "Readback_Filter_Entry_Vyk (no filter table)",
          [h] { return Readback_Filter_Entry_Vyk(h, 0, 0x31); }, kNoFilter),
      Status(
          "Set_Transmit_Message_Once_Vyk (its revision test)",
          [h] { return Set_Transmit_Message_Once_Vyk(h, 1, 0); }, kNoSendOnce),
      Through<BYTE>(
          "Read_Lkup_Current_Lbl_Vyk", [h](BYTE* v) { return Read_Lkup_Current_Lbl_Vyk(h, 0, v); },
          0, Text(0x12)),
      Status(
          "Read_Lkup_Data_Vyk (no look-up table)",
          [h] {
            LOOKUP_VYK entry{};
            return Read_Lkup_Data_Vyk(h, 0, 0x31, &entry);
          },
          kNoNewData),
      Through<usint>(
          "Zav_Peek_WORD_Vyk", [h](usint* v) { return Zav_Peek_WORD_Vyk(h, 0x100, v); }, 0,
          Text(0x1234)),
      Through<BYTE>(
          "Zav_Peek_BYTE_Vyk", [h](BYTE* v) { return Zav_Peek_BYTE_Vyk(h, 0x101, v); }, 0,
          Text(0x12)),
      Through<DWORD>(
          "Zav_Peek_DWORD_Vyk", [h](DWORD* v) { return Zav_Peek_DWORD_Vyk(h, 0x100, v); }, 0,
          Text(0x56781234)),
      Through<DWORD>(
          "Zav_Peek_Word_Buffer_Vyk (three bytes)",
          [h](DWORD* v) {
            BYTE b[3] = {};
            const int rc = Zav_Peek_Word_Buffer_Vyk(h, 0x100, b, 3);
            *v = b[0] | (b[1] << 8) | (b[2] << 16);
            return rc;
          },
          0, Text(0x781234)),
      Through<DWORD>(
          "Get_Interrupt_Count_Vyk", [h](DWORD* v) { return Get_Interrupt_Count_Vyk(h, v); }, 0,
          Text(0)),
      Status(
          "Get_ModuleIrigTime_Vyk",
          [h] {
            t_IrigOnModuleTime t{};
            return Get_ModuleIrigTime_Vyk(h, &t);
          },
          0),
  };
  RunCases(cases);
}

TEST_P(A429Silent, SetUpCallsWriteNothingWhenTheirReadFails) {
  constexpr usint kRx = 0;
  constexpr usint kTx = 1;
  constexpr usint kFifoTx = 3;
  h_ = Init_Module_Vyk(dev(), kA429Module, 0x000F, (1u << kTx) | (1u << kFifoTx));
  ASSERT_GE(h_, 0);
  const int h = h_;
  Put(VYK_GLB(revision), 700);
  cardvyk[h].isNiosProcessor = 1;  // send-once allowed
  ASSERT_EQ(Setup_Transmit_Channel_Vyk(h, kTx, 0, 8, 0), 0);
  ASSERT_EQ(Allocate_Message_Vyk(h, kTx, 4), 1);
  ASSERT_EQ(Allocate_MAX_Transmit_FIFOs_Vyk(h, kFifoTx, 2), 0);
  ASSERT_EQ(Allocate_Transmit_FIFO_Vyk(h, kFifoTx, 0, 16, 100), 0);
  ASSERT_EQ(Set_Transmit_FIFO_Size_Vyk(h, kFifoTx, 0, 16), 0);
  static usint filter[VYK_LABELS] = {};
  static usint words[4] = {0x1234, 0x5678, 0x9ABC, 0xDEF0};
  static FIFO_DATA_CONTROL records[2] = {{0, 0x11111111}, {0, 0x22222222}};
  static SEQ_DATA ttag[2] = {};
  DWORD entry = 0;
  ASSERT_EQ(Add_Translation_Entry_Vyk(h, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, &entry), 0);
  ASSERT_EQ(Enable_Translation_Table_Vyk(h, kRx), 0);
  const std::vector<Case> cases = {
      // Receive channels: the config and condition words.
      Status(
          "Setup_Receive_Channel_Vyk", [h] { return Setup_Receive_Channel_Vyk(h, 2, 0, 4); }, 0),
      Status(
          "Enable_Lkup_Table_Vyk", [h] { return Enable_Lkup_Table_Vyk(h, 2); }, 0),
      Status(
          "Enter_Lkup_Entry_Vyk (the table pointer)",
          [h] { return Enter_Lkup_Entry_Vyk(h, 2, 0x31, 0); }, 0),
      Status(
          "Enable_Filter_Table_Vyk", [h] { return Enable_Filter_Table_Vyk(h, 2, filter); }, 0),
      Status(
          "Enable_Filter_Table_Vyk (off)",
          [h] { return Enable_Filter_Table_Vyk(h, 2, VYK_FILTER_DISABLE); }, 0),
      Status(
          "Set_Label_Trigger_Vyk", [h] { return Set_Label_Trigger_Vyk(h, kRx, 0x31); }, 0),
      Status(
          "Set_Interrupt_Cond_Vyk", [h] { return Set_Interrupt_Cond_Vyk(h, kRx, 0x12); }, 0),
      Status(
          "Set_Trigger_Cond_Vyk", [h] { return Set_Trigger_Cond_Vyk(h, kRx, 0x34); }, 0),
      Status(
          "Set_Filter_Entry_Vyk (the table pointer)",
          [h] { return Set_Filter_Entry_Vyk(h, kRx, 0x31, 2); }, 0),
      Status(
          "Map_Label_To_Translation_Entry_Vyk",
          [h, entry] { return Map_Label_To_Translation_Entry_Vyk(h, kRx, 0x31, entry); }, 0),
      Status(
          "Enable_Translation_Table_Vyk", [h] { return Enable_Translation_Table_Vyk(h, kRx); }, 0),
      // The merged buffer.
      Status(
          "Setup_Merge_Mode_Vyk", [h] { return Setup_Merge_Mode_Vyk(h, 8, 1); }, 0),
      Status(
          "Set_Merge_Label_Trigger_Vyk", [h] { return Set_Merge_Label_Trigger_Vyk(h, 0x31); }, 0),
      Status(
          "Set_Merge_Intr_Cond_Vyk", [h] { return Set_Merge_Intr_Cond_Vyk(h, 0x12); }, 0),
      Status(
          "Set_Merge_Trig_Cond_Vyk", [h] { return Set_Merge_Trig_Cond_Vyk(h, 0x34); }, 0),
      Status(
          "Enable_Merge_Filter_Table_Vyk", [h] { return Enable_Merge_Filter_Table_Vyk(h, filter); },
          0),
      Status(
          "Read_Next_Merge_Fast_Vyk (the status words)",
          [h] {
            usint out[40];
            int overwritten = 0;
            return Read_Next_Merge_Fast_Vyk(h, 8, out, &overwritten);
          },
          0),
      // Transmit channels: the message stack's pointers and control words.
      Status(
          "Setup_Transmit_Channel_Vyk", [h] { return Setup_Transmit_Channel_Vyk(h, kTx, 0, 8, 0); },
          0),
      Succeeds("Allocate_Message_Vyk", [h] { return Allocate_Message_Vyk(h, kTx, 4); }),
      Status(
          "Load_Message_Vyk", [h] { return Load_Message_Vyk(h, kTx, 1, 1, 2, 0, 10, words); }, 0),
      Status(
          "Set_Skip_Message_Vyk", [h] { return Set_Skip_Message_Vyk(h, kTx, 1, VYK_TX_SKIP); }, 0),
      Status(
          "Set_Transmit_Message_Once_Vyk", [h] { return Set_Transmit_Message_Once_Vyk(h, kTx, 1); },
          0),
      Status(
          "Set_Transmit_Loop_Counter_Vyk", [h] { return Set_Transmit_Loop_Counter_Vyk(h, kTx, 3); },
          0),
      Status(
          "Setup_Frame_Vyk", [h] { return Setup_Frame_Vyk(h, kTx, 1, 1); }, 0),
      Status(
          "Get_Message_Address_Vyk (the walk pointer)",
          [h] {
            BYTE* at = nullptr;
            return Get_Message_Address_Vyk(h, kTx, 1, &at);
          },
          0),
      // Transmit FIFOs: the list pointer and the FIFO headers.
      Status(
          "Allocate_Transmit_FIFO_Vyk",
          [h] { return Allocate_Transmit_FIFO_Vyk(h, kFifoTx, 1, 16, 100); }, 0),
      Status(
          "Set_Transmit_FIFO_Size_Vyk",
          [h] { return Set_Transmit_FIFO_Size_Vyk(h, kFifoTx, 0, 8); }, 0),
      Status(
          "Set_Transmit_FIFO_StopIndex_Vyk",
          [h] { return Set_Transmit_FIFO_StopIndex_Vyk(h, kFifoTx, 0, 4); }, 0),
      Status(
          "Set_Transmit_FIFO_InterruptIndex_Vyk",
          [h] { return Set_Transmit_FIFO_InterruptIndex_Vyk(h, kFifoTx, 0, 4); }, 0),
      Status(
          "Load_Transmit_FIFO_Vyk",
          [h] {
            int loaded = 0;
            int first = 0;
            return Load_Transmit_FIFO_Vyk(h, kFifoTx, 0, records, 1, &loaded, &first);
          },
          0),
      Status(
          "Get_Transmit_FIFO_NextTransmitIndex_Vyk",
          [h] {
            int next = 0;
            return Get_Transmit_FIFO_NextTransmitIndex_Vyk(h, kFifoTx, 0, &next);
          },
          0),
      Status(
          "Load_Transmit_FIFO_numtransmittedVyk",
          [h] { return Load_Transmit_FIFO_numtransmittedVyk(h, kFifoTx, 0, 0); }, 0),
  };
  RunWriteCases(cases);
  // Time-tagged transmit last: its ring takes the merged buffer's place.
  ASSERT_EQ(Setup_Ttag_Mode_Vyk(h, 0, nullptr), 0);
  RunWriteCases({Status(
      "Add_TTAG_Data_Vyk",
      [h] {
        int added = 0;
        const int rc = Add_TTAG_Data_Vyk(h, ttag, 2, &added);
        return rc != 0 ? rc : added == 2 ? 0 : -1;
      },
      0)});
}

// Opening: the first opening of a module that does not answer fails with
// the channel's error and leaves no slot open; re-initialising and
// attaching an open one fail the same way and keep it open.
TEST_P(A429Silent, OpeningAModuleThatDoesNotAnswerFails) {
  const WORD d = dev();
  auto openOnce = [d] {
    const int r = Init_Module_Vyk(d, kA429Module, 0x0007, 0x0002);
    if (r >= 0) Release_Module_Vyk(r);
    return r;
  };
  // The opening makes its own connection, which a silent device refuses
  // with the connection's error.
  Case first = Succeeds("Init_Module_Vyk (first opening)", openOnce);
  first.connects = true;
  RunCases({first});
  Silence(true);
  EXPECT_LT(openOnce(), 0);
  Silence(false);
  EXPECT_EQ(Select_Module_Vyk(d, kA429Module), VYK_ERR_OUT_OF_RANGE)
      << "a failed first opening left a slot open";

  h_ = Init_Module_Vyk(d, kA429Module, 0x0007, 0x0002);
  ASSERT_GE(h_, 0);
  RunCases({
      Succeeds("Init_Module_Vyk (again)",
               [d] { return Init_Module_Vyk(d, kA429Module, 0x0007, 0x0002); }),
      Succeeds("Attach_Module_Vyk",
               [d] {
                 usint enabled = 0;
                 usint transmit = 0;
                 return Attach_Module_Vyk(d, kA429Module, &enabled, &transmit);
               }),
  });
  EXPECT_EQ(Select_Module_Vyk(d, kA429Module), h_)
      << "a failed re-initialisation closed the module";
  // The reset test's own answer for a module that does not acknowledge.
  EXPECT_EQ(Test_Qorb_ModuleReset_Vyk(h_), 0);
  Silence(true);
  EXPECT_EQ(Test_Qorb_ModuleReset_Vyk(h_), VYK_ERR_NO_RESET_ACK);
  Silence(false);
}

INSTANTIATE_TEST_SUITE_P(Roads, A429Silent, ::testing::Values(Road::Udp, Road::Usb2), RoadName);

}  // namespace
}  // namespace silent
