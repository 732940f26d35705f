/*
 * Wraps the broadcast queue's descriptor in a read notifier owned by the caller, so each time it
 * turns readable, dispatch runs in the UI loop.
 */
#include "mainwnd/BroadcastWatch.h"

#include <QSocketNotifier>
#include <utility>

namespace keylume {

QObject* WatchBroadcasts(const platform::DeviceBroadcasts& broadcasts, QObject* parent,
                         std::function<void()> dispatch) {
    const int fd = broadcasts.NotifyFd();
    if (fd < 0)
        return nullptr;
    auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, parent);
    // With parent as the context object, the connection ends when parent is destroyed.
    QObject::connect(notifier, &QSocketNotifier::activated, parent,
                     [dispatch = std::move(dispatch)] { dispatch(); });
    return notifier;
}

}  // namespace keylume
