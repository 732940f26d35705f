#include "app/InstanceChannel.h"

#include <QMetaObject>

#include "platform/Trace.h"

namespace keylume {

InstanceChannel::InstanceChannel() : context_(std::make_unique<QObject>()) {}

InstanceChannel::~InstanceChannel() {
    server_.reset();
    context_.reset();
}

bool InstanceChannel::Listen(const std::string& address, std::string& problem) {
    if (server_)
        return true;
    channel::RequestServer::Handlers handlers;
    // Called on the server's thread: the work is the UI thread's. context_ outlives the server.
    handlers.request = [this](channel::Request request, channel::Responder respond) {
        Post([this, request = std::move(request), respond]() mutable {
            OnRequest(std::move(request), std::move(respond));
        });
    };
    handlers.show = [this](std::function<void()> done) {
        Post([this, done = std::move(done)]() mutable { OnShow(std::move(done)); });
    };
    server_ = channel::RequestServer::Start(address, {}, std::move(handlers), problem);
    return server_ != nullptr;
}

void InstanceChannel::Post(std::function<void()> work) {
    QMetaObject::invokeMethod(context_.get(), std::move(work), Qt::QueuedConnection);
}

void InstanceChannel::SetShowHandler(std::function<void()> onShow) {
    onShow_ = std::move(onShow);
    if (!onShow_)
        return;
    Post([this] {
        for (std::function<void()>& done : std::exchange(waitingShows_, {}))
            OnShow(std::move(done));
    });
}

void InstanceChannel::SetRequestHandler(ChannelRequestHandler onRequest) {
    onRequest_ = std::move(onRequest);
    serving_ = onRequest_ ? Serving::kServing : Serving::kClosing;
    // What came during the start-up runs from the event loop, not inside the caller's code.
    Post([this] {
        for (auto& [request, respond] : std::exchange(waitingRequests_, {}))
            OnRequest(std::move(request), std::move(respond));
    });
}

void InstanceChannel::OnShow(std::function<void()> done) {
    if (!onShow_) {
        waitingShows_.push_back(std::move(done));
        return;
    }
    onShow_();
    done();
}

void InstanceChannel::OnRequest(channel::Request request, channel::Responder respond) {
    switch (serving_) {
        case Serving::kStarting:
            waitingRequests_.emplace_back(std::move(request), std::move(respond));
            return;
        case Serving::kClosing:
            respond.Send(channel::Reply{1, "", "keylumectl: the Keylume window is closing\n"});
            return;
        case Serving::kServing:
            break;
    }
    // A keylumectl that gave up waiting (the window was stopped, or busy for too long) has told
    // its user that nothing was changed; its command is not carried out behind its back.
    if (respond.ClientGone()) {
        platform::Trace::Write("app", "keylumectl: a command whose client had gone was dropped");
        return;
    }
    onRequest_(request, std::move(respond));
}

}  // namespace keylume
