// The channel server on Linux: a Unix stream socket in the user's private runtime folder, served
// by one thread that sleeps in poll on the listening socket, the connections and a wake
// descriptor until one of them or the nearest deadline needs it.

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

#include "platform/ChannelServer.h"
#include "platform/ChannelServerParts.h"
#include "platform/LocalChannel.h"
#include "platform/Trace.h"
#include "platform/WakeFd.h"

namespace keylume::platform {

namespace {

using Clock = detail::ServerClock;
using Phase = detail::ConnectionState::Phase;

constexpr std::size_t kReadChunk = 64 * 1024;
constexpr std::size_t kSendChunk = 1 << 20;
// Connections taken from the backlog per wake-up, so a flood of them cannot keep the thread from
// the others.
constexpr int kAcceptsPerRound = 64;

struct Connection : detail::ConnectionState {
    int fd = -1;
};

class LinuxChannelServer final : public ChannelServer {
  public:
    LinuxChannelServer(const ChannelServerLimits& limits, MakeIntake makeIntake)
        : limits_(limits), makeIntake_(std::move(makeIntake)) {}
    ~LinuxChannelServer() override;

    bool Listen(const std::string& path, std::string& problem);

  private:
    void Run();
    int WaitMs(Clock::time_point now) const;
    void Accept(Clock::time_point now);
    void Read(Connection& c, short revents, Clock::time_point now);
    void Write(Connection& c, Clock::time_point now);
    void Close(Connection& c);

    ChannelServerLimits limits_;
    MakeIntake makeIntake_;
    std::string path_;
    dev_t device_ = 0;
    ino_t inode_ = 0;
    int listener_ = -1;
    WakeFd wake_;
    std::shared_ptr<detail::AnswerInbox> inbox_;
    std::atomic<bool> stop_{false};
    std::vector<std::unique_ptr<Connection>> connections_;
    std::uint64_t nextId_ = 1;
    Clock::time_point acceptPausedUntil_{};
    bool pausedTraced_ = false;
    std::thread thread_;
};

bool LinuxChannelServer::Listen(const std::string& path, std::string& problem) {
    sockaddr_un where{};
    if (path.empty() || path.size() >= sizeof where.sun_path) {
        problem = path.empty() ? "no private runtime folder" : "the socket's path is too long";
        return false;
    }
    if (wake_.Fd() < 0) {
        problem = std::string("no wake descriptor: ") + std::strerror(errno);
        return false;
    }
    where.sun_family = AF_UNIX;
    path.copy(where.sun_path, path.size());
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listener_ < 0) {
        problem = std::strerror(errno);
        return false;
    }
    // Only the lock's holder gets here, so a socket file left there is a dead instance's.
    ::unlink(path.c_str());
    struct stat made {};
    if (::bind(listener_, reinterpret_cast<const sockaddr*>(&where), sizeof where) != 0 ||
        ::chmod(path.c_str(), 0600) != 0 || ::listen(listener_, SOMAXCONN) != 0 ||
        ::stat(path.c_str(), &made) != 0) {
        problem = std::strerror(errno);
        ::close(listener_);
        listener_ = -1;
        return false;
    }
    path_ = path;
    device_ = made.st_dev;
    inode_ = made.st_ino;
    inbox_ = std::make_shared<detail::AnswerInbox>([this] { wake_.Signal(); });
    thread_ = std::thread(&LinuxChannelServer::Run, this);
    return true;
}

LinuxChannelServer::~LinuxChannelServer() {
    if (thread_.joinable()) {
        stop_ = true;
        wake_.Signal();
        thread_.join();
    }
    if (inbox_)
        inbox_->Close();
    for (auto& c : connections_)
        Close(*c);
    if (listener_ >= 0)
        ::close(listener_);
    // Removed only while it is still ours: never another program's file of the same name.
    struct stat now {};
    if (!path_.empty() && ::lstat(path_.c_str(), &now) == 0 && now.st_dev == device_ &&
        now.st_ino == inode_)
        ::unlink(path_.c_str());
}

int LinuxChannelServer::WaitMs(Clock::time_point now) const {
    const auto next = detail::NextDeadline(
        connections_, limits_,
        acceptPausedUntil_ > now ? std::optional(acceptPausedUntil_) : std::nullopt);
    if (!next)
        return -1;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(*next - now).count();
    return static_cast<int>(std::clamp<std::int64_t>(ms, 0, 60 * 60 * 1000));
}

void LinuxChannelServer::Run() {
    std::vector<pollfd> fds;
    while (!stop_) {
        const Clock::time_point before = Clock::now();
        // At the cap, a newcomer is taken only when an idle connection can make room for it;
        // otherwise it waits in the backlog.
        const bool accepting =
            before >= acceptPausedUntil_ && (connections_.size() < limits_.maxConnections ||
                                             detail::OldestReading(connections_) != nullptr);
        fds.clear();
        fds.push_back({wake_.Fd(), POLLIN, 0});
        // A negative descriptor is left out by poll.
        fds.push_back({accepting ? listener_ : -1, POLLIN, 0});
        for (const auto& c : connections_) {
            const short events = c->phase == Phase::kReading   ? POLLIN
                                 : c->phase == Phase::kSending ? POLLOUT
                                                               : 0;
            fds.push_back({c->fd, events, 0});
        }
        const int n = ::poll(fds.data(), fds.size(), WaitMs(before));
        if (n < 0 && errno != EINTR) {
            Trace::Write("channel", std::string("poll failed: ") + std::strerror(errno));
            // Out of kernel memory for the poll: wait a moment rather than spin.
            ::poll(nullptr, 0, static_cast<int>(limits_.backOff.count()));
            continue;
        }
        const Clock::time_point now = Clock::now();
        if (n > 0) {
            if (fds[0].revents != 0)
                wake_.Drain();
            // The connections first: Accept may drop one of them to make room.
            for (std::size_t i = 0; i < connections_.size(); ++i) {
                const short revents = fds[i + 2].revents;
                Connection& c = *connections_[i];
                if (revents == 0 || c.closed)
                    continue;
                if (c.phase == Phase::kReading)
                    Read(c, revents, now);
                else if (c.phase == Phase::kSending)
                    Write(c, now);
                else
                    Close(c);  // hung up while waiting: only POLLHUP or POLLERR come then
            }
            if (fds[1].revents != 0)
                Accept(now);
        }
        detail::DeliverAnswers(*inbox_, connections_, now, [this](Connection& c, bool send) {
            if (!send)
                Close(c);  // POLLOUT starts the sending
        });
        for (auto& c : connections_) {
            if (const auto d = c->Deadline(limits_); !c->closed && d && now >= *d)
                Close(*c);
        }
        std::erase_if(connections_, [](const auto& c) { return c->closed; });
    }
}

void LinuxChannelServer::Accept(Clock::time_point now) {
    for (int round = 0; round < kAcceptsPerRound; ++round) {
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED || errno == EPROTO)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return;
            // Out of descriptors (EMFILE, ENFILE) or memory: the connection stays in the
            // backlog, and accepting rests a moment instead of spinning on it.
            if (!pausedTraced_)
                Trace::Write("channel", std::string("cannot accept a connection: ") +
                                            std::strerror(errno) + "; trying again");
            pausedTraced_ = true;
            acceptPausedUntil_ = now + limits_.backOff;
            return;
        }
        pausedTraced_ = false;
        if (detail::OpenCount(connections_) >= limits_.maxConnections) {
            Connection* room = detail::OldestReading(connections_);
            if (room == nullptr) {
                ::close(fd);
                continue;
            }
            Close(*room);
        }
        std::unique_ptr<ChannelIntake> intake = makeIntake_(PeerIsSameUser(fd));
        if (!intake) {
            ::close(fd);
            continue;
        }
        auto c = std::make_unique<Connection>();
        c->fd = fd;
        c->Open(nextId_++, std::move(intake), now);
        connections_.push_back(std::move(c));
    }
}

void LinuxChannelServer::Read(Connection& c, short revents, Clock::time_point now) {
    char buffer[kReadChunk];
    const std::size_t room = std::min(sizeof buffer, limits_.maxRequestBytes - c.received);
    if (room == 0) {
        Close(c);  // the intake let more than a request's bound through; nothing more is read
        return;
    }
    const ssize_t n = ::recv(c.fd, buffer, room, 0);
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
        return;
    if (n <= 0) {
        Close(c);  // gone before its request was whole
        return;
    }
    c.received += static_cast<std::size_t>(n);
    c.lastProgress = now;
    if (!c.intake->Feed(std::string_view(buffer, static_cast<std::size_t>(n))))
        return;
    if ((revents & POLLHUP) != 0) {
        // The client wrote its request and left (a keylumectl that gave up waiting on an
        // owner that was stopped): nobody waits for this command any more.
        Close(c);
        return;
    }
    const std::unique_ptr<ChannelIntake> intake = std::move(c.intake);
    intake->Whole(c.BecomeWhole(inbox_));
}

void LinuxChannelServer::Write(Connection& c, Clock::time_point now) {
    const std::size_t left = std::min(c.out.size() - c.sent, kSendChunk);
    const ssize_t n = ::send(c.fd, c.out.data() + c.sent, left, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
        return;
    if (n <= 0) {
        Close(c);
        return;
    }
    c.sent += static_cast<std::size_t>(n);
    c.lastProgress = now;
    // All of it is in the client's queue: closing our end leaves it readable there.
    if (c.sent == c.out.size())
        Close(c);
}

void LinuxChannelServer::Close(Connection& c) {
    if (c.closed)
        return;
    ::close(c.fd);
    c.fd = -1;
    c.Closed();
}

}  // namespace

std::unique_ptr<ChannelServer> StartChannelServer(const std::string& address,
                                                  const ChannelServerLimits& limits,
                                                  ChannelServer::MakeIntake makeIntake,
                                                  std::string& problem) {
    auto server = std::make_unique<LinuxChannelServer>(limits, std::move(makeIntake));
    if (!server->Listen(address, problem))
        return nullptr;
    return server;
}

}  // namespace keylume::platform
