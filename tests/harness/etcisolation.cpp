// etcisolation.cpp: the private /etc overlay for C++ test programs. Works as
// root, or as an ordinary user where the kernel allows user namespaces.
#include "etcisolation.h"

#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

namespace {

bool g_isolated = false;
constexpr const char* kRegistryPath = "/etc/ZavtronicDevices.ini";

bool WriteWholeFile(const char* path, const std::string& text) {
  const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return ok;
}

std::string Why(const char* step) { return std::string(step) + ": " + strerror(errno); }

}  // namespace

std::string IsolateEtc() {
  if (g_isolated) return "";
  const uid_t uid = ::geteuid();
  const gid_t gid = ::getegid();
  if (uid == 0) {
    if (::unshare(CLONE_NEWNS) != 0) return Why("unshare(CLONE_NEWNS)");
  } else {
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
      return Why("unshare(CLONE_NEWUSER|CLONE_NEWNS)");
    WriteWholeFile("/proc/self/setgroups", "deny");
    if (!WriteWholeFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1\n"))
      return Why("uid_map");
    if (!WriteWholeFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1\n"))
      return Why("gid_map");
  }
  // Nothing mounted from here on may propagate back to the real namespace.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    return Why("mount --make-rprivate /");

  char scratch[] = "/tmp/zavetc.XXXXXX";
  if (::mkdtemp(scratch) == nullptr) return Why("mkdtemp");
  if (::mount("zavetc", scratch, "tmpfs", 0, "mode=0755") != 0) {
    const std::string why = Why("mount tmpfs");
    ::rmdir(scratch);
    return why;
  }
  const std::string upper = std::string(scratch) + "/upper";
  const std::string work = std::string(scratch) + "/work";
  ::mkdir(upper.c_str(), 0755);
  ::mkdir(work.c_str(), 0755);
  const std::string options = "lowerdir=/etc,upperdir=" + upper + ",workdir=" + work;
  if (::mount("zavetc", "/etc", "overlay", 0, options.c_str()) != 0) {
    const std::string why = Why("mount overlay on /etc");
    ::umount2(scratch, MNT_DETACH);
    ::rmdir(scratch);
    return why;
  }
  // The scratch directory stays mounted (the overlay needs it) and is
  // released with the namespace when the process ends; the empty directory
  // left in the real /tmp is removed here once the mount is detached from it.
  ::umount2(scratch, MNT_DETACH);
  ::rmdir(scratch);
  g_isolated = true;
  return "";
}

bool EtcIsIsolated() { return g_isolated; }

bool WriteRegistryFile(const std::string& text) {
  if (!g_isolated) return false;
  std::ofstream out(kRegistryPath, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out);
}

bool RemoveRegistryFile() {
  if (!g_isolated) return false;
  return ::unlink(kRegistryPath) == 0 || errno == ENOENT;
}
