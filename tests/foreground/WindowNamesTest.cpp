#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <string>
#include <string_view>

#include "platform/linux/WindowNames.h"

namespace keylume {
namespace {

using namespace std::string_view_literals;
using platform::ParseWmClass;
using platform::ProgramFileName;
using platform::ProgramOfProcess;
using platform::TextAsUtf8;

TEST(WindowNames, WmClassGivesInstanceAndClassAsUtf8) {
    struct Case {
        std::string_view raw;
        std::string instance;
        std::string windowClass;
    };
    const Case cases[] = {
        {"xterm\0XTerm\0"sv, "xterm", "XTerm"},
        {"one\0Xmessage\0"sv, "one", "Xmessage"},
        // A last zero byte missing, or something after the second: still the two names.
        {"xterm\0XTerm"sv, "xterm", "XTerm"},
        {"a\0b\0c\0"sv, "a", "b"},
        // Only an instance, or nothing at all.
        {"lonely\0"sv, "lonely", ""},
        {"lonely"sv, "lonely", ""},
        {""sv, "", ""},
        {"\0Class\0"sv, "", "Class"},
        // X11's STRING is Latin-1; programs that write UTF-8 keep it.
        {"caf\xe9\0Caf\xe9\0"sv, "caf\xc3\xa9", "Caf\xc3\xa9"},
        {"caf\xc3\xa9\0\xe6\x96\x87\0"sv, "caf\xc3\xa9", "\xe6\x96\x87"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.raw));
        const auto names = ParseWmClass(c.raw);
        EXPECT_EQ(names.instance, c.instance);
        EXPECT_EQ(names.windowClass, c.windowClass);
    }
}

TEST(WindowNames, OnlyValidUtf8IsKeptAsItIs) {
    struct Case {
        std::string_view bytes;
        std::string utf8;
    };
    const Case cases[] = {
        {"foot"sv, "foot"},
        {"\xf0\x9f\x98\x80"sv, "\xf0\x9f\x98\x80"},                  // U+1F600
        {"\xe9t\xe9"sv, "\xc3\xa9t\xc3\xa9"},                        // Latin-1
        {"\xc3"sv, "\xc3\x83"},                                      // a sequence cut short
        {"\xc0\xaf"sv, "\xc3\x80\xc2\xaf"},                          // an overlong "/"
        {"\xed\xa0\x80"sv, "\xc3\xad\xc2\xa0\xc2\x80"},              // a surrogate
        {"\xf4\x90\x80\x80"sv, "\xc3\xb4\xc2\x90\xc2\x80\xc2\x80"},  // past U+10FFFF
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.bytes));
        EXPECT_EQ(TextAsUtf8(c.bytes), c.utf8);
    }
}

TEST(WindowNames, ProgramFileNameFromTheProcessLink) {
    EXPECT_EQ(ProgramFileName("/usr/bin/xterm"), "xterm");
    EXPECT_EQ(ProgramFileName("/opt/app/bin/app-1.2 (deleted)"), "app-1.2");
    EXPECT_EQ(ProgramFileName("/usr/lib/firefox/firefox-bin"), "firefox-bin");

    EXPECT_EQ(ProgramOfProcess(::getpid()), "foreground_test");
    // No such process, and ids that are none.
    EXPECT_EQ(ProgramOfProcess(INT_MAX), "");
    EXPECT_EQ(ProgramOfProcess(0), "");
    EXPECT_EQ(ProgramOfProcess(-1), "");
}

}  // namespace
}  // namespace keylume
