/*
 * Talks to another instance of the program over a Unix stream socket in the user's runtime folder.
 * ExchangeOnChannel connects without blocking and sends the whole request. It then passes every
 * received chunk to onBytes until the peer closes, and a single deadline bounds all of its waits.
 * InstanceChannelAddress derives the socket path from the instance name as lock file names are
 * derived. PeerIsSameUser checks a connected peer's user.
 */
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/LocalChannel.h"
#include "platform/NamedLock.h"
#include "platform/linux/RuntimeFolder.h"

namespace keylume::platform {

namespace {

// Closes the socket on every return path of ExchangeOnChannel.
class Fd {
  public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

}  // namespace

std::string InstanceChannelAddress(std::string_view instanceName) {
    const std::string folder = UserRuntimeFolder();
    // An empty address makes ExchangeOnChannel report kNobody.
    if (folder.empty())
        return {};
    return folder + "/keylume-" + LockFileName(instanceName) + ".sock";
}

ChannelExchange ExchangeOnChannel(const std::string& address, std::string_view request,
                                  const ChannelBytes& onBytes, int timeoutMs,
                                  std::string& problem) {
    sockaddr_un where{};
    // The path must leave room for the terminating zero, which the zeroed where supplies.
    if (address.empty() || address.size() >= sizeof where.sun_path)
        return ChannelExchange::kNobody;
    where.sun_family = AF_UNIX;
    address.copy(where.sun_path, address.size());
    Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (fd.get() < 0) {
        problem = std::strerror(errno);
        return ChannelExchange::kFailed;
    }
    // One deadline covers connect, send and receive: with timeoutMs 2000 and 500 ms spent
    // connecting, sending and receiving share the remaining 1500.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    auto wait = [&](short events) {
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  deadline - std::chrono::steady_clock::now())
                                  .count();
            // A zero or negative timeoutMs fails at the first wait.
            if (left <= 0)
                return false;
            pollfd p{fd.get(), events, 0};
            const int n = ::poll(&p, 1, static_cast<int>(left));
            if (n > 0)
                return true;
            // A poll timeout or EINTR loops and recomputes the time left; any other poll error
            // ends the wait at once.
            if (n < 0 && errno != EINTR)
                return false;
        }
    };
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&where), sizeof where) != 0) {
        // A socket file nobody listens on is what a window that died leaves behind.
        if (errno == ENOENT || errno == ECONNREFUSED || errno == ENOTDIR)
            return ChannelExchange::kNobody;
        // The socket is non-blocking: EINPROGRESS, or EAGAIN when the listener's queue is full,
        // means the connection is still pending.
        if (errno != EINPROGRESS && errno != EAGAIN) {
            problem = std::strerror(errno);
            return ChannelExchange::kFailed;
        }
        if (!wait(POLLOUT)) {
            problem = "it did not take the connection";
            return ChannelExchange::kFailed;
        }
    }
    while (!request.empty()) {
        // MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE; partial sends
        // advance the view until it is empty.
        const ssize_t n = ::send(fd.get(), request.data(), request.size(), MSG_NOSIGNAL);
        if (n > 0) {
            request.remove_prefix(static_cast<std::size_t>(n));
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            if (!wait(POLLOUT)) {
                problem = "it did not read the command";
                return ChannelExchange::kFailed;
            }
        } else {
            problem = std::string("the connection broke: ") + std::strerror(errno);
            return ChannelExchange::kFailed;
        }
    }
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::recv(fd.get(), buffer, sizeof buffer, 0);
        // The peer closing the connection marks the end of its answer.
        if (n == 0)
            return ChannelExchange::kDone;
        if (n > 0) {
            // A false from onBytes ends the exchange, leaving problem as onBytes left it.
            if (!onBytes(std::string_view(buffer, static_cast<std::size_t>(n)), problem))
                return ChannelExchange::kFailed;
        } else if (errno == EAGAIN || errno == EINTR) {
            if (!wait(POLLIN)) {
                problem = "no answer in time";
                return ChannelExchange::kFailed;
            }
        } else {
            problem = std::string("the connection broke: ") + std::strerror(errno);
            return ChannelExchange::kFailed;
        }
    }
}

bool PeerIsSameUser(std::intptr_t descriptor) {
    ucred peer{};
    socklen_t size = sizeof peer;
    if (::getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 ||
        size != sizeof peer)
        return false;
    // SO_PEERCRED gives the credentials the peer had when it connected, compared here with this
    // process's effective user.
    return peer.uid == ::geteuid();
}

}  // namespace keylume::platform
