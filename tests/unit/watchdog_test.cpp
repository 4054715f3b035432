// The watchdog's deadlines: each arming replaces the one before, later or
// earlier, a disarmed one never fires, and an idle one wakes for the next.
#include "backend/watchdog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quorvel::backend {
namespace {

using std::chrono::milliseconds;
using Clock = Watchdog::Clock;

// What the test does to the watchdog, in order. A deadline that must not be
// met is far enough away that a slow machine still disarms or replaces it in
// time.
struct Step {
  enum Kind { kArm, kDisarm, kWaitFired, kPause } kind;
  milliseconds in{0};  // kArm: the deadline, from now; kPause: how long
  char id = 0;         // kArm: what the call records
};

Step Arm(int ms, char id) { return {Step::kArm, milliseconds(ms), id}; }
Step Pause(int ms) { return {Step::kPause, milliseconds(ms)}; }
constexpr Step kDisarm{Step::kDisarm};
// Waits for the calls so far to be made (they number the arms before).
constexpr Step kWaitFired{Step::kWaitFired};

// The calls made, each with whether it came at or after its deadline.
class Record {
 public:
  std::function<void()> Call(char id, Clock::time_point at) {
    return [this, id, at] {
      std::lock_guard lock(mutex_);
      ids_ += id;
      on_time_ = on_time_ && Clock::now() >= at;
      made_.notify_all();
    };
  }
  // Waits up to `limit` for `count` calls.
  void WaitFor(std::size_t count, milliseconds limit) {
    std::unique_lock lock(mutex_);
    made_.wait_for(lock, limit, [&] { return ids_.size() >= count; });
  }
  std::string Ids() {
    std::lock_guard lock(mutex_);
    return ids_;
  }
  bool OnTime() {
    std::lock_guard lock(mutex_);
    return on_time_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable made_;
  std::string ids_;
  bool on_time_ = true;
};

TEST(Watchdog, ArmingAgainReplacesTheDeadlineAndDisarmingStopsIt) {
  const struct {
    const char* name;
    std::vector<Step> steps;
    std::string fired;
  } cases[] = {
      {"fires at its deadline", {Arm(20, 'a')}, "a"},
      {"armed again later: only the later one", {Arm(300, 'a'), Arm(600, 'b')}, "b"},
      // The thread sleeps until the first deadline: an earlier one wakes it.
      {"armed again earlier: woken for it", {Arm(60'000, 'a'), Arm(20, 'b')}, "b"},
      {"disarmed: never", {Arm(300, 'a'), kDisarm}, ""},
      {"disarmed, then armed", {Arm(300, 'a'), kDisarm, Arm(600, 'b')}, "b"},
      {"idle after it fired, then armed", {Arm(20, 'a'), kWaitFired, Arm(20, 'b')}, "ab"},
      // Past the disarmed deadline, the thread waits for the next arming.
      {"idle after a disarm, then armed", {Arm(300, 'a'), kDisarm, Pause(400), Arm(20, 'b')}, "b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Record record;
    Clock::time_point last = Clock::now();
    {
      Watchdog watchdog;
      std::size_t armed = 0;
      for (const Step& step : c.steps) {
        switch (step.kind) {
          case Step::kArm: {
            const Clock::time_point at = Clock::now() + step.in;
            if (step.in < milliseconds(1000)) last = std::max(last, at);
            watchdog.Arm(at, record.Call(step.id, at));
            ++armed;
            break;
          }
          case Step::kDisarm:
            watchdog.Disarm();
            break;
          case Step::kWaitFired:
            record.WaitFor(armed, milliseconds(5000));
            break;
          case Step::kPause:
            std::this_thread::sleep_for(step.in);
            break;
        }
      }
      record.WaitFor(c.fired.size(), milliseconds(5000));
      // Past every deadline that could still be met by mistake.
      std::this_thread::sleep_until(last + milliseconds(100));
    }
    EXPECT_EQ(record.Ids(), c.fired);
    EXPECT_TRUE(record.OnTime());
  }
}

}  // namespace
}  // namespace quorvel::backend
