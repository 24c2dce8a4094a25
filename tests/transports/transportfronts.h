// transportfronts.h: each transport opened against the simulated device the
// way the bridge opens it, so that one test body runs over every transport.
#ifndef ZAV_TESTS_TRANSPORTS_TRANSPORTFRONTS_H
#define ZAV_TESTS_TRANSPORTS_TRANSPORTFRONTS_H

#include <memory>
#include <string>
#include <vector>

#include "dprchannel.h"
#include "simdevice.h"

namespace transports {

// One transport with its device. Built open: data() and interrupts() are
// ready when ok() is true (interrupts() may be the data channel itself).
class Front {
 public:
  virtual ~Front() = default;
  virtual bool ok() const = 0;
  virtual zavsim::SimDevice& device() = 0;
  virtual CHost2Dpr& data() = 0;
  virtual CHost2Dpr& interrupts() = 0;
  // From now on (or no longer) every write of the interrupt channel fails
  // in the transport, as a broken link would.
  virtual void FailInterruptWrites(bool fail) = 0;
  // The next `times` messages the data channel sends fail in the transport
  // and reach nothing.
  virtual void FailDataSends(int times) = 0;
  // The timing-log lines of an interrupt wait of `timeoutMs` that times out,
  // in order, without the running-time prefix.
  virtual std::vector<std::string> TimeoutTraces(unsigned timeoutMs) const = 0;
};

struct FrontKind {
  const char* name;
  // Opens a front whose device speaks header version `version`.
  std::unique_ptr<Front> (*open)(unsigned version);
};

// Every transport the tests run against.
const std::vector<FrontKind>& AllFronts();

}  // namespace transports

#endif  // ZAV_TESTS_TRANSPORTS_TRANSPORTFRONTS_H
