#pragma once

#include <chrono>
#include <mutex>

#include "platform/Clock.h"

namespace keylume::testing {

// Time that moves only when a thread sleeps on it or the test moves it, so pacing and delays cost
// no real time. Threads: any.
class ManualClock final : public platform::Clock {
  public:
    std::chrono::steady_clock::time_point Now() const override {
        std::lock_guard lock(mutex_);
        return now_;
    }
    void SleepFor(std::chrono::nanoseconds duration) override { Advance(duration); }
    void Advance(std::chrono::nanoseconds duration) {
        std::lock_guard lock(mutex_);
        now_ += duration;
    }

  private:
    mutable std::mutex mutex_;
    // Not the epoch: a tick count of 0 means "not started" to the timer queue.
    std::chrono::steady_clock::time_point now_{std::chrono::hours(1)};
};

}  // namespace keylume::testing
