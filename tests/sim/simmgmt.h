// simmgmt.h: the remote device's management firmware as the simulated device
// plays it: identification registers of module 4 (serial number, board and
// module type, revisions, debug level, battery block) and the handshake that
// commits new network settings: the guard word in Mode makes Status read
// "ready"; a 1 written to Start then shows "programming" for a while and a
// final status, and a successful end commits the address registers.
//
// Written from the device's side alone: the guard word and the status values
// are the firmware's own constants here, not the product's.
#ifndef ZAV_TESTS_SIM_SIMMGMT_H
#define ZAV_TESTS_SIM_SIMMGMT_H

#include <stdint.h>

#include <mutex>

#include "simdevice.h"

namespace zavsim {

// Module 4 offsets of the management registers.
enum : uint32_t {
  kMgmtFpgaRevision = 32,
  kMgmtMode = 256,
  kMgmtSerialNumber = 270,
  kMgmtStart = 272,
  kMgmtFwRevMajor = 284,
  kMgmtFwRevMinor = 286,
  kMgmtBatteryInfo = 320,  // 16 words
  kMgmtPowerStatus = 336,
  kMgmtDebugLevel = 478,
  kMgmtMacAddress = 480,  // two 32-bit registers, high word first
  kMgmtStatus = 494,
  kMgmtIpAddress = 496,  // high word first
};

struct ManagementConfig {
  static constexpr uint16_t kGuardWord = 0x5AA5;
  static constexpr uint16_t kStatusReady = 0x9F;
  static constexpr uint16_t kStatusProgramming = 0x8F;

  uint16_t boardType = 0x5508;
  uint16_t moduleType0 = 0;  // module information word of module 0
  uint16_t serialNumber = 12345;
  uint16_t fwRevMajor = 2;
  uint16_t fwRevMinor = 7;
  uint16_t fpgaRevision = 0x0123;
  uint16_t debugLevel = 0;
  uint16_t battery[16] = {};            // the battery block; word 8 is the power status
  uint16_t idleStatus = 0x00;           // Status before the guard word
  uint16_t readyStatus = kStatusReady;  // Status once the guard word is in Mode
  int busyReads = 2;                    // reads of "programming" after Start; < 0: for ever
  uint16_t finalStatus = kStatusReady;  // Status once programming ended
};

// Installs its hooks on `device` (module 4) and loads the registers. The
// object must outlive the device's use of the hooks; the destructor clears
// the device's hooks. Every member is safe to call from any thread.
class SimManagementFirmware {
 public:
  SimManagementFirmware(SimDevice& device, const ManagementConfig& config = ManagementConfig());
  ~SimManagementFirmware();
  SimManagementFirmware(const SimManagementFirmware&) = delete;
  SimManagementFirmware& operator=(const SimManagementFirmware&) = delete;

  int StartWrites() const;  // every write to Start
  int Commits() const;      // programming runs that committed the settings
  uint32_t CommittedIp() const;
  uint64_t CommittedMac() const;  // six bytes, most significant first

 private:
  enum class State { Idle, Ready, Programming, Done };
  uint32_t ReadStatus();
  void OnMode(uint32_t value);
  void OnStart(uint32_t value);
  uint32_t Register32(uint32_t offset) const;

  SimDevice& device_;
  ManagementConfig config_;
  mutable std::mutex mu_;
  State state_ = State::Idle;
  int busyLeft_ = 0;
  int startWrites_ = 0;
  int commits_ = 0;
  uint32_t committedIp_ = 0;
  uint64_t committedMac_ = 0;
};

}  // namespace zavsim

#endif  // ZAV_TESTS_SIM_SIMMGMT_H
