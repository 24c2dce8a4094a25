// usb2simwire.h: the messages between the USB 2 bridge stand-in and the
// simulated bridges that serve it over a local stream socket. Each vendor
// call is one request and one reply; an open channel holds two connections,
// one for its reads (which may block up to the read time-out) and one for
// everything else, so that a write never waits behind a pending read.
#ifndef ZAV_PLATFORM_USB2SIMWIRE_H
#define ZAV_PLATFORM_USB2SIMWIRE_H

#include <errno.h>
#include <stdint.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/types.h>

#include <string>

namespace usb2wire {

// The environment variable that names the socket; without it no simulated
// bridge is attached.
inline constexpr const char* kSocketEnv = "ZAV_USB2_SIM_SOCKET";

enum Op : uint32_t {
  kList = 1,        // reply: a = entry count, body = entries (PutEntry)
  kOpen = 2,        // a = 1 by serial / 2 by description, body = text; reply a = token
  kAttachRead = 3,  // a = token: this connection carries the channel's reads
  kReset = 4,
  kPurge = 5,       // a = mask
  kInfo = 6,        // reply a = type, b = id, body = serial NUL description
  kTimeouts = 7,    // a = read ms, b = write ms
  kWrite = 8,       // body = bytes; reply a = count written
  kRead = 9,        // a = count wanted; reply body = bytes read
  kClose = 10,
};

// Request: op, a, b, body length, body. Reply: status, a, b, body length, body.
struct Frame {
  uint32_t code = 0;  // op or status
  uint32_t a = 0;
  uint32_t b = 0;
  std::string body;
};

// Bodies are small (a list of a few dozen entries, messages of 256 bytes);
// anything larger is a broken peer.
inline constexpr uint32_t kMaxBody = 1u << 20;

inline bool SendAll(int fd, const void* data, size_t n) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    const ssize_t r = ::send(fd, p, n, MSG_NOSIGNAL);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

inline bool RecvAll(int fd, void* data, size_t n) {
  char* p = static_cast<char*>(data);
  while (n > 0) {
    const ssize_t r = ::recv(fd, p, n, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

inline bool SendFrame(int fd, const Frame& f) {
  uint32_t head[4] = {f.code, f.a, f.b, static_cast<uint32_t>(f.body.size())};
  std::string out(reinterpret_cast<const char*>(head), sizeof head);
  out += f.body;
  return SendAll(fd, out.data(), out.size());
}

inline bool RecvFrame(int fd, Frame* f) {
  uint32_t head[4];
  if (!RecvAll(fd, head, sizeof head)) return false;
  if (head[3] > kMaxBody) return false;
  f->code = head[0];
  f->a = head[1];
  f->b = head[2];
  f->body.assign(head[3], '\0');
  return head[3] == 0 || RecvAll(fd, f->body.data(), head[3]);
}

// A device-list entry as it travels. `detail_status` is what
// FT_GetDeviceInfoDetail answers for this entry (a fault the simulator may
// inject); `list_status` on the first entry is what FT_GetDeviceInfoList
// answers.
struct Entry {
  uint32_t flags = 0;
  uint32_t type = 0;
  uint32_t id = 0;
  uint32_t loc_id = 0;
  uint32_t detail_status = 0;
  uint32_t list_status = 0;
  std::string serial;
  std::string description;
};

inline void PutU32(std::string* out, uint32_t v) {
  out->append(reinterpret_cast<const char*>(&v), sizeof v);
}

inline bool GetU32(const std::string& in, size_t* pos, uint32_t* v) {
  if (in.size() - *pos < sizeof *v) return false;
  memcpy(v, in.data() + *pos, sizeof *v);
  *pos += sizeof *v;
  return true;
}

inline void PutText(std::string* out, const std::string& s) {
  PutU32(out, static_cast<uint32_t>(s.size()));
  out->append(s);
}

inline bool GetText(const std::string& in, size_t* pos, std::string* s) {
  uint32_t n = 0;
  if (!GetU32(in, pos, &n) || in.size() - *pos < n) return false;
  s->assign(in, *pos, n);
  *pos += n;
  return true;
}

inline void PutEntry(std::string* out, const Entry& e) {
  for (uint32_t v : {e.flags, e.type, e.id, e.loc_id, e.detail_status, e.list_status}) {
    PutU32(out, v);
  }
  PutText(out, e.serial);
  PutText(out, e.description);
}

inline bool GetEntry(const std::string& in, size_t* pos, Entry* e) {
  for (uint32_t* v : {&e->flags, &e->type, &e->id, &e->loc_id, &e->detail_status, &e->list_status}) {
    if (!GetU32(in, pos, v)) return false;
  }
  return GetText(in, pos, &e->serial) && GetText(in, pos, &e->description);
}

}  // namespace usb2wire

#endif  // ZAV_PLATFORM_USB2SIMWIRE_H
