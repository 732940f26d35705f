#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/channel/ChannelMessage.h"
#include "platform/ChannelServer.h"

namespace keylume::channel {

// A later start of the window asks the running one to show itself with these bytes, and is
// answered with kShowAnswer once it has.
inline constexpr char kShowRequest[] = "show\n";
inline constexpr char kShowAnswer[] = "ok\n";

// What one connection to the owner sends, read piece by piece as it arrives: a later start's
// "show", a keylumectl request, or something to refuse. A connection that starts with 's' is a
// show request; anything else must be one framed request.
// Threads: one at a time (the channel server's thread).
class IncomingReader {
  public:
    enum class Outcome {
        kPending,  // more bytes are needed
        kShow,     // a later start of the same user
        kRequest,  // a well-formed request of the same user: TakeRequest()
        kRefused,  // answered with Refusal(): broken, or from another user
        kIgnored,  // closed without an answer (a show request that is not one, or of another user)
    };

    // `owner` names the program in refusals ("the Keylume window").
    IncomingReader(bool sameUser, std::string owner);

    // Takes the next bytes; true once the outcome is decided.
    bool Feed(std::string_view bytes);
    Outcome Result() const { return outcome_; }
    Request TakeRequest() { return std::move(request_); }
    // kRefused: the answer that tells the client why.
    const Reply& Refusal() const { return refusal_; }
    // kRefused, kIgnored: a line for the trace.
    const std::string& Why() const { return why_; }

  private:
    bool Refuse(int code, const std::string& text, std::string why);

    bool sameUser_;
    std::string owner_;
    Outcome outcome_ = Outcome::kPending;
    bool framed_ = false;
    std::size_t showMatched_ = 0;
    FrameReader frame_{Kind::kRequest};
    Request request_;
    Reply refusal_;
    std::string why_;
};

// The way to answer one request, once, from any thread, now or later. Copies share it; a request
// whose every copy is gone unanswered closes without an answer.
class Responder {
  public:
    explicit Responder(platform::ChannelAnswer answer) : answer_(std::move(answer)) {}
    // An answer larger than a reply may be is replaced by an error (exit code 3) that says so.
    void Send(const Reply& reply) const;
    // Whether keylumectl has stopped waiting (it gave up or was ended): a command it sent should
    // not be carried out any more.
    bool ClientGone() const { return answer_.ClientGone(); }

  private:
    platform::ChannelAnswer answer_;
};

// The owner's side of the instance channel (the window now, the service later) on the platform's
// channel server: refusals are answered and traced here, requests and show requests go to the
// handlers.
// Threads: Start and the destructor on the owner's thread; the handlers are called on the server's
// thread, and should hand the work to the thread that does it.
class RequestServer {
  public:
    struct Handlers {
        // A keylumectl request of the owner's user.
        std::function<void(Request request, Responder respond)> request;
        // A later start asks to be shown the owner; `done` answers it.
        std::function<void(std::function<void()> done)> show;
    };
    struct Options {
        std::string owner = "the Keylume window";
        std::string traceChannel = "app";
        platform::ChannelServerLimits limits = DefaultLimits();
    };
    static platform::ChannelServerLimits DefaultLimits();

    // Listens at `address`; nullptr, with `problem` set, when it cannot.
    static std::unique_ptr<RequestServer> Start(const std::string& address, Options options,
                                                Handlers handlers, std::string& problem);

  private:
    explicit RequestServer(std::unique_ptr<platform::ChannelServer> server)
        : server_(std::move(server)) {}

    std::unique_ptr<platform::ChannelServer> server_;
};

}  // namespace keylume::channel
