// keylumectl's command line, as keylumectl reads its own arguments and as the owner reads the
// arguments a request carries: words split at NUL bytes. Whatever they are, reading them ends with
// a command or a usage error that names no more than it was given, and every text it would print is
// free of control characters.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "session/CommandLine.h"
#include "session/CommandText.h"

namespace {

bool HasControl(const std::string& text) {
    for (char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F)
            return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> args(1);
    for (std::size_t i = 0; i < size && args.size() <= 80; ++i) {
        if (data[i] == 0)
            args.emplace_back();
        else
            args.back() += static_cast<char>(data[i]);
    }
    std::string error;
    const auto line = keylume::commands::ParseCommandLine(args, error);
    if (!line) {
        if (error.empty() || HasControl(error))
            __builtin_trap();
        return 0;
    }
    const auto& command = line->command;
    if (command.ReadsFile() && command.WritesFile())
        __builtin_trap();
    if (HasControl(keylume::commands::Printable(command.file)))
        __builtin_trap();
    return 0;
}
