// The discrete library's error texts: what its table must satisfy, a few
// texts byte for byte, and the texts of codes it does not list.
#include "discrete.h"

#include <string.h>

#include <string>
#include <thread>

#include <gtest/gtest.h>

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
  // names as the board library's texts give them.
  ExpectTextTable(DiscreteText, JoinCodeNames({kDiscreteCodeNames, kKernelCodeNames}), -4000, 100,
                  "\n");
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

TEST(DiscErrText, CodesWithoutATextAreNamed) {
  EXPECT_STREQ(Print_Error_DISCR(-1033), "No such error -1033\n");
  EXPECT_STREQ(Print_Error_DISCR(0), "No such error 0\n");
  EXPECT_STREQ(Print_Error_DISCR(-2147483647 - 1), "No such error -2147483648\n");
  // Each thread formats into a buffer of its own.
  std::string other;
  std::thread t([&] { other = Print_Error_DISCR(-7); });
  const char* mine = Print_Error_DISCR(-8);
  t.join();
  EXPECT_EQ(other, "No such error -7\n");
  EXPECT_STREQ(mine, "No such error -8\n");
}

TEST(DiscErrText, CopiesAreCutAndTerminated) {
  char buf[16];
  memset(buf, 'x', sizeof buf);
  EXPECT_EQ(Get_Error_String_DISCR(-502, 10, buf), 0);
  EXPECT_STREQ(buf, "No comple");
  EXPECT_EQ(buf[10], 'x');  // nothing past errlen
  EXPECT_EQ(Get_Error_String_DISCR(-502, 1, buf), 0);
  EXPECT_STREQ(buf, "");
  char whole[128];
  EXPECT_EQ(Get_Error_String_DISCR(-33, sizeof whole, whole), 0);
  EXPECT_STREQ(whole, Print_Error_DISCR(-33));
  EXPECT_EQ(Get_Error_String_DISCR(-33, 0, whole), DISCR_EINVAL);
  EXPECT_EQ(Get_Error_String_DISCR(-33, 10, nullptr), DISCR_EINVAL);
}

}  // namespace
