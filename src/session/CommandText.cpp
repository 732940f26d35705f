/*
 * Text helpers the commands share. Lower changes ASCII case only; Utf8, PathOf and TextOf move
 * text between wide strings, paths and UTF-8 bytes; JsonString quotes for JSON output; Hex and
 * FirmwareText format numbers. Printable makes any byte string fit on one terminal line by
 * escaping control bytes and malformed UTF-8. None of the functions keeps state.
 */
#include "session/CommandText.h"

#include <cstdio>

#include "core/protocol/CommandReports.h"

namespace keylume::commands {

// Only ASCII A-Z change, so UTF-8 bytes above 0x7F pass through untouched.
std::string Lower(std::string_view s) {
    std::string r(s);
    for (char& c : r) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return r;
}

// Each wchar_t is taken as one code point and written as one to four bytes; for example U+00E9
// becomes C3 A9.
std::string Utf8(const std::wstring& w) {
    std::string out;
    for (wchar_t wc : w) {
        const auto c = static_cast<std::uint32_t>(wc);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Building the path from a u8string makes it read the bytes as UTF-8 rather than in the narrow
// locale encoding; TextOf gives the same bytes back.
std::filesystem::path PathOf(std::string_view utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string TextOf(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::string JsonString(std::string_view s) {
    std::string out = "\"";
    for (char c : s) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    out += buf;
                } else {
                    out += c;
                }
        }
    }
    return out + "\"";
}

// 458756 gives 0x70004, the form FindKey also accepts.
std::string Hex(std::uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%x", v);
    return buf;
}

// kFirmwareNotRead is tested first. Otherwise the high byte is the major number and the low byte
// the minor, so 0x0203 prints v2.3.
std::string FirmwareText(int version) {
    if (version == kFirmwareNotRead)
        return "unknown";
    if (version == 0)
        return "early version";
    return "v" + std::to_string((version >> 8) & 0xFF) + "." + std::to_string(version & 0xFF);
}

namespace {

// The length of the well-formed UTF-8 sequence at `s[i]` that is not a C1 control, or 0.
std::size_t PrintableSequence(std::string_view s, std::size_t i) {
    // Lead bytes C0, C1 and F5 and above fall to the final branch and give 0, because they could
    // only start overlong or out-of-range sequences.
    const auto lead = static_cast<unsigned char>(s[i]);
    std::size_t length = 0;
    std::uint32_t c = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        c = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        c = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        c = lead & 0x07;
    } else {
        return 0;
    }
    if (i + length > s.size())
        return 0;
    for (std::size_t k = 1; k < length; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80)
            return 0;
        c = c << 6 | (b & 0x3F);
    }
    // Two-byte overlongs are already excluded by the lead range. A decoded U+0080..U+009F is
    // refused as a C1 control, and F4 90 80 80 decodes above 0x10FFFF and is refused.
    const bool overlong = (length == 3 && c < 0x800) || (length == 4 && c < 0x10000);
    const bool surrogate = c >= 0xD800 && c <= 0xDFFF;
    if (overlong || surrogate || c > 0x10FFFF || (c >= 0x80 && c <= 0x9F))
        return 0;
    return length;
}

}  // namespace

// Printable ASCII is copied, a valid non-C1 UTF-8 sequence is copied whole, and every other byte
// becomes \xNN. For C2 85 both bytes are escaped: the pair decodes to a C1 control, so C2 is
// escaped, and the lone 85 that follows cannot start a sequence.
std::string Printable(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (b >= 0x20 && b < 0x7F) {
            out += s[i++];
            continue;
        }
        if (b >= 0x80) {
            if (const std::size_t length = PrintableSequence(s, i)) {
                out.append(s.substr(i, length));
                i += length;
                continue;
            }
        }
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\x%02x", b);
        out += buf;
        ++i;
    }
    return out;
}

}  // namespace keylume::commands
