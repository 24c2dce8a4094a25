// servicethread.h: the thread of a firmware model on a local board. A
// module's processor keeps looking at its memory; the model's local binding
// has a pass that does what one look does, and this thread runs it every
// fraction of a millisecond.
#ifndef ZAV_TESTS_SIM_SERVICETHREAD_H
#define ZAV_TESTS_SIM_SERVICETHREAD_H

#include <stdint.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace zavsim {

class ServiceThread {
 public:
  ServiceThread() = default;
  ~ServiceThread() { Stop(); }
  ServiceThread(const ServiceThread&) = delete;
  ServiceThread& operator=(const ServiceThread&) = delete;

  // Runs `pass` over and over until Stop(); once.
  void Start(std::function<void()> pass);
  // Ends the thread after the pass it is in and waits for it. The owner
  // stops it before anything the pass uses goes.
  void Stop();
  // Waits until the thread has made `n` more passes, or runs no more.
  void WaitPasses(uint64_t n);

 private:
  void Run();

  std::function<void()> pass_;
  std::mutex mu_;
  std::condition_variable wake_;
  uint64_t passes_ = 0;
  bool running_ = false;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace zavsim

#endif  // ZAV_TESTS_SIM_SERVICETHREAD_H
