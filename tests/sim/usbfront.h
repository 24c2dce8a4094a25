// usbfront.h: what the simulated USB 2 and USB 3 fronts share. A front
// serves its bridge stand-in over a local socket, one request frame and one
// reply frame a vendor call; this base holds the socket, the devices behind
// the bridges, the handles the host opened, the injected statuses and the
// call counts, and takes each request to its handler. The requests both
// vendor libraries have (list, open, attaching a read connection, close) are
// handled here; a front routes the rest to handlers of its own.
//
// What a handle opens is a port: a channel of a bridge (USB 2) or a whole
// bridge (USB 3, index 0). A front lists its ports, starts and ends their
// state when they are opened and released, and may answer a status of its
// own for a port that cannot be used (an unplugged bridge).
#ifndef ZAV_TESTS_SIM_USBFRONT_H
#define ZAV_TESTS_SIM_USBFRONT_H

#include <stdint.h>

#include <condition_variable>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "usbsimwire.h"
#include "usbsocketserver.h"

namespace zavsim {

// What sits behind a bridge. Called on the front's threads, one call at a
// time per bridge; `reply(bytes)` queues bytes for the host on the same
// channel.
class Usb2Device {
 public:
  using Reply = std::function<void(const std::string& bytes)>;
  virtual ~Usb2Device() = default;
  virtual void OnHostBytes(char channel, const std::string& bytes, const Reply& reply) = 0;
};

// Thread-safe: tests may call any public member from any thread while the
// front serves the stand-in.
class UsbFront {
 public:
  static constexpr int kAnyBridge = -1;
  static constexpr char kAnyChannel = 0;

  virtual ~UsbFront();
  UsbFront(const UsbFront&) = delete;
  UsbFront& operator=(const UsbFront&) = delete;

  const std::string& socket_path() const { return server_->path(); }
  // The text and mode (1 serial, 2 description) of the last open asked for.
  std::string LastOpenText();
  uint32_t LastOpenMode();

 protected:
  // Statuses both vendor libraries answer alike.
  static constexpr uint32_t kInvalidHandle = 1;
  static constexpr uint32_t kDeviceNotFound = 2;
  static constexpr uint32_t kDeviceNotOpened = 3;

  // The requests every front has: their op codes, the calls they count as,
  // and the other calls the list answers for.
  struct Protocol {
    const char* socket_prefix;
    int call_count;
    uint32_t list_op, open_op, attach_read_op, close_op;
    int list_call, list_info_call, detail_call, open_call, close_call;
  };
  struct Port {
    int bridge = kAnyBridge;
    int index = 0;
  };
  // A port as the device list shows it (flags and statuses are the base's).
  struct Listed {
    Port port;
    usbsimwire::Entry entry;
  };
  // What one connection of the stand-in carries: requests on a handle, or
  // the reads of one of its channels or FIFOs.
  struct Connection {
    uint32_t token = 0;  // the handle it serves, 0: none
    bool reader = false;
    uint32_t fifo = 0;  // which reads, for a reader
  };
  // One request on its way through. The front's lock is held; a handler may
  // let it go (to call the device) or wait on cv_ with it.
  struct Request {
    std::unique_lock<std::mutex>& lock;
    const usbsimwire::Frame& in;
    usbsimwire::Frame& out;
    Connection& conn;
    Port port;  // the handle's port, for requests on a handle
  };
  using Handler = std::function<void(Request&)>;
  struct Fault {
    int call;
    int bridge;
    char channel;
    int times;
    uint32_t value;  // the status, or a byte count for a front's own faults
  };

  explicit UsbFront(const Protocol& protocol);

  // The requests on an open handle: counted as `call`; a status of the port
  // (PortStatus) or an injected one answers instead of the handler.
  template <class Front>
  void Route(uint32_t op, int call, void (Front::*handle)(Request&)) {
    routes_[op] = {call, true, true,
                   [this, handle](Request& r) { (static_cast<Front*>(this)->*handle)(r); }};
  }
  // Starts serving: the last step of a front's constructor, so that the
  // serving threads see the front whole.
  void Listen();
  // Stops serving and lets the devices go: the first step of a front's
  // destructor, so that no serving thread or device is left using it.
  void Shutdown();

  // Under mu_: attaches the next bridge's device (may be null) and returns
  // the bridge number.
  int AttachDeviceLocked(std::shared_ptr<Usb2Device> device);
  // Hands bytes the host wrote to the port's bridge's device. The device
  // runs without the front's lock, as it may queue replies itself
  // (FromDeviceLocked); the lock is not taken back.
  void ToDevice(Request& r, char channel, const std::string& bytes);

  void AddFault(int call, uint32_t value, int times, int bridge, char channel);
  void ClearFaultsLocked() { faults_.clear(); }
  // Under mu_: whether an injected status answers `call` on the bridge and
  // channel; takes one of its times.
  bool TakeFault(int call, int bridge, char channel, uint32_t* status);
  int CallsOf(int call);
  // Under mu_: the token of the handle open on the port, 0: none.
  uint32_t OpenToken(const Port& port) const;
  // Under mu_: ends the handle and tells the front (Released).
  void ReleaseLocked(uint32_t token);
  static char Letter(int index) { return index == 0 ? 'A' : 'B'; }

  // The front's side, each under mu_.
  // Listed ports in list order; unplugged or unlisted ones left out.
  virtual std::vector<Listed> Ports() = 0;
  // The port was just opened: its state starts afresh.
  virtual void Opened(const Port& port) = 0;
  // The port's handle ended.
  virtual void Released(const Port& port) = 0;
  // A status that answers every request on the port's handle but close;
  // 0 while it can be used.
  virtual uint32_t PortStatus(const Port&) { return 0; }
  // Whether a connection may carry reads of `fifo`.
  virtual bool CarriesReads(uint32_t /*fifo*/) const { return true; }
  // What an injected fault of `call` on this request is matched against
  // beside the bridge: the port's channel letter, unless the front says more.
  virtual char FaultLane(int /*call*/, const Request& r) const { return Letter(r.port.index); }
  // Bytes the bridge's device queues for the host on `channel`.
  virtual void FromDeviceLocked(int bridge, char channel, std::string bytes) = 0;

  std::mutex mu_;
  std::condition_variable cv_;
  bool stopping_ = false;

 private:
  struct Routed {
    int call;        // counted in calls_, -1: none
    bool on_handle;  // needs the connection's open handle
    bool checked;    // a port status or an injected status answers first
    Handler handle;
  };
  struct Attached {
    std::shared_ptr<Usb2Device> device;
    std::mutex mu;  // one device call at a time
  };
  void Serve(int fd);
  void Dispatch(Request& r);
  void List(Request& r);
  void Open(Request& r);
  void AttachRead(Request& r);
  void Close(Request& r);

  const Protocol protocol_;
  std::map<uint32_t, Routed> routes_;               // by op
  std::vector<std::unique_ptr<Attached>> devices_;  // by bridge
  std::list<Fault> faults_;
  std::map<uint32_t, Port> tokens_;  // the open handles
  uint32_t next_token_ = 1;
  std::vector<int> calls_;
  std::string last_open_text_;
  uint32_t last_open_mode_ = 0;
  std::unique_ptr<UsbSocketServer> server_;  // last: it serves from the members above
};

}  // namespace zavsim

#endif  // ZAV_TESTS_SIM_USBFRONT_H
