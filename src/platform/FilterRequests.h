#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// The keyboard filter's control device and the requests it understands, for the program that
// sends them and for the filters that answer them (what each does: docs/design.md).
namespace keylume::platform {

inline constexpr std::string_view kFilterControlPath = "\\\\.\\vhidflt";

// Back to normal use: only the keys of the key table are reported (and withheld). Every start of
// the program's reader sends it, followed by kFilterDropPresses.
inline constexpr std::uint32_t kFilterEndCapture = 0x226008;
// Drops the key presses that wait for the program; releases stay queued.
inline constexpr std::uint32_t kFilterDropPresses = 0x22600C;
// 4-byte input 0: report every key, not only the key table's.
inline constexpr std::uint32_t kFilterCaptureAll = 0x226010;
// 4-byte output: the next key event record; pends until there is one.
inline constexpr std::uint32_t kFilterNextEvent = 0x226044;
// Input up to kFilterKeyTableSize bytes: the key table, 256 entries of 4 bytes; missing entries
// are cleared. Needs a handle opened for writing.
inline constexpr std::uint32_t kFilterSetKeyTable = 0x22A000;

inline constexpr std::size_t kFilterKeyTableSize = 1024;

}  // namespace keylume::platform
