#include <QWinEventNotifier>
#include <utility>

#include "mainwnd/BroadcastWatch.h"

namespace keylume {

QObject* WatchBroadcasts(const platform::DeviceBroadcasts& broadcasts, QObject* parent,
                         std::function<void()> dispatch) {
    void* const handle = broadcasts.NotifyHandle();
    if (handle == nullptr)
        return nullptr;
    // The queue's event stays set from the first queued broadcast until DispatchPending drains
    // the queue, so each wake-up delivers everything queued by then.
    auto* notifier = new QWinEventNotifier(handle, parent);
    QObject::connect(notifier, &QWinEventNotifier::activated, parent,
                     [dispatch = std::move(dispatch)] { dispatch(); });
    return notifier;
}

}  // namespace keylume
