#pragma once

#include <functional>

#include "core/channel/ChannelMessage.h"

class QLocalSocket;

namespace keylume {

// Answers one keylumectl command in the running window.
using ChannelRequestHandler = std::function<channel::Reply(const channel::Request&)>;

// Serves one connection to the instance's local server: either a later start's plain "show"
// request, or one framed keylumectl request answered with one framed reply, after which the
// window closes the connection. Peers of another user, malformed frames and connections that
// send nothing are refused; none of them can do more than get an error back. `onRequest` is read
// when a request has come, so a handler set (or taken away) later counts; while it is empty the
// window is closing. It must outlive the connection (the server owns its connections).
// Threads: the UI thread.
void ServeInstanceConnection(QLocalSocket* client, std::function<void()> onShow,
                             const ChannelRequestHandler& onRequest);

}  // namespace keylume
