// usbsimwire.h: the framing both USB bridge stand-ins use to reach their
// simulated bridges over a local stream socket: each vendor call is one
// request frame and one reply frame. The USB 2 and USB 3 protocols
// (usb2simwire.h, usb3simwire.h) name their own operations on top of it.
#ifndef ZAV_PLATFORM_USBSIMWIRE_H
#define ZAV_PLATFORM_USBSIMWIRE_H

#include <errno.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/un.h>
#include <unistd.h>

#include <string>

namespace usbsimwire {

// Request: op, a, b, body length, body. Reply: status, a, b, body length, body.
struct Frame {
  uint32_t code = 0;  // op or status
  uint32_t a = 0;
  uint32_t b = 0;
  std::string body;
};

// Bodies are small (a list of a few dozen entries, messages of a few hundred
// bytes); anything larger is a broken peer.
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

// One call: the request out, its reply back.
inline bool Call(int fd, const Frame& request, Frame* reply) {
  return SendFrame(fd, request) && RecvFrame(fd, reply);
}

// A connection to the simulator whose socket the environment variable
// `env` names; -1 when there is none to be had.
inline int Connect(const char* env) {
  const char* path = getenv(env);
  if (path == nullptr || path[0] == '\0') return -1;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (strlen(path) >= sizeof addr.sun_path) return -1;
  memcpy(addr.sun_path, path, strlen(path) + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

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

// A device-list entry as it travels. `detail_status` is what the detail
// call answers for this entry (a fault the simulator may inject);
// `list_status` on the first entry is what the list call answers.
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

inline void PutEntry(std::string* out, const Entry& e) {
  for (uint32_t v : {e.flags, e.type, e.id, e.loc_id, e.detail_status, e.list_status}) {
    PutU32(out, v);
  }
  PutText(out, e.serial);
  PutText(out, e.description);
}

inline bool GetEntry(const std::string& in, size_t* pos, Entry* e) {
  for (uint32_t* v :
       {&e->flags, &e->type, &e->id, &e->loc_id, &e->detail_status, &e->list_status}) {
    if (!GetU32(in, pos, v)) return false;
  }
  return GetText(in, pos, &e->serial) && GetText(in, pos, &e->description);
}

}  // namespace usbsimwire

#endif  // ZAV_PLATFORM_USBSIMWIRE_H
