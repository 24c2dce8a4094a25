// servicethread.cpp: the pass thread of the local firmware models.
#include "servicethread.h"

#include <chrono>
#include <utility>

namespace zavsim {

namespace {

constexpr auto kServicePeriod = std::chrono::microseconds(200);

}  // namespace

void ServiceThread::Start(std::function<void()> pass) {
  std::lock_guard<std::mutex> lock(mu_);
  // Runs at most once: a second Start, or one after Stop, is ignored, so a stopped thread never
  // starts again.
  if (running_ || stop_) return;
  pass_ = std::move(pass);
  running_ = true;
  thread_ = std::thread([this] { Run(); });
}

void ServiceThread::Stop() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stop_ = true;
  }
  // Wakes Run out of its period wait at once, so Stop waits at most for the pass in progress.
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void ServiceThread::WaitPasses(uint64_t n) {
  std::unique_lock<std::mutex> lock(mu_);
  const uint64_t until = passes_ + n;
  wake_.wait(lock, [&] { return passes_ >= until || stop_ || !running_; });
}

void ServiceThread::Run() {
  std::unique_lock<std::mutex> lock(mu_);
  while (!stop_) {
    // The pass runs without the lock, so Stop and WaitPasses are not held up by it.
    lock.unlock();
    pass_();
    lock.lock();
    ++passes_;
    wake_.notify_all();
    wake_.wait_for(lock, kServicePeriod, [this] { return stop_; });
  }
  running_ = false;
  wake_.notify_all();
}

}  // namespace zavsim
