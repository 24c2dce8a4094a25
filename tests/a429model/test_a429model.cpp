// test_a429model.cpp: the ARINC 429 module firmware model, driven the way
// the library drives a module: register reads and writes through the UDP
// channel against the simulated remote device, and through a mapping of the
// kernel driver stand-in's bank; the same test bodies run on both.
#include "a429model.h"

#include <stddef.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "a429local.h"
#include "a429remote.h"
#include "dbgoptions.h"
#include "kernelboard.h"
#include "kerneldev.h"
#include "kernelirq.h"
#include "simudp.h"
#include "udpchannel.h"
#include "vykmem.h"

namespace {

using zavsim::A429Kind;
using zavsim::A429Model;
using zavsim::A429ModelConfig;
using zavsim::A429Rx;
using zavsim::A429Word;

// Byte offset of a field of the global block, the unit Host's Read and Write take.
#define GLB(field) static_cast<uint32_t>(offsetof(GLOBAL, field))
// Byte offset of a field in a channel's block: VYK_DPCHN_OFFSET of the channel plus the field's
// place in DPCHN.
#define CHN(channel, field) \
  static_cast<uint32_t>(VYK_DPCHN_OFFSET(channel) + offsetof(DPCHN, field))

// A local carrier whose module 0 has the whole memory map in bank 0.
const char kLocalBoard[] = R"(device 0
irq 11
signature 0x4005
boardtype 0x21
module 0 4
bank 0 0x80000000 0x10000
bank 4 0x80010000 0x200
)";
// Equals bank 0's physical address in kLocalBoard; the local module is placed at it.
constexpr uint64_t kLocalPhys = 0x80000000;
// Bank 0's length in kLocalBoard.
constexpr uint32_t kLocalLength = 0x10000;
// The module number every remote access and the remote module use.
constexpr unsigned kRemoteModule = 1;

// The host's side of a module: the accesses the library makes.
class Host {
 public:
  virtual ~Host() = default;
  virtual bool ok() const = 0;
  // Offsets are bytes; each access moves one 16-bit word.
  virtual uint16_t Read(uint32_t offset) = 0;
  virtual void Write(uint32_t offset, uint16_t value) = 0;
  virtual std::vector<uint16_t> ReadWords(uint32_t offset, unsigned n) = 0;
  // Lets the module act on everything written so far (remote writes are not
  // answered; a local module's processor looks at its registers in turn).
  virtual void Settle() = 0;
  // Direct access to the firmware model, used to feed words and set its behaviour.
  virtual A429Model& model() = 0;
  // Waits at most `ms` for the module's interrupt: 0, or the wait's code.
  virtual int WaitInterrupt(uint32_t ms) = 0;
  virtual uint32_t InterruptCount() = 0;

  // One Write per word, each 2 bytes past the previous one.
  void WriteWords(uint32_t offset, const std::vector<uint16_t>& words) {
    for (size_t i = 0; i < words.size(); ++i)
      Write(static_cast<uint32_t>(offset + 2 * i), words[i]);
  }
};

class RemoteHost : public Host {
 public:
  // If the simulator failed, the pointers stay null and ok() is false.
  explicit RemoteHost(const A429ModelConfig& config) {
    if (!sim_.ok()) return;
    module_ = std::make_unique<zavsim::A429RemoteModule>(sim_.device(), kRemoteModule, config);
    // Register traffic goes to the simulator's port. The second channel listens on the front's
    // interrupt port.
    channel_ = std::make_unique<CLinuxNicHost2Dpr>("127.0.0.1", sim_.port(), "0.0.0.0", 0);
    interrupts_ = std::make_unique<CLinuxNicHost2Dpr>("127.0.0.1", sim_.front().InterruptPort(),
                                                      "0.0.0.0", 0);
    interrupts_->SetInterruptState(true);
  }
  // channel_ is tested first because interrupts_ is dereferenced unguarded. The constructor
  // creates interrupts_ right after channel_.
  bool ok() const override { return channel_ && !!*channel_ && !!*interrupts_; }
  uint16_t Read(uint32_t offset) override {
    const uint16_t v = channel_->ReadWordFromDpr(kRemoteModule, offset);
    // Each read checks the channel's last error, so a lost answer fails the test at that read.
    EXPECT_EQ(channel_->GetLastError(), 0) << "read of " << offset;
    return v;
  }
  void Write(uint32_t offset, uint16_t value) override {
    channel_->WriteWordToDpr(kRemoteModule, offset, value);
  }
  std::vector<uint16_t> ReadWords(uint32_t offset, unsigned n) override {
    std::vector<uint16_t> out(n);
    channel_->ReadWordBufferFromDpr(kRemoteModule, offset, out.data(), n, 0);
    EXPECT_EQ(channel_->GetLastError(), 0) << "buffer read of " << offset;
    return out;
  }
  // Writes get no answer. A read does, so it returns only after the simulator has taken the writes
  // sent before it.
  void Settle() override { channel_->ReadWordFromDpr(kRemoteModule, 0); }
  A429Model& model() override { return module_->model(); }
  int WaitInterrupt(uint32_t ms) override {
    // Starts non-zero, so a wait that leaves err untouched does not look like success.
    int err = 1;
    interrupts_->Wait_For_Module_Interrupt(kRemoteModule, zavsim::kA429InterruptRequestOffset, ms,
                                           &err);
    return err;
  }
  uint32_t InterruptCount() override {
    // The module's interrupt counter, read as a 32-bit value from its memory.
    return channel_->ReadDWordFromDpr(kRemoteModule, zavsim::kA429InterruptCounterOffset);
  }

 private:
  zavsim::UdpSim sim_;
  std::unique_ptr<zavsim::A429RemoteModule> module_;
  std::unique_ptr<CLinuxNicHost2Dpr> channel_;
  std::unique_ptr<CLinuxNicHost2Dpr> interrupts_;
};

class LocalHost : public Host {
 public:
  // Without the model's thread unless asked: Settle() is then the module's
  // only chance to act, so the tests can count its looks.
  explicit LocalHost(const A429ModelConfig& config, bool runThread = false) {
    // An empty string means the board loaded; otherwise the text is kept in why_.
    why_ = LoadBoard(kLocalBoard);
    // Any failure here leaves base_ null, so ok() is false.
    if (!why_.empty() || OpenKernelDevice(0) != 0) return;
    void* base = nullptr;
    if (MapMemory(0, &base, 0) != 0) return;
    // Bank 0's mapping, indexed in 16-bit words.
    base_ = static_cast<volatile uint16_t*>(base);
    module_ = std::make_unique<zavsim::A429LocalModule>(0, 0, kLocalPhys, kLocalLength, config,
                                                        runThread);
  }
  // The module is reset before the kernel devices it was built on are closed.
  ~LocalHost() override {
    module_.reset();
    CloseAllKernelDevices();
  }
  bool ok() const override { return base_ != nullptr && module_ && module_->ok(); }
  // The byte offset halved gives the word index. volatile keeps every access as a real access.
  uint16_t Read(uint32_t offset) override { return base_[offset / 2]; }
  void Write(uint32_t offset, uint16_t value) override { base_[offset / 2] = value; }
  std::vector<uint16_t> ReadWords(uint32_t offset, unsigned n) override {
    std::vector<uint16_t> out(n);
    for (unsigned i = 0; i < n; ++i) out[i] = base_[offset / 2 + i];
    return out;
  }
  // One look by the module at its registers. Without a thread it is the module's only one.
  void Settle() override { module_->Service(); }
  A429Model& model() override { return module_->model(); }
  // Module 0 on device 0, matching the board loaded above.
  int WaitInterrupt(uint32_t ms) override { return Zav_Wait_For_Module_Interrupt(0, 0, ms); }
  uint32_t InterruptCount() override {
    unsigned int n = 0;
    EXPECT_EQ(Zav_Get_Channel_Interrupt_Count(0, 0, &n), 0);
    return n;
  }

 private:
  std::string why_;
  volatile uint16_t* base_ = nullptr;
  std::unique_ptr<zavsim::A429LocalModule> module_;
};

enum class Front { Remote, Local };

// A default config serves tests that do not depend on the kind.
std::unique_ptr<Host> OpenHost(Front front, const A429ModelConfig& config = A429ModelConfig()) {
  if (front == Front::Remote) return std::make_unique<RemoteHost>(config);
  return std::make_unique<LocalHost>(config);
}

// The initialisation's register sequence: reset with every channel off, the
// channels enabled one at a time (lowest first), reset again.
void InitModule(Host& host, uint16_t enabled, uint16_t transmit) {
  // board_ready is cleared first, so the later read proves the module set it for this reset.
  host.Write(GLB(board_ready), 0);
  host.Write(GLB(ch_enable), 0);
  host.Write(GLB(ch_xmt_rcv), 0);
  host.Write(GLB(soft_reset), 1);
  // The module acts on the reset here and must then report ready.
  host.Settle();
  ASSERT_EQ(host.Read(GLB(board_ready)), VYK_BOARD_READY);
  host.Write(GLB(ch_xmt_rcv), transmit);
  uint16_t acc = 0;
  for (unsigned ch = 0; ch < VYK_MAX_CHANNELS; ++ch) {
    // acc gathers enabled bits from channel 0 up. Enabled 0x1B writes 0x01, 0x03, 0x0B, then 0x1B.
    acc = static_cast<uint16_t>(acc | (enabled & (1u << ch)));
    if (enabled & (1u << ch)) host.Write(GLB(ch_enable), acc);
  }
  // The second reset, now with the channels set up.
  host.Write(GLB(board_ready), 0);
  host.Write(GLB(soft_reset), 1);
  host.Settle();
  ASSERT_EQ(host.Read(GLB(board_ready)), VYK_BOARD_READY);
}

// A sequential buffer of `capacity` entries at `start`, as the receive
// channel set-up lays it out.
void SetupSequential(Host& host, unsigned channel, uint16_t start, uint16_t capacity, uint16_t size,
                     uint16_t config = VYK_CFG_SEQ_BUFFER) {
  // Inside CHN, config is the DPCHN field's name; the value written is the parameter of the same
  // name.
  host.Write(CHN(channel, config), config);
  host.Write(CHN(channel, rcv_start), start);
  // rcv_end is the buffer's last byte. Start 1016 with 100 entries of 10 bytes gives 1016 + 1000 -
  // 1 = 2015.
  host.Write(CHN(channel, rcv_end), static_cast<uint16_t>(start + capacity * size - 1));
  host.Write(CHN(channel, rcv_count), 0);
  host.Write(CHN(channel, rcv_err_cnt), 0);
  // Lets the module take the set-up before any word arrives.
  host.Settle();
}

// Word k of a stream: every word of an entry differs from the same word of
// entry k - 1 and k + 1.
A429Word StreamWord(uint32_t k, uint8_t label = 0x31) {
  A429Word w;
  w.value = zavsim::A429MakeWord(label, k);
  // k * 0x10001 puts k's low 16 bits in both halves of the tag. k = 3 gives 0x00030003.
  w.timeTag = k * 0x10001u;
  // Each IRIG field is k reduced to a range, so it changes with k too.
  zavsim::A429IrigWords(k % 366, k % 24, k % 60, (k / 60) % 60, k % 1000000, w.irig);
  return w;
}

// The words of an entry as the module writes them in `mode`.
std::vector<uint16_t> EntryOf(const A429Word& w, uint16_t mode) {
  // The 32-bit value, high word first.
  std::vector<uint16_t> e = {static_cast<uint16_t>(w.value >> 16), static_cast<uint16_t>(w.value)};
  // A data-only entry ends after the value.
  if (mode & VYK_RCV_DATA_ONLY) return e;
  // In IRIG mode the four IRIG words take the tag's place. Otherwise the tag follows, high word
  // first.
  if (mode & VYK_RCV_IRIG) {
    e.insert(e.end(), w.irig, w.irig + 4);
  } else {
    e.push_back(static_cast<uint16_t>(w.timeTag >> 16));
    e.push_back(static_cast<uint16_t>(w.timeTag));
  }
  // The status word closes a sequential entry.
  e.push_back(VYK_STATUS_NEW_DATA);
  return e;
}

class A429ModelTest : public ::testing::TestWithParam<Front> {
 protected:
  // Options are set before each test.
  void SetUp() override { InitOptions(); }
};

// Per case: identity registers at power-on, the reset handshake, and the ch_config each channel
// shows as it is enabled.
TEST_P(A429ModelTest, HandshakeAndChannelConfigFollowTheKind) {
  struct Case {
    const char* name;
    A429Kind kind;
    uint16_t enabled, transmit;
    uint16_t config[VYK_MAX_CHANNELS];
    unsigned hwrevNibble;
    uint16_t hwid;
  };
  // A channel reads 2 where its ch_xmt_rcv bit is set, 1 where not, and 0 when not enabled or
  // beyond the kind's channels. The six-channel card leaves 6 and 7 at 0 although they are
  // enabled.
  const Case cases[] = {
      {"ten channels", A429Kind::TenChannel, 0x3FF, 0x0F0, {1, 1, 1, 1, 2, 2, 2, 2, 1, 1}, 2, 0},
      {"five channels ignore 5-9",
       A429Kind::FiveChannel,
       0x3FF,
       0x201,
       {2, 1, 1, 1, 1, 0, 0, 0, 0, 0},
       5,
       0},
      {"express card, six",
       A429Kind::CompactSix,
       0x0FF,
       0x020,
       {1, 1, 1, 1, 1, 2, 0, 0, 0, 0},
       2,
       13},
      {"express card, ten, gaps",
       A429Kind::CompactTen,
       0x205,
       0x004,
       {1, 0, 2, 0, 0, 0, 0, 0, 0, 1},
       2,
       10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    A429ModelConfig config;
    config.kind = c.kind;
    auto host = OpenHost(GetParam(), config);
    ASSERT_TRUE(host->ok());
    EXPECT_EQ(host->Read(GLB(board_ready)), VYK_BOARD_READY)
        << "ready from power-on, for an attach";
    EXPECT_EQ(host->Read(GLB(revision)), config.revision);
    EXPECT_EQ(host->Read(GLB(brd_status)), config.brdStatus);
    // The top four bits of hw_revision carry the kind's value.
    EXPECT_EQ(host->Read(GLB(hw_revision)) >> 12, c.hwrevNibble);
    EXPECT_EQ(host->Read(zavsim::kA429HwidOffset), c.hwid);

    // Written before the reset so the reset can be seen clearing it.
    host->Write(CHN(3, rcv_start), 0x1234);
    host->Write(GLB(board_ready), 0);
    host->Write(GLB(ch_enable), 0);
    host->Write(GLB(ch_xmt_rcv), 0);
    host->Write(GLB(soft_reset), 1);
    host->Settle();
    EXPECT_EQ(host->Read(GLB(board_ready)), VYK_BOARD_READY);
    // The module clears soft_reset once it has acted on it.
    EXPECT_EQ(host->Read(GLB(soft_reset)), 0);
    EXPECT_EQ(host->Read(CHN(3, rcv_start)), 0) << "a reset clears the channel blocks";
    // Each channel's config word sits 2 bytes after the previous one.
    for (unsigned ch = 0; ch < VYK_MAX_CHANNELS; ++ch)
      EXPECT_EQ(host->Read(GLB(ch_config) + 2 * ch), 0);

    // Channels come up one at a time as ch_enable grows.
    host->Write(GLB(ch_xmt_rcv), c.transmit);
    uint16_t acc = 0;
    for (unsigned ch = 0; ch < VYK_MAX_CHANNELS; ++ch) {
      if ((c.enabled & (1u << ch)) == 0) continue;
      acc = static_cast<uint16_t>(acc | (1u << ch));
      host->Write(GLB(ch_enable), acc);
      host->Settle();
      // Read after each step, so each channel's config shows as soon as its bit joins ch_enable.
      EXPECT_EQ(host->Read(GLB(ch_config) + 2 * ch), c.config[ch]) << "channel " << ch;
    }
    host->Write(GLB(board_ready), 0);
    host->Write(GLB(soft_reset), 1);
    host->Settle();
    EXPECT_EQ(host->Read(GLB(board_ready)), VYK_BOARD_READY);
    // The configs survive the second reset.
    const std::vector<uint16_t> got = host->ReadWords(GLB(ch_config), VYK_MAX_CHANNELS);
    EXPECT_EQ(got, std::vector<uint16_t>(c.config, c.config + VYK_MAX_CHANNELS));
    // Each case opens a new host, so the count covers only this case's two resets.
    EXPECT_EQ(host->model().Resets(), 2u);
  }
}

TEST_P(A429ModelTest, SilentAndLateHandshakes) {
  auto host = OpenHost(GetParam());
  ASSERT_TRUE(host->ok());
  auto polls = [&host](int n) {  // the polls that see the module ready, numbered from 1
    std::vector<int> ready;
    for (int i = 1; i <= n; ++i) {
      host->Settle();
      if (host->Read(GLB(board_ready)) == VYK_BOARD_READY) ready.push_back(i);
    }
    return ready;
  };
  // With the handshake off, 20 looks after a reset never see ready.
  host->model().SetHandshake(false);
  host->Write(GLB(board_ready), 0);
  host->Write(GLB(soft_reset), 1);
  EXPECT_EQ(polls(20), std::vector<int>()) << "a silent module never answers";

  // A delay of 3: ready from the third Settle on, and on every one after it.
  host->model().SetHandshake(true, 3);
  host->Write(GLB(soft_reset), 1);
  EXPECT_EQ(polls(5), (std::vector<int>{3, 4, 5})) << "ready from the third look on";
}

// In a 100-entry buffer, 150 entries wrap once. rcv_current ends at slot 50; slots 50–99 keep
// entries 50–99, and 0–49 now hold 100–149.
TEST_P(A429ModelTest, SequentialEntriesWrapTheBufferAndTheCount) {
  struct Case {
    const char* name;
    uint16_t mode;
    uint16_t size;
  };
  // The entry size per mode, which sets both the buffer's bytes and each slot's place.
  const Case cases[] = {
      {"plain", 0, sizeof(SEQ_DATA)},
      {"data only", VYK_RCV_DATA_ONLY, VYK_DATA_ONLY_ENTRY_BYTES},
      {"IRIG", VYK_RCV_IRIG, sizeof(SEQ_DATA_IRIG)},
  };
  constexpr unsigned kChannel = 2;
  constexpr uint16_t kStart = 1016;
  constexpr uint16_t kCap = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto host = OpenHost(GetParam());
    ASSERT_TRUE(host->ok());
    InitModule(*host, 0x3FF, 0x001);
    host->Write(GLB(rcv_mode), c.mode);
    SetupSequential(*host, kChannel, kStart, kCap, c.size);
    // An interrupt condition of wrap, so int_status shows the wrap.
    host->Write(CHN(kChannel, int_trig_cond), zavsim::kA429EvWrap);
    host->Settle();
    A429Model& model = host->model();
    const unsigned words = c.size / 2;
    // Entry k lands in slot k mod 100. k = 149 is slot 49, at 1016 + 49 * size.
    auto entryAt = [&](uint32_t k) { return host->ReadWords(kStart + (k % kCap) * c.size, words); };

    for (uint32_t k = 0; k < 150; ++k)
      ASSERT_EQ(model.Receive(kChannel, StreamWord(k)), A429Rx::Stored);
    EXPECT_EQ(host->Read(CHN(kChannel, rcv_count)), 150);
    EXPECT_EQ(host->Read(CHN(kChannel, rcv_current)), kStart + 50 * c.size);
    for (uint32_t k : {50u, 99u, 100u, 149u})
      EXPECT_EQ(entryAt(k), EntryOf(StreamWord(k), c.mode)) << k;
    EXPECT_EQ(host->Read(CHN(kChannel, int_status)), zavsim::kA429EvWrap);
    // The updates leave no busy bit set.
    EXPECT_EQ(host->Read(GLB(int_status_busy)), 0);
    // The byte after the last slot stays 0, so no write runs past rcv_end.
    EXPECT_EQ(host->Read(kStart + kCap * c.size), 0) << "nothing past rcv_end";

    // Past 65536 entries the count wraps; the position keeps counting.
    constexpr uint32_t kTotal = 65536 + 30;
    for (uint32_t k = 150; k < kTotal; ++k)
      ASSERT_EQ(model.Receive(kChannel, StreamWord(k)), A429Rx::Stored);
    // 65566 entries: the 16-bit count reads 30, and rcv_current points at slot 65566 mod 100 = 66.
    EXPECT_EQ(host->Read(CHN(kChannel, rcv_count)), kTotal % 65536);
    EXPECT_EQ(host->Read(CHN(kChannel, rcv_current)), kStart + (kTotal % kCap) * c.size);
    // The oldest entry still held, entry 65535 (the one that turned the count to 0), and the
    // newest.
    for (uint32_t k : {kTotal - kCap, kTotal - 31, kTotal - 1})
      EXPECT_EQ(entryAt(k), EntryOf(StreamWord(k), c.mode)) << k;

    // A count the host clears restarts the module at the buffer's start.
    host->Write(CHN(kChannel, rcv_count), 0);
    host->Settle();
    ASSERT_EQ(model.Receive(kChannel, StreamWord(7)), A429Rx::Stored);
    EXPECT_EQ(host->ReadWords(kStart, words), EntryOf(StreamWord(7), c.mode));
    EXPECT_EQ(host->Read(CHN(kChannel, rcv_count)), 1);
  }
}

TEST_P(A429ModelTest, WordsReachOnlyEnabledReceivers) {
  A429ModelConfig config;
  config.kind = A429Kind::FiveChannel;
  auto host = OpenHost(GetParam(), config);
  ASSERT_TRUE(host->ok());
  InitModule(*host, 0x1B, 0x02);  // 0, 3, 4 receive; 1 transmits; 2 is off
  A429Model& model = host->model();
  for (unsigned ch : {0u, 3u, 4u})
    SetupSequential(*host, ch, static_cast<uint16_t>(8 + 1000 * ch), 10, 10);
  SetupSequential(*host, 1, 5000, 10, 10);
  SetupSequential(*host, 2, 6000, 10, 10);
  // Only enabled receivers store. A transmitter, a disabled channel, channels past the kind's five
  // and an out-of-range number are all refused.
  const struct {
    unsigned channel;
    A429Rx want;
  } cases[] = {{0, A429Rx::Stored},
               {1, A429Rx::NotReceiver},
               {2, A429Rx::NotReceiver},
               {4, A429Rx::Stored},
               {5, A429Rx::NotReceiver},
               {9, A429Rx::NotReceiver},
               {VYK_MAX_CHANNELS, A429Rx::NotReceiver}};
  for (const auto& c : cases)
    EXPECT_EQ(model.Receive(c.channel, StreamWord(1)), c.want) << "channel " << c.channel;
  // Refused words leave the counts at 0.
  EXPECT_EQ(host->Read(CHN(1, rcv_count)), 0);
  EXPECT_EQ(host->Read(CHN(2, rcv_count)), 0);

  host->Write(CHN(3, rcv_start), 0);  // the set-up allocated nothing
  host->Write(GLB(rcv_mode), 0);
  host->Settle();
  // A channel whose buffer start is 0 stores nothing.
  EXPECT_EQ(model.Receive(3, StreamWord(1)), A429Rx::NoStore);
  // With VYK_RCV_NO_CHANNEL_BUF nothing is stored, yet rcv_count still becomes 1.
  host->Write(GLB(rcv_mode), VYK_RCV_NO_CHANNEL_BUF);
  host->Settle();
  EXPECT_EQ(model.Receive(4, StreamWord(2)), A429Rx::NoStore);
  EXPECT_EQ(host->Read(CHN(4, rcv_count)), 1);
}

// A look-up table at `table` with its default entry behind it; `own` labels
// get entries of their own, with the interrupt bit where asked.
struct LookupLayout {
  // The table (VYK_TABLE_BYTES) is followed by the default entry, then the own entries in turn,
  // each size bytes.
  uint16_t table = 2000;
  uint16_t size = 12;
  uint16_t defaultEntry() const { return static_cast<uint16_t>(table + VYK_TABLE_BYTES); }
  uint16_t entry(unsigned i) const {
    // Own entry i sits i + 1 entries past the default. With table 2000, entry 0 is at 2000 +
    // VYK_TABLE_BYTES + 12.
    return static_cast<uint16_t>(defaultEntry() + size * (i + 1));
  }
  // The status is an entry's last word; the error count is the word before it.
  uint16_t status(uint16_t entry) const { return static_cast<uint16_t>(entry + size - 2); }
  uint16_t errors(uint16_t entry) const { return static_cast<uint16_t>(entry + size - 4); }
};

void SetupLookup(Host& host, unsigned channel, const LookupLayout& l,
                 const std::vector<std::pair<uint8_t, uint16_t>>& own) {
  host.Write(CHN(channel, config), 0);
  host.Write(CHN(channel, rcv_lut), l.table);
  // Every label first points at the default entry. The own labels then overwrite their words.
  host.WriteWords(l.table, std::vector<uint16_t>(VYK_LABELS, l.defaultEntry()));
  host.Write(l.errors(l.defaultEntry()), 0);
  host.Write(l.status(l.defaultEntry()), 0);
  for (size_t i = 0; i < own.size(); ++i) {
    // One word per label, so a label's word is 2 * label bytes into the table.
    host.Write(l.table + 2 * own[i].first, l.entry(static_cast<unsigned>(i)));
    host.Write(l.errors(l.entry(static_cast<unsigned>(i))), 0);
    // An own entry starts with the given status. VYK_STATUS_INTERRUPT there asks for an interrupt
    // on that label.
    host.Write(l.status(l.entry(static_cast<unsigned>(i))), own[i].second);
  }
  host.Settle();
}

TEST_P(A429ModelTest, LookupEntriesStatusErrorsAndInterrupts) {
  for (const uint16_t mode : {uint16_t{0}, uint16_t{VYK_RCV_IRIG}}) {
    SCOPED_TRACE(mode ? "IRIG entries" : "plain entries");
    auto host = OpenHost(GetParam());
    ASSERT_TRUE(host->ok());
    InitModule(*host, 0x3FF, 0);
    host->Write(GLB(rcv_mode), mode);
    constexpr unsigned kChannel = 3;
    LookupLayout l;
    l.size = mode ? sizeof(LOOKUP_IRIG_VYK) : sizeof(LOOKUP_VYK);
    SetupLookup(*host, kChannel, l, {{0x31, VYK_STATUS_INTERRUPT}, {0x32, 0}});
    host->Write(CHN(kChannel, int_trig_cond), zavsim::kA429EvWord);
    host->Settle();
    A429Model& model = host->model();
    // Counted from here, so only this word's interrupt shows.
    const uint32_t raisedBefore = model.InterruptsRaised();

    const A429Word w = StreamWord(0x1234, 0x31);
    ASSERT_EQ(model.Receive(kChannel, w), A429Rx::Stored);
    // A look-up entry is the sequential entry with its status swapped for an error count and a
    // status that keeps the entry's interrupt bit.
    std::vector<uint16_t> want = EntryOf(w, mode);
    want.pop_back();    // the sequential status word
    want.push_back(0);  // errorCount
    want.push_back(VYK_STATUS_INTERRUPT | VYK_STATUS_NEW_DATA);
    EXPECT_EQ(host->ReadWords(l.entry(0), l.size / 2), want);
    EXPECT_EQ(host->Read(CHN(kChannel, rcv_current)), l.entry(0));
    // rcv_current points at the entry just written. The high byte of its first word is the label.
    EXPECT_EQ(host->Read(host->Read(CHN(kChannel, rcv_current))) >> 8, 0x31) << "the current label";
    // The label's interrupt bit adds kA429EvLabelIntr to the word event.
    EXPECT_EQ(host->Read(CHN(kChannel, int_status)),
              zavsim::kA429EvWord | zavsim::kA429EvLabelIntr);
    EXPECT_EQ(host->Read(GLB(int_status_busy)), 0);
    EXPECT_EQ(model.InterruptsRaised(), raisedBefore + 1);
    EXPECT_EQ(host->Read(CHN(kChannel, rcv_count)), 1);

    // A label without an entry of its own lands in the default entry.
    ASSERT_EQ(model.Receive(kChannel, StreamWord(5, 0x77)), A429Rx::Stored);
    EXPECT_EQ(host->Read(l.defaultEntry()), StreamWord(5, 0x77).value >> 16);
    EXPECT_EQ(host->Read(l.status(l.defaultEntry())), VYK_STATUS_NEW_DATA);
    // Label 0x32's own entry is untouched.
    EXPECT_EQ(host->Read(l.status(l.entry(1))), 0);

    // An error counts for the channel and the label; the data stay.
    A429Word bad = StreamWord(9, 0x32);
    bad.error = true;
    host->Write(CHN(kChannel, int_trig_cond), zavsim::kA429EvError);
    // Cleared, so only the error event shows afterwards.
    host->Write(CHN(kChannel, int_status), 0);
    host->Settle();
    EXPECT_EQ(model.Receive(kChannel, bad), A429Rx::Error);
    EXPECT_EQ(host->Read(CHN(kChannel, rcv_err_cnt)), 1);
    // The error counts both in rcv_err_cnt and in label 0x32's entry.
    EXPECT_EQ(host->Read(l.errors(l.entry(1))), 1);
    EXPECT_EQ(host->Read(l.entry(1)), 0);
    EXPECT_EQ(host->Read(l.status(l.entry(1))), 0);
    EXPECT_EQ(host->Read(CHN(kChannel, int_status)), zavsim::kA429EvError);

    // The host's acknowledgement clears the low byte; the interrupt bit stays.
    host->Write(l.status(l.entry(0)),
                static_cast<uint16_t>(host->Read(l.status(l.entry(0))) & 0xFF00));
    host->Settle();
    ASSERT_EQ(model.Receive(kChannel, StreamWord(0x1235, 0x31)), A429Rx::Stored);
    // The new word sets new data again beside the interrupt bit, which stayed.
    EXPECT_EQ(host->Read(l.status(l.entry(0))), VYK_STATUS_INTERRUPT | VYK_STATUS_NEW_DATA);
  }
}

TEST_P(A429ModelTest, EventsInTheConditionInterruptTheHost) {
  auto host = OpenHost(GetParam());
  ASSERT_TRUE(host->ok());
  InitModule(*host, 0x3FF, 0);
  SetupSequential(*host, 6, 8, 10, 10);
  // Taken as a baseline, since the count is not assumed to start at 0.
  const uint32_t before = host->InterruptCount();
  ASSERT_EQ(host->model().Receive(6, StreamWord(1)), A429Rx::Stored);
  EXPECT_EQ(host->InterruptCount(), before) << "no condition, no interrupt";
  host->Write(CHN(6, int_trig_cond), zavsim::kA429EvWord);
  host->Settle();
  ASSERT_EQ(host->model().Receive(6, StreamWord(2)), A429Rx::Stored);
  // 0 means the interrupt arrived within 10 s.
  EXPECT_EQ(host->WaitInterrupt(10000), 0);
  EXPECT_EQ(host->InterruptCount(), before + 1);
  EXPECT_EQ(host->Read(CHN(6, int_status)), zavsim::kA429EvWord);
}

TEST_P(A429ModelTest, BusyBitsHeldAndReleased) {
  auto host = OpenHost(GetParam());
  ASSERT_TRUE(host->ok());
  InitModule(*host, 0x3FF, 0);
  SetupSequential(*host, 4, 8, 10, 10);
  host->Write(CHN(4, int_trig_cond), zavsim::kA429EvWord);
  host->Settle();
  A429Model& model = host->model();
  // Holds channel 4's bit and the global bit directly.
  model.HoldBusy(1u << 4 | VYK_BUSY_GLOBAL, true);
  EXPECT_EQ(host->Read(GLB(int_status_busy)), 1u << 4 | VYK_BUSY_GLOBAL);
  ASSERT_EQ(model.Receive(4, StreamWord(1)), A429Rx::Stored);
  EXPECT_EQ(host->Read(GLB(int_status_busy)), 1u << 4 | VYK_BUSY_GLOBAL) << "held across an update";
  EXPECT_EQ(host->Read(CHN(4, int_status)), zavsim::kA429EvWord);
  // Releasing one bit leaves the other.
  model.HoldBusy(1u << 4, false);
  EXPECT_EQ(host->Read(GLB(int_status_busy)), VYK_BUSY_GLOBAL);
  model.HoldBusy(VYK_BUSY_GLOBAL, false);
  EXPECT_EQ(host->Read(GLB(int_status_busy)), 0);
}

// The host's consistency check of a look-up read, as the library makes it:
// the status shows new data, then two whole copies that must agree.
TEST_P(A429ModelTest, LookupReadsRacingUpdatesNeverPassATornEntry) {
  auto host = OpenHost(GetParam());
  ASSERT_TRUE(host->ok());
  InitModule(*host, 0x3FF, 0);
  constexpr unsigned kChannel = 1;
  LookupLayout l;
  SetupLookup(*host, kChannel, l, {{0x31, 0}});
  A429Model& model = host->model();
  // done stops the writer. written is its latest update number, read by the host's loop.
  std::atomic<bool> done{false};
  std::atomic<uint32_t> written{0};
  std::thread firmware([&] {
    // Capped at 2000000 updates in case done never comes.
    for (uint32_t k = 1; !done.load() && k < 2000000; ++k) {
      model.Receive(kChannel, StreamWord(k, 0x31));
      written.store(k);
      // Bursts of updates with quiet gaps between them: reads inside a burst
      // race the updates, reads in a gap must pass, however slow the
      // host's round trips are on a loaded machine.
      if (k % 16 == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      } else {
        std::this_thread::yield();  // leaves the device's lock to its serving thread now and then
      }
    }
  });
  int passed = 0;
  int refused = 0;
  // Reads while the updates run: from the first update on, at least 1500
  // reads and until 1000 more updates were made (or a generous deadline).
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Waits for the first update, so counting updates starts from a known point.
  while (written.load() == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::yield();
  const uint32_t first = written.load();
  // Ends after 1500 reads and 1000 updates, whichever comes later, or at the deadline.
  for (int i = 0;
       (i < 1500 || written.load() - first < 1000) && std::chrono::steady_clock::now() < deadline;
       ++i) {
    if ((host->Read(l.status(l.entry(0))) & VYK_STATUS_NEW_DATA) == 0) {
      ++refused;
      continue;
    }
    // Six words for the 12-byte default entry; word 5 is the status.
    const std::vector<uint16_t> a = host->ReadWords(l.entry(0), 6);
    const std::vector<uint16_t> b = host->ReadWords(l.entry(0), 6);
    // A torn copy shows as two copies that differ or a copy without new data. Either is refused,
    // not failed.
    if ((a[5] & VYK_STATUS_NEW_DATA) == 0 || a != b) {
      ++refused;
      continue;
    }
    ++passed;
    // Every word of a passed copy belongs to the same update.
    const uint32_t k = a[1] | (static_cast<uint32_t>(a[0] & 0xFF) << 16);
    const A429Word w = StreamWord(k, 0x31);
    EXPECT_EQ(a[0], w.value >> 16);
    // The tag must belong to the same k, which a mix of two updates would break.
    EXPECT_EQ(a[2], static_cast<uint16_t>(w.timeTag >> 16)) << "update " << k;
    EXPECT_EQ(a[3], static_cast<uint16_t>(w.timeTag)) << "update " << k;
    // Stops at the first mismatch instead of repeating it.
    if (::testing::Test::HasFailure()) break;
  }
  done.store(true);
  firmware.join();
  EXPECT_GT(passed, 0);
  EXPECT_GT(written.load(), 0u);
  // Recorded rather than asserted, since the number depends on timing.
  RecordProperty("refused", refused);
}

TEST_P(A429ModelTest, FilterTableDropsLabels) {
  auto host = OpenHost(GetParam());
  ASSERT_TRUE(host->ok());
  InitModule(*host, 0x3FF, 0);
  constexpr unsigned kChannel = 4;
  constexpr uint16_t kFilter = 3000;
  // One word per label. 0 drops the label; non-zero keeps it, as 1 and 0xFFFF both show.
  std::vector<uint16_t> filter(VYK_LABELS, 0);
  filter[0x10] = 1;
  filter[0x20] = 0xFFFF;
  host->WriteWords(kFilter, filter);
  SetupSequential(*host, kChannel, 8, 10, 10, VYK_CFG_SEQ_BUFFER | VYK_CFG_FILTER);
  host->Write(CHN(kChannel, rcv_filter), kFilter);
  host->Settle();
  A429Model& model = host->model();
  EXPECT_EQ(model.Receive(kChannel, StreamWord(1, 0x10)), A429Rx::Stored);
  EXPECT_EQ(model.Receive(kChannel, StreamWord(2, 0x11)), A429Rx::Filtered);
  EXPECT_EQ(model.Receive(kChannel, StreamWord(3, 0x20)), A429Rx::Stored);
  EXPECT_EQ(host->Read(CHN(kChannel, rcv_count)), 2);
  // The second stored entry sits one 10-byte entry in, at 18.
  EXPECT_EQ(host->ReadWords(18, 5), EntryOf(StreamWord(3, 0x20), 0));

  host->Write(CHN(kChannel, config), VYK_CFG_SEQ_BUFFER);  // filter off, table kept
  host->Settle();
  EXPECT_EQ(model.Receive(kChannel, StreamWord(4, 0x11)), A429Rx::Stored);
  EXPECT_EQ(host->Read(CHN(kChannel, rcv_count)), 3);
}

TEST_P(A429ModelTest, TranslationSendsChangedWordsOnTheNextChannel) {
  auto host = OpenHost(GetParam());
  ASSERT_TRUE(host->ok());
  InitModule(*host, 0x030, 0x020);  // 4 receives, 5 transmits
  constexpr uint16_t kTable = 4000;
  constexpr uint16_t kEntries = 5000;
  // Function and operands, each as two words, low word first.
  auto entry = [](std::vector<uint32_t> values) {
    std::vector<uint16_t> words;
    for (uint32_t v : values) {
      words.push_back(static_cast<uint16_t>(v));
      words.push_back(static_cast<uint16_t>(v >> 16));
    }
    return words;
  };
  struct Mapping {
    uint8_t label;
    std::vector<uint32_t> entry;  // empty: label not mapped
  };
  // Entry i goes at 5000 + VYK_XLT_ENTRY_BYTES * i. Label 0x30 gets none, so its table word stays
  // 0.
  const Mapping maps[] = {
      {0x10, {VYK_XLT_AND | VYK_XLT_OR | VYK_XLT_REPLACE_LABEL, 0xFF0000FF, 0x00ABCD00, 0x55}},
      {0x40,
       {VYK_XLT_XOR | VYK_XLT_ADD | VYK_XLT_SUBTRACT | VYK_XLT_NOR, 0xF0, 0x100, 1, 0x00FF0000}},
      {0x50, {VYK_XLT_REPLACE, 0x77ABCDEF}},
      {0x60, {VYK_XLT_NAND, 0x0000FFFF}},
      {0x20, {VYK_XLT_SKIP | VYK_XLT_OR, 1}},
      {0x30, {}},
  };
  std::vector<uint16_t> table(VYK_LABELS, 0);
  for (size_t i = 0; i < std::size(maps); ++i) {
    if (maps[i].entry.empty()) continue;
    const uint16_t at = static_cast<uint16_t>(kEntries + VYK_XLT_ENTRY_BYTES * i);
    host->WriteWords(at, entry(maps[i].entry));
    table[maps[i].label] = at;
  }
  host->WriteWords(kTable, table);
  SetupSequential(*host, 4, 8, 20, 10, VYK_CFG_SEQ_BUFFER | VYK_CFG_TRANSLATION);
  // The translation table's address goes in rcv_filter.
  host->Write(CHN(4, rcv_filter), kTable);
  host->Write(CHN(5, config), VYK_CFG_TRANSLATION);
  host->Settle();
  A429Model& model = host->model();
  const uint32_t in = 0x00123456;
  // Channel 4 stores every word as received, mapped or not.
  for (const Mapping& m : maps) {
    A429Word w;
    w.value = zavsim::A429MakeWord(m.label, in);
    EXPECT_EQ(model.Receive(4, w), A429Rx::Stored) << "the receiver keeps the word as it came";
  }
  const uint32_t x40 = zavsim::A429MakeWord(0x40, in);
  // Only the four mapped words without SKIP reach channel 5. For label 0x10 the word 0x10123456
  // ANDed with 0xFF0000FF is 0x10000056; ORed with 0x00ABCD00 it is 0x10ABCD56; label 0x55 then
  // gives 0x55ABCD56.
  const std::vector<uint32_t> want = {
      0x55ABCD56,                                    // AND, OR, then the label replaced
      ~((((x40 ^ 0xF0) + 0x100) - 1) | 0x00FF0000),  // XOR, ADD, SUBTRACT, NOR in that order
      0x50ABCDEF,                                    // REPLACE keeps the label
      ~(0x60123456u & 0x0000FFFF),                   // NAND
  };
  EXPECT_EQ(model.TakeSent(5), want);
  // On the transmitter, rcv_count counts the words sent.
  EXPECT_EQ(host->Read(CHN(5, rcv_count)), want.size()) << "words sent";
  EXPECT_EQ(host->Read(CHN(4, rcv_count)), std::size(maps));

  host->Write(CHN(5, config), 0);  // the transmitter does not translate
  host->Settle();
  A429Word w;
  w.value = zavsim::A429MakeWord(0x10, in);
  EXPECT_EQ(model.Receive(4, w), A429Rx::Stored);
  EXPECT_TRUE(model.TakeSent(5).empty());
}

TEST_P(A429ModelTest, TriggersCountsAndIntervals) {
  auto host = OpenHost(GetParam());
  ASSERT_TRUE(host->ok());
  InitModule(*host, 0x3FF, 0);
  constexpr unsigned kChannel = 0;
  SetupSequential(*host, kChannel, 8, 50, 10, VYK_CFG_SEQ_BUFFER | VYK_CFG_LABEL_TRIGGER);
  host->Write(CHN(kChannel, rcv_lbl_trig), 0x99);
  host->Write(CHN(kChannel, rcv_cnt_trig), 3);
  // Before label 0x99 arrives nothing is stored. The trigger word is stored first, and the third
  // stored word raises the count event set by rcv_cnt_trig 3.
  host->Write(CHN(kChannel, int_trig_cond),
              zavsim::kA429EvLabel << 8 | zavsim::kA429EvLabel | zavsim::kA429EvCount);
  host->Settle();
  A429Model& model = host->model();
  EXPECT_EQ(model.Receive(kChannel, StreamWord(1, 0x01)), A429Rx::AwaitingTrigger);
  EXPECT_EQ(host->Read(CHN(kChannel, int_status)), 0);
  EXPECT_EQ(model.Receive(kChannel, StreamWord(2, 0x99)), A429Rx::Stored);
  EXPECT_EQ(host->Read(CHN(kChannel, int_status)), zavsim::kA429EvLabel);
  EXPECT_EQ(model.Receive(kChannel, StreamWord(3, 0x02)), A429Rx::Stored) << "triggered: stores on";
  EXPECT_EQ(model.Receive(kChannel, StreamWord(4, 0x03)), A429Rx::Stored);
  EXPECT_EQ(host->Read(CHN(kChannel, rcv_count)), 3);
  EXPECT_EQ(host->Read(CHN(kChannel, int_status)), zavsim::kA429EvLabel | zavsim::kA429EvCount);
  EXPECT_EQ(host->ReadWords(8, 5), EntryOf(StreamWord(2, 0x99), 0))
      << "the trigger word is the first stored";

  // A new trigger condition re-arms the channel: here on the interval.
  host->Write(CHN(kChannel, rcv_intrvl), 100);
  // With an interval of 100, tags 1000 and 1099 wait. 1100 is the first 100 past 1000 and stores,
  // and storing goes on at 1150.
  host->Write(CHN(kChannel, int_trig_cond), zavsim::kA429EvInterval << 8 | zavsim::kA429EvInterval);
  host->Write(CHN(kChannel, int_status), 0);
  host->Settle();
  const struct {
    uint32_t tag;
    A429Rx want;
  } steps[] = {{1000, A429Rx::AwaitingTrigger},
               {1099, A429Rx::AwaitingTrigger},
               {1100, A429Rx::Stored},
               {1150, A429Rx::Stored}};
  for (const auto& s : steps) {
    A429Word w = StreamWord(s.tag, 0x05);
    w.timeTag = s.tag;
    EXPECT_EQ(model.Receive(kChannel, w), s.want) << "tag " << s.tag;
  }
  EXPECT_EQ(host->Read(CHN(kChannel, int_status)), zavsim::kA429EvInterval);
  // Three words stored before and two here make 5.
  EXPECT_EQ(host->Read(CHN(kChannel, rcv_count)), 5);
}

TEST(A429LocalModule, ItsThreadAnswersTheHandshake) {
  InitOptions();
  // The module's own thread answers, so no Settle is called; the loop only polls.
  LocalHost host(A429ModelConfig(), /*runThread=*/true);
  ASSERT_TRUE(host.ok());
  host.Write(GLB(board_ready), 0);
  host.Write(GLB(ch_enable), 0x3);
  host.Write(GLB(soft_reset), 1);
  // Waits for the thread with a generous deadline; nothing is timed.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (host.Read(GLB(board_ready)) != VYK_BOARD_READY &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(host.Read(GLB(board_ready)), VYK_BOARD_READY);
  // ch_enable 0x3 gives channels 0 and 1 a config of 1; channel 2 stays 0.
  EXPECT_EQ(host.ReadWords(GLB(ch_config), 3), (std::vector<uint16_t>{1, 1, 0}));
}

// Each TEST_P runs on both fronts, named Remote and Local in the test names.
INSTANTIATE_TEST_SUITE_P(Fronts, A429ModelTest, ::testing::Values(Front::Remote, Front::Local),
                         [](const ::testing::TestParamInfo<Front>& info) {
                           return info.param == Front::Remote ? "Remote" : "Local";
                         });

}  // namespace
