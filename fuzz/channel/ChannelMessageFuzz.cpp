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
    // The first byte picks the kind read (its high bit) and the chunk size (its low bits), so the
    // same frame is also fed in pieces.
    const Kind kind = (data[0] & 0x80) != 0 ? Kind::kReply : Kind::kRequest;
    const std::size_t chunk = 1 + data[0] % 16;
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    FrameReader reader(kind);
    FrameReader::State state = FrameReader::State::kNeedMore;
    for (std::size_t i = 0; i < bytes.size(); i += chunk)
        state = reader.Feed(bytes.substr(i, chunk));
    if (state == FrameReader::State::kBad && reader.Problem().empty())
        std::abort();
    // Nothing beyond what came is ever held.
    if (reader.Payload().size() > bytes.size())
        std::abort();
    if (state != FrameReader::State::kComplete)
        return 0;
    std::string problem;
    if (kind == Kind::kRequest) {
        if (reader.Payload().size() > kMaxRequestPayload)
            std::abort();
        if (const auto request = DecodeRequest(reader.Payload(), problem)) {
            if (EncodeRequest(*request) != bytes || request->args.empty() ||
                request->args.size() > kMaxArguments ||
                (request->input && request->input->size() > kMaxInputSize))
                std::abort();
        } else if (problem.empty()) {
            std::abort();
        }
    } else {
        if (const auto reply = DecodeReply(reader.Payload(), problem)) {
            if (EncodeReply(*reply) != bytes || reply->code < 0 || reply->code > 255)
                std::abort();
        } else if (problem.empty()) {
            std::abort();
        }
    }
    return 0;
}
