#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace keylume::channel {

// The messages keylumectl sends the program that owns the keyboard and that program's answers,
// one framed message each way per connection. A frame is a 12-byte header and a payload:
//   "KLCH"  magic
//   1 byte  format version (kVersion)
//   1 byte  kind (Kind)
//   2 bytes zero
//   4 bytes payload length, little-endian, at most the bound of its kind
// A payload is a sequence of fields, each a 1-byte tag, a 4-byte little-endian length and that
// many bytes, in the fixed order its message gives (so every message has exactly one encoding).
// Every size is checked against its bound before the bytes are taken, and nothing is allocated
// for what a header merely claims: a reader's memory grows with the bytes that really arrive.
inline constexpr char kMagic[4] = {'K', 'L', 'C', 'H'};
inline constexpr std::uint8_t kVersion = 2;
inline constexpr std::size_t kHeaderSize = 12;
inline constexpr std::size_t kFieldHeaderSize = 5;

// A command line: at most 64 arguments of 4 KiB, and two folder names of that size.
inline constexpr std::size_t kMaxArguments = 64;
inline constexpr std::size_t kMaxArgumentSize = 4096;
// The file a command reads (an import), sent as its content.
inline constexpr std::size_t kMaxInputSize = std::size_t{16} << 20;
// A request is the command line and that file; the spare mebibyte holds the command line.
inline constexpr std::size_t kMaxRequestPayload = kMaxInputSize + (std::size_t{1} << 20);
static_assert((kMaxArguments + 2) * (kFieldHeaderSize + kMaxArgumentSize) + kFieldHeaderSize <=
              kMaxRequestPayload - kMaxInputSize);
// A reply carries a listing or an export of a settings file, at most 256 MiB as the stores read
// them. Of a file the program wrote, an export is the file's own size and a listing smaller; a
// compact file made by hand grows when written again (items with only a code: 2.9 times). Four
// times the largest file leaves room for that; an answer larger still is replaced by an error
// (PayloadSize tells).
inline constexpr std::size_t kMaxReplyPayload = std::size_t{1} << 30;

enum class Kind : std::uint8_t { kRequest = 1, kReply = 2 };

// A command line for the owner: keylumectl's arguments (without the program name), the folder it
// was started in and the data folder it was given (empty when none).
struct Request {
    std::string folder;
    std::string dataDir;
    std::vector<std::string> args;
    // The content of the file the command reads (an import), read by keylumectl itself: the owner
    // never opens a path a command names. nullopt when the command reads no file.
    std::optional<std::string> input = std::nullopt;

    bool operator==(const Request&) const = default;
};

// What keylumectl prints and its exit code, as if it had run the command itself.
struct Reply {
    int code = 0;
    std::string out;
    std::string err;
    // The bytes keylumectl writes to the file the command names (an export), in its own process
    // and with its own rights. nullopt when the command writes no file.
    std::optional<std::string> output = std::nullopt;

    bool operator==(const Reply&) const = default;
};

std::string EncodeRequest(const Request& request);
std::string EncodeReply(const Reply& reply);
// The size of the payload Encode would make, to be held against its bound first: a request's
// file over kMaxInputSize is refused by keylumectl before it is sent, an answer over
// kMaxReplyPayload by the owner.
std::size_t PayloadSize(const Request& request);
std::size_t PayloadSize(const Reply& reply);

// Collects the bytes of one frame of the expected kind as they arrive.
class FrameReader {
  public:
    enum class State { kNeedMore, kComplete, kBad };

    // The frame's kind decides its bound: a peer that sends a reply where a request is expected
    // is refused from the header, not read up to a reply's size.
    explicit FrameReader(Kind expected) : expected_(expected) {}

    // Takes the next bytes. Once kComplete or kBad, the state stays; bytes past the end of the
    // frame make it kBad (one message per connection).
    State Feed(std::string_view bytes);
    State Current() const { return state_; }
    // What was wrong, in words for the user; empty unless kBad.
    const std::string& Problem() const { return problem_; }
    // The payload of a complete frame.
    const std::string& Payload() const { return payload_; }

  private:
    State Fail(std::string problem);

    Kind expected_;
    State state_ = State::kNeedMore;
    std::string header_;
    std::string payload_;
    std::size_t length_ = 0;
    std::string problem_;
};

// The request or reply in a complete frame's payload; nullopt with `problem` set when the payload
// does not hold one.
std::optional<Request> DecodeRequest(std::string_view payload, std::string& problem);
std::optional<Reply> DecodeReply(std::string_view payload, std::string& problem);

}  // namespace keylume::channel
