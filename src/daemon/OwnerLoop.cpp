/*
 * Post queues work under the mutex and signals the wake descriptor; Run, on the owner thread,
 * sleeps in Wait until work, a broadcast or the deadline comes, then runs the queued work outside
 * the lock and calls onTime once the deadline has passed.
 */
#include "daemon/OwnerLoop.h"

#include <utility>

namespace keylume::daemon {

OwnerLoop::OwnerLoop(platform::DeviceBroadcasts& broadcasts) : broadcasts_(broadcasts) {}

void OwnerLoop::Post(std::function<void()> work) {
    {
        std::lock_guard lock(mutex_);
        work_.push_back(std::move(work));
    }
    wake_.Signal();
}

void OwnerLoop::Run(const std::function<std::optional<Clock::time_point>()>& deadline,
                    const std::function<void()>& onTime) {
    while (!quit_) {
        int timeoutMs = -1;
        if (const auto due = deadline()) {
            // Rounded up, so a deadline 0.2 ms away waits 1 ms rather than 0 and the loop does not
            // spin before it; a passed deadline gives 0.
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(*due - Clock::now()).count();
            timeoutMs = left > 0 ? static_cast<int>(left) : 0;
        }
        const bool broadcasts = Wait(timeoutMs);
        if (broadcasts)
            broadcasts_.DispatchPending();
        wake_.Drain();
        std::deque<std::function<void()>> work;
        {
            std::lock_guard lock(mutex_);
            // Work posted while this batch runs waits for the next pass, and the lock is not held
            // while work runs.
            work.swap(work_);
        }
        for (auto& w : work) {
            w();
            if (quit_)
                return;
        }
        if (const auto due = deadline(); due && *due <= Clock::now())
            onTime();
    }
}

}  // namespace keylume::daemon
