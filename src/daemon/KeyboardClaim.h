#pragma once

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "core/channel/KeyboardOwner.h"
#include "platform/NamedLock.h"

namespace keylume::daemon {

// Who has the keyboard, the service or the window, decided by the locks they hold: the service
// owns the keyboard while it holds the instance lock (keylumectl then hands its commands to it)
// and its data folder's lock. A window holds its own lock for its life and the instance lock
// while it runs; the service takes the instance lock only while it holds the window's lock for a
// moment, so it never takes the keyboard from a window that is starting, and it waits for a window
// to end by waiting for that lock: no polling, and back within moments of the window's end.
//
// The locks are taken and let go on a thread of this class's own, since a named lock is released
// on the thread that took it and taking one blocks while another process holds it.
// Threads: Start, GiveUp and the destructor on the owner thread; `onOwned` and `onGivenUp` are
// called on the holder thread (post them to the owner thread).
class KeyboardClaim {
  public:
    struct Callbacks {
        // The instance lock is ours: the channel is to be served before this returns, so that a
        // window starting from now on (once the window's lock is let go) finds someone to ask.
        std::function<void()> onInstance;
        // The data folder's lock is ours too: the keyboard and the data folder may be taken.
        std::function<void()> onOwned;
        // The locks are let go after GiveUp; the window may take them.
        std::function<void()> onGivenUp;
    };

    KeyboardClaim(platform::NamedLocks& locks, std::string instance,
                  std::filesystem::path dataFolder, Callbacks callbacks);
    // Stop().
    ~KeyboardClaim();
    KeyboardClaim(const KeyboardClaim&) = delete;
    KeyboardClaim& operator=(const KeyboardClaim&) = delete;

    void Start();
    // Lets go of the instance and folder locks (the session is closed already), then waits for
    // the window to end and takes them again.
    void GiveUp();
    // Lets go of what is held and ends the holder. True when the holder was left waiting on a
    // lock another process holds (a window runs): it ends with the process, which then must end
    // without running the destructors of what that thread uses.
    bool Stop();

  private:
    // Shared with the holder thread, which may outlive this object while it waits for a window.
    struct State {
        State(platform::NamedLocks& l, std::string i, std::filesystem::path d, Callbacks c)
            : locks(l), instance(std::move(i)), dataFolder(std::move(d)), callbacks(std::move(c)) {}

        platform::NamedLocks& locks;
        std::string instance;
        std::filesystem::path dataFolder;
        Callbacks callbacks;
        std::mutex mutex;
        std::condition_variable changed;
        bool owned = false;
        bool giveUp = false;
        bool stop = false;
    };
    static void HolderMain(std::shared_ptr<State> state);

    std::shared_ptr<State> state_;
    std::thread holder_;
};

}  // namespace keylume::daemon
