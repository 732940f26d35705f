#include "daemon/KeyboardClaim.h"

#include "platform/Trace.h"

namespace keylume::daemon {

KeyboardClaim::KeyboardClaim(platform::NamedLocks& locks, std::string instance,
                             std::filesystem::path dataFolder, Callbacks callbacks)
    : state_(std::make_shared<State>(locks, std::move(instance), std::move(dataFolder),
                                     std::move(callbacks))) {}

KeyboardClaim::~KeyboardClaim() {
    Stop();
}

bool KeyboardClaim::Stop() {
    if (!holder_.joinable())
        return false;
    bool waiting;
    {
        std::lock_guard lock(state_->mutex);
        state_->stop = true;
        waiting = !state_->owned;
    }
    state_->changed.notify_all();
    if (waiting) {
        // Blocked on a lock a window holds: nothing of ours is held, and the process ends with it.
        holder_.detach();
        return true;
    }
    holder_.join();
    return false;
}

void KeyboardClaim::Start() {
    holder_ = std::thread(&KeyboardClaim::HolderMain, state_);
}

void KeyboardClaim::GiveUp() {
    {
        std::lock_guard lock(state_->mutex);
        state_->giveUp = true;
    }
    state_->changed.notify_all();
}

void KeyboardClaim::HolderMain(std::shared_ptr<State> state) {
    for (;;) {
        std::unique_ptr<platform::NamedLocks::Held> instance;
        {
            // While a window runs, its lock is held: this waits for it to end.
            auto window = state->locks.Acquire(channel::WindowLockName(state->instance));
            instance = state->locks.Acquire(state->instance);
            {
                std::lock_guard lock(state->mutex);
                if (state->stop)
                    return;
            }
            state->callbacks.onInstance();
        }
        // A window that starts now finds the instance lock taken and asks us, on the channel
        // served already, to let go. The folder's lock waits for a keylumectl at work on it
        // alone.
        auto folder = channel::DataFolderLock::ForOwner(state->locks, state->dataFolder);
        {
            std::lock_guard lock(state->mutex);
            if (state->stop)
                return;
            state->owned = true;
        }
        platform::Trace::Write("daemon", "the keyboard is ours");
        state->callbacks.onOwned();
        {
            std::unique_lock lock(state->mutex);
            state->changed.wait(lock, [&] { return state->giveUp || state->stop; });
            if (state->stop)
                return;
            state->giveUp = false;
            state->owned = false;
        }
        // The folder before the instance: the window takes them in the other order.
        folder.reset();
        instance.reset();
        platform::Trace::Write("daemon", "the keyboard is let go");
        state->callbacks.onGivenUp();
    }
}

}  // namespace keylume::daemon
