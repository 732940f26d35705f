#pragma once

// What the channel server's backends share: the answers given from any thread travel to the
// server's thread through an inbox, which wakes that thread.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/ChannelServer.h"

namespace keylume::platform::detail {

// Answers on their way to the server's thread. Threads: Post from any thread; Take and Close on
// the server's thread.
class AnswerInbox {
  public:
    struct Item {
        std::uint64_t connection = 0;
        std::optional<std::string> bytes;  // nullopt: close without an answer
    };

    // `wake` interrupts the server's wait; it is called under the inbox's lock, so it is never
    // called after Close has returned.
    explicit AnswerInbox(std::function<void()> wake) : wake_(std::move(wake)) {}

    void Post(Item item);
    std::vector<Item> Take();
    // The server stops: what is posted from now on is dropped.
    void Close();

  private:
    std::mutex mutex_;
    bool closed_ = false;
    std::vector<Item> items_;
    std::function<void()> wake_;
};

// One connection's answer, shared by the copies of its ChannelAnswer. The server keeps only a weak
// reference, so the last copy's end is seen.
class AnswerSlot {
  public:
    AnswerSlot(std::weak_ptr<AnswerInbox> inbox, std::uint64_t connection)
        : inbox_(std::move(inbox)), connection_(connection) {}
    ~AnswerSlot();
    AnswerSlot(const AnswerSlot&) = delete;
    AnswerSlot& operator=(const AnswerSlot&) = delete;

    // The first call counts.
    void Give(std::optional<std::string> bytes);
    // Set by the server when the client hangs up.
    void MarkGone() { gone_ = true; }
    bool Gone() const { return gone_; }

  private:
    std::weak_ptr<AnswerInbox> inbox_;
    std::uint64_t connection_;
    std::atomic<bool> given_{false};
    std::atomic<bool> gone_{false};
};

}  // namespace keylume::platform::detail
