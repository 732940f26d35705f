/*
 * Tests the framing and payload codec of channel messages by building frames and payloads by hand
 * and feeding them to a FrameReader or to DecodeRequest and DecodeReply. A frame as built here is
 * a 12-byte header followed by a payload of tagged fields. FrameReader takes bytes in any split
 * and ends in kComplete or kBad. After kComplete its Payload() goes to DecodeRequest or
 * DecodeReply, each of which fills a problem text when it refuses. The tests check round trips,
 * refusals together with their reasons, the bounds on sizes and counts, and that memory grows only
 * as bytes arrive.
 */
#include "core/channel/ChannelMessage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace keylume::channel {
namespace {

using State = FrameReader::State;

// Four bytes, least significant first: 0x01020304 gives "\x04\x03\x02\x01".
std::string U32(std::uint32_t v) {
    std::string s;
    for (int i = 0; i < 4; ++i)
        s += static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
}

// Builds 12 bytes: the magic "KLCH", a version byte, a kind byte, two zero reserved bytes and the
// little-endian payload length.
std::string Header(std::uint8_t version, std::uint8_t kind, std::uint32_t length) {
    return std::string("KLCH") + static_cast<char>(version) + static_cast<char>(kind) +
           std::string(2, '\0') + U32(length);
}

// A payload field is one tag byte, a 4-byte length and the bytes themselves, so Field('a',
// "status") is 1 + 4 + 6 = 11 bytes.
std::string Field(char tag, std::string_view s) {
    return tag + U32(static_cast<std::uint32_t>(s.size())) + std::string(s);
}

// Feeds `bytes` in pieces of `chunk` and gives the state after the last one.
State FeedInChunks(FrameReader& reader, std::string_view bytes, std::size_t chunk) {
    // With empty bytes the loop never runs and kNeedMore is returned.
    State state = State::kNeedMore;
    for (std::size_t i = 0; i < bytes.size(); i += chunk) {
        // Every feed but the last must leave the reader wanting more, so a reader that completes
        // or goes bad early fails here.
        EXPECT_EQ(state, State::kNeedMore) << "at byte " << i;
        state = reader.Feed(bytes.substr(i, chunk));
    }
    return state;
}

TEST(ChannelMessage, RequestsAndRepliesComeBackAsSentWhateverTheChunks) {
    // The explicit length keeps the NUL and everything after it, which the const char* constructor
    // alone would cut off.
    const std::string binary("<?xml?>\0\xff\r\n", 11);
    const std::vector<Request> requests = {
        {"/home/u/dir with space", "/tmp/d", {"--json", "effect", "涟漪", "--brightness", "3", ""}},
        {"C:\\work", "", {"bindings", "import", "in.xml"}, binary},
        // An empty file read is not the same as no file.
        {"/", "", {"macros", "import", "empty.xml"}, std::string()},
    };
    // Larger than the first format's whole bound of 1 MiB: a listing of many bindings.
    const std::vector<Reply> replies = {
        {3, "line\n", std::string("err\0or\n", 7)},
        {0, std::string(3u << 20, 'x'), "", std::string(2u << 20, 'y')},
        {255, "", "", std::string()},
    };
    // One byte at a time splits every field. Five splits the 12-byte header and each 4-byte length
    // across feeds. 65536 hands small frames over in a single feed.
    for (const std::size_t chunk : {std::size_t{1}, std::size_t{5}, std::size_t{65536}}) {
        SCOPED_TRACE(chunk);
        for (const Request& request : requests) {
            FrameReader reader(Kind::kRequest);
            const std::string bytes = EncodeRequest(request);
            ASSERT_EQ(FeedInChunks(reader, bytes, chunk), State::kComplete) << reader.Problem();
            std::string problem;
            EXPECT_EQ(DecodeRequest(reader.Payload(), problem), request) << problem;
            // PayloadSize must agree with what the encoder actually wrote, which is the frame less
            // its header.
            EXPECT_EQ(PayloadSize(request), bytes.size() - kHeaderSize);
        }
        for (const Reply& reply : replies) {
            if (chunk == 1 && reply.out.size() > 100)
                continue;  // a byte at a time over megabytes says nothing more
            FrameReader reader(Kind::kReply);
            ASSERT_EQ(FeedInChunks(reader, EncodeReply(reply), chunk), State::kComplete)
                << reader.Problem();
            std::string problem;
            EXPECT_EQ(DecodeReply(reader.Payload(), problem), reply) << problem;
            // For replies the payload size is checked against what the reader collected, not
            // against the encoded bytes.
            EXPECT_EQ(PayloadSize(reply), reader.Payload().size());
        }
    }
}

// Each broken frame is fed whole to a fresh request reader, which must answer kBad with a problem
// text that contains the expected phrase.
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
        {"the first format", Header(1, 1, 0), "message format 1, this program reads 2"},
        {"a newer format", Header(3, 1, 0), "message format 3"},
        {"unknown kind", Header(2, 9, 0), "unknown message kind 9"},
        {"reserved bytes", good.substr(0, 6) + "\1" + good.substr(7), "reserved"},
        {"a reply where a request is read", EncodeReply({0, "", ""}),
         "a reply where a request was expected"},
        // Refused from the header: nothing of that size is ever allocated.
        {"oversized", Header(2, 1, 0xFFFFFFFF), "4294967295 bytes"},
        {"just over the bound", Header(2, 1, kMaxRequestPayload + 1), "at most 17825792"},
        {"bytes after the message", good + "x", "more bytes after the message"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FrameReader reader(Kind::kRequest);
        // "KLX" is only three bytes and still gives kBad at once: a wrong byte is refused without
        // waiting for the rest of the magic.
        EXPECT_EQ(reader.Feed(c.bytes), State::kBad);
        EXPECT_NE(reader.Problem().find(c.problem), std::string::npos) << reader.Problem();
        // Once bad, it stays bad.
        EXPECT_EQ(reader.Feed(good), State::kBad);
    }
    // A reader that has completed a frame treats any further byte as an error.
    FrameReader reader(Kind::kRequest);
    ASSERT_EQ(reader.Feed(good), State::kComplete);
    EXPECT_EQ(reader.Feed("x"), State::kBad);

    // A reply reader given a request frame gets the mirror of the request-side message, checked
    // word for word.
    FrameReader replies(Kind::kReply);
    EXPECT_EQ(replies.Feed(good), State::kBad);
    EXPECT_EQ(replies.Problem(), "a request where a reply was expected");
}

TEST(ChannelMessage, AClaimedSizeIsNotAllocatedBeforeItsBytesCome) {
    // A reply may be a gibibyte; a peer that only says so gets no gibibyte of memory.
    FrameReader reader(Kind::kReply);
    // The header claims the largest reply payload, yet only three bytes follow, so the buffer must
    // stay under 64 KiB.
    EXPECT_EQ(reader.Feed(Header(2, 2, kMaxReplyPayload) + "abc"), State::kNeedMore);
    EXPECT_LT(reader.Payload().capacity(), std::size_t{1} << 16);
    // After 1 MiB has arrived the capacity must stay under 4 MiB, so the buffer grows with what
    // came rather than with what was claimed.
    EXPECT_EQ(reader.Feed(std::string(1u << 20, 'z')), State::kNeedMore);
    EXPECT_LT(reader.Payload().capacity(), std::size_t{4} << 20);
    // Once the header has been read, another header's 12 bytes are taken as plain payload, and the
    // frame still needs more.
    EXPECT_EQ(reader.Feed(Header(2, 2, 1)), State::kNeedMore);
}

TEST(ChannelMessage, PayloadsThatHoldNoRequestOrReplyAreRefused) {
    // The shortest request prefix: folder 'f' then data folder 'd'. Only an argument is missing
    // for a valid request.
    const std::string head = Field('f', "/") + Field('d', "");
    std::string manyArgs = head;
    // One 'a' field past kMaxArguments, so the count check is reached.
    for (std::size_t i = 0; i < kMaxArguments + 1; ++i)
        manyArgs += Field('a', "status");
    // A complete reply payload consists of the exit code 'c', the output 'o' and the error output
    // 'e', in that order.
    const std::string reply = Field('c', "0") + Field('o', "") + Field('e', "");
    struct Case {
        const char* what;
        std::string payload;
        bool request;
        const char* problem;
    };
    // Request payloads must run f, d, then at most one 'i', then 'a' fields. Exit codes must be
    // decimal 0 to 255, with no sign and no leading zero. The "length cut short" literal stops at
    // its NUL, so only 'd' and one length byte are appended.
    const std::vector<Case> cases = {
        {"no command", head, true, "without a command"},
        {"no data folder", Field('f', "/") + Field('a', "status"), true, "data folder name"},
        {"field longer than the payload", Field('f', "/") + 'd' + U32(100) + "ab", true,
         "cut short"},
        {"length cut short", Field('f', "/") + "d\1\0", true, "cut short"},
        {"argument over its bound", head + Field('a', std::string(kMaxArgumentSize + 1, 'a')), true,
         "an argument of 4097 bytes"},
        // The bound is checked before the bytes: the claim alone is refused.
        {"input over its bound", head + 'i' + U32(kMaxInputSize + 1) + "<x/>", true,
         "an input file of 16777217 bytes"},
        {"too many arguments", manyArgs, true, "more than 64 arguments"},
        {"two inputs", head + Field('i', "") + Field('i', "") + Field('a', "status"), true,
         "more than 1 input file"},
        {"fields out of order", Field('d', "") + Field('f', "/") + Field('a', "status"), true,
         "without its folder name"},
        {"input after the arguments", head + Field('a', "status") + Field('i', ""), true,
         "'i' that is unknown or out of place"},
        {"unknown field", head + Field('\x7f', "") + Field('a', "status"), true,
         "field 0x7f that is unknown"},
        {"NUL in an argument", head + Field('a', std::string("a\0b", 3)), true, "NUL"},
        {"NUL in the folder",
         Field('f', std::string("/\0", 2)) + Field('d', "") + Field('a', "status"), true, "NUL"},
        {"reply of two fields", Field('c', "0") + Field('o', ""), false, "error output"},
        {"a request's field in a reply", reply + Field('a', "x"), false, "'a'"},
        {"exit code not a number", Field('c', "x") + Field('o', "") + Field('e', ""), false,
         "exit code"},
        {"exit code with a sign", Field('c', "-1") + Field('o', "") + Field('e', ""), false,
         "exit code"},
        {"exit code too large", Field('c', "256") + Field('o', "") + Field('e', ""), false,
         "exit code"},
        {"exit code too long", Field('c', "1000") + Field('o', "") + Field('e', ""), false,
         "exit code"},
        {"exit code with a leading zero", Field('c', "03") + Field('o', "") + Field('e', ""), false,
         "exit code"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string problem;
        // Both decoders are expected to fill problem when they return nothing.
        const bool decoded = c.request ? DecodeRequest(c.payload, problem).has_value()
                                       : DecodeReply(c.payload, problem).has_value();
        EXPECT_FALSE(decoded);
        EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
    }
    std::string problem;
    // Input and argument at exactly their bounds are accepted, which shows the refusals above are
    // off by one only in the intended direction.
    const auto atBound = DecodeRequest(head + Field('i', std::string(kMaxInputSize, 'i')) +
                                           Field('a', std::string(kMaxArgumentSize, 'a')),
                                       problem);
    ASSERT_TRUE(atBound.has_value()) << problem;
    EXPECT_EQ(atBound->args.front().size(), kMaxArgumentSize);
    EXPECT_EQ(atBound->input->size(), kMaxInputSize);
    // A request at every bound at once still fits in a frame.
    Request largest{std::string(kMaxArgumentSize, 'f'), std::string(kMaxArgumentSize, 'd'),
                    std::vector<std::string>(kMaxArguments, std::string(kMaxArgumentSize, 'a')),
                    std::string(kMaxInputSize, 'i')};
    // Encoding the largest request must stay within the request payload bound, or the reader would
    // refuse it from the header.
    FrameReader reader(Kind::kRequest);
    ASSERT_EQ(reader.Feed(EncodeRequest(largest)), State::kComplete) << reader.Problem();
    EXPECT_EQ(DecodeRequest(reader.Payload(), problem), largest) << problem;
}

}  // namespace
}  // namespace keylume::channel
