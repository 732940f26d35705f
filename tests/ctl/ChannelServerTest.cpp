// The owner's side of the instance channel: what a connection's bytes are taken for, and the
// server answering from any thread, once, whenever the owner is done.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "core/channel/RequestServer.h"
#include "ctl/ChannelTestSupport.h"

using namespace std::chrono_literals;

namespace keylume::channel {
namespace {

using Outcome = IncomingReader::Outcome;
using testing::Ask;
using testing::Handoff;
using testing::PrivateRuntime;

// Each case feeds its pieces in order to a fresh IncomingReader. Feed returns true once the reader
// has decided, and Result() then tells what the bytes were taken for.
TEST(IncomingReader, TellsShowRequestsCommandsAndWhatToRefuse) {
    const std::string request = EncodeRequest({"/", "", {"side", "2"}});
    struct Case {
        const char* what;
        bool sameUser;
        std::vector<std::string> pieces;
        Outcome outcome;
        const char* refusal;  // what the refusal's text holds, for kRefused
    };
    // A "show" line from another user is only ignored, while a command from another user gets a
    // refusal. "show" is recognised only with its newline, so "sho" stays pending.
    const std::vector<Case> cases = {
        {"show", true, {"show\n"}, Outcome::kShow, ""},
        {"show in pieces", true, {"sh", "o", "w\n"}, Outcome::kShow, ""},
        {"show, and more that is not read", true, {"show\nshow\n"}, Outcome::kShow, ""},
        {"show cut short", true, {"sho"}, Outcome::kPending, ""},
        {"a word that starts like show", true, {"sh", "ut\n"}, Outcome::kIgnored, ""},
        {"show of another user", false, {"show\n"}, Outcome::kIgnored, ""},
        {"command", true, {request}, Outcome::kRequest, ""},
        {"command a byte at a time", true, {}, Outcome::kRequest, ""},
        {"command of another user",
         false,
         {request},
         Outcome::kRefused,
         "takes commands only from its own user"},
        {"garbage", true, {"GET / HTTP/1.0\r\n"}, Outcome::kRefused, "not a keylumectl message"},
        {"bytes after the command", true, {request + "x"}, Outcome::kRefused, "more bytes after"},
        {"a reply",
         true,
         {EncodeReply({0, "", ""})},
         Outcome::kRefused,
         "a reply where a request was expected"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> pieces = c.pieces;
        // A case with no pieces stands for the encoded request sent one byte at a time.
        if (pieces.empty()) {
            for (const char b : request)
                pieces.emplace_back(1, b);
        }
        // The second argument names the window in refusals: every refusal's error text must begin
        // with "keylumectl: the Keylume window ".
        IncomingReader reader(c.sameUser, "the Keylume window");
        bool decided = false;
        for (const std::string& piece : pieces) {
            // No piece but the last may decide, so a reader that settles early fails the case.
            ASSERT_FALSE(decided) << "decided before all of it came";
            decided = reader.Feed(piece);
        }
        EXPECT_EQ(reader.Result(), c.outcome);
        // Feed returning true and the outcome being something other than kPending must agree.
        EXPECT_EQ(decided, c.outcome != Outcome::kPending);
        if (c.outcome == Outcome::kRequest) {
            EXPECT_EQ(reader.TakeRequest().args, (std::vector<std::string>{"side", "2"}));
        }
        if (c.outcome == Outcome::kRefused) {
            EXPECT_NE(reader.Refusal().err.find(c.refusal), std::string::npos)
                << reader.Refusal().err;
            EXPECT_EQ(reader.Refusal().err.rfind("keylumectl: the Keylume window ", 0), 0u);
        }
    }
}

// Pairs a request with its Responder so the test can answer it later, from another thread.
struct Pending {
    Request request;
    Responder respond;
};

class ChannelServerTest : public ::testing::Test {
  protected:
    void Start(RequestServer::Options options = {}) {
        RequestServer::Handlers handlers;
        // Requests are parked in the handoff rather than answered here. The show handler reports
        // done at once.
        handlers.request = [this](Request request, Responder respond) {
            pending_.Put(Pending{std::move(request), std::move(respond)});
        };
        handlers.show = [](std::function<void()> done) { done(); };
        std::string problem;
        server_ = RequestServer::Start(address_, std::move(options), std::move(handlers), problem);
        ASSERT_TRUE(server_) << problem;
    }

    PrivateRuntime runtime_;
    const std::string address_ = runtime_.Address("server");
    Handoff<Pending> pending_;
    std::unique_ptr<RequestServer> server_;
};

TEST_F(ChannelServerTest, AnswersComeLaterFromAnyThreadEachToItsOwnClient) {
    Start();
    constexpr int kClients = 6;
    std::vector<std::optional<Reply>> replies(kClients);
    std::vector<std::thread> clients;
    for (int i = 0; i < kClients; ++i) {
        clients.emplace_back([&, i] {
            std::string problem;
            // Each client sends its index as the second argument and "in" plus the index as the
            // input file, so a crossed answer would show in either field.
            replies[static_cast<std::size_t>(i)] =
                Ask(address_,
                    EncodeRequest({"/", "", {"echo", std::to_string(i)}, "in" + std::to_string(i)}),
                    problem);
            EXPECT_TRUE(replies[static_cast<std::size_t>(i)]) << problem;
        });
    }
    // Every client waits while its request is held; then they are answered in reverse order, by
    // a thread that is neither the server's nor the clients'.
    std::vector<Pending> held;
    for (int i = 0; i < kClients; ++i) {
        auto p = pending_.Take();
        ASSERT_TRUE(p);
        // A client that is still waiting must not be reported as gone.
        EXPECT_FALSE(p->respond.ClientGone());
        held.push_back(std::move(*p));
    }
    std::thread answerer([&] {
        std::reverse(held.begin(), held.end());
        for (const Pending& p : held)
            p.respond.Send({0, p.request.args[1] + "\n", *p.request.input});
    });
    answerer.join();
    for (std::thread& t : clients)
        t.join();
    for (int i = 0; i < kClients; ++i) {
        ASSERT_TRUE(replies[static_cast<std::size_t>(i)]);
        EXPECT_EQ(replies[static_cast<std::size_t>(i)]->out, std::to_string(i) + "\n");
        EXPECT_EQ(replies[static_cast<std::size_t>(i)]->err, "in" + std::to_string(i));
    }
}

TEST_F(ChannelServerTest, LargeRequestsAndRepliesGoThrough) {
    Start();
    const std::string file(kMaxInputSize, 'r');
    std::optional<Reply> reply;
    std::string problem;
    std::thread client([&] {
        // A 20000 ms timeout, and a 20 s wait below, give the input of kMaxInputSize time to
        // cross.
        reply = Ask(address_, EncodeRequest({"/", "", {"bindings", "import", "x"}, file}), problem,
                    20000);
    });
    auto p = pending_.Take(20s);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->request.input, file);
    // Three times the first format's limit, as a listing of 20,000 bindings can be.
    p->respond.Send({0, std::string(3u << 20, 'o'), "", std::string(1u << 20, 'w')});
    client.join();
    ASSERT_TRUE(reply) << problem;
    EXPECT_EQ(reply->out.size(), 3u << 20);
    EXPECT_EQ(reply->output->size(), 1u << 20);
}

TEST_F(ChannelServerTest, AForgottenRequestOrAStoppedServerLetsTheClientGoAtOnce) {
    Start();
    // Runs twice: first the responder is dropped unanswered, then the server is destroyed while a
    // copy of the responder is kept. In both cases the client must come back empty well before its
    // own 10 s timeout.
    for (const bool stopServer : {false, true}) {
        SCOPED_TRACE(stopServer ? "server stopped" : "answer forgotten");
        std::string problem;
        std::optional<Reply> reply;
        const auto started = std::chrono::steady_clock::now();
        std::thread client([&] {
            reply = Ask(address_, EncodeRequest({"/", "", {"status"}}), problem, 10000);
        });
        auto p = pending_.Take();
        ASSERT_TRUE(p);
        std::optional<Responder> kept;
        if (stopServer) {
            kept = p->respond;
            // Dropping the handoff's copy leaves kept as the only live responder before the server
            // goes.
            p.reset();
            server_.reset();
        } else {
            p.reset();  // the last copy of its responder goes without an answer
        }
        client.join();
        EXPECT_FALSE(reply);
        EXPECT_LT(std::chrono::steady_clock::now() - started, 5s) << problem;
        if (kept) {
            // Answering after the server has gone does nothing, and nothing breaks.
            EXPECT_TRUE(kept->ClientGone());
            kept->Send({0, "late\n", ""});
        }
    }
}

TEST_F(ChannelServerTest, RefusalsAreAnsweredByTheServerItself) {
    Start();
    std::string bytes = EncodeRequest({"/", "", {"status"}});
    // Version byte 9: the server refuses the frame itself with exit code 2 and a message, and
    // nothing reaches the request handler.
    bytes[4] = 9;
    std::string problem;
    const auto reply = Ask(address_, bytes, problem);
    ASSERT_TRUE(reply) << problem;
    EXPECT_EQ(reply->code, 2);
    EXPECT_EQ(reply->err,
              "keylumectl: the Keylume window could not read the command (message format 9, this "
              "program reads 2)\n");
    // The show request of a later start.
    std::string answer;
    // The show request gets kShowAnswer within an answer bound of 16 bytes, and the empty handoff
    // confirms that neither exchange was passed on as a request.
    EXPECT_EQ(platform::ExchangeOnChannel(address_, kShowRequest, answer, 16, 5000, problem),
              platform::ChannelExchange::kDone)
        << problem;
    EXPECT_EQ(answer, kShowAnswer);
    EXPECT_FALSE(pending_.Take(100ms));
}

}  // namespace
}  // namespace keylume::channel
