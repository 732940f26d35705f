#pragma once

#include <functional>
#include <mutex>
#include <utility>

namespace keylume::shell {

// Carries a stop request (a signal, a console event) to whatever ends the program: the window or
// the service's loop, which may not exist yet. A request that comes before there is one is kept
// and carried out when it is set, so a stop during start-up still ends the program; once the
// target is cleared, nothing is carried to it any more.
// Threads: any; the target's stop runs on the requesting thread, under the latch's lock.
class StopLatch {
  public:
    // `stop` ends the program through its owner; empty when there is none (any more).
    void SetTarget(std::function<void()> stop) {
        std::lock_guard lock(mutex_);
        stop_ = std::move(stop);
        if (stop_ && requested_)
            stop_();
    }

    // `meanwhile` runs instead when there is no target yet.
    void Request(const std::function<void()>& meanwhile = {}) {
        std::lock_guard lock(mutex_);
        requested_ = true;
        if (stop_)
            stop_();
        else if (meanwhile)
            meanwhile();
    }

  private:
    std::mutex mutex_;
    std::function<void()> stop_;
    bool requested_ = false;
};

}  // namespace keylume::shell
