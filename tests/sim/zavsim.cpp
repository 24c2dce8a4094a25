// zavsim.cpp: the simulated remote device as a program of its own, serving
// UDP on a loopback address and, when asked, as a USB 2 bridge on the USB 2
// stand-in's socket. It prints one line with its ports once it listens (and
// one with the socket path before it when serving USB 2), and stops on SIGTERM or SIGINT, at the
// end of its lifetime, or when standard input closes (--stop-on-eof).
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/signalfd.h>
#include <time.h>
#include <unistd.h>

#include <pthread.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "simdevice.h"
#include "simudp.h"
#include "simusb2.h"
#include "usb2front.h"
#include "usb3front.h"

namespace {

constexpr long kDefaultLifetimeSec = 600;
constexpr long kMaxLifetimeSec = 86400;

const char kUsage[] =
    "usage: zavsim [options]\n"
    "  --address A          loopback address to serve on (default 127.0.0.1)\n"
    "  --port P             data port; interrupts on P+1 (default: system choice)\n"
    "  --header-version V   header version the device reports in CommOptions (0 or 1)\n"
    "  --comm-options X     whole CommOptions register\n"
    "  --board-type X       boardType register\n"
    "  --options-reg X      OptionsReg register (default 7)\n"
    "  --module-info M=X    identification word of module M\n"
    "  --module-bytes N     bytes of each module memory (default 65536)\n"
    "  --load M[@OFF]=FILE  module memory from a file\n"
    "  --pattern M=KIND     module memory: zero, ones, bytes (offset & 0xFF),\n"
    "                       words (word index), or a fill byte value\n"
    "  --fault SPEC         kind[:key=value,...]; kinds drop-request, drop-reply,\n"
    "                       delay-reply, duplicate-reply, stale-first, short-reply,\n"
    "                       long-reply, corrupt-header, foreign-sender; keys port\n"
    "                       (data|int), module, offset, skip, count, ms, bytes\n"
    "  --auto-interrupt MS  answer every interrupt arm MS milliseconds later\n"
    "  --usb2 SERIAL[:MODEL] also serve the device as a USB 2 bridge with this\n"
    "                       serial number and model text (default ZAV-1553QORB/Jx)\n"
    "  --usb3 SERIAL[:MODEL] also serve the device as a USB 3 bridge with this\n"
    "                       serial number and description (default ZAV-QORB2)\n"
    "  --lifetime S         stop after S seconds (default 600, at most 86400)\n"
    "  --stop-on-eof        stop when standard input closes\n";

// Base 0 takes decimal, 0x hex or leading-0 octal, so "0x10" and "16" both give 16; trailing text,
// overflow (errno) or a value outside lo..hi fails without touching *out.
bool ParseNumber(const char* text, long long lo, long long hi, long long* out) {
  char* end = nullptr;
  errno = 0;
  const long long v = strtoll(text, &end, 0);
  if (errno != 0 || end == text || *end != '\0' || v < lo || v > hi) return false;
  *out = v;
  return true;
}

// Splits "M=VALUE" (or "M@OFF=VALUE") into module, offset and value.
bool ParseModuleArg(const std::string& arg, unsigned* module, long long* offset,
                    std::string* value) {
  const size_t eq = arg.find('=');
  if (eq == std::string::npos) return false;
  std::string left = arg.substr(0, eq);
  *value = arg.substr(eq + 1);
  *offset = 0;
  const size_t at = left.find('@');
  if (at != std::string::npos) {
    // The offset is kept below 16 MiB, which also keeps the later cast to uint32_t exact.
    if (!ParseNumber(left.substr(at + 1).c_str(), 0, 0xFFFFFF, offset)) return false;
    left = left.substr(0, at);
  }
  long long m = 0;
  if (!ParseNumber(left.c_str(), 0, zavsim::kNumModules - 1, &m)) return false;
  *module = static_cast<unsigned>(m);
  return true;
}

// One --load or --pattern request, kept until the device exists: `what` is a file name when
// `file`, else a pattern name or fill byte.
struct Fill {
  unsigned module;
  long long offset;
  std::string what;
  bool file;
};

int Fail(const std::string& why) {
  fprintf(stderr, "zavsim: %s\n", why.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  zavsim::DeviceConfig device;
  zavsim::UdpFrontConfig front;
  std::vector<zavsim::FaultSpec> faults;
  std::vector<Fill> fills;
  std::vector<std::pair<unsigned, uint16_t>> moduleInfo;
  long long lifetime = kDefaultLifetimeSec;
  bool stopOnEof = false;
  long long headerVersion = -1;
  std::string usb2;  // SERIAL[:MODEL], empty: no USB 2 bridge
  std::string usb3;  // SERIAL[:MODEL], empty: no USB 3 bridge

  for (int i = 1; i < argc; ++i) {
    const std::string opt = argv[i];
    if (opt == "--help" || opt == "-h") {
      fputs(kUsage, stdout);
      return 0;
    }
    if (opt == "--stop-on-eof") {
      stopOnEof = true;
      continue;
    }
    // Every option but --help and --stop-on-eof takes the next argument as its value.
    if (i + 1 >= argc) return Fail("option " + opt + " needs a value\n" + kUsage);
    const char* val = argv[++i];
    long long n = 0;
    if (opt == "--address") {
      front.address = val;
    } else if (opt == "--port") {
      // The top is 65534 so the interrupt port P+1 still fits in 16 bits (65534 gives 65535); 0
      // lets the system choose.
      if (!ParseNumber(val, 0, 65534, &n)) return Fail("bad port");
      front.dataPort = static_cast<uint16_t>(n);
    } else if (opt == "--header-version") {
      if (!ParseNumber(val, 0, 1, &headerVersion)) return Fail("header version must be 0 or 1");
    } else if (opt == "--comm-options") {
      if (!ParseNumber(val, 0, 0xFFFFFFFFll, &n)) return Fail("bad CommOptions value");
      device.commOptions = static_cast<uint32_t>(n);
    } else if (opt == "--board-type") {
      if (!ParseNumber(val, 0, 0xFFFF, &n)) return Fail("bad board type");
      device.boardType = static_cast<uint16_t>(n);
    } else if (opt == "--options-reg") {
      if (!ParseNumber(val, 0, 0xFFFF, &n)) return Fail("bad OptionsReg value");
      device.optionsReg = static_cast<uint16_t>(n);
    } else if (opt == "--module-bytes") {
      if (!ParseNumber(val, 512, 0x1000000, &n)) return Fail("module bytes must be 512 to 16 MiB");
      device.moduleBytes = static_cast<size_t>(n);
    } else if (opt == "--module-info" || opt == "--load" || opt == "--pattern") {
      unsigned m = 0;
      long long off = 0;
      std::string what;
      if (!ParseModuleArg(val, &m, &off, &what))
        return Fail("bad module argument '" + std::string(val) + "'");
      if (opt == "--module-info") {
        if (!ParseNumber(what.c_str(), 0, 0xFFFF, &n)) return Fail("bad module information word");
        moduleInfo.emplace_back(m, static_cast<uint16_t>(n));
      } else {
        fills.push_back(Fill{m, off, what, opt == "--load"});
      }
    } else if (opt == "--fault") {
      zavsim::FaultSpec f;
      std::string why;
      if (!zavsim::ParseFault(val, &f, &why)) return Fail(why);
      faults.push_back(f);
    } else if (opt == "--auto-interrupt") {
      if (!ParseNumber(val, 0, 60000, &n)) return Fail("bad interrupt delay");
      device.autoInterruptMs = static_cast<int>(n);
    } else if (opt == "--usb2") {
      usb2 = val;
      // An empty serial is refused, whether the argument is empty or starts with the model's
      // colon, as in ":MODEL".
      if (usb2.empty() || usb2[0] == ':') return Fail("--usb2 needs a serial number");
    } else if (opt == "--usb3") {
      usb3 = val;
      if (usb3.empty() || usb3[0] == ':') return Fail("--usb3 needs a serial number");
    } else if (opt == "--lifetime") {
      if (!ParseNumber(val, 1, kMaxLifetimeSec, &lifetime))
        return Fail("lifetime must be 1 to 86400 seconds");
    } else {
      return Fail("unknown option " + opt + "\n" + kUsage);
    }
  }
  // Only the low three bits of CommOptions are replaced, whatever order the options came in: 0x2F
  // with --header-version 1 gives 0x29.
  if (headerVersion >= 0)
    device.commOptions = (device.commOptions & ~7u) | static_cast<uint32_t>(headerVersion);
  device.recordRequests = false;  // nobody reads the log of a program

  zavsim::SimDevice sim(device);
  for (const auto& mi : moduleInfo) sim.SetModuleInfo(mi.first, mi.second);
  for (const auto& f : fills) {
    std::vector<uint8_t> bytes;
    if (f.file) {
      std::ifstream in(f.what, std::ios::binary);
      if (!in) return Fail("cannot read " + f.what);
      bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } else {
      // The pattern runs from the offset to the module's end; an offset at or past the end gives
      // no bytes. With 65536-byte modules and offset 0x100, 65280 bytes are made.
      const size_t len =
          sim.ModuleBytes() - static_cast<size_t>(std::min<long long>(f.offset, sim.ModuleBytes()));
      bytes.resize(len);
      long long fill = 0;
      for (size_t k = 0; k < len; ++k) {
        const size_t pos = static_cast<size_t>(f.offset) + k;
        if (f.what == "zero") {
          bytes[k] = 0;
        } else if (f.what == "ones") {
          bytes[k] = 0xFF;
        } else if (f.what == "bytes") {
          // Each byte is its own address's low byte: position 0x1234 holds 0x34.
          bytes[k] = static_cast<uint8_t>(pos);
        } else if (f.what == "words") {
          // Words are little-endian word indexes: position 514 is word 257 (0x0101), low byte
          // 0x01; position 515 holds its high byte 0x01.
          bytes[k] = static_cast<uint8_t>((pos / 2) >> (8 * (pos % 2)));
        } else if (ParseNumber(f.what.c_str(), 0, 255, &fill)) {
          bytes[k] = static_cast<uint8_t>(fill);
        } else {
          return Fail("unknown pattern '" + f.what + "'");
        }
      }
    }
    // Files and patterns are loaded in command-line order, so a later one overwrites an earlier
    // one where they overlap.
    sim.Load(f.module, static_cast<uint32_t>(f.offset), bytes);
  }
  for (const auto& f : faults) sim.AddFault(f);

  // Signals are taken through a descriptor, so they are blocked before the
  // serving thread starts and inherits the mask.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGHUP);
  if (pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr) != 0) return Fail("cannot block signals");
  // The blocked signals become readable on this descriptor instead of being delivered, so the main
  // loop sees them through poll.
  const int sigFd = signalfd(-1, &stopSignals, SFD_CLOEXEC);
  if (sigFd < 0) return Fail("signalfd failed");
  // With SIGPIPE ignored, writing to a peer that has gone fails with EPIPE instead of ending the
  // process.
  signal(SIGPIPE, SIG_IGN);

  std::unique_ptr<zavsim::Usb2Front> usb2Front;
  if (!usb2.empty()) {
    zavsim::Usb2BridgeConfig bridge;
    const size_t colon = usb2.find(':');
    bridge.serial = usb2.substr(0, colon);
    bridge.model = colon == std::string::npos ? "ZAV-1553QORB/Jx" : usb2.substr(colon + 1);
    usb2Front = std::make_unique<zavsim::Usb2Front>();
    // The USB 2 bridge serves the same SimDevice as the UDP front, so both see one memory and one
    // set of faults.
    zavsim::AddSimBridge(*usb2Front, bridge, sim);
  }
  std::unique_ptr<zavsim::Usb3Front> usb3Front;
  if (!usb3.empty()) {
    zavsim::Usb3BridgeConfig bridge;
    const size_t colon = usb3.find(':');
    bridge.serial = usb3.substr(0, colon);
    if (colon != std::string::npos) bridge.model = usb3.substr(colon + 1);
    usb3Front = std::make_unique<zavsim::Usb3Front>();
    zavsim::AddSimUsb3Bridge(*usb3Front, bridge, sim);
  }

  zavsim::SimUdpFront server(sim, front);
  std::string why;
  // If the UDP front cannot start, returning here still releases the USB fronts built above,
  // through their unique_ptrs.
  if (!server.Start(&why)) return Fail(why);
  if (usb2Front) {
    printf("zavsim: USB 2 bridge %s on %s\n", usb2.c_str(), usb2Front->socket_path().c_str());
  }
  if (usb3Front) {
    printf("zavsim: USB 3 bridge %s on %s\n", usb3.c_str(), usb3Front->socket_path().c_str());
  }
  printf("zavsim: listening on %s port %u (interrupts on %u)\n", server.Address().c_str(),
         server.DataPort(), server.InterruptPort());
  // Standard output is fully buffered when it is not a terminal, so without the flush a parent
  // reading a pipe would not get the port lines.
  fflush(stdout);

  timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  const char* reason = "lifetime ended";
  for (;;) {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    const long long elapsedMs =
        (now.tv_sec - start.tv_sec) * 1000LL + (now.tv_nsec - start.tv_nsec) / 1000000;
    // The remaining time is recomputed from the monotonic clock each pass, so polls cut short by
    // EINTR or input do not stretch the lifetime.
    const long long leftMs = lifetime * 1000 - elapsedMs;
    if (leftMs <= 0) break;
    // poll ignores a negative descriptor, so standard input is watched only with --stop-on-eof.
    pollfd fds[2] = {{sigFd, POLLIN, 0}, {stopOnEof ? 0 : -1, POLLIN, 0}};
    // Each wait is at most one second and never longer than the time left.
    const int r = poll(fds, 2, static_cast<int>(std::min<long long>(leftMs, 1000)));
    // An interrupted poll just runs the loop again; any other poll failure ends serving.
    if (r < 0 && errno != EINTR) break;
    if (fds[0].revents & POLLIN) {
      reason = "stopped by a signal";
      break;
    }
    if (fds[1].revents & (POLLIN | POLLHUP)) {
      char c[256];
      // Input that arrives is read and dropped; only end of file or a read error stops the
      // program.
      if (read(0, c, sizeof c) <= 0) {
        reason = "standard input closed";
        break;
      }
    }
  }
  // The UDP front stops first, then the USB fronts are destroyed, so every serving thread has
  // ended before the request count is read.
  server.Stop();
  usb2Front.reset();
  usb3Front.reset();
  fprintf(stderr, "zavsim: %s after %llu requests\n", reason,
          static_cast<unsigned long long>(sim.RequestCount()));
  close(sigFd);
  return 0;
}
