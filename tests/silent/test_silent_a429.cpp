// test_silent_a429.cpp: the ARINC 429 library's status, count, revision,
// peek and time queries on a remote module that stops answering.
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
    b2drmReadWordFromDpr(VykAddr(h_, 0), "settle", VykBridge(h_));
    A429().Memory().Write16(offset, value);
  }
  int h_ = -1;
};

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
      Count("Read_Revision_Vyk", [h] { return Read_Revision_Vyk(h); }, 700),
      Count("Read_Rcvd_Data_Word_Cnt_Vyk", [h] { return Read_Rcvd_Data_Word_Cnt_Vyk(h, 0); }, 7),
      Count("Read_Rcvd_Error_Cnt_Vyk", [h] { return Read_Rcvd_Error_Cnt_Vyk(h, 0); }, 3),
      Count("Read_Tx_Loop_Cnt_Vyk", [h] { return Read_Tx_Loop_Cnt_Vyk(h, 1); }, 5),
      Count("Read_Tx_Total_Words_Sent_Vyk", [h] { return Read_Tx_Total_Words_Sent_Vyk(h, 1); }, 9),
      Count("Read_Merge_Rcvd_Word_Cnt_Vyk", [h] { return Read_Merge_Rcvd_Word_Cnt_Vyk(h); }, 11),
      Count("Read_Merge_Error_Cnt_Vyk", [h] { return Read_Merge_Error_Cnt_Vyk(h); }, 2),
      Count("Read_Channel_Status_Vyk", [h] { return Read_Channel_Status_Vyk(h, 0); }, 0),
      Count("Read_Merge_Status_Vyk", [h] { return Read_Merge_Status_Vyk(h); }, 0),
      Status("Readback_Filter_Entry_Vyk (no filter table)", [h] { return Readback_Filter_Entry_Vyk(h, 0, 0x31); },
             kNoFilter),
      Status("Set_Transmit_Message_Once_Vyk (its revision test)",
             [h] { return Set_Transmit_Message_Once_Vyk(h, 1, 0); }, kNoSendOnce),
      Through<BYTE>("Read_Lkup_Current_Lbl_Vyk", [h](BYTE* v) { return Read_Lkup_Current_Lbl_Vyk(h, 0, v); }, 0,
                    Text(0x12)),
      Status("Read_Lkup_Data_Vyk (no look-up table)",
             [h] {
               LOOKUP_VYK entry{};
               return Read_Lkup_Data_Vyk(h, 0, 0x31, &entry);
             },
             kNoNewData),
      Through<usint>("Zav_Peek_WORD_Vyk", [h](usint* v) { return Zav_Peek_WORD_Vyk(h, 0x100, v); }, 0, Text(0x1234)),
      Through<BYTE>("Zav_Peek_BYTE_Vyk", [h](BYTE* v) { return Zav_Peek_BYTE_Vyk(h, 0x101, v); }, 0, Text(0x12)),
      Through<DWORD>("Zav_Peek_DWORD_Vyk", [h](DWORD* v) { return Zav_Peek_DWORD_Vyk(h, 0x100, v); }, 0,
                     Text(0x56781234)),
      Through<DWORD>("Zav_Peek_Word_Buffer_Vyk (three bytes)",
                     [h](DWORD* v) {
                       BYTE b[3] = {};
                       const int rc = Zav_Peek_Word_Buffer_Vyk(h, 0x100, b, 3);
                       *v = b[0] | (b[1] << 8) | (b[2] << 16);
                       return rc;
                     },
                     0, Text(0x781234)),
      Status("Get_ModuleIrigTime_Vyk",
             [h] {
               t_IrigOnModuleTime t{};
               return Get_ModuleIrigTime_Vyk(h, &t);
             },
             0),
  };
  RunCases(cases);
}

INSTANTIATE_TEST_SUITE_P(Roads, A429Silent, ::testing::Values(Road::Udp, Road::Usb2), RoadName);

}  // namespace
}  // namespace silent
