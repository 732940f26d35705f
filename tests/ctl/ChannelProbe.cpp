// Sends one message to the running window's channel, well formed or deliberately broken, and
// prints the window's answer: "exit N" and what keylumectl would print.
//   channel_probe SOCKET request ARG...   a request for these keylumectl arguments
//   channel_probe SOCKET magic|version|kind|reserved|oversized|field|short|trailing|reply
//   channel_probe SOCKET hold N MS        opens N connections that send nothing, holds them for
//                                         MS ms and closes them
//   channel_probe SOCKET socket           whether the socket file is there
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "core/channel/ChannelMessage.h"
#include "platform/LocalChannel.h"

using keylume::channel::Request;

namespace {

// Opens `count` idle connections (each waits up to 5 s for room in the backlog), holds them
// `ms` milliseconds and closes them all.
int Hold(const std::string& address, int count, int ms) {
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
    sockaddr_un where{};
    where.sun_family = AF_UNIX;
    address.copy(where.sun_path, sizeof where.sun_path - 1);
    std::vector<int> held;
    for (int i = 0; i < count; ++i) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        timeval wait{5, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
        if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&where), sizeof where) != 0) {
            if (fd >= 0)
                ::close(fd);
            break;
        }
        held.push_back(fd);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    for (const int fd : held)
        ::close(fd);
    if (static_cast<int>(held.size()) == count)
        std::cout << "held " << count << " connections\n";
    else
        std::cout << "connected " << held.size() << " of " << count << "\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: channel_probe SOCKET KIND [ARG...]\n";
        return 2;
    }
    const std::string address = argv[1];
    const std::string kind = argv[2];
    if (kind == "hold" && argc == 5)
        return Hold(address, std::stoi(argv[3]), std::stoi(argv[4]));
    if (kind == "socket") {
        struct stat st {};
        const bool there = ::lstat(address.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
        std::cout << (there ? "the socket file is there\n" : "no socket file\n");
        return there ? 0 : 1;
    }
    Request request{"/", "", std::vector<std::string>(argv + 3, argv + argc)};
    if (request.args.empty())
        request.args = {"status"};
    std::string bytes = keylume::channel::EncodeRequest(request);
    if (kind == "magic") {
        bytes[0] = 'X';
    } else if (kind == "version") {
        bytes[4] = 9;
    } else if (kind == "kind") {
        bytes[5] = 7;
    } else if (kind == "reserved") {
        bytes[7] = 1;
    } else if (kind == "oversized") {
        // Says 256 MiB follow; the window must refuse from the header alone.
        bytes = bytes.substr(0, 8) + std::string("\0\0\0\x10", 4);
    } else if (kind == "field") {
        // The first field claims more bytes than the payload holds.
        bytes[13] = '\x7f';
    } else if (kind == "short") {
        // The frame ends before its payload does, and the client then stops writing.
        bytes.resize(bytes.size() - 1);
    } else if (kind == "trailing") {
        bytes += "more";
    } else if (kind == "reply") {
        bytes = keylume::channel::EncodeReply({0, "done\n", ""});
    } else if (kind != "request") {
        std::cerr << "channel_probe: unknown kind " << kind << "\n";
        return 2;
    }
    std::string answer;
    std::string problem;
    const auto result = keylume::platform::ExchangeOnChannel(
        address, bytes, answer, 1 << 21, kind == "short" ? 12000 : 5000, problem);
    if (result == keylume::platform::ChannelExchange::kNobody) {
        std::cout << "nobody listens\n";
        return 1;
    }
    if (result == keylume::platform::ChannelExchange::kFailed) {
        std::cout << "failed: " << problem << "\n";
        return 1;
    }
    keylume::channel::FrameReader reader(keylume::channel::Kind::kReply);
    std::optional<keylume::channel::Reply> reply;
    if (reader.Feed(answer) == keylume::channel::FrameReader::State::kComplete)
        reply = keylume::channel::DecodeReply(reader.Payload(), problem);
    if (!reply) {
        std::cout << "closed without an answer (" << answer.size() << " bytes)\n";
        return 0;
    }
    std::cout << "exit " << reply->code << "\n" << reply->out << reply->err;
    return 0;
}
