/*
 * Sorts each connection to the owner's channel into a show request, a framed keylumectl request, a
 * refusal or something to ignore, and routes the result. Start wraps the options and handlers in
 * shared pointers and gives the platform channel server a factory that builds one Intake per
 * connection, with that peer's same-user flag. The Intake passes each piece of input to an
 * IncomingReader until Feed returns true. Whole then answers a show, hands a request and a
 * Responder to the handlers, or answers and traces a refusal. Responder caps how large a reply may
 * be.
 */
#include "core/channel/RequestServer.h"

#include <cstring>

#include "platform/Trace.h"

namespace keylume::channel {

IncomingReader::IncomingReader(bool sameUser, std::string owner)
    : sameUser_(sameUser), owner_(std::move(owner)) {}

// Keeps the client's answer (exit code and text) apart from the trace line, and returns true so
// that Feed reports the outcome as decided.
bool IncomingReader::Refuse(int code, const std::string& text, std::string why) {
    outcome_ = Outcome::kRefused;
    refusal_ = Reply{code, "", "keylumectl: " + text + "\n"};
    why_ = std::move(why);
    return true;
}

bool IncomingReader::Feed(std::string_view bytes) {
    // Once the outcome is decided, any further bytes change nothing.
    if (outcome_ != Outcome::kPending)
        return true;
    // An empty piece decides nothing.
    if (bytes.empty())
        return false;
    // The first byte chooses the path: 's' starts a show match, and showMatched_ keeps later
    // pieces on that path. Any other first byte sets framed_, so an 's' that comes later in the
    // input is read as part of a frame.
    if (!framed_ && (showMatched_ > 0 || bytes[0] == 's')) {
        // Another user's show request is closed without an answer, while another user's framed
        // request is refused with one.
        if (!sameUser_) {
            outcome_ = Outcome::kIgnored;
            why_ = "a show request of another user";
            return true;
        }
        // Compared as the bytes come; whatever follows a complete "show\n" is not read.
        constexpr std::size_t kSize = sizeof kShowRequest - 1;
        // Example: "sh" and then "ow\nX" arrive (kSize is 5). The first piece takes 2 bytes, so
        // showMatched_ is 2. The second takes min(4, 3) = 3, which match "ow\n", so showMatched_
        // reaches 5 and the outcome is kShow; the X is never read.
        const std::size_t take = std::min(bytes.size(), kSize - showMatched_);
        if (std::memcmp(bytes.data(), kShowRequest + showMatched_, take) != 0) {
            outcome_ = Outcome::kIgnored;
            why_ = "neither a show request nor a keylumectl message";
            return true;
        }
        showMatched_ += take;
        if (showMatched_ < kSize)
            return false;
        outcome_ = Outcome::kShow;
        return true;
    }
    framed_ = true;
    const FrameReader::State state = frame_.Feed(bytes);
    if (state == FrameReader::State::kNeedMore)
        return false;
    // The user is checked only once the frame reader stops asking for bytes, so another user's
    // frame is read to its end, or until it breaks, before it is refused.
    if (!sameUser_)
        return Refuse(1, owner_ + " takes commands only from its own user",
                      "refused a peer of another user");
    // The frame reader's problem is the default; DecodeRequest may replace it when the payload
    // does not decode.
    std::string problem = frame_.Problem();
    if (state == FrameReader::State::kComplete) {
        if (auto request = DecodeRequest(frame_.Payload(), problem)) {
            request_ = std::move(*request);
            outcome_ = Outcome::kRequest;
            return true;
        }
    }
    // Reached by a broken frame or by a whole frame whose payload does not decode; both are
    // refused with exit code 2.
    return Refuse(2, owner_ + " could not read the command (" + problem + ")",
                  "refused a malformed request (" + problem + ")");
}

void Responder::Send(const Reply& reply) const {
    // The size is checked before encoding. An oversized reply is replaced by an exit-code-3
    // message that gives both sizes, so the client is still answered.
    if (const std::size_t size = PayloadSize(reply); size > kMaxReplyPayload) {
        answer_.Send(
            EncodeReply({3, "",
                         "keylumectl: the answer (" + std::to_string(size) +
                             " bytes) is larger than the channel carries (" +
                             std::to_string(kMaxReplyPayload) + "); nothing was written\n"}));
        return;
    }
    answer_.Send(EncodeReply(reply));
}

platform::ChannelServerLimits RequestServer::DefaultLimits() {
    platform::ChannelServerLimits limits;
    // The limit admits exactly one header plus the largest request payload.
    limits.maxRequestBytes = kHeaderSize + kMaxRequestPayload;
    return limits;
}

namespace {

// One per connection: it keeps that connection's reader and shares the server's options and
// handlers.
class Intake final : public platform::ChannelIntake {
  public:
    Intake(bool sameUser, std::shared_ptr<const RequestServer::Options> options,
           std::shared_ptr<const RequestServer::Handlers> handlers)
        : reader_(sameUser, options->owner),
          options_(std::move(options)),
          handlers_(std::move(handlers)) {}

    bool Feed(std::string_view bytes) override { return reader_.Feed(bytes); }

    // Acts on the outcome the reader decided; the handlers get only show requests and well-formed
    // requests.
    void Whole(platform::ChannelAnswer answer) override {
        switch (reader_.Result()) {
            case IncomingReader::Outcome::kShow:
                if (handlers_->show)
                    handlers_->show([answer] { answer.Send(kShowAnswer); });
                return;
            case IncomingReader::Outcome::kRequest:
                if (handlers_->request)
                    handlers_->request(reader_.TakeRequest(), Responder(std::move(answer)));
                return;
            // Refusals never reach the handlers: they are traced on the configured channel and
            // answered here.
            case IncomingReader::Outcome::kRefused:
                platform::Trace::Write(options_->traceChannel, "keylumectl: " + reader_.Why());
                answer.Send(EncodeReply(reader_.Refusal()));
                return;
            case IncomingReader::Outcome::kIgnored:
            // An ignored connection, or one whose outcome was never decided, is dropped without an
            // answer.
            case IncomingReader::Outcome::kPending:
                answer.Drop();
                return;
        }
    }

  private:
    IncomingReader reader_;
    std::shared_ptr<const RequestServer::Options> options_;
    std::shared_ptr<const RequestServer::Handlers> handlers_;
};

}  // namespace

std::unique_ptr<RequestServer> RequestServer::Start(const std::string& address, Options options,
                                                    Handlers handlers, std::string& problem) {
    // The shared pointers keep the options and handlers alive for every Intake the factory
    // creates, for as long as the server holds the factory.
    auto shared = std::make_shared<const Options>(std::move(options));
    auto calls = std::make_shared<const Handlers>(std::move(handlers));
    auto server = platform::StartChannelServer(
        address, shared->limits,
        [shared, calls](bool sameUser) -> std::unique_ptr<platform::ChannelIntake> {
            return std::make_unique<Intake>(sameUser, shared, calls);
        },
        problem);
    // StartChannelServer has set problem.
    if (!server)
        return nullptr;
    return std::unique_ptr<RequestServer>(new RequestServer(std::move(server)));
}

}  // namespace keylume::channel
