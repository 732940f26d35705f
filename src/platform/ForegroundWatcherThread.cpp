#include "platform/ForegroundWatcherThread.h"

#include <utility>

namespace keylume::platform {

namespace {

// The watcher whose thread this is, so that a Stop from its own listener does not wait for
// itself.
thread_local const ForegroundWatcherThread* tl_running = nullptr;

}  // namespace

ForegroundWatcherThread::ForegroundWatcherThread(std::unique_ptr<ForegroundSource> source)
    : source_(std::move(source)) {}

ForegroundWatcherThread::~ForegroundWatcherThread() {
    Stop();
}

bool ForegroundWatcherThread::Start(ForegroundListener listener) {
    std::lock_guard lock(control_);
    if (started_)
        return false;
    started_ = true;
    listener_ = std::move(listener);
    thread_ = std::thread([this] { Run(); });
    return true;
}

void ForegroundWatcherThread::Stop() {
    stopRequested_.store(true, std::memory_order_release);
    source_->Wake();
    // From the listener the thread cannot wait for itself: it ends when the listener returns,
    // and the owner's Stop or destructor joins it.
    if (tl_running == this)
        return;
    std::lock_guard lock(control_);
    if (thread_.joinable())
        thread_.join();
}

void ForegroundWatcherThread::Report(const ForegroundApp& app) {
    const bool empty = app == ForegroundApp{};
    if (empty && last_ && !(*last_ == app)) {
        if (!emptyDue_)
            emptyDue_ = std::chrono::steady_clock::now() + kForegroundSettleTime;
        return;
    }
    emptyDue_.reset();
    Deliver(app);
}

int ForegroundWatcherThread::Settle() {
    if (!emptyDue_)
        return -1;
    const auto left = *emptyDue_ - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) {
        emptyDue_.reset();
        Deliver(ForegroundApp{});
        return -1;
    }
    // Rounded up, so the sleep does not end just before the time and spin once more.
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

void ForegroundWatcherThread::Deliver(const ForegroundApp& app) {
    if (last_ && *last_ == app)
        return;
    last_ = app;
    if (listener_.changed && !StopRequested())
        listener_.changed(app);
}

void ForegroundWatcherThread::Run() {
    tl_running = this;
    const std::optional<std::string> why = source_->Watch(*this);
    if (why && !StopRequested() && listener_.ended)
        listener_.ended(*why);
}

}  // namespace keylume::platform
