// silentdevice.h: one simulated remote device reached over two roads, UDP
// and a USB 2 bridge, that the test can make stop answering: the carrier
// register block, an ARINC 429 module (module 0) and a discrete module
// (module 2) played by their firmware models.
//
// Each case of the tests below runs a library call twice on each road:
// while the device answers (the call succeeds and hands on the right value)
// and while it drops every data request (the call returns the data
// channel's error, never 0, and the library's text calls explain it with the
// access layer's text). The read time-outs are cut to 10 ms, so that a read
// the device does not answer fails within half a second.
#ifndef ZAV_TESTS_SILENT_SILENTDEVICE_H
#define ZAV_TESTS_SILENT_SILENTDEVICE_H

#include <string.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "a429model.h"
#include "bridgefixture.h"
#include "discmodel.h"
#include "simdevice.h"
#include "wintypes.h"

namespace silent {

enum class Road { Udp, Usb2 };
std::string RoadName(const ::testing::TestParamInfo<Road>& info);

constexpr WORD kA429Module = 0;
constexpr WORD kDiscModule = 2;

// The device, its models and both fronts, for the whole program.
zavsim::SimDevice& Device();
zavsim::A429Model& A429();
zavsim::DiscModel& Disc();

// One case: the call's result, and the value it handed on as a text
// (compared only while the device answers).
struct Outcome {
  int rc;
  std::string value;
};
struct Case {
  const char* name;
  std::function<Outcome()> call;
  int answeredRc;  // the result while the device answers
  std::string answeredValue;
  // The call makes a connection of its own, which a silent device refuses
  // with the connection's error rather than the data channel's.
  bool connects = false;
};

std::string Text(long long v);

// A case of a call that hands a value on through a pointer of type T (the
// value counts only when the call succeeds).
template <typename T, typename Call>
Case Through(const char* name, Call call, int answeredRc, std::string answeredValue,
             bool connects = false) {
  auto run = [call] {
    T v{};
    const int rc = call(&v);
    return Outcome{rc, rc == 0 ? Text(static_cast<long long>(v)) : std::string()};
  };
  return Case{name, run, answeredRc, std::move(answeredValue), connects};
}

// A case of a call whose result is all it hands on.
template <typename Call>
Case Status(const char* name, Call call, int answeredRc) {
  return Case{name, [call] { return Outcome{call(), ""}; }, answeredRc, ""};
}

// One of a library's text calls, and what it puts after the access layer's
// texts of the codes it hands on (the library's newline, or nothing).
struct TextCall {
  const char* name;
  std::function<std::string(int)> text;
  std::string ending;
};

// A text call that returns the text.
template <typename Print>
TextCall Printed(const char* name, Print print, std::string ending) {
  return TextCall{name, [print](int code) { return std::string(print(code)); }, std::move(ending)};
}

// A text call that copies the text into a buffer of `errlen` bytes and
// returns 0.
template <typename Copy>
TextCall Copied(const char* name, Copy copy, std::string ending) {
  auto text = [copy, name](int code) {
    char buf[256];
    memset(buf, 'x', sizeof buf);
    EXPECT_EQ(copy(code, static_cast<int>(sizeof buf), buf), 0) << name;
    return std::string(buf, strnlen(buf, sizeof buf));
  };
  return TextCall{name, text, std::move(ending)};
}

class SilentDevice : public bridgetest::BridgeFixture, public ::testing::WithParamInterface<Road> {
 protected:
  void SetUp() override;
  void TearDown() override;
  // The device number of the parameter's road.
  WORD dev() const;
  // From now on the device drops every request on its data port, or none.
  // With DropReply it carries out every write but answers no read.
  void Silence(bool on, zavsim::FaultKind kind = zavsim::FaultKind::DropRequest);
  // Runs every case answered, then silenced, then answered again (a failure
  // leaves nothing behind that fails a later good read). Each of `texts`
  // must explain the code of the silenced call (ExpectExplained).
  void RunCases(const std::vector<Case>& cases, const std::vector<TextCall>& texts = {});
  // The access layer has a text of its own for `code`, and each of `texts`
  // gives that text followed by its ending.
  static void ExpectExplained(int code, const std::vector<TextCall>& texts);
  // What a bare bridge read reports on the road while the device is silent.
  int ChannelError() const { return channelError_; }

 private:
  int channelError_ = 0;
};

}  // namespace silent

#endif  // ZAV_TESTS_SILENT_SILENTDEVICE_H
