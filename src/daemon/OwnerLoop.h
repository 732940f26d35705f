#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

#include "platform/DeviceBroadcasts.h"
#include "platform/WakeFd.h"

namespace keylume::daemon {

// The service's owner thread: every change of the keyboard session happens here. It sleeps in the
// system's wait (poll on Linux, MsgWaitForMultipleObjects on Windows) on the device broadcasts and
// on the wake descriptor of its queue, which the other threads (the channel server, the stop
// signals, the lock holder, the session's workers) post their work to, and on the next deadline
// of the script, if any. Nothing wakes it while nothing happens.
// Threads: Post from any thread; everything else on the owner thread.
class OwnerLoop {
  public:
    using Clock = std::chrono::steady_clock;

    explicit OwnerLoop(platform::DeviceBroadcasts& broadcasts);
    OwnerLoop(const OwnerLoop&) = delete;
    OwnerLoop& operator=(const OwnerLoop&) = delete;

    // Runs `work` on the owner thread, in the order posted. Work posted after Run has returned is
    // dropped with the loop.
    void Post(std::function<void()> work);

    // Runs until Quit. `deadline` says when timed work is due next (nothing: none); `onTime` is
    // called once it has passed.
    void Run(const std::function<std::optional<Clock::time_point>()>& deadline,
             const std::function<void()>& onTime);
    void Quit() { quit_ = true; }

  private:
    // Sleeps until work is posted, a broadcast waits or `timeoutMs` passes (-1: no limit); true
    // when broadcasts may wait. One file per system.
    bool Wait(int timeoutMs);

    platform::DeviceBroadcasts& broadcasts_;
    platform::WakeFd wake_;
    std::mutex mutex_;
    std::deque<std::function<void()>> work_;
    bool quit_ = false;
};

}  // namespace keylume::daemon
