// A thread that calls a function when a deadline passes, unless it is
// disarmed first: how the Secret Service backend ends calls that take too
// long. A blocking D-Bus call runs its own main loop, so a timer cannot live
// there; the call is cancelled from this thread instead. Portable C++ only.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>

namespace quorvel::backend {

class Watchdog {
 public:
  using Clock = std::chrono::steady_clock;

  Watchdog() = default;
  ~Watchdog() = default;
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

  // Calls `expire` (on the watchdog's thread) at `at`, unless disarmed or
  // armed again first; arming again replaces both, whether `at` is later or
  // earlier. The thread starts at the first call.
  //
  // `expire` runs under the watchdog's lock, so that a Disarm that returned
  // has really stopped it: it must never call Arm or Disarm (that would wait
  // on itself), only note the expiry and cancel what it watches.
  void Arm(Clock::time_point at, std::function<void()> expire);
  // No call until armed again; returns only once a call under way is over.
  void Disarm();

 private:
  void Run(const std::stop_token& stop);

  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::function<void()> expire_;  // empty when disarmed
  Clock::time_point deadline_ = Clock::time_point::max();
  bool idle_ = false;
  std::jthread thread_;  // last: it uses the members above, so it stops first
};

}  // namespace quorvel::backend
