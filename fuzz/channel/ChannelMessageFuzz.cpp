// Any bytes a peer sends, in any chunks: the reader ends in one state and never takes more than
// its bounds; whatever it accepts decodes, and encodes back to the very same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/channel/ChannelMessage.h"

using namespace keylume::channel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    // The first byte picks the chunk size, so the same frame is also fed in pieces.
    const std::size_t chunk = 1 + data[0] % 16;
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    FrameReader reader;
    FrameReader::State state = FrameReader::State::kNeedMore;
    for (std::size_t i = 0; i < bytes.size(); i += chunk)
        state = reader.Feed(bytes.substr(i, chunk));
    if (state == FrameReader::State::kBad && reader.Problem().empty())
        std::abort();
    if (state != FrameReader::State::kComplete)
        return 0;
    if (reader.Payload().size() > kMaxPayload)
        std::abort();
    std::string problem;
    if (reader.FrameKind() == Kind::kRequest) {
        if (const auto request = DecodeRequest(reader.Payload(), problem)) {
            if (EncodeRequest(*request) != bytes)
                std::abort();
        } else if (problem.empty()) {
            std::abort();
        }
    } else {
        if (const auto reply = DecodeReply(reader.Payload(), problem)) {
            if (EncodeReply(*reply) != bytes)
                std::abort();
        } else if (problem.empty()) {
            std::abort();
        }
    }
    return 0;
}
