#include "core/channel/ChannelMessage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace keylume::channel {
namespace {

using State = FrameReader::State;

std::string U32(std::uint32_t v) {
    std::string s;
    for (int i = 0; i < 4; ++i)
        s += static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
}

std::string Header(std::uint8_t version, std::uint8_t kind, std::uint32_t length) {
    return std::string("KLCH") + static_cast<char>(version) + static_cast<char>(kind) +
           std::string(2, '\0') + U32(length);
}

TEST(ChannelMessage, RequestsAndRepliesComeBackAsSentWhateverTheChunks) {
    const Request request{
        "/home/u/dir with space", "/tmp/d", {"--json", "effect", "涟漪", "--brightness", "3", ""}};
    const Reply reply{3, "line\n", std::string("err\0or\n", 7)};
    for (const std::size_t chunk : {std::size_t{1}, std::size_t{5}, std::size_t{4096}}) {
        SCOPED_TRACE(chunk);
        const std::string bytes = EncodeRequest(request);
        FrameReader reader;
        State state = State::kNeedMore;
        for (std::size_t i = 0; i < bytes.size(); i += chunk) {
            ASSERT_EQ(state, State::kNeedMore);
            state = reader.Feed(std::string_view(bytes).substr(i, chunk));
        }
        ASSERT_EQ(state, State::kComplete) << reader.Problem();
        EXPECT_EQ(reader.FrameKind(), Kind::kRequest);
        std::string problem;
        EXPECT_EQ(DecodeRequest(reader.Payload(), problem), request) << problem;

        FrameReader replies;
        ASSERT_EQ(replies.Feed(EncodeReply(reply)), State::kComplete);
        EXPECT_EQ(replies.FrameKind(), Kind::kReply);
        EXPECT_EQ(DecodeReply(replies.Payload(), problem), reply) << problem;
    }
}

TEST(ChannelMessage, BrokenFramesAreRefusedWithAReason) {
    const std::string good = EncodeRequest({"/", "", {"status"}});
    struct Case {
        const char* what;
        std::string bytes;
        const char* problem;
    };
    const std::vector<Case> cases = {
        {"another protocol", "show\n", "not a keylumectl message"},
        {"magic cut short but wrong", "KLX", "not a keylumectl message"},
        {"newer version", Header(2, 1, 0), "message format 2"},
        {"unknown kind", Header(1, 9, 0), "unknown message kind 9"},
        {"reserved bytes", good.substr(0, 6) + "\1" + good.substr(7), "reserved"},
        // Refused from the header: nothing of that size is ever allocated.
        {"oversized", Header(1, 1, 0xFFFFFFFF), "4294967295 bytes"},
        {"just over the bound", Header(1, 1, kMaxPayload + 1), "at most"},
        {"bytes after the message", good + "x", "more bytes after the message"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FrameReader reader;
        EXPECT_EQ(reader.Feed(c.bytes), State::kBad);
        EXPECT_NE(reader.Problem().find(c.problem), std::string::npos) << reader.Problem();
        // Once bad, it stays bad.
        EXPECT_EQ(reader.Feed(good), State::kBad);
    }
    FrameReader reader;
    ASSERT_EQ(reader.Feed(good), State::kComplete);
    EXPECT_EQ(reader.Feed("x"), State::kBad);
}

TEST(ChannelMessage, PayloadsThatHoldNoRequestOrReplyAreRefused) {
    auto field = [](std::string_view s) {
        return U32(static_cast<std::uint32_t>(s.size())) + std::string(s);
    };
    std::string manyArgs = field("/") + field("");
    for (std::size_t i = 0; i < kMaxArguments + 1; ++i)
        manyArgs += field("status");
    struct Case {
        const char* what;
        std::string payload;
        bool request;
        const char* problem;
    };
    const std::vector<Case> cases = {
        {"no command", field("/") + field(""), true, "without a command"},
        {"field longer than the payload", field("/") + U32(100) + "ab", true, "cut short"},
        {"length cut short", field("/") + "\1\0", true, "cut short"},
        {"argument over its bound",
         field("/") + field("") + field(std::string(kMaxArgumentSize + 1, 'a')), true,
         "4097 bytes"},
        {"too many arguments", manyArgs, true, "more than"},
        {"NUL in an argument", field("/") + field("") + field(std::string("a\0b", 3)), true, "NUL"},
        {"NUL in the folder", field(std::string("/\0", 2)) + field("") + field("status"), true,
         "NUL"},
        {"reply of two fields", field("0") + field(""), false, "2 fields"},
        {"exit code not a number", field("x") + field("") + field(""), false, "exit code"},
        {"exit code with a sign", field("-1") + field("") + field(""), false, "exit code"},
        {"exit code too large", field("256") + field("") + field(""), false, "exit code"},
        {"exit code with a leading zero", field("03") + field("") + field(""), false, "exit code"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string problem;
        const bool decoded = c.request ? DecodeRequest(c.payload, problem).has_value()
                                       : DecodeReply(c.payload, problem).has_value();
        EXPECT_FALSE(decoded);
        EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
    }
    std::string problem;
    const auto atBound =
        DecodeRequest(field("/") + field("") + field(std::string(kMaxArgumentSize, 'a')), problem);
    ASSERT_TRUE(atBound.has_value()) << problem;
    EXPECT_EQ(atBound->args.front().size(), kMaxArgumentSize);
}

}  // namespace
}  // namespace keylume::channel
