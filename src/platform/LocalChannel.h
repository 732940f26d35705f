#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace keylume::platform {

// Port: the running instance's private channel, seen from a client (keylumectl, a later start)
// and from the server's side for checking who is calling (the server is ChannelServer.h). On
// Linux it is a socket in the user's private runtime folder, on Windows a named pipe.

// Where the instance called `instanceName` listens: the socket's path on Linux, the pipe's name
// (what follows \\.\pipe\) on Windows. Empty when there is no private place for it.
std::string InstanceChannelAddress(std::string_view instanceName);

enum class ChannelExchange {
    kDone,    // the request went out and the peer answered and closed
    kNobody,  // nothing listens at the address: no instance runs
    kFailed,  // something listens but the exchange broke off or took too long (`problem` says)
};

// Connects to `address`, writes `request` and hands each piece of the answer to `onBytes` as it
// arrives, until the peer closes, all within `timeoutMs`. `onBytes` returns false, with `problem`
// set, to stop (an answer too long or broken): the exchange has failed then.
using ChannelBytes = std::function<bool(std::string_view bytes, std::string& problem)>;
ChannelExchange ExchangeOnChannel(const std::string& address, std::string_view request,
                                  const ChannelBytes& onBytes, int timeoutMs, std::string& problem);

// The same, collecting the answer in `reply`, at most `maxBytes` of it.
inline ChannelExchange ExchangeOnChannel(const std::string& address, std::string_view request,
                                         std::string& reply, std::size_t maxBytes, int timeoutMs,
                                         std::string& problem) {
    reply.clear();
    return ExchangeOnChannel(
        address, request,
        [&](std::string_view bytes, std::string& tooLong) {
            if (reply.size() + bytes.size() > maxBytes) {
                tooLong = "the answer is too long";
                return false;
            }
            reply.append(bytes);
            return true;
        },
        timeoutMs, problem);
}

// Whether the process at the other end of the connected channel `descriptor` (a socket on Linux,
// a pipe handle on Windows) runs as the same user as this process.
bool PeerIsSameUser(std::intptr_t descriptor);

}  // namespace keylume::platform
