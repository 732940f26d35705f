/*
 * Tests ParseScenario, which turns a line-based script into ScenarioStep values. Each step holds a
 * verb, name, number, text, key usage and 1-based source line. Blank lines and lines starting with
 * # give no step but still count toward line numbers. On the first bad line the result is empty
 * and the error out-parameter holds "line N: ..." with any control or malformed bytes in echoed
 * text written as \x escapes. Numbers are checked against int range, and the range of each verb is
 * named in the message.
 */
#include <gtest/gtest.h>

#include "shell/ScenarioScript.h"

namespace keylume {
namespace {

using Verb = ScenarioStep::Verb;

TEST(ScenarioScript, ParsesEveryCommand) {
    const char* script =
        "# start-up\n"
        "\n"
        "wait 2500\n"
        "click btn_more\n"
        "select cbx_color_effect 5\n"
        "slide bar_const_brightness_1 3\n"
        "check chk_macro_record\n"
        "uncheck chk_macro_record\n"
        "page tab_macro_mode_selection 1\n"
        "text edit_macro_delay_time  30 ms \n"
        "command 6\n"
        "answer cancel\n"
        "keyimg 4\n"
        "key down 0x70004\n"
        "key up Caps Lock\n"
        "key tap 0xC00E9\r\n"
        "unplug\n"
        "plug\n"
        "screenshot /tmp/main window.png\n"
        "expect cbx_color_effect 5\n"
        "quit\n"
        "tray  R&D  Work \n"
        "file out/a profile.klprofile\n"
        "file\n"
        "open cbx_in_lv";
    std::string error;
    const auto steps = ParseScenario(script, error);
    ASSERT_TRUE(steps) << error;
    // 25 script lines, minus the comment and the blank line, give 23 steps. The last line has no
    // newline and is still parsed.
    ASSERT_EQ(steps->size(), 23u);
    const auto& s = *steps;
    EXPECT_EQ(s[0].verb, Verb::Wait);
    EXPECT_EQ(s[0].number, 2500);
    EXPECT_EQ(s[0].line, 3);
    EXPECT_EQ(s[1].name, "btn_more");
    EXPECT_EQ(s[2].verb, Verb::Select);
    EXPECT_EQ(s[2].number, 5);
    EXPECT_EQ(s[3].verb, Verb::Slide);
    // Spaces around the text are trimmed: "  30 ms " becomes "30 ms".
    EXPECT_EQ(s[7].text, "30 ms");
    EXPECT_EQ(s[8].number, 6);
    EXPECT_EQ(s[9].number, kAnswerCancel);
    EXPECT_EQ(s[10].verb, Verb::KeyImage);
    EXPECT_EQ(s[11].verb, Verb::KeyDown);
    EXPECT_EQ(s[11].usage, 0x70004u);
    EXPECT_EQ(s[12].verb, Verb::KeyUp);
    // A key name is resolved to its usage, so "Caps Lock" gives 0x70039.
    EXPECT_EQ(s[12].usage, 0x70039u);
    EXPECT_EQ(s[13].verb, Verb::KeyTap);
    // The \r of a CRLF line end is dropped before the hex usage is parsed.
    EXPECT_EQ(s[13].usage, 0xC00E9u);
    EXPECT_EQ(s[16].text, "/tmp/main window.png");
    EXPECT_EQ(s[17].verb, Verb::Expect);
    EXPECT_EQ(s[17].name, "cbx_color_effect");
    EXPECT_EQ(s[17].number, 5);
    EXPECT_EQ(s[18].verb, Verb::Quit);
    EXPECT_EQ(s[19].verb, Verb::Tray);
    // Only the outer spaces go; the double space inside "R&D  Work" stays.
    EXPECT_EQ(s[19].text, "R&D  Work");
    EXPECT_EQ(s[20].verb, Verb::File);
    EXPECT_EQ(s[20].text, "out/a profile.klprofile");
    EXPECT_EQ(s[21].verb, Verb::File);
    EXPECT_EQ(s[21].text, "") << "a file dialog the script cancels";
    EXPECT_EQ(s[22].verb, Verb::Open);
    EXPECT_EQ(s[22].name, "cbx_in_lv");
}

TEST(ScenarioScript, TheFirstBadLineStopsTheParseWithItsNumber) {
    struct Case {
        const char* script;
        const char* error;
    };
    const Case cases[] = {
        {"wait 10\nfly away\n", "line 2: unknown command \"fly\""},
        {"wait ten\n", "line 1: wait needs MS"},
        {"command -5\n", "line 1: command needs ID"},
        {"slide bar_x\n", "line 1: slide needs NAME NUMBER"},
        {"expect cbx_color_effect five\n", "line 1: expect needs NAME NUMBER"},
        {"select cbx 1 2\n", "line 1: select needs NAME NUMBER"},
        {"answer maybe\n", "line 1: answer needs ok|cancel"},
        {"key press A\n", "line 1: key needs down|up|tap USAGE"},
        {"key tap NoSuchKey\n",
         "line 1: unknown key \"NoSuchKey\" (a hex usage like 0x70004 or a key name)"},
        {"quit now\n", "line 1: quit takes no argument"},
        {"click\n", "line 1: click needs NAME"},
        // Beyond what a timer or an int holds: a wrapped wait never ended.
        {"wait 2147483648\n", "line 1: wait needs MS from 0 to 2147483647"},
        {"wait 0x80000000\n", "line 1: wait needs MS from 0 to 2147483647"},
        {"command 4294967297\n", "line 1: command needs ID from 0 to 2147483647"},
        {"select macro_group 4294967297\n",
         "line 1: select needs NAME NUMBER from -2147483648 to 2147483647"},
        {"page tabs -2147483649\n",
         "line 1: page needs NAME NUMBER from -2147483648 to 2147483647"},
        // What an error echoes carries no raw control bytes, nor broken or C1 UTF-8.
        {"\x1b[2Jwipe\n", "line 1: unknown command \"\\x1b[2Jwipe\""},
        {"key tap A\x01\x7f\n",
         "line 1: unknown key \"A\\x01\\x7f\" (a hex usage like 0x70004 or a key name)"},
        {"click btn\x07\n", "line 1: control byte in the name \"btn\\x07\""},
        {"text edit\x1b]0;x 5\n", "line 1: control byte in the name \"edit\\x1b]0;x\""},
        {"screenshot a\x1b.png\n", "line 1: control byte in the file name \"a\\x1b.png\""},
        {"file a\x1b.klprofile\n", "line 1: control byte in the file name \"a\\x1b.klprofile\""},
        {"tray\n", "line 1: tray needs TEXT"},
        {"open\n", "line 1: open needs NAME"},
        {"caf\xc3\xa9 \xc2\x9b\xff\n", "line 1: unknown command \"caf\xc3\xa9\""},
        {"\xc2\x9b"
         "2J\n",
         "line 1: unknown command \"\\xc2\\x9b2J\""},
        {"\xe0\x80\xaf \xf4\x90\x80\x80\n", "line 1: unknown command \"\\xe0\\x80\\xaf\""},
    };
    // The script is streamed on failure so a failing case can be identified.
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(ParseScenario(c.script, error)) << c.script;
        EXPECT_EQ(error, c.error) << c.script;
    }
}

// 2147483647 is the largest accepted wait. A tab inside text is kept rather than taken as a
// control byte, and select accepts a negative number such as -1.
TEST(ScenarioScript, TheLargestWaitAndTextWithTabsAreKept) {
    std::string error;
    const auto steps = ParseScenario("wait 2147483647\ntext edit a\tb\nselect list -1\n", error);
    ASSERT_TRUE(steps) << error;
    ASSERT_EQ(steps->size(), 3u);
    EXPECT_EQ((*steps)[0].number, 2147483647);
    EXPECT_EQ((*steps)[1].text, "a\tb");
    EXPECT_EQ((*steps)[2].number, -1);
}

// Only blank and comment lines yield an engaged result holding no steps, which is distinct from
// the empty result of a failed parse.
TEST(ScenarioScript, AnEmptyScriptHasNoSteps) {
    std::string error;
    const auto steps = ParseScenario("\n# nothing\n\n", error);
    ASSERT_TRUE(steps);
    EXPECT_TRUE(steps->empty());
}

}  // namespace
}  // namespace keylume
