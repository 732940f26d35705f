#include "core/channel/ChannelMessage.h"

#include <algorithm>
#include <cstring>

namespace keylume::channel {

namespace {

void PutU32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

std::uint32_t GetU32(std::string_view bytes) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(bytes[static_cast<std::size_t>(i)]);
    return v;
}

void PutField(std::string& out, std::string_view field) {
    PutU32(out, static_cast<std::uint32_t>(field.size()));
    out.append(field);
}

std::string Frame(Kind kind, const std::string& payload) {
    std::string out(kMagic, sizeof kMagic);
    out += static_cast<char>(kVersion);
    out += static_cast<char>(kind);
    out += '\0';
    out += '\0';
    PutU32(out, static_cast<std::uint32_t>(payload.size()));
    return out + payload;
}

// The fields of a payload, each at most `maxField` bytes, at most `maxFields` of them.
std::optional<std::vector<std::string_view>> Fields(std::string_view payload, std::size_t maxFields,
                                                    std::size_t maxField, std::string& problem) {
    std::vector<std::string_view> fields;
    while (!payload.empty()) {
        if (fields.size() == maxFields) {
            problem = "more than " + std::to_string(maxFields) + " fields";
            return std::nullopt;
        }
        if (payload.size() < 4) {
            problem = "a field is cut short";
            return std::nullopt;
        }
        const std::uint32_t size = GetU32(payload);
        payload.remove_prefix(4);
        if (size > maxField) {
            problem = "a field of " + std::to_string(size) + " bytes (at most " +
                      std::to_string(maxField) + ")";
            return std::nullopt;
        }
        if (size > payload.size()) {
            problem = "a field is cut short";
            return std::nullopt;
        }
        fields.push_back(payload.substr(0, size));
        payload.remove_prefix(size);
    }
    return fields;
}

}  // namespace

std::string EncodeRequest(const Request& request) {
    std::string payload;
    PutField(payload, request.folder);
    PutField(payload, request.dataDir);
    for (const std::string& a : request.args)
        PutField(payload, a);
    return Frame(Kind::kRequest, payload);
}

std::string EncodeReply(const Reply& reply) {
    std::string payload;
    PutField(payload, std::to_string(reply.code));
    PutField(payload, reply.out);
    PutField(payload, reply.err);
    return Frame(Kind::kReply, payload);
}

FrameReader::State FrameReader::Fail(std::string problem) {
    problem_ = std::move(problem);
    payload_.clear();
    return state_ = State::kBad;
}

FrameReader::State FrameReader::Feed(std::string_view bytes) {
    if (state_ == State::kBad)
        return state_;
    if (state_ == State::kComplete)
        return bytes.empty() ? state_ : Fail("more bytes after the message");
    if (header_.size() < kHeaderSize) {
        const std::size_t take = std::min(bytes.size(), kHeaderSize - header_.size());
        header_.append(bytes.substr(0, take));
        bytes.remove_prefix(take);
        // The magic is checked as soon as its bytes are in, so a stray writer is told at once.
        const std::size_t magic = std::min(header_.size(), sizeof kMagic);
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
        kind_ = static_cast<Kind>(kind);
        length_ = GetU32(std::string_view(header_).substr(8));
        if (length_ > kMaxPayload)
            return Fail("a message of " + std::to_string(length_) + " bytes (at most " +
                        std::to_string(kMaxPayload) + ")");
        payload_.reserve(length_);
    }
    const std::size_t take = std::min(bytes.size(), length_ - payload_.size());
    payload_.append(bytes.substr(0, take));
    bytes.remove_prefix(take);
    if (payload_.size() < length_)
        return state_;
    state_ = State::kComplete;
    if (!bytes.empty())
        return Fail("more bytes after the message");
    return state_;
}

std::optional<Request> DecodeRequest(std::string_view payload, std::string& problem) {
    const auto fields = Fields(payload, kMaxArguments + 2, kMaxArgumentSize, problem);
    if (!fields)
        return std::nullopt;
    if (fields->size() < 3) {
        problem = "a request without a command";
        return std::nullopt;
    }
    Request request;
    request.folder = (*fields)[0];
    request.dataDir = (*fields)[1];
    for (std::size_t i = 2; i < fields->size(); ++i) {
        // A command line never holds a NUL byte; one here would cut a file name short.
        if ((*fields)[i].find('\0') != std::string_view::npos) {
            problem = "an argument holds a NUL byte";
            return std::nullopt;
        }
        request.args.emplace_back((*fields)[i]);
    }
    if (request.folder.find('\0') != std::string::npos ||
        request.dataDir.find('\0') != std::string::npos) {
        problem = "a folder name holds a NUL byte";
        return std::nullopt;
    }
    return request;
}

std::optional<Reply> DecodeReply(std::string_view payload, std::string& problem) {
    const auto fields = Fields(payload, 3, kMaxPayload, problem);
    if (!fields)
        return std::nullopt;
    if (fields->size() != 3) {
        problem = "a reply of " + std::to_string(fields->size()) + " fields, not 3";
        return std::nullopt;
    }
    const std::string_view code = (*fields)[0];
    // An exit code: one to three digits, no sign, no leading zero, at most 255.
    const bool digits =
        !code.empty() && code.size() <= 3 && (code.size() == 1 || code[0] != '0') &&
        std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; });
    const int value = digits ? std::stoi(std::string(code)) : -1;
    if (value < 0 || value > 255) {
        problem = "a reply without an exit code";
        return std::nullopt;
    }
    Reply reply;
    reply.code = value;
    reply.out = (*fields)[1];
    reply.err = (*fields)[2];
    return reply;
}

}  // namespace keylume::channel
