// The channel server on Linux against clients that misbehave: idle, slow, too many, too much,
// gone before their answer, and a process that has run out of descriptors.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "core/channel/RequestServer.h"
#include "ctl/ChannelTestSupport.h"
#include "platform/ChannelServer.h"

using namespace std::chrono_literals;

namespace keylume::platform {
namespace {

using Clock = std::chrono::steady_clock;
using testing::Handoff;
using testing::PrivateRuntime;

// A connected client socket, or -1. Blocking, with a time-out on connecting and sending.
int Connect(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    timeval limit{2, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    sockaddr_un where{};
    where.sun_family = AF_UNIX;
    path.copy(where.sun_path, path.size());
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&where), sizeof where) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// How long until the server closes `fd` (reads return 0), up to `limit`; nullopt if it did not.
std::optional<Clock::duration> TimeToClose(int fd, std::chrono::milliseconds limit) {
    const auto start = Clock::now();
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(start + limit - Clock::now());
        pollfd p{fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0)
            return std::nullopt;
        char byte;
        if (::recv(fd, &byte, 1, MSG_DONTWAIT) == 0)
            return Clock::now() - start;
    }
}

// An intake that counts what it is fed and never finds a request whole.
class CountingIntake final : public ChannelIntake {
  public:
    explicit CountingIntake(std::atomic<std::size_t>& fed) : fed_(fed) {}
    bool Feed(std::string_view bytes) override {
        fed_ += bytes.size();
        return false;
    }
    void Whole(ChannelAnswer) override {}

  private:
    std::atomic<std::size_t>& fed_;
};

class ChannelServerLinuxTest : public ::testing::Test {
  protected:
    // The request server with these limits; requests wait in pending_.
    void Start(const ChannelServerLimits& limits) {
        channel::RequestServer::Options options;
        options.limits = limits;
        channel::RequestServer::Handlers handlers;
        handlers.request = [this](channel::Request, channel::Responder respond) {
            pending_.Put(std::move(respond));
        };
        std::string problem;
        server_ = channel::RequestServer::Start(path_, options, std::move(handlers), problem);
        ASSERT_TRUE(server_) << problem;
    }
    // A command sent on a fresh connection, answered at once by the test.
    bool Served() {
        std::optional<channel::Reply> reply;
        std::string problem;
        std::thread client([&] {
            reply = testing::Ask(path_, channel::EncodeRequest({"/", "", {"status"}}), problem);
        });
        if (auto respond = pending_.Take())
            respond->Send({0, "served\n", ""});
        client.join();
        return reply && reply->out == "served\n";
    }
    bool SocketFileThere() const {
        struct stat st {};
        return ::lstat(path_.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
    }

    PrivateRuntime runtime_;
    const std::string path_ = runtime_.Address("server");
    Handoff<channel::Responder> pending_;
    std::unique_ptr<channel::RequestServer> server_;
};

TEST_F(ChannelServerLinuxTest, IdleAndSlowClientsAreDroppedWhileOthersAreServed) {
    ChannelServerLimits limits = channel::RequestServer::DefaultLimits();
    limits.idle = 300ms;
    limits.whole = 900ms;
    Start(limits);
    const int idle = Connect(path_);
    const int slow = Connect(path_);
    ASSERT_GE(idle, 0);
    ASSERT_GE(slow, 0);
    std::atomic<bool> stop{false};
    // A byte every 100 ms: never idle, never whole.
    std::thread trickle([&] {
        const std::string request = channel::EncodeRequest({"/", "", {"status"}});
        for (std::size_t i = 0; i < request.size() && !stop; ++i) {
            ::send(slow, &request[i], 1, MSG_NOSIGNAL);
            std::this_thread::sleep_for(100ms);
        }
    });
    EXPECT_TRUE(Served());
    const auto idleClosed = TimeToClose(idle, 3000ms);
    const auto slowClosed = TimeToClose(slow, 3000ms);
    stop = true;
    trickle.join();
    ASSERT_TRUE(idleClosed);
    ASSERT_TRUE(slowClosed);
    EXPECT_LT(*idleClosed, 800ms);
    EXPECT_GT(*slowClosed, 300ms);
    EXPECT_LT(*slowClosed, 1500ms);
    ::close(idle);
    ::close(slow);
}

TEST_F(ChannelServerLinuxTest, AFloodOfIdleConnectionsKeepsNeitherTheListenerNorOthersOut) {
    ChannelServerLimits limits = channel::RequestServer::DefaultLimits();
    limits.maxConnections = 8;
    Start(limits);
    std::vector<int> flood;
    for (int i = 0; i < 1000; ++i) {
        const int fd = Connect(path_);
        ASSERT_GE(fd, 0) << "connection " << i << ": " << std::strerror(errno);
        flood.push_back(fd);
    }
    // The newest connections are still open: the server took them by dropping older idle ones.
    EXPECT_FALSE(TimeToClose(flood.back(), 50ms));
    const auto start = Clock::now();
    EXPECT_TRUE(Served());
    EXPECT_LT(Clock::now() - start, 1s);
    EXPECT_TRUE(SocketFileThere());
    for (const int fd : flood)
        ::close(fd);
}

TEST_F(ChannelServerLinuxTest, OutOfDescriptorsItRestsThenServesAndKeepsItsSocket) {
    Start(channel::RequestServer::DefaultLimits());
    // Once before: the server's thread is running (the sanitizers' first checks of it need a
    // descriptor of their own).
    ASSERT_TRUE(Served());
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
    rlimit low = before;
    low.rlim_cur = 256;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    // The client's socket exists before the process runs out; connecting takes no descriptor.
    const int client = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(client, 0);
    std::vector<int> hogs;
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
        hogs.push_back(fd);
    ASSERT_EQ(errno, EMFILE);
    sockaddr_un where{};
    where.sun_family = AF_UNIX;
    path_.copy(where.sun_path, path_.size());
    ASSERT_EQ(::connect(client, reinterpret_cast<const sockaddr*>(&where), sizeof where), 0);
    const std::string request = channel::EncodeRequest({"/", "", {"status"}});
    ASSERT_EQ(::send(client, request.data(), request.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(request.size()));

    rusage used{};
    ::getrusage(RUSAGE_SELF, &used);
    const auto cpuBefore = used.ru_utime.tv_sec * 1000000 + used.ru_utime.tv_usec +
                           used.ru_stime.tv_sec * 1000000 + used.ru_stime.tv_usec;
    EXPECT_FALSE(pending_.Take(600ms));
    ::getrusage(RUSAGE_SELF, &used);
    const auto cpuAfter = used.ru_utime.tv_sec * 1000000 + used.ru_utime.tv_usec +
                          used.ru_stime.tv_sec * 1000000 + used.ru_stime.tv_usec;
    // Resting, not spinning on the connection it cannot take.
    EXPECT_LT(cpuAfter - cpuBefore, 150000);
    EXPECT_TRUE(SocketFileThere());

    for (const int fd : hogs)
        ::close(fd);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &before), 0);
    auto respond = pending_.Take();
    ASSERT_TRUE(respond);
    respond->Send({0, "after the rest\n", ""});
    std::string answer;
    char buffer[4096];
    for (ssize_t n; (n = ::recv(client, buffer, sizeof buffer, 0)) > 0;)
        answer.append(buffer, static_cast<std::size_t>(n));
    ::close(client);
    EXPECT_EQ(answer, channel::EncodeReply({0, "after the rest\n", ""}));
    EXPECT_TRUE(Served());
}

TEST_F(ChannelServerLinuxTest, AClientThatLeavesIsNotWaitedFor) {
    Start(channel::RequestServer::DefaultLimits());
    const std::string request = channel::EncodeRequest({"/", "", {"effect", "5"}});
    // The request sent, then the client gone before it is answered: either the server sees it
    // go before it hands the request on, or the answer says its client is gone.
    const int fd = Connect(path_);
    ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(request.size()));
    ::close(fd);
    if (auto respond = pending_.Take(500ms)) {
        const auto until = Clock::now() + 2s;
        while (!respond->ClientGone() && Clock::now() < until)
            std::this_thread::sleep_for(10ms);
        EXPECT_TRUE(respond->ClientGone());
        respond->Send({0, "nobody reads this\n", ""});
    }
    // A client that waits is not taken for gone.
    std::optional<channel::Reply> reply;
    std::string problem;
    std::thread client([&] { reply = testing::Ask(path_, request, problem); });
    auto respond = pending_.Take();
    ASSERT_TRUE(respond);
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(respond->ClientGone());
    respond->Send({0, "", ""});
    client.join();
    EXPECT_TRUE(reply) << problem;
}

TEST(ChannelServerLinux, ReadsNoMoreThanItsBoundAndReplacesADeadSocketFile) {
    PrivateRuntime runtime;
    const std::string path = runtime.Address("bounded");
    // What a dead instance left: a socket file nobody listens on.
    {
        const int dead = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un where{};
        where.sun_family = AF_UNIX;
        path.copy(where.sun_path, path.size());
        ASSERT_EQ(::bind(dead, reinterpret_cast<const sockaddr*>(&where), sizeof where), 0);
        ::close(dead);
    }
    std::atomic<std::size_t> fed{0};
    ChannelServerLimits limits;
    limits.maxRequestBytes = 1000;
    std::string problem;
    auto server = StartChannelServer(
        path, limits, [&fed](bool) { return std::make_unique<CountingIntake>(fed); }, problem);
    ASSERT_TRUE(server) << problem;
    const int fd = Connect(path);
    ASSERT_GE(fd, 0);
    const std::string flood(100000, 'x');
    ::fcntl(fd, F_SETFL, O_NONBLOCK);
    ::send(fd, flood.data(), flood.size(), MSG_NOSIGNAL);
    EXPECT_TRUE(TimeToClose(fd, 3000ms));
    EXPECT_EQ(fed.load(), 1000u);
    ::close(fd);
    server.reset();
    struct stat st {};
    EXPECT_NE(::lstat(path.c_str(), &st), 0) << "the socket file stayed after the server ended";
}

}  // namespace
}  // namespace keylume::platform
