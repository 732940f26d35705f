#pragma once

#include <algorithm>
#include <chrono>
#include <mutex>
#include <vector>

#include "platform/Clock.h"
#include "platform/Event.h"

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
        for (platform::Event* wake : watchers_)
            wake->Set();
    }
    void AddMoveWatcher(platform::Event* wake) override {
        std::lock_guard lock(mutex_);
        watchers_.push_back(wake);
    }
    void RemoveMoveWatcher(platform::Event* wake) override {
        std::lock_guard lock(mutex_);
        watchers_.erase(std::remove(watchers_.begin(), watchers_.end(), wake), watchers_.end());
    }

  private:
    mutable std::mutex mutex_;
    // Not the epoch: a tick count of 0 means "not started" to the timer queue.
    std::chrono::steady_clock::time_point now_{std::chrono::hours(1)};
    std::vector<platform::Event*> watchers_;
};

}  // namespace keylume::testing
