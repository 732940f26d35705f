#include "app/InstanceChannel.h"

#include <QLocalSocket>
#include <QPointer>
#include <QTimer>
#include <memory>

#include "platform/LocalChannel.h"
#include "platform/Trace.h"

namespace keylume {

namespace {

// A client that has not finished its request by then is cut off, so a stray connection does
// not stay open for the life of the window.
constexpr int kRequestTimeoutMs = 10000;

void Answer(QLocalSocket* client, const channel::Reply& reply) {
    const std::string bytes = channel::EncodeReply(reply);
    client->write(bytes.data(), static_cast<qint64>(bytes.size()));
    client->flush();
    // Closes once the answer is written; the client reads until then.
    client->disconnectFromServer();
}

channel::Reply Refusal(int code, const std::string& text) {
    return channel::Reply{code, "", "keylumectl: " + text + "\n"};
}

}  // namespace

void ServeInstanceConnection(QLocalSocket* client, std::function<void()> onShow,
                             const ChannelRequestHandler& onRequest) {
    struct Connection {
        channel::FrameReader reader;
        bool framed = false;
        bool answered = false;
        bool sameUser = false;
    };
    auto state = std::make_shared<Connection>();
    state->sameUser =
        platform::PeerIsSameUser(static_cast<std::intptr_t>(client->socketDescriptor()));
    QObject::connect(client, &QLocalSocket::disconnected, client, &QLocalSocket::deleteLater);
    QTimer::singleShot(kRequestTimeoutMs, client, [client, state] {
        if (!state->answered)
            client->abort();
    });
    QObject::connect(client, &QLocalSocket::readyRead, client, [client, state, onShow, &onRequest] {
        const QByteArray data = client->readAll();
        if (state->answered)
            return;
        if (!state->framed && data.startsWith('s')) {
            // A later start of the window asks it to show itself ("show"); everything else
            // must be a keylumectl message.
            if (!state->sameUser) {
                state->answered = true;
                client->abort();
                return;
            }
            if (!data.contains("show"))
                return;
            state->answered = true;
            onShow();
            client->write("ok\n");
            client->flush();
            return;
        }
        state->framed = true;
        const auto got = state->reader.Feed(std::string_view(data.constData(), data.size()));
        if (got == channel::FrameReader::State::kNeedMore)
            return;
        // Taken before the command runs: a message box it shows runs the event loop, and more
        // bytes from this client must not start a second answer.
        state->answered = true;
        if (!state->sameUser) {
            platform::Trace::Write("app", "keylumectl: refused a peer of another user");
            Answer(client, Refusal(1, "the Keylume window takes commands only from its own user"));
            return;
        }
        std::string problem = state->reader.Problem();
        std::optional<channel::Request> request;
        if (got == channel::FrameReader::State::kComplete) {
            if (state->reader.FrameKind() != channel::Kind::kRequest)
                problem = "a reply where a request was expected";
            else
                request = channel::DecodeRequest(state->reader.Payload(), problem);
        }
        if (!request) {
            platform::Trace::Write("app",
                                   "keylumectl: refused a malformed request (" + problem + ")");
            Answer(client,
                   Refusal(2, "the Keylume window could not read the command (" + problem + ")"));
            return;
        }
        // The client may go while the command runs (a message box's event loop delivers its
        // disconnection and the deletion that follows); there is no one to answer then.
        const QPointer<QLocalSocket> alive(client);
        const channel::Reply reply =
            onRequest ? onRequest(*request) : Refusal(1, "the Keylume window is closing");
        if (alive)
            Answer(client, reply);
    });
}

}  // namespace keylume
