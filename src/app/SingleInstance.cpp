#include "app/SingleInstance.h"

#include "core/channel/KeyboardOwner.h"
#include "core/channel/RequestServer.h"
#include "platform/LocalChannel.h"
#include "platform/Trace.h"

namespace keylume {

SingleInstance::SingleInstance(platform::NamedLocks& locks, QString instanceName)
    : locks_(locks), name_(std::move(instanceName)) {}

SingleInstance::~SingleInstance() {
    // The channel ends while the lock is still ours: a new instance never meets this one's server.
    channel_.reset();
    if (!holder_.joinable())
        return;
    bool blocked;
    {
        std::lock_guard lock(mutex_);
        release_ = true;
        blocked = !acquired_ && !noLock_;
    }
    changed_.notify_all();
    if (blocked) {
        // Still waiting for another instance's lock; the process ends with it.
        holder_.detach();
    } else {
        holder_.join();
    }
}

SingleInstance::Claim SingleInstance::Acquire(std::chrono::milliseconds wait) {
    if (!holder_.joinable())
        holder_ = std::thread(&SingleInstance::HolderMain, this);
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, wait,
                           [this] { return acquired_ || noLock_ || waitingForService_; })) {
        gaveUp_ = true;
        return Claim::kAnotherRuns;
    }
    // The service lets go of the keyboard once it has released every key and saved; a service
    // that does not within the hand-over time is treated like any instance that runs.
    if (waitingForService_ &&
        !changed_.wait_for(lock, kServiceHandOverTime, [this] { return acquired_ || noLock_; })) {
        gaveUp_ = true;
        return Claim::kAnotherRuns;
    }
    return acquired_ ? Claim::kFirst : Claim::kNoLock;
}

void SingleInstance::HolderMain() {
    // The window's own lock first: while another window holds it, this start is a later one.
    auto window = locks_.Acquire(channel::WindowLockName(name_.toStdString()));
    std::unique_lock lock(mutex_);
    if (!window->Owns()) {
        noLock_ = true;
        changed_.notify_all();
        return;
    }
    if (gaveUp_ || release_)
        return;
    lock.unlock();
    auto held = locks_.TryAcquire(name_.toStdString());
    if (held == nullptr) {
        // No other window runs, so the holder is keylumed: it hands the keyboard over when asked
        // to show its owner, and lets go of the instance lock once nothing of it is held.
        {
            std::lock_guard waiting(mutex_);
            waitingForService_ = true;
        }
        changed_.notify_all();
        platform::Trace::Write("app", "asking the service to hand over the keyboard");
        if (!AskFirstToShow(static_cast<int>(kServiceHandOverTime.count())))
            platform::Trace::Write("app", "the service did not answer");
        held = locks_.Acquire(name_.toStdString());
    }
    lock.lock();
    if (!held->Owns()) {
        noLock_ = true;
        changed_.notify_all();
        return;
    }
    if (gaveUp_ || release_) {
        // Too late to be the first; let the lock go at once.
        lock.unlock();
        held.reset();
        return;
    }
    acquired_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return release_; });
    lock.unlock();
    // The instance lock before the window's own, so a service waiting on the latter finds the
    // former free.
    held.reset();
    window.reset();
}

bool SingleInstance::AskFirstToShow(int timeoutMs) {
    // The first instance answers once it has handled the request.
    std::string answer;
    std::string problem;
    return platform::ExchangeOnChannel(platform::InstanceChannelAddress(name_.toStdString()),
                                       channel::kShowRequest, answer, 16, timeoutMs,
                                       problem) == platform::ChannelExchange::kDone &&
           answer == channel::kShowAnswer;
}

bool SingleInstance::Listen() {
    std::string problem;
    if (channel_->Listen(platform::InstanceChannelAddress(name_.toStdString()), problem))
        return true;
    platform::Trace::Write("app", "cannot serve the instance channel: " + problem);
    return false;
}

}  // namespace keylume
