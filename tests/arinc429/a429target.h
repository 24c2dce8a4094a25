// a429target.h: ARINC 429 modules for the library tests, of the three kinds
// a program meets: a local board (the kernel driver stand-in, with the
// firmware model on the module's bank), a remote device (the simulated
// device over UDP through the bridge, the model behind its hooks) and a
// simulated module (device 0xFFFF, host memory, the model on that memory).
// The same test bodies run on each.
#ifndef ZAV_TESTS_ARINC429_A429TARGET_H
#define ZAV_TESTS_ARINC429_A429TARGET_H

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "simdevice.h"

#include "a429model.h"
#include "wintypes.h"

enum class A429Kind3 { Simulated, Local, Remote };

const char* A429KindName(A429Kind3 kind);

// Device and module numbers the targets use.
constexpr WORD kA429LocalDev = 0;
constexpr WORD kA429RemoteDev = 3;

class A429Target {
 public:
  virtual ~A429Target() = default;
  // Ready for Init (the model in place for local and remote modules).
  virtual bool ok() const = 0;
  virtual std::string why() const = 0;
  A429Kind3 kind() const { return kind_; }
  WORD device() const;
  // Opens module `module` (0 unless said) with the library; on success the
  // model plays the module's firmware from then on. Returns the handle or
  // the library's code.
  virtual int Init(usint enabled, usint transmit, usint module = 0) = 0;
  // The firmware model of the module opened last (valid after Init).
  virtual zavsim::A429Model& model() = 0;

 protected:
  explicit A429Target(A429Kind3 kind) : kind_(kind) {}

 private:
  A429Kind3 kind_;
};

// A fresh target. Local and remote targets take `config` for the module's
// kind; a simulated module is always the ten-channel kind.
std::unique_ptr<A429Target> MakeA429Target(
    A429Kind3 kind, const zavsim::A429ModelConfig& config = zavsim::A429ModelConfig());

// The model of a local module only acts when the library sleeps (every
// sleep of the library is one pass of its main loop) or when this is called.
void A429ServiceLocal();

// The sleeps the library made on a local module since the target was made:
// (milliseconds asked, ch_enable as the sleep began).
std::vector<std::pair<uint32_t, uint16_t>> A429LocalSleeps();

// The simulated remote device (valid once a remote target was made).
zavsim::SimDevice& A429RemoteSim();

#endif  // ZAV_TESTS_ARINC429_A429TARGET_H
