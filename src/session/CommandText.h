#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

// The words and numbers keylumectl prints, the same whether it acts alone or its command is
// carried out by the program that owns the keyboard.
namespace keylume::commands {

// ASCII letters in lower case; everything else as it is.
std::string Lower(std::string_view s);
// A wide string of the stores as UTF-8.
std::string Utf8(const std::wstring& w);
// A UTF-8 path and back, whatever the system's own encoding of paths (on Windows a plain string
// path would be read in the ANSI code page, which cannot carry every name).
std::filesystem::path PathOf(std::string_view utf8);
std::string TextOf(const std::filesystem::path& path);
// `s` as a JSON string, quotes included.
std::string JsonString(std::string_view s);
// "0x70004".
std::string Hex(std::uint32_t v);
// "v1.0", "early version", "unknown".
std::string FirmwareText(int version);
// `s` for a line of plain output: control characters (C0, DEL, C1) and bytes that are not UTF-8
// shown as \xNN escapes, so that a name from a file cannot drive the terminal it is printed to.
std::string Printable(std::string_view s);

}  // namespace keylume::commands
