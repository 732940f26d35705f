// The window's side of the instance channel: requests run on the UI thread, may be answered
// later, wait while the window starts and are refused once it closes.
#include "app/InstanceChannel.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QTimer>

#include <chrono>
#include <future>
#include <thread>

#include "core/channel/RequestServer.h"
#include "ctl/ChannelTestSupport.h"
#include "platform/LocalChannel.h"

using namespace std::chrono_literals;

namespace keylume {
namespace {

using testing::Ask;

class InstanceChannelTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "instance_channel_test";
        static char* argv[] = {name, nullptr};
        if (QCoreApplication::instance() == nullptr)
            new QCoreApplication(argc, argv);
    }
    void SetUp() override {
        std::string problem;
        ASSERT_TRUE(channel_.Listen(address_, problem)) << problem;
    }

    // A command sent from another thread; its reply when it comes.
    std::future<std::optional<channel::Reply>> Send(std::vector<std::string> args) {
        return std::async(std::launch::async, [this, args = std::move(args)] {
            std::string problem;
            return Ask(address_, channel::EncodeRequest({"/", "", args}), problem);
        });
    }
    // Runs the UI thread's event loop until `future` is ready or 5 s have passed.
    template <typename T>
    bool RunUntil(std::future<T>& future) {
        const auto until = std::chrono::steady_clock::now() + 5s;
        while (future.wait_for(0ms) != std::future_status::ready &&
               std::chrono::steady_clock::now() < until)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        return future.wait_for(0ms) == std::future_status::ready;
    }
    // Runs the event loop for `time`.
    static void Pump(std::chrono::milliseconds time) {
        const auto until = std::chrono::steady_clock::now() + time;
        while (std::chrono::steady_clock::now() < until)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    }

    testing::PrivateRuntime runtime_;
    const std::string address_ = runtime_.Address("instance");
    InstanceChannel channel_;
};

TEST_F(InstanceChannelTest, CommandsWaitForTheStartRunOnTheUiThreadAndAreAnsweredLater) {
    auto early = Send({"status"});
    // The window is still starting: the command waits rather than being refused.
    Pump(200ms);
    ASSERT_EQ(early.wait_for(0ms), std::future_status::timeout);

    const auto ui = std::this_thread::get_id();
    std::vector<std::string> ran;
    channel_.SetRequestHandler([&](const channel::Request& request, channel::Responder respond) {
        EXPECT_EQ(std::this_thread::get_id(), ui);
        ran.push_back(request.args.front());
        // Answered from the event loop later, as once the keyboard has taken the command.
        QTimer::singleShot(50, [respond, what = request.args.front()] {
            respond.Send({0, what + " done\n", ""});
        });
    });
    ASSERT_TRUE(RunUntil(early));
    ASSERT_TRUE(early.get());
    auto later = Send({"effect"});
    ASSERT_TRUE(RunUntil(later));
    const auto reply = later.get();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->out, "effect done\n");
    EXPECT_EQ(ran, (std::vector<std::string>{"status", "effect"}));

    // Closing: commands are told so, and the handler no longer runs.
    channel_.SetRequestHandler(nullptr);
    auto closing = Send({"side"});
    ASSERT_TRUE(RunUntil(closing));
    const auto refused = closing.get();
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->code, 1);
    EXPECT_EQ(refused->err, "keylumectl: the Keylume window is closing\n");
    EXPECT_EQ(ran.size(), 2u);
}

TEST_F(InstanceChannelTest, ALaterStartIsShownOnceTheWindowCanBe) {
    auto asked = std::async(std::launch::async, [this] {
        std::string answer;
        std::string problem;
        return platform::ExchangeOnChannel(address_, channel::kShowRequest, answer, 16, 5000,
                                           problem) == platform::ChannelExchange::kDone &&
               answer == channel::kShowAnswer;
    });
    Pump(200ms);
    ASSERT_EQ(asked.wait_for(0ms), std::future_status::timeout);
    int shown = 0;
    channel_.SetShowHandler([&] { ++shown; });
    ASSERT_TRUE(RunUntil(asked));
    EXPECT_TRUE(asked.get());
    EXPECT_EQ(shown, 1);
}

TEST_F(InstanceChannelTest, ACommandWhoseClientGaveUpIsNotCarriedOut) {
    // keylumectl waits only so long (the window is busy or stopped), then tells its user that
    // nothing was changed: the window must not change it afterwards.
    auto gaveUp = std::async(std::launch::async, [this] {
        std::string problem;
        return Ask(address_, channel::EncodeRequest({"/", "", {"restore", "--yes"}}), problem, 300);
    });
    ASSERT_TRUE(RunUntil(gaveUp));
    EXPECT_FALSE(gaveUp.get());
    Pump(100ms);
    bool ran = false;
    channel_.SetRequestHandler([&](const channel::Request&, channel::Responder respond) {
        ran = true;
        respond.Send({0, "", ""});
    });
    Pump(300ms);
    EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace keylume
