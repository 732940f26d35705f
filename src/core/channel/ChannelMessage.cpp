/*
 * Turns requests and replies into single frames and reads them back. The encoders build a payload
 * of tagged fields with PutField and wrap it in a header with Frame. On the receiving side,
 * FrameReader gathers the header and then exactly the announced payload, checking each header byte
 * as it arrives. DecodeRequest and DecodeReply then split that payload with Fields against a fixed
 * table of rules. Fields enforces each rule's order, count and size, so the decoders can take the
 * front of every required list without checking it. PayloadSize repeats the encoders' arithmetic,
 * so a message can be held against its bound before it is built.
 */
#include "core/channel/ChannelMessage.h"

#include <algorithm>
#include <cstring>
#include <span>

namespace keylume::channel {

namespace {

// The lowest byte comes first, so 0x01020304 is written as the bytes 04 03 02 01.
void PutU32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Reads the first four bytes, highest index first, so 04 03 02 01 gives 0x01020304; callers pass a
// view of at least four bytes.
std::uint32_t GetU32(std::string_view bytes) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(bytes[static_cast<std::size_t>(i)]);
    return v;
}

void PutField(std::string& out, char tag, std::string_view field) {
    out += tag;
    PutU32(out, static_cast<std::uint32_t>(field.size()));
    out.append(field);
}

// Magic (4), version, kind, two zero bytes and the length (4) make 12 bytes, which is kHeaderSize,
// so the reserve is exact.
std::string Frame(Kind kind, const std::string& payload) {
    std::string out;
    out.reserve(kHeaderSize + payload.size());
    out.append(kMagic, sizeof kMagic);
    out += static_cast<char>(kVersion);
    out += static_cast<char>(kind);
    out += '\0';
    out += '\0';
    PutU32(out, static_cast<std::uint32_t>(payload.size()));
    return out + payload;
}

std::size_t MaxPayload(Kind kind) {
    return kind == Kind::kRequest ? kMaxRequestPayload : kMaxReplyPayload;
}

const char* KindName(Kind kind) {
    return kind == Kind::kRequest ? "a request" : "a reply";
}

// One kind of field of a message: its tag, how often it comes and how large it may be.
struct FieldRule {
    char tag;
    const char* name;
    std::size_t minCount;
    std::size_t maxCount;
    std::size_t maxSize;
};

// The order here is the order fields must appear in: exactly one folder and one data folder, at
// most one input, then one to kMaxArguments arguments.
constexpr FieldRule kRequestFields[] = {
    {'f', "folder name", 1, 1, kMaxArgumentSize},
    {'d', "data folder name", 1, 1, kMaxArgumentSize},
    {'i', "input file", 0, 1, kMaxInputSize},
    {'a', "argument", 1, kMaxArguments, kMaxArgumentSize},
};

// Three bytes hold the longest code DecodeReply accepts, 255.
constexpr FieldRule kReplyFields[] = {
    {'c', "exit code", 1, 1, 3},
    {'o', "output", 1, 1, kMaxReplyPayload},
    {'e', "error output", 1, 1, kMaxReplyPayload},
    {'w', "output file", 0, 1, kMaxReplyPayload},
};

// Printable non-space ASCII is shown quoted and anything else as two hex digits: 'x' stays 'x',
// while byte 5 reads 0x05.
std::string TagText(char tag) {
    const auto u = static_cast<unsigned char>(tag);
    if (u >= 0x21 && u < 0x7F)
        return std::string("'") + tag + "'";
    static constexpr char kHex[] = "0123456789abcdef";
    return std::string("0x") + kHex[u >> 4] + kHex[u & 0xF];
}

// The fields of a payload, one list per rule, in the rules' order; every rule's count and size
// checked. nullopt with `problem` set when the payload breaks a rule.
std::optional<std::vector<std::vector<std::string_view>>> Fields(std::string_view payload,
                                                                 std::span<const FieldRule> rules,
                                                                 std::string& problem) {
    std::vector<std::vector<std::string_view>> fields(rules.size());
    std::size_t rule = 0;
    // Tells whether rule r got fewer fields than its minimum, and sets problem when it did.
    auto missing = [&](std::size_t r) {
        if (fields[r].size() >= rules[r].minCount)
            return false;
        problem = std::string("a message without its ") + rules[r].name;
        return true;
    };
    while (!payload.empty()) {
        if (payload.size() < kFieldHeaderSize) {
            problem = "a field is cut short";
            return std::nullopt;
        }
        const char tag = payload[0];
        const std::uint32_t size = GetU32(payload.substr(1));
        payload.remove_prefix(kFieldHeaderSize);
        // The search starts at the current rule and only moves forward, so a tag of an earlier
        // rule that arrives after a later one is refused as out of place.
        std::size_t next = rule;
        while (next < rules.size() && rules[next].tag != tag)
            ++next;
        if (next == rules.size()) {
            problem = "a field " + TagText(tag) + " that is unknown or out of place";
            return std::nullopt;
        }
        // Rules that this tag skips over are finished and must already hold their minimum: a
        // request that starts with 'd' fails here for lack of its folder name.
        for (; rule < next; ++rule) {
            if (missing(rule))
                return std::nullopt;
        }
        const FieldRule& r = rules[rule];
        // A repeated tag stays on the same rule until it reaches maxCount; one more, such as a
        // second 'f', is refused.
        if (fields[rule].size() == r.maxCount) {
            problem = "more than " + std::to_string(r.maxCount) + " " + r.name +
                      (r.maxCount == 1 ? "" : "s");
            return std::nullopt;
        }
        // The declared size is held against the bound before the bytes left, so an oversized claim
        // is named as such even when its bytes never came.
        if (size > r.maxSize) {
            // The article follows the name's first letter, giving "an argument" but "a folder
            // name".
            problem = std::string(std::strchr("aeiou", r.name[0]) != nullptr ? "an " : "a ") +
                      r.name + " of " + std::to_string(size) + " bytes (at most " +
                      std::to_string(r.maxSize) + ")";
            return std::nullopt;
        }
        if (size > payload.size()) {
            problem = "a field is cut short";
            return std::nullopt;
        }
        fields[rule].push_back(payload.substr(0, size));
        payload.remove_prefix(size);
    }
    // Every rule after the last one seen must still reach its minimum: a reply payload with only
    // 'c' and 'o' fails here for its error output.
    for (; rule < rules.size(); ++rule) {
        if (missing(rule))
            return std::nullopt;
    }
    return fields;
}

bool HasNul(std::string_view s) {
    return s.find('\0') != std::string_view::npos;
}

}  // namespace

// Fields are written in table order, and the input only when present, so each request has the one
// encoding Fields accepts.
std::string EncodeRequest(const Request& request) {
    std::string payload;
    PutField(payload, 'f', request.folder);
    PutField(payload, 'd', request.dataDir);
    if (request.input)
        PutField(payload, 'i', *request.input);
    for (const std::string& a : request.args)
        PutField(payload, 'a', a);
    return Frame(Kind::kRequest, payload);
}

// The code is written as decimal text, which DecodeReply reads back with its digit rules.
std::string EncodeReply(const Reply& reply) {
    std::string payload;
    PutField(payload, 'c', std::to_string(reply.code));
    PutField(payload, 'o', reply.out);
    PutField(payload, 'e', reply.err);
    if (reply.output)
        PutField(payload, 'w', *reply.output);
    return Frame(Kind::kReply, payload);
}

// Two folder fields are always there, and each input or argument adds a header and its bytes:
// folder "x", an empty data folder and the argument "list" give 10 + 1 + 5 + 4 = 20.
std::size_t PayloadSize(const Request& request) {
    std::size_t size = 2 * kFieldHeaderSize + request.folder.size() + request.dataDir.size();
    if (request.input)
        size += kFieldHeaderSize + request.input->size();
    for (const std::string& a : request.args)
        size += kFieldHeaderSize + a.size();
    return size;
}

// Three fields are always there: the code's decimal text, out and err. Code 0 with empty out and
// err gives 15 + 1 = 16.
std::size_t PayloadSize(const Reply& reply) {
    std::size_t size = 3 * kFieldHeaderSize + std::to_string(reply.code).size() + reply.out.size() +
                       reply.err.size();
    if (reply.output)
        size += kFieldHeaderSize + reply.output->size();
    return size;
}

// The partial payload is released, so a failed reader holds no memory for it, and kBad stays from
// then on.
FrameReader::State FrameReader::Fail(std::string problem) {
    problem_ = std::move(problem);
    payload_.clear();
    payload_.shrink_to_fit();
    return state_ = State::kBad;
}

FrameReader::State FrameReader::Feed(std::string_view bytes) {
    if (state_ == State::kBad)
        return state_;
    if (state_ == State::kComplete)
        return bytes.empty() ? state_ : Fail("more bytes after the message");
    // Header bytes are gathered across calls, and the checks below run once all twelve are in;
    // bytes left in the same call then go on to the payload.
    if (header_.size() < kHeaderSize) {
        const std::size_t take = std::min(bytes.size(), kHeaderSize - header_.size());
        header_.append(bytes.substr(0, take));
        bytes.remove_prefix(take);
        // The magic is checked as soon as its bytes are in, so a stray writer is told at once.
        const std::size_t magic = std::min(header_.size(), sizeof kMagic);
        // Only the magic bytes received so far are compared, so a first byte other than 'K' fails
        // after a single byte.
        if (std::memcmp(header_.data(), kMagic, magic) != 0)
            return Fail("not a keylumectl message");
        if (header_.size() < kHeaderSize)
            return state_;
        const auto version = static_cast<std::uint8_t>(header_[4]);
        if (version != kVersion)
            return Fail("message format " + std::to_string(version) + ", this program reads " +
                        std::to_string(kVersion));
        const auto kind = static_cast<std::uint8_t>(header_[5]);
        if (kind != static_cast<std::uint8_t>(Kind::kRequest) &&
            kind != static_cast<std::uint8_t>(Kind::kReply))
            return Fail("unknown message kind " + std::to_string(kind));
        if (header_[6] != '\0' || header_[7] != '\0')
            return Fail("reserved header bytes are not zero");
        // A frame of the other kind is refused here, before its length is looked at.
        if (static_cast<Kind>(kind) != expected_)
            return Fail(std::string(KindName(static_cast<Kind>(kind))) + " where " +
                        KindName(expected_) + " was expected");
        // The length is only compared with the bound, and nothing is reserved for it; a length of
        // zero completes the frame in this same call.
        length_ = GetU32(std::string_view(header_).substr(8));
        if (length_ > MaxPayload(expected_))
            return Fail("a message of " + std::to_string(length_) + " bytes (at most " +
                        std::to_string(MaxPayload(expected_)) + ")");
    }
    // Grows with what arrives, never with what the header claims.
    const std::size_t take = std::min(bytes.size(), length_ - payload_.size());
    payload_.append(bytes.substr(0, take));
    bytes.remove_prefix(take);
    if (payload_.size() < length_)
        return state_;
    state_ = State::kComplete;
    // Bytes beyond the frame in the same call turn a complete frame into kBad.
    if (!bytes.empty())
        return Fail("more bytes after the message");
    return state_;
}

std::optional<Request> DecodeRequest(std::string_view payload, std::string& problem) {
    const auto fields = Fields(payload, kRequestFields, problem);
    if (!fields) {
        // Fields' general wording for the argument rule is replaced, because a request without
        // arguments is one without a command.
        if (problem == "a message without its argument")
            problem = "a request without a command";
        return std::nullopt;
    }
    Request request;
    // Fields ensures exactly one folder and one data folder, so front() is taken on lists that
    // cannot be empty.
    request.folder = (*fields)[0].front();
    request.dataDir = (*fields)[1].front();
    // A command line never holds a NUL byte; one here would cut a file name short.
    if (HasNul(request.folder) || HasNul(request.dataDir)) {
        problem = "a folder name holds a NUL byte";
        return std::nullopt;
    }
    // The input is kept as raw bytes and, unlike names and arguments, may hold NUL bytes.
    if (!(*fields)[2].empty())
        request.input.emplace((*fields)[2].front());
    for (const std::string_view a : (*fields)[3]) {
        if (HasNul(a)) {
            problem = "an argument holds a NUL byte";
            return std::nullopt;
        }
        request.args.emplace_back(a);
    }
    return request;
}

std::optional<Reply> DecodeReply(std::string_view payload, std::string& problem) {
    const auto fields = Fields(payload, kReplyFields, problem);
    if (!fields)
        return std::nullopt;
    const std::string_view code = (*fields)[0].front();
    // An exit code: one to three digits, no sign, no leading zero, at most 255.
    const bool digits =
        !code.empty() && (code.size() == 1 || code[0] != '0') &&
        std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; });
    // The field is at most three bytes, so stoi cannot overflow; forms such as "007" or "-1"
    // become -1 and are refused, and "256" fails the range test.
    const int value = digits ? std::stoi(std::string(code)) : -1;
    if (value < 0 || value > 255) {
        problem = "a reply without an exit code";
        return std::nullopt;
    }
    Reply reply;
    reply.code = value;
    reply.out = (*fields)[1].front();
    reply.err = (*fields)[2].front();
    if (!(*fields)[3].empty())
        reply.output.emplace((*fields)[3].front());
    return reply;
}

}  // namespace keylume::channel
