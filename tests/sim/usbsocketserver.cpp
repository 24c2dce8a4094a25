// usbsocketserver.cpp: the listening socket of the simulated USB fronts.
#include "usbsocketserver.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <stdexcept>

namespace zavsim {

// mkdtemp swaps the six X's for a unique suffix and creates the directory with mode 0700, so each
// server gets a socket path of its own.
UsbSocketServer::UsbSocketServer(const char* prefix, Serve serve) : serve_(std::move(serve)) {
  std::string tmpl = std::string("/tmp/") + prefix + ".XXXXXX";
  if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  dir_ = tmpl;
  path_ = dir_ + "/bridges.sock";
  listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path_.c_str());
  // The wake pipe is what Stop writes to, to break the acceptor out of its poll with no timeout.
  if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listen_fd_, 64) != 0 || ::pipe2(wake_, O_CLOEXEC) != 0) {
    throw std::runtime_error("cannot listen on the bridge socket");
  }
  acceptor_ = std::thread(&UsbSocketServer::AcceptLoop, this);
}

UsbSocketServer::~UsbSocketServer() {
  Stop();
  ::close(listen_fd_);
  ::close(wake_[0]);
  ::close(wake_[1]);
  ::unlink(path_.c_str());
  ::rmdir(dir_.c_str());
}

void UsbSocketServer::Stop() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    // A second Stop returns at once, so the destructor's call after the owner's own Stop does
    // nothing.
    if (stopped_) return;
    stopped_ = true;
    // Shutting each socket down makes the serving call's reads see the peer gone, so serve_
    // returns and its thread can be joined.
    for (Conn& c : conns_) ::shutdown(c.fd, SHUT_RDWR);
  }
  const char byte = 0;
  if (::write(wake_[1], &byte, 1) != 1) perror("usb front wake");
  // The acceptor is joined before conns_ is walked without the lock, so no Conn can be added
  // meanwhile.
  acceptor_.join();
  for (Conn& c : conns_) {
    c.thread.join();
    ::close(c.fd);
  }
  conns_.clear();
}

void UsbSocketServer::AcceptLoop() {
  for (;;) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // The wake byte is checked before accepting, so once Stop has begun no pending connection is
    // taken.
    if (fds[1].revents != 0) return;
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard<std::mutex> lock(mu_);
    // Finished connections are joined here, so a long test does not pile up
    // threads.
    for (auto it = conns_.begin(); it != conns_.end();) {
      if (it->done) {
        it->thread.join();
        ::close(it->fd);
        it = conns_.erase(it);
      } else {
        ++it;
      }
    }
    if (stopped_) {
      ::close(fd);
      return;
    }
    // A std::list keeps the Conn the thread captured at the same address while finished ones
    // around it are erased.
    Conn& c = conns_.emplace_back();
    c.fd = fd;
    c.thread = std::thread([this, &c] {
      serve_(c.fd);
      // done is set under mu_ because the acceptor reads it under mu_; the thread itself is joined
      // later by the acceptor or Stop.
      std::lock_guard<std::mutex> done(mu_);
      c.done = true;
    });
  }
}

}  // namespace zavsim
