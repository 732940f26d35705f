// Sends one message to the running window's channel, well formed or deliberately broken, and
// prints the window's answer: "exit N" and what keylumectl would print.
//   channel_probe SOCKET request ARG...   a request for these keylumectl arguments
//   channel_probe SOCKET magic|version|kind|reserved|oversized|field|short|trailing|reply
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "core/channel/ChannelMessage.h"
#include "platform/LocalChannel.h"

using keylume::channel::Request;

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: channel_probe SOCKET KIND [ARG...]\n";
        return 2;
    }
    const std::string address = argv[1];
    const std::string kind = argv[2];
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
        // Says 16 MiB follow; the window must refuse from the header alone.
        bytes = bytes.substr(0, 8) + std::string("\0\0\0\1", 4);
    } else if (kind == "field") {
        // The first field claims more bytes than the payload holds.
        bytes[12] = '\x7f';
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
    keylume::channel::FrameReader reader;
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
