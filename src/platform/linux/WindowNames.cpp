/*
 * Converts window-system names to UTF-8 and pulls program names out of WM_CLASS and /proc.
 * TextAsUtf8 first checks the whole input with IsUtf8, which steps through Utf8SequenceLength, and
 * re-encodes every byte as Latin-1 only when any sequence fails. ParseWmClass and ProgramOfProcess
 * pass their results through TextAsUtf8, and ProgramOfProcess strips the directory with
 * ProgramFileName.
 */
#include "platform/linux/WindowNames.h"

#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace keylume::platform {

namespace {

// The length of the UTF-8 sequence at `at`, or 0 when it is not a valid one (overlong forms,
// surrogates and values past U+10FFFF are not).
std::size_t Utf8SequenceLength(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[at + i]); };
    const std::uint8_t lead = byte(0);
    std::size_t length = 0;
    std::uint32_t value = 0;
    if (lead < 0x80)
        return 1;
    // Lead bytes 0xC0 and 0xC1 fall outside every range and are rejected, since they could only
    // start overlong two-byte forms; 0xF4 is the highest accepted lead.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07u;
    } else {
        return 0;
    }
    // A sequence cut short by the end of the text counts as invalid, so a truncated name is read
    // as Latin-1 as a whole.
    if (at + length > text.size())
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0u) != 0x80u)
            return 0;
        value = (value << 6) | (byte(i) & 0x3Fu);
    }
    // Indexed by length: E0 80 80 decodes to 0, which is below 0x800, so that three-byte form is
    // overlong and rejected.
    constexpr std::array<std::uint32_t, 5> kSmallest = {0, 0, 0x80, 0x800, 0x10000};
    if (value < kSmallest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    return length;
}

bool IsUtf8(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = Utf8SequenceLength(text, at);
        if (length == 0)
            return false;
        at += length;
    }
    return true;
}

}  // namespace

std::string TextAsUtf8(std::string_view bytes) {
    if (IsUtf8(bytes))
        return std::string(bytes);
    std::string text;
    // Each input byte becomes at most two output bytes, so doubling the size reserves enough.
    text.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        const auto byte = static_cast<std::uint8_t>(c);
        if (byte < 0x80) {
            text += c;
        } else {
            // Bytes 0x80..0xFF map to U+0080..U+00FF: 0xE9 gives 0xC0|3 = C3, then 0x80|0x29 = A9.
            text += static_cast<char>(0xC0 | (byte >> 6));
            text += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return text;
}

WmClass ParseWmClass(std::string_view raw) {
    const std::size_t end = raw.find('\0');
    WmClass names;
    names.instance = TextAsUtf8(raw.substr(0, end));
    // With no zero byte the whole value is the instance, and windowClass stays empty.
    if (end == std::string_view::npos)
        return names;
    const std::string_view rest = raw.substr(end + 1);
    names.windowClass = TextAsUtf8(rest.substr(0, rest.find('\0')));
    return names;
}

std::string ProgramFileName(std::string_view exePath) {
    constexpr std::string_view kDeleted = " (deleted)";
    // The size check keeps a path that is exactly " (deleted)" as it is instead of emptying it.
    if (exePath.size() > kDeleted.size() && exePath.ends_with(kDeleted))
        exePath.remove_suffix(kDeleted.size());
    const std::size_t slash = exePath.rfind('/');
    return std::string(slash == std::string_view::npos ? exePath : exePath.substr(slash + 1));
}

std::string ProgramOfProcess(pid_t pid) {
    if (pid <= 0)
        return {};
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    std::array<char, 4096> target{};
    const ssize_t length = ::readlink(link.c_str(), target.data(), target.size());
    // readlink adds no terminator and cuts long targets without saying so; a result that fills the
    // whole buffer may be cut and is rejected.
    if (length <= 0 || static_cast<std::size_t>(length) >= target.size())
        return {};
    return TextAsUtf8(
        ProgramFileName(std::string_view(target.data(), static_cast<std::size_t>(length))));
}

}  // namespace keylume::platform
