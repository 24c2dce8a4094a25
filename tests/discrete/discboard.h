// discboard.h: the discrete modules the library's tests run against, on a
// local board (the kernel driver stand-in with the model's thread on its
// banks) or a remote device (the simulated device over UDP with the model
// behind its hooks), opened through the same registry and calls.
#ifndef ZAV_TESTS_DISCRETE_DISCBOARD_H
#define ZAV_TESTS_DISCRETE_DISCBOARD_H

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "bridgefixture.h"
#include "discmodel.h"

namespace disctest {

enum class Front { Local, Remote };
std::string FrontName(const ::testing::TestParamInfo<Front>& info);

// Module positions on either board: a 20-line module with every feature, a
// 24-line module with none, an ARINC 429 module and an empty position.
constexpr int kFullModule = 0;
constexpr int kBareModule = 1;
constexpr int kWrongModule = 2;
constexpr int kEmptyModule = 3;
constexpr int kLocalDevice = 0;
constexpr int kRemoteDevice = 5;

zavsim::DiscModelConfig FullConfig();
zavsim::DiscModelConfig BareConfig();

// One board of either front with the two discrete modules' models running.
class DiscBoard {
 public:
  explicit DiscBoard(Front front);
  ~DiscBoard();
  DiscBoard(const DiscBoard&) = delete;
  DiscBoard& operator=(const DiscBoard&) = delete;

  // Empty when the board is up, else why not.
  const std::string& why() const { return why_; }
  int device() const;
  zavsim::DiscModel& model(int module);
  // Waits until what the test did is visible on both sides: the local
  // model's thread has made two passes, the remote device has taken every
  // write sent to it.
  void Sync();
  // From now on reads of the FIFO through open handle `handle` of module
  // `module` take words out on the local board too (see disclocal.h).
  void WatchHostReads(int module, int handle);
  // The registry sections of this board.
  std::string RegistryText() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::string why_;
};

// The bridge fixture (registry, free bridge table) with one board of the
// parameter's front, and every handle the test opened released afterwards.
class DiscTest : public bridgetest::BridgeFixture, public ::testing::WithParamInterface<Front> {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Opens module `module` of the board; fails the test when it cannot.
  int Open(int module);
  void Sync() { board_->Sync(); }
  zavsim::DiscModel& model(int module) { return board_->model(module); }

  std::unique_ptr<DiscBoard> board_;
};

// Releases every open discrete handle.
void ReleaseAllHandles();

}  // namespace disctest

#endif  // ZAV_TESTS_DISCRETE_DISCBOARD_H
