#pragma once

#include <QString>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "app/InstanceChannel.h"
#include "platform/NamedLock.h"

namespace keylume {

// One running instance per user. The first start holds the window's lock and the named lock of the
// instance name for the life of the process and serves the instance channel of the same name; a
// later start finds the window's lock taken, asks the first one through the channel to show its
// window, and goes away. The lock, not the channel, says that an instance runs (keylumectl decides
// by it too). When only the instance lock is taken, keylumed holds the keyboard: asked to show its
// owner, it hands the keyboard over and lets go of the lock, which the window then takes.
//
// The lock is taken and held on a thread of its own, because a named lock is released on the
// thread that took it and taking one blocks while another process holds it.
// Threads: everything but the holder thread runs on the UI thread.
class SingleInstance {
  public:
    SingleInstance(platform::NamedLocks& locks, QString instanceName);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // How long a start waits for keylumed to hand the keyboard over.
    static constexpr std::chrono::milliseconds kServiceHandOverTime{10000};

    enum class Claim {
        kFirst,        // this process now holds the lock
        kAnotherRuns,  // another process holds it (or held it for longer than `wait`)
        kNoLock,       // no lock can be had here: the program must not run unguarded
    };
    Claim Acquire(std::chrono::milliseconds wait = std::chrono::milliseconds(500));
    // Asks the instance holding the lock to show itself. False when nobody answered in time.
    bool AskFirstToShow(int timeoutMs = 2000);
    // Serves the channel from now on (once the lock is ours, as early as possible: later starts
    // and keylumectl commands that come while the window starts wait for its handlers).
    bool Listen();
    // What a later start's request does, on the UI thread.
    void SetShowHandler(std::function<void()> onShow) {
        channel_->SetShowHandler(std::move(onShow));
    }
    // Answers keylumectl's commands from now on, on the UI thread (none: they are told the window
    // is closing).
    void SetRequestHandler(ChannelRequestHandler onRequest) {
        channel_->SetRequestHandler(std::move(onRequest));
    }

  private:
    void HolderMain();

    platform::NamedLocks& locks_;
    QString name_;
    std::thread holder_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool acquired_ = false;
    bool noLock_ = false;
    bool release_ = false;
    bool gaveUp_ = false;
    bool waitingForService_ = false;
    std::unique_ptr<InstanceChannel> channel_ = std::make_unique<InstanceChannel>();
};

}  // namespace keylume
