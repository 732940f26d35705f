#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace keylume::platform {

// Port: the owner's side of the instance channel (the window now, a service without a window
// later): a server without any toolkit, on a thread of its own that sleeps until a client, an
// answer or a deadline needs it (Linux: poll on the listening socket, the connections and a wake
// descriptor; Windows: overlapped named-pipe I/O and events). Each connection carries one request
// and one answer. The layer that knows the messages reads each request as its bytes come
// (ChannelIntake); once it is whole, the intake gets a ChannelAnswer, which any thread may send,
// now or much later.
//
// Promises:
// - At most `maxConnections` connections are open at a time. When another comes, the oldest one
//   that has not yet sent its whole request is dropped to make room (a client that means it sends
//   its request at once); when every connection waits for its answer, the newcomer is closed.
// - A connection that sends nothing for `idle`, or has not sent its whole request within `whole`,
//   is dropped; so is a client that takes nothing of its answer for `send`. No more than
//   `maxRequestBytes` are ever read from a connection.
// - The intake learns whether the peer runs as this process's user (SO_PEERCRED on Linux, the
//   client process's token on Windows), so it can refuse the others.
// - When accepting fails for want of descriptors or memory, the server stops accepting for
//   `backOff` and tries again. It never closes its listening socket (or pipe) and never removes
//   its socket file while it runs.
// - A request whose client has hung up before it was whole, or while it waits, is not handed on
//   or is marked gone (ChannelAnswer::ClientGone), so nobody carries out a command its client has
//   given up on, if it looks first.
// Threads: StartChannelServer and the destructor on one thread; ChannelIntake on the server's
// thread; ChannelAnswer on any thread.

namespace detail {
class AnswerSlot;
}

// The answer to one request. Copies share it; the first Send or Drop counts, later ones do
// nothing. When the last copy goes away without either, the connection is closed without an
// answer, so a request that was forgotten does not hold its client until the time-out.
class ChannelAnswer {
  public:
    ChannelAnswer() = default;
    explicit ChannelAnswer(std::shared_ptr<detail::AnswerSlot> slot) : slot_(std::move(slot)) {}

    // Sends `bytes` (any size) and then closes the connection. Does nothing when the client has
    // gone or the server has stopped.
    void Send(std::string bytes) const;
    // Closes the connection without an answer.
    void Drop() const;
    // Whether the client has hung up: nobody would read an answer.
    bool ClientGone() const;

  private:
    std::shared_ptr<detail::AnswerSlot> slot_;
};

// Reads one connection's request; made by the layer that knows the messages.
class ChannelIntake {
  public:
    virtual ~ChannelIntake() = default;
    // Takes the next bytes the client sent. True once the request is whole, or so broken that
    // nothing more is needed to answer it: the server then reads no more and calls Whole.
    virtual bool Feed(std::string_view bytes) = 0;
    // Called once, on the server's thread, after Feed said the request is whole. The intake is
    // destroyed after it returns; the answer may be given later from any thread.
    virtual void Whole(ChannelAnswer answer) = 0;
};

struct ChannelServerLimits {
    std::size_t maxConnections = 32;
    std::size_t maxRequestBytes = std::size_t{1} << 20;
    std::chrono::milliseconds idle{5000};
    std::chrono::milliseconds whole{20000};
    std::chrono::milliseconds send{10000};
    std::chrono::milliseconds backOff{200};
};

class ChannelServer {
  public:
    // Makes the intake of a new connection; `sameUser` says whether its peer runs as this user.
    using MakeIntake = std::function<std::unique_ptr<ChannelIntake>(bool sameUser)>;

    // Stops the thread and closes every connection (those still waiting without an answer); on
    // Linux the socket file goes, if it is still the one this server made.
    virtual ~ChannelServer() = default;
};

// Listens at `address` (InstanceChannelAddress). Only the holder of the instance's lock may call
// it: a socket file found there is taken for a dead one and replaced. nullptr, with `problem`
// set, when it cannot listen.
std::unique_ptr<ChannelServer> StartChannelServer(const std::string& address,
                                                  const ChannelServerLimits& limits,
                                                  ChannelServer::MakeIntake makeIntake,
                                                  std::string& problem);

}  // namespace keylume::platform
