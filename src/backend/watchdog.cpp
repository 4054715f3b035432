#include "backend/watchdog.h"

#include <utility>

namespace quorvel::backend {

// A deadline that only moves later (the usual case: each operation arms the
// same limit anew) does not wake the thread: it wakes at the old one and
// simply waits on. Wake-ups are what an operation would pay for.
void Watchdog::Arm(Clock::time_point at, std::function<void()> expire) {
  std::lock_guard lock(mutex_);
  expire_ = std::move(expire);
  const bool earlier = at < deadline_;
  deadline_ = at;
  if (!thread_.joinable()) {
    thread_ = std::jthread([this](const std::stop_token& stop) { Run(stop); });
  } else if (idle_ || earlier) {
    wake_.notify_all();
  }
}

void Watchdog::Disarm() {
  std::lock_guard lock(mutex_);
  expire_ = nullptr;
}

void Watchdog::Run(const std::stop_token& stop) {
  std::unique_lock lock(mutex_);
  while (!stop.stop_requested()) {
    if (!expire_) {
      idle_ = true;
      wake_.wait(lock, stop, [this] { return static_cast<bool>(expire_); });
      idle_ = false;
      continue;
    }
    const Clock::time_point at = deadline_;
    wake_.wait_until(lock, stop, at, [&] { return deadline_ < at; });
    if (expire_ && Clock::now() >= deadline_) {
      // Called under the lock, so that a Disarm that returned has really
      // stopped it.
      std::exchange(expire_, nullptr)();
    }
  }
}

}  // namespace quorvel::backend
