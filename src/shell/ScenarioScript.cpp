/*
 * Turns a scenario script into a list of steps, one line at a time. The first word of a line is
 * looked up in a table that gives the step's Verb and the shape of its arguments. The shape
 * decides how the rest of the line is read and checked, and the first line that fails stops
 * parsing with "line N: ..." in `error`. Key steps take their usage through ParseUsage. Unknown
 * words and names quoted in an error go through EscapeForMessage, and names and file names with
 * control bytes are refused outright.
 */
#include "shell/ScenarioScript.h"

#include <charconv>
#include <climits>
#include <cstdio>
#include <map>

#include "core/macros/KeyNameTable.h"

namespace keylume {

namespace {

// Strips blanks, tabs and carriage returns at both ends, so a script saved with CRLF line ends
// parses like one with LF.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) {
        s.remove_suffix(1);
    }
    return s;
}

// Splits off the first blank-separated word.
std::string_view NextWord(std::string_view& s) {
    s = Trim(s);
    const auto end = s.find_first_of(" \t");
    const auto word = s.substr(0, end);
    // After the last word `s` becomes empty, so further calls return empty words, which callers
    // read as a missing argument.
    s = end == std::string_view::npos ? std::string_view{} : s.substr(end + 1);
    return word;
}

// Reads a decimal number, or a hexadecimal one after "0x" or "0X", and fails unless every
// character is used. "0x1F" gives 31, while "12ms" and "" fail, and "0x" alone is read as decimal
// and fails. A leading minus is accepted, so callers check the range.
std::optional<long long> Number(std::string_view text) {
    long long value = 0;
    const auto* first = text.data();
    const auto* last = text.data() + text.size();
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        first += 2;
        base = 16;
    }
    const auto [ptr, ec] = std::from_chars(first, last, value, base);
    if (ec != std::errc{} || ptr != last || first == last)
        return std::nullopt;
    return value;
}

// True for any C0 control byte or DEL; bytes from 0x80 up are left to EscapeForMessage.
bool HasControlByte(std::string_view text) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F)
            return true;
    }
    return false;
}

}  // namespace

// Copies printable ASCII and well-formed UTF-8 through, and writes every other byte as \xNN one
// byte at a time, so text from a script can go into a message without acting on the terminal. ESC
// [31m becomes "\x1b[31m". U+0085 (bytes C2 85) becomes "\xc2\x85", since the lead byte is escaped
// and the lone continuation byte is then not a valid start.
std::string EscapeForMessage(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    auto escape = [&out](unsigned char byte) {
        // Four characters of "\xNN" plus the terminating null.
        char hex[5];
        std::snprintf(hex, sizeof hex, "\\x%02x", byte);
        out += hex;
    };
    while (i < text.size()) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x80) {
            if (byte < 0x20 || byte == 0x7F)
                escape(byte);
            else
                out += static_cast<char>(byte);
            ++i;
            continue;
        }
        // A well-formed UTF-8 sequence stays as it is, except the C1 controls (U+0080..U+009F),
        // which terminals act on like the C0 ones.
        std::size_t length = byte >= 0xF0 && byte <= 0xF4   ? 4
                             : byte >= 0xE0 && byte <= 0xEF ? 3
                             : byte >= 0xC2 && byte <= 0xDF ? 2
                                                            : 0;
        // A sequence cut off by the end of the text, or with a following byte that is not of the
        // form 10xxxxxx, is invalid.
        bool valid = length > 0 && i + length <= text.size();
        for (std::size_t k = 1; valid && k < length; ++k)
            valid = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
        if (valid && length == 3) {
            const auto second = static_cast<unsigned char>(text[i + 1]);
            // No overlong forms and no UTF-16 surrogates.
            valid = !(byte == 0xE0 && second < 0xA0) && !(byte == 0xED && second >= 0xA0);
        } else if (valid && length == 4) {
            const auto second = static_cast<unsigned char>(text[i + 1]);
            // Rejects overlong four-byte forms and anything above U+10FFFF.
            valid = !(byte == 0xF0 && second < 0x90) && !(byte == 0xF4 && second >= 0x90);
        }
        const bool c1 =
            valid && length == 2 && byte == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0;
        if (!valid || c1) {
            escape(byte);
            ++i;
            continue;
        }
        out.append(text.substr(i, length));
        i += length;
    }
    return out;
}

// A text starting with "0x" is a usage number limited to 32 bits. Anything else must equal a name
// from the key table byte for byte, case included, with each byte widened to wchar_t for the
// comparison.
std::optional<std::uint32_t> ParseUsage(std::string_view text) {
    text = Trim(text);
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        const auto n = Number(text);
        if (!n || *n < 0 || *n > 0xFFFFFFFFLL)
            return std::nullopt;
        return static_cast<std::uint32_t>(*n);
    }
    for (const auto& row : KeyNameTable()) {
        std::wstring_view name = row.name;
        if (name.size() != text.size() || name.empty())
            continue;
        bool same = true;
        for (std::size_t i = 0; i < name.size() && same; ++i) {
            same = static_cast<wchar_t>(static_cast<unsigned char>(text[i])) == name[i];
        }
        if (same)
            return row.usage;
    }
    return std::nullopt;
}

std::optional<std::vector<ScenarioStep>> ParseScenario(std::string_view script,
                                                       std::string& error) {
    using Verb = ScenarioStep::Verb;
    enum class Shape { None, Number, Name, NameNumber, NameText, Answer, Key, File, Text };
    static const std::map<std::string_view, std::pair<Verb, Shape>> verbs = {
        {"wait", {Verb::Wait, Shape::Number}},
        {"click", {Verb::Click, Shape::Name}},
        {"select", {Verb::Select, Shape::NameNumber}},
        {"slide", {Verb::Slide, Shape::NameNumber}},
        {"expect", {Verb::Expect, Shape::NameNumber}},
        {"check", {Verb::Check, Shape::Name}},
        {"uncheck", {Verb::Uncheck, Shape::Name}},
        {"page", {Verb::Page, Shape::NameNumber}},
        {"text", {Verb::Text, Shape::NameText}},
        {"command", {Verb::Command, Shape::Number}},
        {"answer", {Verb::Answer, Shape::Answer}},
        {"keyimg", {Verb::KeyImage, Shape::Number}},
        {"key", {Verb::KeyTap, Shape::Key}},
        {"unplug", {Verb::Unplug, Shape::None}},
        {"plug", {Verb::Plug, Shape::None}},
        {"screenshot", {Verb::Screenshot, Shape::File}},
        {"quit", {Verb::Quit, Shape::None}},
        {"tray", {Verb::Tray, Shape::Text}},
        {"file", {Verb::File, Shape::Text}},
        {"open", {Verb::Open, Shape::Name}},
    };
    // Indexed by Shape, so its entries must stay in the order of the enum.
    static const char* usageOf[] = {
        "",          "a number",          "NAME", "NAME NUMBER", "NAME VALUE",
        "ok|cancel", "down|up|tap USAGE", "FILE", "TEXT"};

    std::vector<ScenarioStep> steps;
    int lineNumber = 0;
    std::size_t position = 0;
    while (position < script.size()) {
        ++lineNumber;
        const auto newline = script.find('\n', position);
        const std::size_t end = newline == std::string_view::npos ? script.size() : newline;
        const std::string_view trimmed = Trim(script.substr(position, end - position));
        // When the last line has no newline, position passes the end of the text and the loop
        // stops. A final newline also adds no empty line, because position then equals the size.
        position = end + 1;
        // Blank lines and lines starting with "#" are skipped but still counted, so line numbers
        // in errors match the file.
        if (trimmed.empty() || trimmed.front() == '#')
            continue;
        std::string_view rest = trimmed;
        const std::string_view word = NextWord(rest);
        const auto found = verbs.find(word);
        auto fail = [&](const std::string& why) {
            error = "line " + std::to_string(lineNumber) + ": " + why;
            return std::nullopt;
        };
        if (found == verbs.end())
            return fail("unknown command \"" + EscapeForMessage(word) + "\"");
        ScenarioStep step;
        step.line = lineNumber;
        step.verb = found->second.first;
        const Shape shape = found->second.second;
        // "wait" reports MS and the other Number verbs report ID. Every other shape takes its text
        // from usageOf, for example "select needs NAME NUMBER".
        const std::string expected = std::string(word) + " needs " +
                                     (word == "wait"           ? "MS"
                                      : shape == Shape::Number ? "ID"
                                                               : usageOf[static_cast<int>(shape)]);
        switch (shape) {
            case Shape::None:
                if (!Trim(rest).empty())
                    return fail(std::string(word) + " takes no argument");
                break;
            // Negative numbers are refused here; "wait 2147483648" fails with the allowed range in
            // the message.
            case Shape::Number: {
                const auto n = Number(NextWord(rest));
                if (!n || !Trim(rest).empty() || *n < 0)
                    return fail(expected);
                // A wait is a timer's interval and an ID an int: a larger number would wrap
                // (a wait of 2147483648 ms never ended).
                if (*n > INT_MAX)
                    return fail(expected + " from 0 to " + std::to_string(INT_MAX));
                step.number = *n;
                break;
            }
            case Shape::Name:
                step.name = std::string(NextWord(rest));
                if (step.name.empty() || !Trim(rest).empty())
                    return fail(expected);
                break;
            // Unlike Shape::Number, negatives are accepted here down to INT_MIN.
            case Shape::NameNumber: {
                step.name = std::string(NextWord(rest));
                const auto n = Number(NextWord(rest));
                if (step.name.empty() || !n || !Trim(rest).empty())
                    return fail(expected);
                // Items, positions and pages are ints: a larger number would pick another one.
                if (*n > INT_MAX || *n < INT_MIN)
                    return fail(expected + " from " + std::to_string(INT_MIN) + " to " +
                                std::to_string(INT_MAX));
                step.number = *n;
                break;
            }
            // The value is the rest of the line with only its ends trimmed, and it may be empty:
            // "text field a b" gives the name "field" and the text "a b".
            case Shape::NameText:
                step.name = std::string(NextWord(rest));
                if (step.name.empty())
                    return fail(expected);
                step.text = std::string(Trim(rest));
                break;
            case Shape::Answer: {
                const auto a = NextWord(rest);
                if (a == "ok") {
                    step.number = kAnswerOk;
                } else if (a == "cancel") {
                    step.number = kAnswerCancel;
                } else {
                    return fail(expected);
                }
                if (!Trim(rest).empty())
                    return fail(expected);
                break;
            }
            // "tap" keeps the KeyTap verb from the table, while "down" and "up" replace it. "key"
            // alone fails on the missing word. "key down" with no usage gives ParseUsage an empty
            // text and fails as the unknown key "".
            case Shape::Key: {
                const auto how = NextWord(rest);
                if (how == "down") {
                    step.verb = Verb::KeyDown;
                } else if (how == "up") {
                    step.verb = Verb::KeyUp;
                } else if (how != "tap") {
                    return fail(expected);
                }
                const auto usage = ParseUsage(rest);
                if (!usage) {
                    return fail("unknown key \"" + EscapeForMessage(Trim(rest)) +
                                "\" (a hex usage like 0x70004 or a key name)");
                }
                step.usage = *usage;
                break;
            }
            case Shape::File:
            case Shape::Text:
                step.text = std::string(Trim(rest));
                // A file dialog may be answered with nothing (the user cancels).
                if (step.text.empty() && step.verb != Verb::File)
                    return fail(expected);
                break;
        }
        // No control has such a name and no file should: refused here, so that no message about
        // the step carries the raw bytes to the terminal.
        if (HasControlByte(step.name))
            return fail("control byte in the name \"" + EscapeForMessage(step.name) + "\"");
        if ((step.verb == Verb::Screenshot || step.verb == Verb::File) && HasControlByte(step.text))
            return fail("control byte in the file name \"" + EscapeForMessage(step.text) + "\"");
        steps.push_back(std::move(step));
    }
    return steps;
}

}  // namespace keylume
