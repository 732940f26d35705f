#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/channel/ChannelMessage.h"
#include "core/channel/RequestServer.h"

namespace keylume {

// Carries out one keylumectl command in the running window, on the UI thread, and answers it
// through `respond`: at once, or later (once the keyboard has taken the command), from any thread.
using ChannelRequestHandler =
    std::function<void(const channel::Request& request, channel::Responder respond)>;

// The window's side of the instance channel: the channel server (its own thread, no toolkit)
// hands each request to the UI thread, where the window's handler runs; the answer goes back
// through the server. Requests and show requests that come before their handlers are set (the
// window is still starting) wait for them; once the request handler is taken away the window is
// closing, and commands are told so.
// Threads: everything on the UI thread; the server's thread only posts to it.
class InstanceChannel {
  public:
    InstanceChannel();
    // Stops the server first, so nothing is posted any more, then drops what is still waiting;
    // their clients see the connection close without an answer.
    ~InstanceChannel();
    InstanceChannel(const InstanceChannel&) = delete;
    InstanceChannel& operator=(const InstanceChannel&) = delete;

    bool Listen(const std::string& address, std::string& problem);
    void SetShowHandler(std::function<void()> onShow);
    void SetRequestHandler(ChannelRequestHandler onRequest);

  private:
    void OnRequest(channel::Request request, channel::Responder respond);
    void OnShow(std::function<void()> done);
    void Post(std::function<void()> work);

    enum class Serving { kStarting, kServing, kClosing };
    Serving serving_ = Serving::kStarting;
    ChannelRequestHandler onRequest_;
    std::function<void()> onShow_;
    std::vector<std::pair<channel::Request, channel::Responder>> waitingRequests_;
    std::vector<std::function<void()>> waitingShows_;
    // Posted work is delivered through this object, so what is still queued when it goes is
    // dropped with it.
    std::unique_ptr<QObject> context_;
    std::unique_ptr<channel::RequestServer> server_;
};

}  // namespace keylume
