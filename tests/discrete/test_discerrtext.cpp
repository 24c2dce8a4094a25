// The discrete library's error texts: what its table must satisfy, a few
// texts byte for byte, the access layer's texts for the codes it hands on,
// and the texts of codes nobody lists.
#include "discrete.h"

#include <string.h>

#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "errcodes.h"
#include "errtextchecks.h"
#include "kernelcodenames.h"

namespace {

std::string DiscreteText(int code) { return Print_Error_DISCR(code); }

// The library's own codes, by the names their texts carry.
const CodeName kDiscreteCodeNames[] = {
    {DISCR_EINVAL, "einval"},
    {DISCR_ESIM_NO_MEM, "sim_no_mem"},
    {DISCR_ENOID, "enoid"},
    {DISCR_ETIMEOUTRESET, "etimeoutreset"},
    {DISCR_EWRNGMODULE, "ewrngmodule"},
    {DISCR_ENOMODULE, "enomodule"},
    {DISCR_EBADHANDLE, "ebadhandle"},
    {DISCR_EBOARDTOOMANY, "eboardtoomany"},
    {DISCR_ENOTSUPPORTED, "enotsupported"},
    {DISCR_EBADDISNUM, "ebaddisnum"},
    {DISCR_ESTARTED, "estarted"},
    {DISCR_EDISFIFOEMPTY, "edisFIFOempty"},
    {DISCR_EDESIG, "edesig"},
    {DISCR_ESTOPPED, "estopped"},
    {DISCR_ENOIRIGMODESET, "eNoIrigModeSet"},
    {DISCR_EIRIGTIMETAGSET, "eIrigTimetagSet"},
};

TEST(DiscErrText, EachCodeHasOneTextEndingInItsName) {
  // Its own codes and those of the kernel driver interface, under the same
  // names as the board library's texts give them; every other code the
  // access layer lists (the channel's codes among them) gets the access
  // layer's text and the newline.
  ExpectTextTable(DiscreteText, JoinCodeNames({kDiscreteCodeNames, kKernelCodeNames}), -4000, 100,
                  "\n", Unlisted::HandedOn);
}

TEST(DiscErrText, TextsAsCallersHaveAlwaysReadThem) {
  ExpectTexts(
      DiscreteText,
      {
          {-2, "Illegal value used as input [einval]\n"},
          {-5, "Not enough memory for Simulation [sim_no_mem]\n"},
          {-502, "No complete discrete data in FIFO [edisFIFOempty]\n"},
          {-506,
           "Called function Configure_IRIG_DISCR; use Read_FIFO_Discretes_IRIG_DISCR [eIrigTimetagSet]\n"},
          {-1019,
           "Error allocating resources. see readme for details on resource allocation problems[eallocresources]\n"},
          {-1041, "Designated card is not a PCIZolt card [ekernelnotZoltcard]\n"},
      });
}

TEST(DiscErrText, CodesTheAccessLayerListsGetItsTextAndTheNewline) {
  // What a silent device's channel reports, a bad bridge handle, a vendor
  // status.
  const int codes[] = {eReadPacketTimeout,
                       eReadReplyTimeout,
                       eReadTimeout,
                       eReadIo,
                       eBadRDHandle,
                       eFifoRWNotSupported,
                       ZavFtStatusCode(eFT_INVALID_HANDLE)};
  for (int code : codes) {
    SCOPED_TRACE(code);
    EXPECT_EQ(DiscreteText(code), std::string(Print_Error_QORB(code)) + "\n");
  }
  EXPECT_STREQ(Print_Error_DISCR(eReadPacketTimeout),
               "NIC Select function timed out while waiting for a read [eReadPacketTimeout]\n");
  // The library's own row wins over the access layer's.
  EXPECT_STREQ(Print_Error_DISCR(-1038),
               "Wait for Interrupt function returned with timeout [ekerneltimeout]\n");
}

TEST(DiscErrText, CodesNobodyListsAreNamed) {
  // 0 reports no failure and is answered as unlisted here.
  const int codes[] = {-1033, -3129, kFtStatusCapCode, -3232, -4000, 0, 7, -2147483647 - 1};
  for (int code : codes) {
    SCOPED_TRACE(code);
    EXPECT_EQ(DiscreteText(code), "No such error " + std::to_string(code) + "\n");
  }
  // The texts are kept for the life of the process, in one bounded table
  // behind a lock: threads asking at once each get their own code's text,
  // and a text given earlier stays as it was.
  const char* earlier = Print_Error_DISCR(-7);
  std::string other;
  std::thread t([&] { other = Print_Error_DISCR(-8); });
  const char* mine = Print_Error_DISCR(-9);
  t.join();
  EXPECT_EQ(other, "No such error -8\n");
  EXPECT_STREQ(mine, "No such error -9\n");
  EXPECT_STREQ(earlier, "No such error -7\n");
}

TEST(DiscErrText, CopiesAreCutAndTerminated) {
  // A text of the library's own, one handed on from the access layer and one
  // nobody lists, each cut inside, just before and after its newline.
  const int codes[] = {DISCR_EDISFIFOEMPTY, eReadPacketTimeout, -3232};
  for (int code : codes) {
    const std::string full = Print_Error_DISCR(code);
    struct Cut {
      int errlen;
      std::string want;
    };
    const Cut cuts[] = {
        {1, ""},
        {10, full.substr(0, 9)},
        {static_cast<int>(full.size()), full.substr(0, full.size() - 1)},
        {static_cast<int>(full.size()) + 1, full},
        {static_cast<int>(full.size()) + 5, full},
    };
    for (const Cut& c : cuts) {
      SCOPED_TRACE(testing::Message() << code << " in " << c.errlen << " bytes");
      char buf[160];
      memset(buf, 'x', sizeof buf);
      EXPECT_EQ(Get_Error_String_DISCR(code, c.errlen, buf), 0);
      EXPECT_EQ(std::string(buf), c.want);
      EXPECT_EQ(std::string(buf + c.want.size(), static_cast<size_t>(c.errlen) - c.want.size()),
                std::string(static_cast<size_t>(c.errlen) - c.want.size(), '\0'))
          << "the rest of errlen bytes cleared";
      EXPECT_EQ(buf[c.errlen], 'x') << "nothing past errlen";
    }
  }
  char whole[128];
  EXPECT_EQ(Get_Error_String_DISCR(-33, 0, whole), DISCR_EINVAL);
  EXPECT_EQ(Get_Error_String_DISCR(-33, -1, whole), DISCR_EINVAL);
  EXPECT_EQ(Get_Error_String_DISCR(-33, 10, nullptr), DISCR_EINVAL);
}

}  // namespace
