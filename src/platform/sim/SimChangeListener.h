#pragma once

#include <functional>
#include <mutex>
#include <utility>

namespace keylume::platform {

// The one listener a built-in device tells when what it shows has changed (its lighting, its
// plug, what reached the system), so that a window redraws then instead of asking on a timer.
//
// Threads: Notify from whatever thread changed the device; the listener runs there, one call at a
// time, possibly under locks of the devices, so it must only hand the news on (post it to its own
// thread) and never call back into a device. Set (also to nothing) waits for a running call to
// end: a listener that was replaced is not called any more once Set has returned.
class SimChangeListener {
  public:
    using Listener = std::function<void()>;

    void Set(Listener listener) {
        std::lock_guard lock(mutex_);
        listener_ = std::move(listener);
    }

    void Notify() const {
        std::lock_guard lock(mutex_);
        if (listener_)
            listener_();
    }

  private:
    mutable std::mutex mutex_;
    Listener listener_;
};

}  // namespace keylume::platform
