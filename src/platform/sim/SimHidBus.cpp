/*
 * Emulates a HID bus as a locked list of attachments, each pairing an interface with a present
 * flag and two manual-reset events. Open looks an attachment up by path and hands out a port that
 * keeps that attachment alive. Every port call checks the flag before calling the interface's
 * handlers, so once Detach or the bus's destructor clears it, old handles fail. Setting the events
 * at that moment also wakes writes and reads that are blocked on the device. Attach and Detach
 * queue arrival and removal broadcasts while holding the bus lock, and interface handlers are
 * called with that lock released.
 */
#include "platform/sim/SimHidBus.h"

#include <algorithm>
#include <atomic>
#include <chrono>

#include "platform/Trace.h"
#include "platform/sim/SimBroadcasts.h"

namespace keylume::platform {

// The default grants every open, whatever the access and share rights; interfaces that refuse some
// opens override it.
bool SimHidInterface::AcceptsOpen(std::uint32_t, std::uint32_t) const {
    return true;
}
// The default never has input, so a read on such an interface ends only by time-out, abort or
// unplug.
int SimHidInterface::OnRead(std::span<std::uint8_t>) {
    return 0;
}
void SimHidInterface::AfterWrite(std::span<const std::uint8_t>, int) {}

// One stay of an interface on the bus. Handles keep their attachment, so a handle from before an
// unplug stays dead when the same interface comes back.
struct SimHidBus::Attachment {
    explicit Attachment(std::shared_ptr<SimHidInterface> i) : iface(std::move(i)) {}

    std::shared_ptr<SimHidInterface> iface;
    std::atomic<bool> present{true};
    Event gone{Event::Reset::Manual};
    // Set on new input and at the unplug; the reads waiting on this stay subscribed to it.
    Event activity{Event::Reset::Manual};
};

namespace {

using Clock = std::chrono::steady_clock;

void TraceExchange(const SimHidInterface& iface, std::string_view what,
                   std::span<const std::uint8_t> bytes, bool ok) {
    // The per-interface switch is checked before the global trace switch, so quiet interfaces cost
    // nothing even with tracing on.
    if (!iface.TracesExchanges() || !Trace::Enabled())
        return;
    Trace::Write("hid", ExchangeText(what, bytes, ok));
}

class SimHidPort final : public HidPort {
  public:
    explicit SimHidPort(std::shared_ptr<SimHidBus::Attachment> attachment)
        : attachment_(std::move(attachment)) {}

    bool GetAttributes(HidAttributes& out) override {
        if (!Present())
            return false;
        out = attachment_->iface->Attributes();
        return true;
    }

    bool GetCaps(HidCaps& out) override {
        if (!Present())
            return false;
        out = attachment_->iface->Caps();
        return true;
    }

    bool SetFeature(std::span<const std::uint8_t> report) override {
        auto& iface = *attachment_->iface;
        // Short-circuiting keeps the handler from being called on a detached interface or an empty
        // report, but the failed exchange is still traced.
        const bool ok = Present() && !report.empty() && iface.OnSetFeature(report);
        TraceExchange(iface, "set-feature", report, ok);
        return ok;
    }

    bool GetFeature(std::span<std::uint8_t> report) override {
        auto& iface = *attachment_->iface;
        const bool ok = Present() && !report.empty() && iface.OnGetFeature(report);
        TraceExchange(iface, "get-feature", report, ok);
        return ok;
    }

    int Write(std::span<const std::uint8_t> report, int timeoutMs) override {
        auto& iface = *attachment_->iface;
        int result = 0;
        if (Present() && !report.empty()) {
            result = iface.OnWrite(report);
            if (result == SimHidInterface::kWriteNeverCompletes) {
                // The write stays pending until the caller gives up (or the device goes away).
                attachment_->gone.Wait(std::chrono::milliseconds(timeoutMs < 0 ? -1 : timeoutMs));
                // A stalled write fails with 0 whether the wait ended by time-out or by the unplug
                // setting `gone`.
                result = 0;
            }
            // Keeps the handler's count within 0..size; for example, an answer of 12 for an 8-byte
            // report becomes 8.
            result = std::clamp(result, 0, static_cast<int>(report.size()));
        }
        TraceExchange(iface, "write", report, result > 0);
        // Presence is checked again because the interface may have been detached during the
        // handler or the stall.
        if (Present())
            iface.AfterWrite(report, result);
        return result;
    }

    int Read(std::span<std::uint8_t> buffer, int timeoutMs, Event* abort) override {
        if (buffer.empty())
            return 0;
        // The deadline is used only when the time-out is not negative.
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        // New input, the unplug and the abort each end the wait; the wakers hold the event they
        // set, since a Set may run a waker after this read has unsubscribed it.
        auto wake = std::make_shared<Event>(Event::Reset::Auto);
        const auto setWake = [wake] { wake->Set(); };
        const auto onActivity = attachment_->activity.Subscribe(setWake);
        // Without an abort event nothing is subscribed, and onAbort is never passed to
        // Unsubscribe.
        const auto onAbort = abort == nullptr ? Event::WakerId{0} : abort->Subscribe(setWake);
        int result = 0;
        // Wake is subscribed before the first OnRead. An InputWaiting that lands between OnRead
        // and the wait therefore leaves wake set, and the loop asks again instead of sleeping
        // through it.
        for (;;) {
            if (!Present())
                break;
            const int got = attachment_->iface->OnRead(buffer);
            if (got > 0) {
                // A handler that claims more bytes than the buffer holds is cut to the buffer
                // size.
                result = std::min(got, static_cast<int>(buffer.size()));
                break;
            }
            if (abort != nullptr && abort->TryConsume()) {
                abort->ResetEvent();  // consumed, whether it resets itself or not
                break;
            }
            if (timeoutMs < 0) {
                // A negative time-out has no deadline: only input, the unplug or the abort ends
                // the wait.
                wake->Wait();
            } else if (wake->WaitUntil(deadline) == Event::WaitResult::TimedOut) {
                break;
            }
        }
        // The loop only breaks and never returns, so both subscriptions are removed on every way
        // out.
        attachment_->activity.Unsubscribe(onActivity);
        if (abort != nullptr)
            abort->Unsubscribe(onAbort);
        return result;
    }

  private:
    // The acquire load pairs with the release stores in Detach and the destructor.
    bool Present() const { return attachment_->present.load(std::memory_order_acquire); }

    std::shared_ptr<SimHidBus::Attachment> attachment_;
};

}  // namespace

SimHidBus::SimHidBus(SimBroadcasts& broadcasts) : broadcasts_(broadcasts) {}

// Ports that outlive the bus see every attachment as gone and wake from their waits. No removal
// broadcasts are queued here.
SimHidBus::~SimHidBus() {
    std::lock_guard lock(mutex_);
    for (auto& a : attached_) {
        a->present.store(false, std::memory_order_release);
        a->gone.Set();
        a->activity.Set();
    }
}

std::vector<std::string> SimHidBus::ListInterfaces() {
    std::lock_guard lock(mutex_);
    std::vector<std::string> paths;
    paths.reserve(attached_.size());
    for (const auto& a : attached_)
        paths.push_back(a->iface->Path());
    return paths;
}

std::unique_ptr<HidPort> SimHidBus::Open(std::string_view path, std::uint32_t access,
                                         std::uint32_t share) {
    std::shared_ptr<Attachment> found;
    {
        std::lock_guard lock(mutex_);
        for (const auto& a : attached_) {
            if (a->iface->Path() == path) {
                found = a;
                break;
            }
        }
    }
    // AcceptsOpen runs after the bus lock is released, as the interface rules require. A null port
    // means an unknown path or refused rights.
    if (!found || !found->iface->AcceptsOpen(access, share))
        return nullptr;
    return std::make_unique<SimHidPort>(std::move(found));
}

bool SimHidBus::Attach(std::shared_ptr<SimHidInterface> iface) {
    if (!iface)
        return false;
    // The path is read before taking the lock. A second interface with a present path is refused
    // and nothing is queued.
    const std::string path = iface->Path();
    std::lock_guard lock(mutex_);
    for (const auto& a : attached_) {
        if (a->iface->Path() == path)
            return false;
    }
    attached_.push_back(std::make_shared<Attachment>(std::move(iface)));
    // Queued under the bus lock so that broadcasts keep the order of the plugs and unplugs.
    broadcasts_.Post(DeviceBroadcast{kDeviceArrival, kDeviceTypeInterface, path});
    return true;
}

bool SimHidBus::Detach(const std::string& path) {
    std::lock_guard lock(mutex_);
    const auto it = std::find_if(attached_.begin(), attached_.end(),
                                 [&](const auto& a) { return a->iface->Path() == path; });
    // The flag is cleared before erasing because open ports keep this attachment. Setting both
    // events wakes their stalled writes and waiting reads.
    if (it == attached_.end())
        return false;
    (*it)->present.store(false, std::memory_order_release);
    (*it)->gone.Set();
    (*it)->activity.Set();
    attached_.erase(it);
    broadcasts_.Post(DeviceBroadcast{kDeviceRemoveComplete, kDeviceTypeInterface, path});
    return true;
}

// An unknown or detached path is ignored.
void SimHidBus::InputWaiting(const std::string& path) {
    std::lock_guard lock(mutex_);
    for (const auto& a : attached_) {
        if (a->iface->Path() == path)
            a->activity.Set();
    }
}

bool SimHidBus::IsPresent(const std::string& path) const {
    std::lock_guard lock(mutex_);
    return std::any_of(attached_.begin(), attached_.end(),
                       [&](const auto& a) { return a->iface->Path() == path; });
}

}  // namespace keylume::platform
