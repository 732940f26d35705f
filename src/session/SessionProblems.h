#pragma once

#include <filesystem>
#include <string>

#include "platform/AtomicFile.h"

namespace keylume {

// A path as UTF-8 text, whatever the system's own encoding of paths.
inline std::string FileText(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// "<file> could not be saved (<the system's words>)", for a save that failed.
inline std::string SaveProblemText(const std::filesystem::path& file,
                                   const platform::WriteError& error) {
    return FileText(file) + " could not be saved" +
           (error.text.empty() ? std::string() : " (" + error.text + ")");
}

}  // namespace keylume
