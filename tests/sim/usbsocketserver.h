// usbsocketserver.h: the local stream socket a simulated USB front listens
// on: a fresh path in a private temporary directory, one thread accepting,
// one thread serving each connection.
#ifndef ZAV_TESTS_SIM_USBSOCKETSERVER_H
#define ZAV_TESTS_SIM_USBSOCKETSERVER_H

#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <thread>

namespace zavsim {

class UsbSocketServer {
 public:
  // Serves one connection until it ends; runs on a thread of its own.
  using Serve = std::function<void(int fd)>;
  // Listens on "<tmp>/<prefix>.XXXXXX/bridges.sock"; throws when it cannot.
  UsbSocketServer(const char* prefix, Serve serve);
  // Stop() if not done yet, then removes the socket and its directory.
  ~UsbSocketServer();
  UsbSocketServer(const UsbSocketServer&) = delete;
  UsbSocketServer& operator=(const UsbSocketServer&) = delete;

  const std::string& path() const { return path_; }
  // Ends every connection (their serving calls see the peer gone), stops
  // accepting and joins every thread. The owner first wakes whatever its
  // serving calls wait on.
  void Stop();

 private:
  struct Conn {
    int fd = -1;
    std::thread thread;
    bool done = false;
  };
  void AcceptLoop();

  Serve serve_;
  std::string dir_;
  std::string path_;
  int listen_fd_ = -1;
  int wake_[2] = {-1, -1};
  std::thread acceptor_;
  std::mutex mu_;
  bool stopped_ = false;
  std::list<Conn> conns_;
};

}  // namespace zavsim

#endif  // ZAV_TESTS_SIM_USBSOCKETSERVER_H
