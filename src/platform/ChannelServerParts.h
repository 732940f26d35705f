#pragma once

// What the channel server's backends share: the answers given from any thread travel to the
// server's thread through an inbox, which wakes that thread; and one connection's state with the
// rules of the port (when a connection is dropped, which one makes room), so both systems keep
// the same promises.

#include <atomic>
#include <chrono>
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

using ServerClock = std::chrono::steady_clock;

// One connection as the rules see it; each backend adds its handle and its I/O.
// Threads: the server's thread.
struct ConnectionState {
    enum class Phase { kReading, kWaiting, kSending };

    std::uint64_t id = 0;
    Phase phase = Phase::kReading;
    bool closed = false;
    std::unique_ptr<ChannelIntake> intake;
    std::weak_ptr<AnswerSlot> slot;
    std::size_t received = 0;
    ServerClock::time_point opened;
    ServerClock::time_point lastProgress;
    std::string out;
    std::size_t sent = 0;

    void Open(std::uint64_t connection, std::unique_ptr<ChannelIntake> reader,
              ServerClock::time_point now);
    // When the connection is dropped unless it makes progress; none while it waits for its
    // answer (that is the owner's business).
    std::optional<ServerClock::time_point> Deadline(const ChannelServerLimits& limits) const;
    // The intake found the request whole: the answer to hand it (call Whole with it).
    ChannelAnswer BecomeWhole(const std::shared_ptr<AnswerInbox>& inbox);
    // An answer came for it: true when there are bytes to send now.
    bool TakeAnswer(std::optional<std::string> bytes, ServerClock::time_point now);
    // Its handle is closed: the rest goes, and a late answer finds its client gone.
    void Closed();
};

// The open connection that has waited longest without sending its whole request: the one that
// makes room for a newcomer. nullptr when every connection has sent its request.
template <typename Connections>
auto* OldestReading(Connections& connections) {
    decltype(&*connections.front()) oldest = nullptr;
    for (auto& c : connections) {
        if (!c->closed && c->phase == ConnectionState::Phase::kReading &&
            (oldest == nullptr || c->opened < oldest->opened))
            oldest = &*c;
    }
    return oldest;
}

template <typename Connections>
std::size_t OpenCount(const Connections& connections) {
    std::size_t open = 0;
    for (const auto& c : connections)
        open += c->closed ? 0 : 1;
    return open;
}

// The nearest deadline of the connections, or of `also` when sooner.
template <typename Connections>
std::optional<ServerClock::time_point> NextDeadline(
    const Connections& connections, const ChannelServerLimits& limits,
    std::optional<ServerClock::time_point> also = std::nullopt) {
    for (const auto& c : connections) {
        if (const auto d = c->Deadline(limits); !c->closed && d && (!also || *d < *also))
            also = d;
    }
    return also;
}

// Hands each answer in `inbox` to its connection; `start` begins sending one (or closes it,
// when the answer was to close without one: TakeAnswer said false).
template <typename Connections, typename Start>
void DeliverAnswers(AnswerInbox& inbox, Connections& connections, ServerClock::time_point now,
                    Start start) {
    for (AnswerInbox::Item& item : inbox.Take()) {
        for (auto& c : connections) {
            if (c->id != item.connection || c->closed ||
                c->phase != ConnectionState::Phase::kWaiting)
                continue;
            start(*c, c->TakeAnswer(std::move(item.bytes), now));
            break;
        }
    }
}

}  // namespace keylume::platform::detail
