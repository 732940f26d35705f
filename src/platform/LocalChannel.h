#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace keylume::platform {

// Port: the running instance's private channel, seen from a client (keylumectl) and from the
// server's side for checking who is calling. The window listens on it with the toolkit's local
// server; on Linux it is a socket in the user's private runtime folder, on Windows a named pipe.

// Where the instance called `instanceName` listens: the socket's path on Linux, the pipe's name
// (what follows \\.\pipe\) on Windows. Empty when there is no private place for it.
std::string InstanceChannelAddress(std::string_view instanceName);

enum class ChannelExchange {
    kDone,    // the request went out and the peer answered and closed
    kNobody,  // nothing listens at the address: no instance runs
    kFailed,  // something listens but the exchange broke off or took too long (`problem` says)
};

// Connects to `address`, writes `request` and reads the answer until the peer closes, taking at
// most `maxBytes` and `timeoutMs` in all.
ChannelExchange ExchangeOnChannel(const std::string& address, std::string_view request,
                                  std::string& reply, std::size_t maxBytes, int timeoutMs,
                                  std::string& problem);

// Whether the process at the other end of the connected channel `descriptor` (a socket on Linux,
// a pipe handle on Windows) runs as the same user as this process.
bool PeerIsSameUser(std::intptr_t descriptor);

}  // namespace keylume::platform
