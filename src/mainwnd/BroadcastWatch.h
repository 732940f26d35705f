#pragma once

#include <functional>

#include "platform/DeviceBroadcasts.h"

class QObject;

namespace keylume {

// Wakes the UI thread when device broadcasts wait in `broadcasts`' queue and calls `dispatch`
// there: through the queue's descriptor on Linux, its event handle on Windows. Nothing looks on a
// timer. Returns the watcher, a child of `parent`, or null when the backend offers neither (the
// system's own broadcasts on Windows arrive as window messages through the UI thread's message
// loop, which needs no watcher).
// Threads: UI thread.
QObject* WatchBroadcasts(const platform::DeviceBroadcasts& broadcasts, QObject* parent,
                         std::function<void()> dispatch);

}  // namespace keylume
