/*
 * Entry point of keylumectl: prepares a UTF-8 console, turns the arguments into UTF-8 strings,
 * runs the command and returns its exit code.
 */
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "ctl/Ctl.h"
#include "platform/SystemDevices.h"

int main(int argc, char** argv) {
    keylume::platform::UseUtf8Console();
    keylume::platform::LetOversizedWritesFail();
    const std::vector<std::string> args = keylume::platform::Utf8Arguments(argc, argv);
    const int code = keylume::ctl::Run(args, std::cout, std::cerr);
    std::cout.flush();
    return code;
}
