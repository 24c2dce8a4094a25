// test_qorbmgmt.cpp: the management registers of module 4 through
// CQORBInterface, against the simulated device's management firmware over
// UDP on loopback: network settings and their programming sequence,
// identification, revisions, debug level, battery and power flags.
#include "qorbservice.h"

#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "errcodes.h"
#include "servicefixture.h"
#include "simdevice.h"
#include "simmgmt.h"
#include "simudp.h"
#include "waithooks_testhooks.h"

namespace {

using zavsim::ManagementConfig;

// Every Peek16, Poke16 and fault below names this module, where the management registers live.
constexpr unsigned kMgmt = 4;

// Programming never ends within a few ms here.
uint32_t TinyTimeout(uint32_t ms) { return ms < 2 ? ms : 2; }

// Tests that need a fresh device for each case build their own UdpSim and CQORBInterface instead
// of using these members.
class Management : public ::testing::Test {
 protected:
  // Starts the device with `config` and connects to it.
  void Start(const ManagementConfig& config = ManagementConfig()) {
    ASSERT_TRUE(sim_.ok()) << sim_.why();
    // The firmware exists before the connect, so it answers from the first request; firmware_
    // keeps it for the counters the tests check.
    firmware_ = std::make_unique<zavsim::SimManagementFirmware>(sim_.device(), config);
    char ip[] = "127.0.0.1";
    ASSERT_EQ(qorb_.NETConnect_Qorb(ip, static_cast<eQorbUDPport>(sim_.port())), 0);
    // Clearing after the connect keeps the connect's own traffic out of Writes().
    sim_.device().ClearRequests();
  }
  zavsim::SimDevice& device() { return sim_.device(); }
  // Offsets of module 4 written since the last ClearRequests, in order.
  std::vector<uint32_t> Writes() {
    std::vector<uint32_t> offsets;
    for (const auto& r : device().Requests()) {
      // Only write requests are kept, by offset, in the order the device received them.
      if (r.header.write()) offsets.push_back(r.header.offset);
    }
    return offsets;
  }
  // Every reply to reads of this module 4 offset is lost.
  void LoseReplies(uint32_t offset) {
    zavsim::FaultSpec f;
    f.kind = zavsim::FaultKind::DropReply;
    f.module = kMgmt;
    f.offset = offset;
    f.count = -1;
    device().AddFault(f);
  }

  // Members are destroyed in reverse order: qorb_ first, then firmware_, then sim_, so the
  // firmware never outlives the device it was given.
  zavsim::UdpSim sim_;
  std::unique_ptr<zavsim::SimManagementFirmware> firmware_;
  CQORBInterface qorb_;
};

// The IP lands at offsets 496 and 498, two octets per word with the first octet in the high byte.
// The MAC fills 480 to 486, right-aligned, with a top word of 0.
TEST_F(Management, NetSettingsAreWrittenProgrammedAndReadBack) {
  Start();
  char ip[] = "10.1.2.3";
  char mac[] = "00:11:22:33:44:55";
  EXPECT_EQ(qorb_.SetNetInfo_Qorb(ip, mac), 0);
  EXPECT_EQ(device().Peek16(kMgmt, 496), 0x0A01);
  EXPECT_EQ(device().Peek16(kMgmt, 498), 0x0203);
  EXPECT_EQ(device().Peek16(kMgmt, 480), 0x0000);
  EXPECT_EQ(device().Peek16(kMgmt, 482), 0x0011);
  EXPECT_EQ(device().Peek16(kMgmt, 484), 0x2233);
  EXPECT_EQ(device().Peek16(kMgmt, 486), 0x4455);
  // The guard word at 256 belongs to the programming sequence; the firmware counts one start write
  // and one commit for it.
  EXPECT_EQ(device().Peek16(kMgmt, 256), ManagementConfig::kGuardWord);
  EXPECT_EQ(firmware_->StartWrites(), 1);
  EXPECT_EQ(firmware_->Commits(), 1);
  EXPECT_EQ(firmware_->CommittedIp(), 0x0A010203u);
  EXPECT_EQ(firmware_->CommittedMac(), 0x001122334455ull);

  char ipOut[32] = "", macOut[32] = "";
  // It starts as a valid port, so the enInvalidPort below shows that GetNetInfo_Qorb wrote it.
  eQorbUDPport port = en1553UDPport;
  EXPECT_EQ(qorb_.GetNetInfo_Qorb(ipOut, macOut, &port), 0);
  EXPECT_STREQ(ipOut, "10.1.2.3");
  EXPECT_STREQ(macOut, "00:11:22:33:44:55");
  EXPECT_EQ(port, enInvalidPort);

  char ip2[] = "192.168.200.7";
  char dashed[] = "a0-b1-c2-d3-e4-f5";
  // MAC groups may be separated by dashes and given in lower case; they are read back in upper
  // case with colons.
  EXPECT_EQ(qorb_.SetNetInfo_Qorb(ip2, dashed), 0);
  EXPECT_EQ(qorb_.GetNetInfo_Qorb(ipOut, macOut, &port), 0);
  EXPECT_STREQ(ipOut, "192.168.200.7");
  EXPECT_STREQ(macOut, "A0:B1:C2:D3:E4:F5");
}

// Each row has one malformed text: too few groups, an octet out of range, an empty IP or mixed
// separators. Writes() staying empty shows that both texts are checked before any register is
// written.
TEST_F(Management, BadSettingsTextsWriteNothing) {
  Start();
  const struct {
    const char* ip;
    const char* mac;
    int want;
  } cases[] = {
      {"10.0.0", "00:11:22:33:44:55", eNet_InvalidIpAddr},
      {"10.0.0.256", "00:11:22:33:44:55", eNet_InvalidIpAddr},
      {"", "00:11:22:33:44:55", eNet_InvalidIpAddr},
      {"10.0.0.1", "00:11:22:33:44", eNet_InvalidMacAddr},
      {"10.0.0.1", "00:11:22:33:44:155", eNet_InvalidMacAddr},
      {"10.0.0.1", "00:11-22:33:44:55", eNet_InvalidMacAddr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.ip) + " " + c.mac);
    std::string ip = c.ip, mac = c.mac;
    EXPECT_EQ(qorb_.SetNetInfo_Qorb(ip.data(), mac.data()), c.want);
    EXPECT_TRUE(Writes().empty());
  }
  // With both pointers null, the IP is checked first and its error is returned.
  EXPECT_EQ(qorb_.SetNetInfo_Qorb(nullptr, nullptr), eNet_InvalidIpAddr);
}

// Each row sets the status after the guard word, how many status reads stay busy, and the final
// status. A not-ready status stops the sequence before any start write; only success commits.
TEST_F(Management, ProgrammingSequenceOutcomes) {
  const struct {
    const char* name;
    uint16_t ready;  // Status after the guard word
    int busyReads;   // < 0: programming never ends
    uint16_t final;
    int want;
    int starts;
  } cases[] = {
      {"commits", 0x9F, 3, 0x9F, 0, 1},
      {"not ready", 0x80, 0, 0x9F, eInvalidQorbMod4Status, 0},
      {"programming failed", 0x9F, 1, 0xE3, eQorbProgrammingFailed, 1},
      {"programming never ends", 0x9F, -1, 0x9F, eQorbProgrammingFailed, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the endless case has its time bound cut: the others must finish
    // within the real one, however slow the machine.
    ScopedWaitHooks hooks(nullptr, c.busyReads < 0 ? TinyTimeout : nullptr);
    // A fresh device per row, so the counters and registers start clean; the fixture's sim_ is not
    // used here.
    zavsim::UdpSim sim;
    ASSERT_TRUE(sim.ok());
    ManagementConfig config;
    config.readyStatus = c.ready;
    config.busyReads = c.busyReads;
    config.finalStatus = c.final;
    zavsim::SimManagementFirmware firmware(sim.device(), config);
    CQORBInterface qorb;
    char ip[] = "127.0.0.1";
    ASSERT_EQ(qorb.NETConnect_Qorb(ip, static_cast<eQorbUDPport>(sim.port())), 0);
    char newIp[] = "10.1.2.3";
    char mac[] = "00:11:22:33:44:55";
    EXPECT_EQ(qorb.SetNetInfo_Qorb(newIp, mac), c.want);
    EXPECT_EQ(firmware.StartWrites(), c.starts);
    EXPECT_EQ(firmware.Commits(), c.want == 0 ? 1 : 0);
  }
}

// With every read of the status word at 494 lost, SetNetInfo_Qorb fails before its start write,
// and with a channel error rather than eQorbProgrammingFailed: a status it could not read is never
// taken as an outcome.
TEST_F(Management, FailedStatusReadIsNeverSuccess) {
  ScopedWaitHooks hooks(nullptr, TinyTimeout);
  Start();
  LoseReplies(494);
  char ip[] = "10.1.2.3";
  char mac[] = "00:11:22:33:44:55";
  const int rc = qorb_.SetNetInfo_Qorb(ip, mac);
  EXPECT_NE(rc, 0);
  EXPECT_NE(rc, eQorbProgrammingFailed);
  EXPECT_EQ(firmware_->StartWrites(), 0);
  WORD status = 0x1234;
  // GetQORBstatus_Qorb reads that same word and so fails with the same code.
  EXPECT_EQ(qorb_.GetQORBstatus_Qorb(&status), rc);
}

TEST_F(Management, IdentificationAndRevisions) {
  ManagementConfig config;
  config.serialNumber = 4711;
  config.fwRevMajor = 3;
  config.fwRevMinor = 14;
  config.fpgaRevision = 0x0123;
  config.debugLevel = 2;
  Start(config);
  WORD serial = 0, major = 0, minor = 0, level = 0, status = 7;
  EXPECT_EQ(qorb_.GetZavSerialNumber_Qorb(&serial), 0);
  EXPECT_EQ(serial, 4711);
  EXPECT_EQ(qorb_.GetFirmwareRev_Qorb(&major, &minor), 0);
  EXPECT_EQ(major, 3);
  EXPECT_EQ(minor, 14);
  // The FPGA revision 0x0123 comes back as 18 and 3, which are 0x12 and 0x3: the value split at
  // its low four bits.
  EXPECT_EQ(qorb_.GetHardwareRev_Qorb(&major, &minor), 0);
  EXPECT_EQ(major, 18);
  EXPECT_EQ(minor, 3);
  EXPECT_EQ(qorb_.GetDebugLevel_Qorb(&level), 0);
  EXPECT_EQ(level, 2);
  EXPECT_EQ(qorb_.SetDebugLevel_Qorb(5), 0);
  EXPECT_EQ(qorb_.GetDebugLevel_Qorb(&level), 0);  // writes are not answered: read after
  EXPECT_EQ(level, 5);
  // The new level sits at offset 478, the word GetDebugLevel_Qorb reads.
  EXPECT_EQ(device().Peek16(kMgmt, 478), 5);
  EXPECT_EQ(qorb_.GetQORBstatus_Qorb(&status), 0);
  EXPECT_EQ(status, 0);
}

// Without a connect, each call returns eDeviceNotConnected and leaves its outputs as they were;
// IsBatteryInstalled_Qorb gives false.
TEST_F(Management, DisconnectedObjectTouchesNothing) {
  CQORBInterface qorb;
  WORD major = 11, minor = 12;
  EXPECT_EQ(qorb.GetHardwareRev_Qorb(&major, &minor), eDeviceNotConnected);
  EXPECT_EQ(major, 11);
  EXPECT_EQ(minor, 12);
  char ip[32] = "keep", mac[32] = "keep";
  EXPECT_EQ(qorb.GetNetInfo_Qorb(ip, mac, nullptr), eDeviceNotConnected);
  EXPECT_STREQ(ip, "keep");
  char newIp[] = "10.0.0.1", newMac[] = "00:11:22:33:44:55";
  EXPECT_EQ(qorb.SetNetInfo_Qorb(newIp, newMac), eDeviceNotConnected);
  char text[16] = "keep";
  EXPECT_EQ(qorb.GetZavSerialNumberStr_Qorb(text), eDeviceNotConnected);
  EXPECT_STREQ(text, "keep");
  t_QorbPowerFlags flags;
  memset(&flags, 0, sizeof flags);
  EXPECT_EQ(qorb.GetQorbPowerFlags_Qorb(&flags), eDeviceNotConnected);
  EXPECT_FALSE(flags.flag_BatteryInstalled);
  t_BatteryInfo battery;
  EXPECT_EQ(qorb.GetQorbBatteryStatus_Qorb(&battery, &flags), eDeviceNotConnected);
  EXPECT_FALSE(qorb.IsBatteryInstalled_Qorb());
}

// For board 0x5502 the text also depends on the type of module 0: 5 gives the 1553 form, 4 the
// 0429 form, and 7 gives ekappluey. Board 0x1234 fails outright.
TEST_F(Management, SerialStringByBoardAndModuleType) {
  const struct {
    uint16_t board;
    uint16_t module;
    int want;
    const char* text;
  } cases[] = {
      {0x5502, 5, 0, "CZAV1553012345"}, {0x5502, 4, 0, "CZAV0429012345"},
      {0x5502, 7, ekappluey, ""},       {0x5505, 5, 0, "12345"},
      {0x5505, 4, ekappluey, ""},       {0x8ACC, 0, 0, "CZAVRUVO012345"},
      {0x5507, 0, 0, "CZAV1553012345"}, {0x5508, 0, 0, "CZAVQORB212345"},
      {0x5509, 0, 0, "12345"},          {0x1234, 0, ekappluey, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.board);
    zavsim::UdpSim sim;
    ASSERT_TRUE(sim.ok());
    ManagementConfig config;
    config.boardType = c.board;
    config.moduleType0 = c.module;
    zavsim::SimManagementFirmware firmware(sim.device(), config);
    CQORBInterface qorb;
    char ip[] = "127.0.0.1";
    ASSERT_EQ(qorb.NETConnect_Qorb(ip, static_cast<eQorbUDPport>(sim.port())), 0);
    // 15 bytes hold the 14 characters of the longest form plus its terminator.
    char text[15] = "";
    EXPECT_EQ(qorb.GetZavSerialNumberStr_Qorb(text), c.want);
    EXPECT_STREQ(text, c.text);
  }
}

// The data connector gives the prefix C and the power connector P. Prefixed forms pad the number
// to six digits, plain forms to five. An unknown connector or type gives eInvalidUsbSerStrParam
// and an empty text.
TEST(SerialString, Formats) {
  const struct {
    WORD serial;
    uint32_t connector;
    uint32_t type;
    int want;
    const char* text;
  } cases[] = {
      {12345, enUsbDataConnector, enZavQorb2, 0, "CZAVQORB212345"},
      {12345, enUsbDataConnector, enZav1553RQorbJx, 0, "12345"},
      {7, enUsbPowerConnector, enZav1553QorbJx, 0, "PZAV1553000007"},
      {65535, enUsbPowerConnector, enKez429QorbVyk, 0, "PZAV0429065535"},
      {1, enUsbDataConnector, enZavRuvoBruxII, 0, "CZAVRUVO000001"},
      {1, enUsbDataConnector, enZavTesk2, 0, "00001"},
      {1, 'X', enZavQorb2, eInvalidUsbSerStrParam, ""},
      {1, enInvalidConnector, enZavQorb2, eInvalidUsbSerStrParam, ""},
      {1, enUsbDataConnector, 7, eInvalidUsbSerStrParam, ""},
  };
  for (const auto& c : cases) {
    char text[15] = "";
    EXPECT_EQ(
        CQORBInterface::ZavSerNumToUsbSerString(c.serial, static_cast<eUsbConnector>(c.connector),
                                                static_cast<eQorbDeviceType>(c.type), text),
        c.want);
    EXPECT_STREQ(text, c.text);
  }
  char text[15] = "";
  // Protocol values are also accepted in place of a device type, each with its own prefixed form;
  // enInvalidProtocol is rejected.
  EXPECT_EQ(CQORBInterface::ZavSerNumToUsbSerString(5, enUsbDataConnector, en429Protocol, text), 0);
  EXPECT_STREQ(text, "CZAV0429000005");
  EXPECT_EQ(CQORBInterface::ZavSerNumToUsbSerString(5, enUsbDataConnector, en1553Protocol, text),
            0);
  EXPECT_STREQ(text, "CZAV1553000005");
  EXPECT_EQ(CQORBInterface::ZavSerNumToUsbSerString(5, enUsbDataConnector, enInvalidProtocol, text),
            eInvalidUsbSerStrParam);
}

// The battery block is 16 words from offset 320. Its word 8 is the power-status word at 336, since
// 320 + 8 × 2 = 336. Each word is 0x100 plus its index, so voltage 0x10B is word 11 and
// reserved[2] 0x10F is word 15.
TEST_F(Management, BatteryBlockAndPowerFlags) {
  ManagementConfig config;
  for (int i = 0; i < 16; ++i) config.battery[i] = static_cast<uint16_t>(0x100 + i);
  config.battery[8] = 1u << 14;  // power status: only the battery bit set
  Start(config);
  t_BatteryInfo battery;
  memset(&battery, 0, sizeof battery);
  t_QorbPowerFlags flags;
  // The flags start all true, so the one found false below was written by the call.
  memset(&flags, 1, sizeof flags);
  EXPECT_EQ(qorb_.GetQorbBatteryStatus_Qorb(&battery, &flags), 0);
  EXPECT_EQ(battery.request, 0x100);
  EXPECT_EQ(battery.voltage, 0x10B);
  EXPECT_EQ(battery.reserved[2], 0x10F);
  // A flag is true when its bit is clear, so bit 14 alone makes flag_BatteryInstalled false and
  // every other flag true. IsBatteryInstalled_Qorb, in contrast, gives true for this word and
  // false for the 0 written below.
  EXPECT_FALSE(flags.flag_BatteryInstalled);
  EXPECT_TRUE(flags.flag_CommPortSuspended);
  EXPECT_TRUE(qorb_.IsBatteryInstalled_Qorb());

  device().Poke16(kMgmt, 336, 0);
  memset(&flags, 0, sizeof flags);
  EXPECT_EQ(qorb_.GetQorbPowerFlags_Qorb(&flags), 0);
  // Reading the struct as an array of bools holds only while t_QorbPowerFlags contains bool fields
  // alone.
  const bool* each = reinterpret_cast<const bool*>(&flags);
  for (size_t i = 0; i < sizeof flags; ++i) EXPECT_TRUE(each[i]) << i;
  EXPECT_FALSE(qorb_.IsBatteryInstalled_Qorb());
}

// Each row sets one bit and expects the field at the given offset false and every other field
// true.
TEST(PowerFlags, EachFlagHasItsBit) {
  const struct {
    unsigned bit;
    size_t field;
  } cases[] = {
      {4, offsetof(t_QorbPowerFlags, flag_PowerPortHasPower)},
      {5, offsetof(t_QorbPowerFlags, flag_PowerPortExceedsSafeCurrent)},
      {1, offsetof(t_QorbPowerFlags, flag_PowerPortExceedsSafeChargerCurrent)},
      {3, offsetof(t_QorbPowerFlags, flag_PowerPortExceedsSafePcUsbCurrent)},
      {8, offsetof(t_QorbPowerFlags, flag_CommPortEnumerated)},
      {6, offsetof(t_QorbPowerFlags, flag_CommPortHasPower)},
      {7, offsetof(t_QorbPowerFlags, flag_CommPortExceedsSafeCurrent)},
      {11, offsetof(t_QorbPowerFlags, flag_CommPortSuspended)},
      {14, offsetof(t_QorbPowerFlags, flag_BatteryInstalled)},
  };
  for (const auto& c : cases) {
    t_QorbPowerFlags flags;
    CQORBInterface::InterpretQorbPowerFlags_QORB(static_cast<WORD>(1u << c.bit), &flags);
    const bool* each = reinterpret_cast<const bool*>(&flags);
    for (size_t i = 0; i < sizeof flags; ++i) EXPECT_EQ(each[i], i != c.field) << c.bit << " " << i;
  }
  // A null output must be accepted without a crash.
  CQORBInterface::InterpretQorbPowerFlags_QORB(0, nullptr);
}

// Both reads fail, so the flags keep their false values and the battery block its 0x77 bytes;
// IsBatteryInstalled_Qorb stays false even with 0xFFFF in the status word.
TEST_F(Management, FailedPowerReadsDecodeNothing) {
  ScopedWaitHooks hooks(nullptr, TinyTimeout);
  ManagementConfig config;
  config.battery[8] = 0xFFFF;
  Start(config);
  LoseReplies(320);  // the battery block read
  LoseReplies(336);  // the power-status word read
  t_QorbPowerFlags flags;
  memset(&flags, 0, sizeof flags);
  t_BatteryInfo battery;
  memset(&battery, 0x77, sizeof battery);
  EXPECT_NE(qorb_.GetQorbPowerFlags_Qorb(&flags), 0);
  EXPECT_NE(qorb_.GetQorbBatteryStatus_Qorb(&battery, &flags), 0);
  const bool* each = reinterpret_cast<const bool*>(&flags);
  for (size_t i = 0; i < sizeof flags; ++i) EXPECT_FALSE(each[i]) << i;
  // 0x77 in every byte makes each WORD 0x7777, so this shows the battery block was not written.
  EXPECT_EQ(battery.request, 0x7777);
  EXPECT_FALSE(qorb_.IsBatteryInstalled_Qorb());
}

TEST_F(Management, ErrorLinesOfFailedRegisterReads) {
  ScopedWaitHooks hooks(nullptr, TinyTimeout);
  Start();
  // One offset per getter called below, in the same order, so that each getter fails and logs its
  // error line.
  for (uint32_t offset : {270u, 284u, 32u, 478u, 494u, 320u}) LoseReplies(offset);
  // Logging must start before the failing calls and stop before the file is read back.
  qorb_.QorbStartDebug("mgmt.log");
  WORD a = 0, b = 0;
  t_BatteryInfo battery;
  EXPECT_NE(qorb_.GetZavSerialNumber_Qorb(&a), 0);
  EXPECT_NE(qorb_.GetFirmwareRev_Qorb(&a, &b), 0);
  EXPECT_NE(qorb_.GetHardwareRev_Qorb(&a, &b), 0);
  EXPECT_NE(qorb_.GetDebugLevel_Qorb(&a), 0);
  EXPECT_NE(qorb_.GetQORBstatus_Qorb(&a), 0);
  EXPECT_NE(qorb_.GetQorbBatteryStatus_Qorb(&battery, nullptr), 0);
  device().ClearFaults();
  // Once the faults are cleared, the same read succeeds and logs its Info line.
  EXPECT_EQ(qorb_.GetQorbBatteryStatus_Qorb(&battery, nullptr), 0);
  qorb_.QorbStopDebug();
  const std::string log = ReadWholeFile("mgmt.log");
  for (
      const char* lead : {
          "Error in GetZavSerialNumber_Qorb while attempting to read the Zavtronic serial number: ",
          "Error in GetFirmwareRev_Qorb while attempting to read the Major or Minor Firmware Revision: ",
          "Error in GetHardwareRev_Qorb while attempting to read the FPGA Revision: ",
          "Error in GetDebugLevel_Qorb while attempting to read the Debug Level: ",
          "Error in GetQORBstatus_Qorb while attempting to read the Status: ",
      }) {
    // Each lead must begin a line, so it is searched after a newline; the error text that follows
    // is not checked.
    EXPECT_NE(log.find(std::string("\n") + lead), std::string::npos) << lead;
  }
  // Offset 0x140 is 320, the battery block read above.
  EXPECT_NE(
      log.find(
          "[GetQorbBatteryStatus_Qorb] Error: Failed to read Battery Info from [module 4, offset 0x140]\n"),
      std::string::npos);
  EXPECT_NE(
      log.find(
          "[GetQorbBatteryStatus_Qorb] Info: Read Battery Info from [module 4, offset 0x140]\n"),
      std::string::npos);
}

}  // namespace
