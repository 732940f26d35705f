/*
 * Carries answers from any thread to the channel server's thread. The first Give on an AnswerSlot
 * posts its connection id and bytes into the AnswerInbox; nullopt instead of bytes means close
 * without an answer. Post wakes the server while holding the inbox's lock. The server drains
 * posted answers with Take and stops with Close, after which further posts are dropped.
 */
#include "platform/ChannelAnswerSlot.h"
#include "platform/ChannelServer.h"

#include <utility>

namespace keylume::platform {

namespace detail {

void AnswerInbox::Post(Item item) {
    std::lock_guard lock(mutex_);
    if (closed_)
        return;
    items_.push_back(std::move(item));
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
    // The atomic exchange lets only the first of Send, Drop or the destructor post, whichever
    // thread it runs on.
    if (given_.exchange(true))
        return;
    // Once the server has released its inbox, the lock fails and the answer is dropped.
    if (const auto inbox = inbox_.lock())
        inbox->Post({connection_, std::move(bytes)});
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
    // A default-constructed answer, which has no slot, counts as gone.
    return !slot_ || slot_->Gone();
}

}  // namespace keylume::platform
