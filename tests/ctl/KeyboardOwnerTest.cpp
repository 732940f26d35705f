// Who carries out a keylumectl command: the instance lock decides, the owner's answer is read or
// its silence reported, and commands acting alone on one data folder take turns.
#include "core/channel/KeyboardOwner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "core/channel/RequestServer.h"
#include "ctl/ChannelTestSupport.h"
#include "platform/LocalChannel.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace keylume::channel {
namespace {

using Kind = OwnerDecision::Kind;
using testing::Handoff;
using testing::LockHolder;
using testing::PrivateRuntime;

class KeyboardOwnerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() /
                  ("keylume-owner-" +
                   std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    // An owner's channel that handles each request with `answer`.
    std::unique_ptr<RequestServer> Serve(std::function<void(Request, Responder)> answer) {
        RequestServer::Handlers handlers;
        handlers.request = std::move(answer);
        std::string problem;
        auto server = RequestServer::Start(platform::InstanceChannelAddress(instance_), {},
                                           std::move(handlers), problem);
        EXPECT_TRUE(server) << problem;
        return server;
    }

    OwnerDecision Decide(int answerMs = 5000) {
        return OwnerOfKeyboard(platform::SystemNamedLocks(), request_, folder_, answerMs,
                               instance_);
    }

    PrivateRuntime runtime_;
    // A lock and channel of the test's own: on Windows, names are shared by every program of the
    // session, keylumectl's tests among them.
    const std::string instance_ =
        "Keylume.Test." +
        std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
    fs::path folder_;
    const Request request_{"/", "", {"bindings", "import", "in.xml"}, "<record/>"};
};

TEST_F(KeyboardOwnerTest, WithoutTheLockTheCommandActsAloneWhatEverListens) {
    // A server without the lock (a stray one, or one of a program that is going away) is not
    // asked: only the lock makes an owner.
    std::atomic<int> asked{0};
    auto stray = Serve([&](Request, Responder respond) {
        ++asked;
        respond.Send({0, "", ""});
    });
    const OwnerDecision decision = Decide();
    EXPECT_EQ(decision.kind, Kind::kActAlone);
    ASSERT_TRUE(decision.folder);
    EXPECT_TRUE(decision.folder->Owns());
    EXPECT_EQ(asked.load(), 0);
}

TEST_F(KeyboardOwnerTest, TheOwnerGetsTheCommandWithItsFileAndItsAnswerIsPrinted) {
    LockHolder owner(instance_);
    auto server = Serve([](Request request, Responder respond) {
        Reply reply{3, "imported ", "a notice\n", "exported"};
        reply.out += request.input.value_or("(none)") + "\n";
        respond.Send(reply);
    });
    const OwnerDecision decision = Decide();
    ASSERT_EQ(decision.kind, Kind::kAnswered) << decision.problem;
    EXPECT_FALSE(decision.folder);
    EXPECT_EQ(decision.reply, (Reply{3, "imported <record/>\n", "a notice\n", "exported"}));
}

TEST_F(KeyboardOwnerTest, AnOwnerThatDoesNotAnswerIsReportedAndNothingIsDoneHere) {
    LockHolder owner(instance_);
    struct Case {
        const char* what;
        std::function<void(Request, Responder)> answer;  // empty: nothing listens
        const char* problem;
    };
    Handoff<Responder> kept;
    const std::vector<Case> cases = {
        {"nothing listens", nullptr, "nothing listens on its channel"},
        {"the answer never comes", [&](Request, Responder r) { kept.Put(std::move(r)); },
         "no answer"},
        {"the connection closes without an answer", [](Request, Responder) {},
         "its answer broke off"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<RequestServer> server;
        if (c.answer)
            server = Serve(c.answer);
        const auto start = std::chrono::steady_clock::now();
        const OwnerDecision decision = Decide(400);
        EXPECT_EQ(decision.kind, Kind::kSilent);
        EXPECT_FALSE(decision.folder);
        EXPECT_NE(decision.problem.find(c.problem), std::string::npos) << decision.problem;
        EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
    }
}

TEST_F(KeyboardOwnerTest, CommandsOnOneFolderTakeTurnsAndNeverWaitForAnOwner) {
    // Each command reads the count, waits a moment and writes it back one higher: without the
    // folder's lock, most increments would be lost.
    const fs::path counter = folder_ / "count";
    std::ofstream(counter) << 0;
    constexpr int kCommands = 4;
    constexpr int kRounds = 15;
    std::vector<std::thread> commands;
    for (int i = 0; i < kCommands; ++i) {
        commands.emplace_back([&] {
            for (int r = 0; r < kRounds; ++r) {
                const auto lock = DataFolderLock::ForCommand(platform::SystemNamedLocks(), folder_);
                ASSERT_TRUE(lock && lock->Owns());
                int value = 0;
                std::ifstream(counter) >> value;
                std::this_thread::sleep_for(1ms);
                std::ofstream(counter) << value + 1;
            }
        });
    }
    for (std::thread& t : commands)
        t.join();
    int value = 0;
    std::ifstream(counter) >> value;
    EXPECT_EQ(value, kCommands * kRounds);

    // An owner holds the folder: a command is told at once instead of waiting for it.
    LockHolder owner([this]() -> std::shared_ptr<void> {
        return DataFolderLock::ForOwner(platform::SystemNamedLocks(), folder_);
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(DataFolderLock::ForCommand(platform::SystemNamedLocks(), folder_));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    // Another folder is not held by it.
    EXPECT_TRUE(DataFolderLock::ForCommand(platform::SystemNamedLocks(), folder_ / "other"));
}

TEST_F(KeyboardOwnerTest, AnOwnerWaitsForTheCommandAtWorkOnItsFolder) {
    auto command = DataFolderLock::ForCommand(platform::SystemNamedLocks(), folder_);
    ASSERT_TRUE(command);
    std::atomic<bool> ownerHasIt{false};
    std::thread ownerThread([&] {
        const auto lock = DataFolderLock::ForOwner(platform::SystemNamedLocks(), folder_);
        ownerHasIt = true;
    });
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(ownerHasIt);
    command.reset();
    ownerThread.join();
    EXPECT_TRUE(ownerHasIt);
}

TEST(DataFolderLockNames, OneFolderOneNameWhateverTheSpelling) {
    const fs::path base = fs::temp_directory_path();
    EXPECT_EQ(DataFolderLock::LockName(base / "a"), DataFolderLock::LockName(base / "x/../a/"));
    EXPECT_NE(DataFolderLock::LockName(base / "a"), DataFolderLock::LockName(base / "b"));
    EXPECT_NE(DataFolderLock::LockName(base / "a"), DataFolderLock::QueueName(base / "a"));
    // Short and plain whatever the path: a valid lock file name and Windows object name.
    const std::string name = DataFolderLock::LockName(base / std::string(300, 'n') / "\\:*?");
    EXPECT_LT(name.size(), 64u);
    EXPECT_EQ(name, platform::LockFileName(name));
}

}  // namespace
}  // namespace keylume::channel
