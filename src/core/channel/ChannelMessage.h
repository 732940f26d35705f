#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace keylume::channel {

// The messages keylumectl sends the running window and the window's answers, one framed message
// each way per connection. A frame is a 12-byte header and a payload:
//   "KLCH"  magic
//   1 byte  format version (kVersion)
//   1 byte  kind (Kind)
//   2 bytes zero
//   4 bytes payload length, little-endian, at most kMaxPayload
// A payload is a sequence of fields: a 4-byte little-endian length and that many bytes. Every
// size is checked against its bound before anything is allocated, so a peer cannot make the
// reader take more memory than kMaxPayload, whatever it sends.
inline constexpr char kMagic[4] = {'K', 'L', 'C', 'H'};
inline constexpr std::uint8_t kVersion = 1;
inline constexpr std::size_t kHeaderSize = 12;
inline constexpr std::size_t kMaxPayload = 1u << 20;
inline constexpr std::size_t kMaxArguments = 64;
inline constexpr std::size_t kMaxArgumentSize = 4096;

enum class Kind : std::uint8_t { kRequest = 1, kReply = 2 };

// A command line for the window: keylumectl's arguments (without the program name), the folder it
// was started in (relative file names are taken from there) and the data folder it was given
// (empty when none).
struct Request {
    std::string folder;
    std::string dataDir;
    std::vector<std::string> args;

    bool operator==(const Request&) const = default;
};

// What keylumectl prints and its exit code, as if it had run the command itself.
struct Reply {
    int code = 0;
    std::string out;
    std::string err;

    bool operator==(const Reply&) const = default;
};

std::string EncodeRequest(const Request& request);
std::string EncodeReply(const Reply& reply);

// Collects the bytes of one frame as they arrive.
class FrameReader {
  public:
    enum class State { kNeedMore, kComplete, kBad };

    // Takes the next bytes. Once kComplete or kBad, the state stays; bytes past the end of the
    // frame make it kBad (one message per connection).
    State Feed(std::string_view bytes);
    State Current() const { return state_; }
    // What was wrong, in words for the user; empty unless kBad.
    const std::string& Problem() const { return problem_; }
    Kind FrameKind() const { return kind_; }
    // The payload of a complete frame.
    const std::string& Payload() const { return payload_; }

  private:
    State Fail(std::string problem);

    State state_ = State::kNeedMore;
    std::string header_;
    std::string payload_;
    std::size_t length_ = 0;
    Kind kind_ = Kind::kRequest;
    std::string problem_;
};

// The request or reply in a complete frame's payload; nullopt with `problem` set when the payload
// does not hold one.
std::optional<Request> DecodeRequest(std::string_view payload, std::string& problem);
std::optional<Reply> DecodeReply(std::string_view payload, std::string& problem);

}  // namespace keylume::channel
