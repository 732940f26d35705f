// What a client sends the program that owns the keyboard, as its channel server reads it: the
// bytes in pieces of any size, from its own user or another. The outcome is decided once and
// stays; a refusal always says why; a request taken is one that encodes and is taken again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/channel/RequestServer.h"

using namespace keylume::channel;

namespace {

using Outcome = IncomingReader::Outcome;

Outcome Read(IncomingReader& reader, std::string_view bytes, std::size_t chunk) {
    bool decided = false;
    for (std::size_t i = 0; i < bytes.size(); i += chunk) {
        const bool now = reader.Feed(bytes.substr(i, chunk));
        if (decided && !now)
            std::abort();  // a decided outcome never goes back
        decided = now;
    }
    if (decided != (reader.Result() != Outcome::kPending))
        std::abort();
    return reader.Result();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    // The first byte: the peer's user (its high bit) and the size of the pieces.
    const bool sameUser = (data[0] & 0x80) == 0;
    const std::size_t chunk = 1 + data[0] % 32;
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    IncomingReader reader(sameUser, "the Keylume window");
    switch (Read(reader, bytes, chunk)) {
        case Outcome::kRefused:
            if (reader.Refusal().err.rfind("keylumectl: the Keylume window ", 0) != 0 ||
                reader.Why().empty() || reader.Refusal().code == 0)
                std::abort();
            break;
        case Outcome::kRequest: {
            if (!sameUser)
                std::abort();
            const Request request = reader.TakeRequest();
            IncomingReader again(true, "the Keylume window");
            if (Read(again, EncodeRequest(request), 7) != Outcome::kRequest ||
                !(again.TakeRequest() == request))
                std::abort();
            break;
        }
        case Outcome::kShow:
            if (!sameUser || bytes.substr(0, 5) != kShowRequest)
                std::abort();
            break;
        case Outcome::kIgnored:
        case Outcome::kPending:
            break;
    }
    return 0;
}
