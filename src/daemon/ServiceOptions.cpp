/*
 * Reads keylumed's command line with the window's parser, then refuses what only the window uses;
 * it also gives the help and version texts that main prints.
 */
#include "daemon/ServiceOptions.h"

namespace keylume::daemon {

std::optional<CommandLine> ParseServiceOptions(const std::vector<std::string>& args,
                                               std::string& error) {
    auto line = ParseCommandLine(args, error);
    if (!line)
        return std::nullopt;
    // A refused option or leftover argument returns nothing with `error` set, which main turns
    // into the usage text and exit code 2.
    if (line->check) {
        error = "--check is the window's (keylume --check)";
        return std::nullopt;
    }
    if (!line->rest.empty()) {
        error = "unexpected argument " + line->rest;
        return std::nullopt;
    }
    // The parsed line is returned whole; main reads its help, version, simulation, trace, script
    // and data folder fields.
    return line;
}

std::string ServiceUsageText() {
    // The exit codes listed at the end match the ExitCode values that main returns.
    return "usage: keylumed [OPTION]...\n"
           "The keyboard's lighting and key bindings without a window.\n"
           "  --simulate                 the built-in keyboard, filter and virtual keyboard\n"
           "  --sim-absent               the built-in keyboard starts unplugged\n"
           "  --sim-firmware MAJOR.MINOR the built-in keyboard's firmware version (default 1.0)\n"
           "  --data-dir DIR             read and write config.xml and the settings files in DIR\n"
           "  --trace FILE               write every device exchange and what the service does "
           "to FILE\n"
           "  --script FILE              run steps on the built-in keyboard (wait, key, unplug, "
           "plug, quit)\n"
           "  --version                  print the version and end\n"
           "  -h, --help                 print this help and end\n"
           "Exit codes: 0 stopped, 1 failed, 2 usage, 3 no private runtime folder, 4 another "
           "keylumed runs.\n";
}

std::string ServiceVersionText() {
    return std::string("keylumed ") + KEYLUME_VERSION;
}

}  // namespace keylume::daemon
