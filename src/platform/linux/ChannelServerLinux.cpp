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

#include "platform/ChannelAnswerSlot.h"
#include "platform/ChannelServer.h"
#include "platform/LocalChannel.h"
#include "platform/Trace.h"
#include "platform/WakeFd.h"

namespace keylume::platform {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kReadChunk = 64 * 1024;
constexpr std::size_t kSendChunk = 1 << 20;
// Connections taken from the backlog per wake-up, so a flood of them cannot keep the thread from
// the others.
constexpr int kAcceptsPerRound = 64;

struct Connection {
    enum class Phase { kReading, kWaiting, kSending };

    std::uint64_t id = 0;
    int fd = -1;
    Phase phase = Phase::kReading;
    std::unique_ptr<ChannelIntake> intake;
    std::weak_ptr<detail::AnswerSlot> slot;
    std::size_t received = 0;
    Clock::time_point opened;
    Clock::time_point lastProgress;
    std::string out;
    std::size_t sent = 0;
};

class LinuxChannelServer final : public ChannelServer {
  public:
    LinuxChannelServer(const ChannelServerLimits& limits, MakeIntake makeIntake)
        : limits_(limits), makeIntake_(std::move(makeIntake)) {}
    ~LinuxChannelServer() override;

    bool Listen(const std::string& path, std::string& problem);

  private:
    void Run();
    void Accept(Clock::time_point now);
    void Read(Connection& c, short revents, Clock::time_point now);
    void Write(Connection& c, Clock::time_point now);
    void TakeAnswers(Clock::time_point now);
    void Close(Connection& c);
    std::optional<Clock::time_point> Deadline(const Connection& c) const;
    int WaitMs(Clock::time_point now) const;
    bool Evict();

    ChannelServerLimits limits_;
    MakeIntake makeIntake_;
    std::string path_;
    dev_t device_ = 0;
    ino_t inode_ = 0;
    int listener_ = -1;
    WakeFd wake_;
    std::shared_ptr<detail::AnswerInbox> inbox_;
    std::atomic<bool> stop_{false};
    std::vector<Connection> connections_;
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
    for (Connection& c : connections_)
        Close(c);
    if (listener_ >= 0)
        ::close(listener_);
    // Removed only while it is still ours: never another program's file of the same name.
    struct stat now {};
    if (!path_.empty() && ::lstat(path_.c_str(), &now) == 0 && now.st_dev == device_ &&
        now.st_ino == inode_)
        ::unlink(path_.c_str());
}

std::optional<Clock::time_point> LinuxChannelServer::Deadline(const Connection& c) const {
    switch (c.phase) {
        case Connection::Phase::kReading:
            return std::min(c.lastProgress + limits_.idle, c.opened + limits_.whole);
        case Connection::Phase::kSending:
            return c.lastProgress + limits_.send;
        case Connection::Phase::kWaiting:
            break;
    }
    return std::nullopt;
}

int LinuxChannelServer::WaitMs(Clock::time_point now) const {
    std::optional<Clock::time_point> next;
    if (acceptPausedUntil_ > now)
        next = acceptPausedUntil_;
    for (const Connection& c : connections_) {
        if (const auto d = Deadline(c); d && (!next || *d < *next))
            next = d;
    }
    if (!next)
        return -1;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(*next - now).count();
    return static_cast<int>(std::clamp<std::int64_t>(ms, 0, 60 * 60 * 1000));
}

void LinuxChannelServer::Run() {
    std::vector<pollfd> fds;
    while (!stop_) {
        const Clock::time_point before = Clock::now();
        const bool accepting =
            before >= acceptPausedUntil_ &&
            (connections_.size() < limits_.maxConnections ||
             std::any_of(connections_.begin(), connections_.end(), [](const Connection& c) {
                 return c.phase == Connection::Phase::kReading;
             }));
        fds.clear();
        fds.push_back({wake_.Fd(), POLLIN, 0});
        // A negative descriptor is left out by poll: the listener waits in the backlog then.
        fds.push_back({accepting ? listener_ : -1, POLLIN, 0});
        for (const Connection& c : connections_) {
            const short events = c.phase == Connection::Phase::kReading   ? POLLIN
                                 : c.phase == Connection::Phase::kSending ? POLLOUT
                                                                          : 0;
            fds.push_back({c.fd, events, 0});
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
                Connection& c = connections_[i];
                if (revents == 0 || c.fd < 0)
                    continue;
                if (c.phase == Connection::Phase::kReading)
                    Read(c, revents, now);
                else if (c.phase == Connection::Phase::kSending)
                    Write(c, now);
                else
                    Close(c);  // hung up while waiting: only POLLHUP or POLLERR come then
            }
            if (fds[1].revents != 0)
                Accept(now);
        }
        TakeAnswers(now);
        for (Connection& c : connections_) {
            if (const auto d = Deadline(c); c.fd >= 0 && d && now >= *d)
                Close(c);
        }
        std::erase_if(connections_, [](const Connection& c) { return c.fd < 0; });
    }
}

bool LinuxChannelServer::Evict() {
    Connection* oldest = nullptr;
    for (Connection& c : connections_) {
        if (c.fd >= 0 && c.phase == Connection::Phase::kReading &&
            (oldest == nullptr || c.opened < oldest->opened))
            oldest = &c;
    }
    if (oldest == nullptr)
        return false;
    Close(*oldest);
    return true;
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
        const std::size_t open =
            static_cast<std::size_t>(std::count_if(connections_.begin(), connections_.end(),
                                                   [](const Connection& c) { return c.fd >= 0; }));
        if (open >= limits_.maxConnections && !Evict()) {
            ::close(fd);
            continue;
        }
        std::unique_ptr<ChannelIntake> intake = makeIntake_(PeerIsSameUser(fd));
        if (!intake) {
            ::close(fd);
            continue;
        }
        Connection c;
        c.id = nextId_++;
        c.fd = fd;
        c.intake = std::move(intake);
        c.opened = c.lastProgress = now;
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
    c.phase = Connection::Phase::kWaiting;
    auto slot = std::make_shared<detail::AnswerSlot>(inbox_, c.id);
    c.slot = slot;
    const std::unique_ptr<ChannelIntake> intake = std::move(c.intake);
    intake->Whole(ChannelAnswer(std::move(slot)));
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

void LinuxChannelServer::TakeAnswers(Clock::time_point now) {
    for (detail::AnswerInbox::Item& item : inbox_->Take()) {
        const auto it =
            std::find_if(connections_.begin(), connections_.end(),
                         [&](const Connection& c) { return c.id == item.connection && c.fd >= 0; });
        if (it == connections_.end() || it->phase != Connection::Phase::kWaiting)
            continue;
        if (!item.bytes || item.bytes->empty()) {
            Close(*it);
            continue;
        }
        it->phase = Connection::Phase::kSending;
        it->out = std::move(*item.bytes);
        it->sent = 0;
        it->lastProgress = now;
    }
}

void LinuxChannelServer::Close(Connection& c) {
    if (c.fd < 0)
        return;
    ::close(c.fd);
    c.fd = -1;
    c.intake.reset();
    c.out.clear();
    c.out.shrink_to_fit();
    if (const auto slot = c.slot.lock())
        slot->MarkGone();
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
