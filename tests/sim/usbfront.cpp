// usbfront.cpp: the request loop and the requests both simulated USB fronts
// share. One thread serves each connection of the stand-in; a request runs
// under the front's lock from its frame to its reply.
#include "usbfront.h"

namespace zavsim {

// calls_ holds one counter per vendor call. Route fields are the call, whether the route needs an
// open handle, whether port status and faults are checked first, and the handler.
UsbFront::UsbFront(const Protocol& protocol)
    : protocol_(protocol), calls_(static_cast<size_t>(protocol.call_count), 0) {
  const auto shared = [this](void (UsbFront::*handle)(Request&)) {
    return [this, handle](Request& r) { (this->*handle)(r); };
  };
  // List and Open need no handle and are unchecked by Dispatch; each takes its own faults.
  routes_[protocol.list_op] = {protocol.list_call, false, false, shared(&UsbFront::List)};
  routes_[protocol.open_op] = {protocol.open_call, false, false, shared(&UsbFront::Open)};
  // Attaching is no vendor call: it counts as none.
  routes_[protocol.attach_read_op] = {-1, false, false, shared(&UsbFront::AttachRead)};
  // Close ends the handle whatever the port's state, even when it fails.
  routes_[protocol.close_op] = {protocol.close_call, true, false, shared(&UsbFront::Close)};
}

UsbFront::~UsbFront() { Shutdown(); }

void UsbFront::Listen() {
  server_ =
      std::make_unique<UsbSocketServer>(protocol_.socket_prefix, [this](int fd) { Serve(fd); });
}

// stopping_ is set under the lock, and the wake-up then ends every waiting read. Runs from both
// the derived and base destructors; the second run finds the device slots already empty.
void UsbFront::Shutdown() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
  if (server_) server_->Stop();
  // Devices may push from threads of their own until they are gone, so they
  // go while the bridges they push to still stand.
  std::vector<std::shared_ptr<Usb2Device>> devices;
  {
    std::lock_guard<std::mutex> lock(mu_);
    for (auto& d : devices_) devices.push_back(std::move(d->device));
  }
  // Devices are dropped after the lock is released, because a device thread still pushing needs
  // mu_.
  devices.clear();
}

// One call per connection. The lock is taken only after a frame arrives and is released before the
// reply is sent, so a blocked receive or send holds nothing.
void UsbFront::Serve(int fd) {
  Connection conn;
  usbsimwire::Frame req;
  while (usbsimwire::RecvFrame(fd, &req)) {
    usbsimwire::Frame rep;
    std::unique_lock<std::mutex> lock(mu_);
    if (stopping_) break;
    Request r{lock, req, rep, conn, Port{}};
    Dispatch(r);
    // A handler that reached a device through ToDevice has already released the lock.
    if (lock.owns_lock()) lock.unlock();
    if (!usbsimwire::SendFrame(fd, rep)) break;
  }
  std::lock_guard<std::mutex> lock(mu_);
  // A host that went away without closing leaves the port free again.
  if (conn.token != 0 && !conn.reader) ReleaseLocked(conn.token);
}

void UsbFront::Dispatch(Request& r) {
  const auto route = routes_.find(r.in.code);
  if (route == routes_.end()) {
    // Unknown ops get kInvalidHandle.
    r.out.code = kInvalidHandle;
    return;
  }
  const Routed& to = route->second;
  if (to.on_handle) {
    const auto it = tokens_.find(r.conn.token);
    // A token that was closed or released, by Plug for example, no longer resolves.
    if (it == tokens_.end()) {
      r.out.code = kInvalidHandle;
      return;
    }
    r.port = it->second;
  }
  // Counted before status and faults, so failed and faulted calls count too.
  if (to.call >= 0) ++calls_[static_cast<size_t>(to.call)];
  if (to.checked) {
    // Port status comes first, so an unplugged port fails without consuming an injected fault.
    if ((r.out.code = PortStatus(r.port)) != 0) return;
    if (TakeFault(to.call, r.port.bridge, FaultLane(to.call, r), &r.out.code)) return;
  }
  to.handle(r);
}

void UsbFront::List(Request& r) {
  // A fault on the list call fails the whole list.
  if (TakeFault(protocol_.list_call, kAnyBridge, kAnyChannel, &r.out.code)) return;
  std::vector<Listed> ports = Ports();
  for (Listed& l : ports) {
    l.entry.flags = OpenToken(l.port) != 0 ? 1 : 0;  // bit 0: opened
    // A detail fault marks only this entry's detail_status; the entry is still listed.
    TakeFault(protocol_.detail_call, l.port.bridge, Letter(l.port.index), &l.entry.detail_status);
  }
  if (!ports.empty())
    TakeFault(protocol_.list_info_call, kAnyBridge, kAnyChannel, &ports[0].entry.list_status);
  for (const Listed& l : ports) usbsimwire::PutEntry(&r.out.body, l.entry);
  r.out.a = static_cast<uint32_t>(ports.size());
}

void UsbFront::Open(Request& r) {
  // Recorded even when the open then fails.
  last_open_text_ = r.in.body;
  last_open_mode_ = r.in.a;
  const std::vector<Listed> ports = Ports();
  const Listed* found = nullptr;
  for (const Listed& l : ports) {
    // Mode 1 matches serials; any other mode matches descriptions.
    const std::string& text = r.in.a == 1 ? l.entry.serial : l.entry.description;
    if (text != r.in.body) continue;
    // Several matches: the first one not yet open.
    if (found == nullptr || (OpenToken(found->port) != 0 && OpenToken(l.port) == 0)) found = &l;
  }
  const Port port = found == nullptr ? Port{} : found->port;
  // Taken before the not-found and busy checks, so a fault can fail an open that would succeed, or
  // replace kDeviceNotFound.
  if (TakeFault(protocol_.open_call, port.bridge,
                found == nullptr ? kAnyChannel : Letter(port.index), &r.out.code)) {
    return;
  }
  if (found == nullptr) {
    r.out.code = kDeviceNotFound;
    return;
  }
  if (OpenToken(port) != 0) {
    r.out.code = kDeviceNotOpened;
    return;
  }
  // The token stays on this connection, so its later on-handle requests resolve to this port.
  r.conn.token = next_token_++;
  tokens_[r.conn.token] = port;
  Opened(port);
  r.out.a = r.conn.token;
}

void UsbFront::AttachRead(Request& r) {
  // The handle must already be open; the reader only borrows its token.
  if (tokens_.count(r.in.a) == 0 || !CarriesReads(r.in.b)) {
    r.out.code = kInvalidHandle;
    return;
  }
  r.conn.token = r.in.a;
  r.conn.reader = true;
  r.conn.fifo = r.in.b;
}

void UsbFront::Close(Request& r) {
  TakeFault(protocol_.close_call, r.port.bridge, Letter(r.port.index), &r.out.code);
  // A failed close still ends the handle, as the caller forgets it.
  ReleaseLocked(r.conn.token);
  r.conn.token = 0;
}

int UsbFront::AttachDeviceLocked(std::shared_ptr<Usb2Device> device) {
  // Each Attached stays behind a unique_ptr, so a reference ToDevice holds after unlocking mu_
  // survives a later AddBridge growing the vector.
  devices_.push_back(std::make_unique<Attached>());
  devices_.back()->device = std::move(device);
  return static_cast<int>(devices_.size() - 1);
}

void UsbFront::ToDevice(Request& r, char channel, const std::string& bytes) {
  const int bridge = r.port.bridge;
  Attached& d = *devices_.at(static_cast<size_t>(bridge));
  // With no device or no bytes, the caller keeps the lock.
  if (!d.device || bytes.empty()) return;
  // The lock is released so the device's reply callback can take mu_ and other requests can run;
  // d.mu keeps calls to one device in order.
  r.lock.unlock();
  std::lock_guard<std::mutex> device_lock(d.mu);
  d.device->OnHostBytes(channel, bytes, [this, bridge, channel](const std::string& out) {
    std::lock_guard<std::mutex> relock(mu_);
    FromDeviceLocked(bridge, channel, out);
  });
}

void UsbFront::AddFault(int call, uint32_t value, int times, int bridge, char channel) {
  std::lock_guard<std::mutex> lock(mu_);
  faults_.push_back(Fault{call, bridge, channel, times, value});
}

bool UsbFront::TakeFault(int call, int bridge, char channel, uint32_t* status) {
  for (auto it = faults_.begin(); it != faults_.end(); ++it) {
    // Fault entries holding kAnyBridge or kAnyChannel match every value; the first match in
    // insertion order wins, and a times of -1 never expires.
    if (it->call != call || (it->bridge != kAnyBridge && it->bridge != bridge) ||
        (it->channel != kAnyChannel && it->channel != channel)) {
      continue;
    }
    *status = it->value;
    if (it->times > 0 && --it->times == 0) faults_.erase(it);
    return true;
  }
  return false;
}

int UsbFront::CallsOf(int call) {
  std::lock_guard<std::mutex> lock(mu_);
  return calls_.at(static_cast<size_t>(call));
}

uint32_t UsbFront::OpenToken(const Port& port) const {
  // Linear scan; 0 means no handle is open on the port.
  for (const auto& [token, open] : tokens_) {
    if (open.bridge == port.bridge && open.index == port.index) return token;
  }
  return 0;
}

void UsbFront::ReleaseLocked(uint32_t token) {
  const auto it = tokens_.find(token);
  // Unknown tokens are ignored.
  if (it == tokens_.end()) return;
  const Port port = it->second;
  tokens_.erase(it);
  Released(port);
  // Wakes reads waiting on this token so they end.
  cv_.notify_all();
}

std::string UsbFront::LastOpenText() {
  std::lock_guard<std::mutex> lock(mu_);
  return last_open_text_;
}

uint32_t UsbFront::LastOpenMode() {
  std::lock_guard<std::mutex> lock(mu_);
  return last_open_mode_;
}

}  // namespace zavsim
