/*
 * Holds the server-thread bookkeeping for each connection, along with the answer inbox and slot
 * shared with ChannelAnswer. A ConnectionState enters reading through Open and moves to waiting
 * when BecomeWhole hands out a ChannelAnswer. It moves to sending only when TakeAnswer receives
 * non-empty bytes. Deadline gives the time by which the server must act in the current phase.
 * Closed frees the connection's buffers and marks a still-held answer as gone.
 */
#include "platform/ChannelServerParts.h"
#include "platform/ChannelServer.h"

#include <algorithm>
#include <utility>

namespace keylume::platform {

namespace detail {

void AnswerInbox::Post(Item item) {
    std::lock_guard lock(mutex_);
    if (closed_)
        return;
    items_.push_back(std::move(item));
    // Waking under the lock means wake_ is never called after Close has returned.
    wake_();
}

std::vector<AnswerInbox::Item> AnswerInbox::Take() {
    std::lock_guard lock(mutex_);
    return std::exchange(items_, {});
}

void AnswerInbox::Close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    items_.clear();
}

AnswerSlot::~AnswerSlot() {
    // Forgotten: the client is let go rather than left waiting for its time-out.
    Give(std::nullopt);
}

void AnswerSlot::Give(std::optional<std::string> bytes) {
    if (given_.exchange(true))
        return;
    if (const auto inbox = inbox_.lock())
        inbox->Post({connection_, std::move(bytes)});
}

void ConnectionState::Open(std::uint64_t connection, std::unique_ptr<ChannelIntake> reader,
                           ServerClock::time_point now) {
    id = connection;
    phase = Phase::kReading;
    intake = std::move(reader);
    opened = lastProgress = now;
}

std::optional<ServerClock::time_point> ConnectionState::Deadline(
    const ChannelServerLimits& limits) const {
    switch (phase) {
        case Phase::kReading:
            // For example, opened at 0 s with last progress at 18 s, idle 5 s and whole 20 s, the
            // deadline is min(23 s, 20 s) = 20 s.
            return std::min(lastProgress + limits.idle, opened + limits.whole);
        case Phase::kSending:
            return lastProgress + limits.send;
        // A waiting connection has no deadline, because its answer may come at any time.
        case Phase::kWaiting:
            break;
    }
    return std::nullopt;
}

ChannelAnswer ConnectionState::BecomeWhole(const std::shared_ptr<AnswerInbox>& inbox) {
    phase = Phase::kWaiting;
    auto made = std::make_shared<AnswerSlot>(inbox, id);
    // The connection keeps only a weak reference, so when the last ChannelAnswer copy goes, the
    // slot's destructor posts a close.
    slot = made;
    return ChannelAnswer(std::move(made));
}

bool ConnectionState::TakeAnswer(std::optional<std::string> bytes, ServerClock::time_point now) {
    // An empty answer is treated like nullopt: nothing is sent and false is returned.
    if (!bytes || bytes->empty())
        return false;
    phase = Phase::kSending;
    out = std::move(*bytes);
    sent = 0;
    lastProgress = now;
    return true;
}

void ConnectionState::Closed() {
    closed = true;
    intake.reset();
    out.clear();
    out.shrink_to_fit();
    // The slot is marked gone only while some ChannelAnswer copy still holds it.
    if (const auto answer = slot.lock())
        answer->MarkGone();
}

}  // namespace detail

void ChannelAnswer::Send(std::string bytes) const {
    if (slot_)
        slot_->Give(std::move(bytes));
}

void ChannelAnswer::Drop() const {
    if (slot_)
        slot_->Give(std::nullopt);
}

bool ChannelAnswer::ClientGone() const {
    return !slot_ || slot_->Gone();
}

}  // namespace keylume::platform
