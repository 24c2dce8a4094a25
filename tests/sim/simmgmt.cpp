// simmgmt.cpp: the management firmware's register behaviour, played by read
// and write hooks on module 4 of the simulated device.
#include "simmgmt.h"

namespace zavsim {

// Loads the identification registers, then installs the hooks that play the handshake; the hooks
// capture this, so the device must not run them after destruction.
SimManagementFirmware::SimManagementFirmware(SimDevice& device, const ManagementConfig& config)
    : device_(device), config_(config) {
  device_.SetBoardType(config_.boardType);
  device_.SetModuleInfo(0, config_.moduleType0);
  device_.Poke16(kCarrierModule, kMgmtSerialNumber, config_.serialNumber);
  device_.Poke16(kCarrierModule, kMgmtFwRevMajor, config_.fwRevMajor);
  device_.Poke16(kCarrierModule, kMgmtFwRevMinor, config_.fwRevMinor);
  device_.Poke16(kCarrierModule, kMgmtFpgaRevision, config_.fpgaRevision);
  device_.Poke16(kCarrierModule, kMgmtDebugLevel, config_.debugLevel);
  // The 16 battery words span offsets 320 to 350, so word 8 lands on kMgmtPowerStatus.
  for (uint32_t i = 0; i < 16; ++i)
    device_.Poke16(kCarrierModule, kMgmtBatteryInfo + 2 * i, config_.battery[i]);

  // The hooks match only an element that starts at exactly these offsets.
  device_.SetReadHook(kCarrierModule, kMgmtStatus,
                      [this](unsigned, uint32_t, unsigned, uint32_t) { return ReadStatus(); });
  device_.SetWriteHook(kCarrierModule, kMgmtMode,
                       [this](unsigned, uint32_t, unsigned, uint32_t value) { OnMode(value); });
  device_.SetWriteHook(kCarrierModule, kMgmtStart,
                       [this](unsigned, uint32_t, unsigned, uint32_t value) { OnStart(value); });
}

SimManagementFirmware::~SimManagementFirmware() { device_.ClearHooks(); }

void SimManagementFirmware::OnMode(uint32_t value) {
  std::lock_guard<std::mutex> lock(mu_);
  // A write to Mode while programming changes nothing; from any other state, the guard word leads
  // to Ready and any other value to Idle.
  if (state_ == State::Programming) return;  // the firmware is busy
  // Only the low 16 bits count, so a 32-bit write of 0x00005AA5 also reaches Ready.
  state_ = (value & 0xFFFF) == ManagementConfig::kGuardWord ? State::Ready : State::Idle;
}

void SimManagementFirmware::OnStart(uint32_t value) {
  std::lock_guard<std::mutex> lock(mu_);
  ++startWrites_;
  // Every write is counted, but only a value of 1 written in Ready starts programming.
  if (state_ != State::Ready || value != 1) return;  // unguarded starts are ignored
  state_ = State::Programming;
  busyLeft_ = config_.busyReads;
}

// The 32-bit register at `offset` as the host wrote it: high word first.
uint32_t SimManagementFirmware::Register32(uint32_t offset) const {
  // Reads through the device's locked Peek16; this works during a read hook because the device's
  // mutex is recursive.
  return static_cast<uint32_t>(device_.Peek16(kCarrierModule, offset)) << 16 |
         device_.Peek16(kCarrierModule, offset + 2);
}

uint32_t SimManagementFirmware::ReadStatus() {
  std::lock_guard<std::mutex> lock(mu_);
  switch (state_) {
    case State::Idle: return config_.idleStatus;
    case State::Ready: return config_.readyStatus;
    case State::Programming:
      // A negative busyLeft_ is never decremented, so the status stays "programming" for good.
      if (busyLeft_ != 0) {
        if (busyLeft_ > 0) --busyLeft_;
        return ManagementConfig::kStatusProgramming;
      }
      state_ = State::Done;
      // The settings are committed only when the final status's bits above the low four differ
      // from 0xE: 0x9F commits, 0xE3 does not.
      if ((config_.finalStatus >> 4) != 0xE) {
        ++commits_;
        committedIp_ = Register32(kMgmtIpAddress);
        // The MAC register keeps only the low 16 bits of its first word, which become bits 47-32,
        // with the second register below them.
        committedMac_ = static_cast<uint64_t>(Register32(kMgmtMacAddress) & 0xFFFF) << 32 |
                        Register32(kMgmtMacAddress + 4);
      }
      return config_.finalStatus;
    case State::Done: return config_.finalStatus;
  }
  return 0;
}

int SimManagementFirmware::StartWrites() const {
  std::lock_guard<std::mutex> lock(mu_);
  return startWrites_;
}

int SimManagementFirmware::Commits() const {
  std::lock_guard<std::mutex> lock(mu_);
  return commits_;
}

uint32_t SimManagementFirmware::CommittedIp() const {
  std::lock_guard<std::mutex> lock(mu_);
  return committedIp_;
}

uint64_t SimManagementFirmware::CommittedMac() const {
  std::lock_guard<std::mutex> lock(mu_);
  return committedMac_;
}

}  // namespace zavsim
