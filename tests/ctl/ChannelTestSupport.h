#pragma once

// What the channel tests share: a private address for a test server, and a client that reads a
// framed reply.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "core/channel/ChannelMessage.h"
#include "platform/LocalChannel.h"
#include "platform/NamedLock.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <stdlib.h>
#include <unistd.h>
#endif

namespace keylume::testing {

// A runtime folder of the test's own (Linux: $XDG_RUNTIME_DIR points there for the test's life),
// and addresses in it.
class PrivateRuntime {
  public:
    PrivateRuntime() {
#ifdef _WIN32
        tag_ = std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++count_);
#else
        char pattern[] = "/tmp/keylume-channeltest-XXXXXX";
        if (::mkdtemp(pattern) != nullptr)
            folder_ = pattern;
        ::setenv("XDG_RUNTIME_DIR", folder_.c_str(), 1);
#endif
    }
    ~PrivateRuntime() {
#ifndef _WIN32
        ::unsetenv("XDG_RUNTIME_DIR");
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
#endif
    }
    PrivateRuntime(const PrivateRuntime&) = delete;
    PrivateRuntime& operator=(const PrivateRuntime&) = delete;

    // A socket path in the folder (Linux) or a pipe name of this test (Windows).
    std::string Address(const std::string& name) const {
#ifdef _WIN32
        return "keylume-test-" + name + "-" + tag_;
#else
        return folder_ + "/" + name + ".sock";
#endif
    }
    const std::string& Folder() const {
        return folder_;
    }

  private:
    std::string folder_;
    std::string tag_;
    static inline std::atomic<int> count_{0};
};

// The reply to `request` at `address`, or nullopt with `problem` set.
inline std::optional<channel::Reply> Ask(const std::string& address, const std::string& request,
                                         std::string& problem, int timeoutMs = 5000) {
    channel::FrameReader reader(channel::Kind::kReply);
    const auto result = platform::ExchangeOnChannel(
        address, request,
        [&reader](std::string_view bytes, std::string& why) {
            if (reader.Feed(bytes) != channel::FrameReader::State::kBad)
                return true;
            why = reader.Problem();
            return false;
        },
        timeoutMs, problem);
    if (result == platform::ChannelExchange::kNobody)
        problem = "nobody listens";
    if (result != platform::ChannelExchange::kDone)
        return std::nullopt;
    if (reader.Current() != channel::FrameReader::State::kComplete) {
        problem = "closed without an answer";
        return std::nullopt;
    }
    return channel::DecodeReply(reader.Payload(), problem);
}

// Holds a lock on a thread of its own (named locks belong to their thread), as another program
// would: a named lock, or whatever `take` takes.
class LockHolder {
  public:
    explicit LockHolder(std::function<std::shared_ptr<void>()> take) {
        thread_ = std::thread([this, take = std::move(take)] {
            const std::shared_ptr<void> held = take();
            std::unique_lock lock(mutex_);
            held_ = true;
            changed_.notify_all();
            changed_.wait(lock, [this] { return release_; });
        });
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return held_; });
    }
    explicit LockHolder(std::string name)
        : LockHolder([name = std::move(name)]() -> std::shared_ptr<void> {
              return platform::SystemNamedLocks().Acquire(name);
          }) {}
    ~LockHolder() {
        {
            std::lock_guard lock(mutex_);
            release_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
    bool release_ = false;
    std::thread thread_;
};

// Things handed from one thread to another, waited for with a time-out.
template <typename T>
class Handoff {
  public:
    void Put(T item) {
        {
            std::lock_guard lock(mutex_);
            items_.push_back(std::move(item));
        }
        changed_.notify_all();
    }
    std::optional<T> Take(std::chrono::milliseconds wait = std::chrono::seconds(5)) {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, wait, [this] { return !items_.empty(); }))
            return std::nullopt;
        T item = std::move(items_.front());
        items_.pop_front();
        return item;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<T> items_;
};

}  // namespace keylume::testing
