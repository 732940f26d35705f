#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>

namespace keylume::testing {

// How often the threads of this process that carry `name` (as the system shows it, at most 15
// bytes) were switched to: voluntary and involuntary context switches added up, from /proc.
// Nothing where there is no /proc (Windows) or no such thread.
inline std::optional<std::uint64_t> ContextSwitchesOfThreadsNamed(std::string_view name) {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::directory_iterator tasks("/proc/self/task", error);
    if (error)
        return std::nullopt;
    std::optional<std::uint64_t> total;
    for (const auto& task : tasks) {
        std::ifstream commFile(task.path() / "comm");
        std::string comm;
        if (!std::getline(commFile, comm) || comm != name)
            continue;
        std::ifstream status(task.path() / "status");
        std::string line;
        std::uint64_t switches = 0;
        while (std::getline(status, line)) {
            std::istringstream fields(line);
            std::string key;
            std::uint64_t value = 0;
            if ((fields >> key >> value) &&
                (key == "voluntary_ctxt_switches:" || key == "nonvoluntary_ctxt_switches:"))
                switches += value;
        }
        total = total.value_or(0) + switches;
    }
    return total;
}

// Whether the threads named `name` sleep through `span`: switched to at most `most` times while
// the caller waits that long. A thread that looks for work every millisecond is switched to
// hundreds of times. Succeeds without looking on Windows (a Windows program under wine finds
// /proc, but lists one task there and reads its files back empty) and where there is no /proc;
// fails when no thread has the name.
inline ::testing::AssertionResult SleepsThrough(std::string_view name,
                                                std::chrono::milliseconds span,
                                                std::uint64_t most = 3) {
#ifdef _WIN32
    (void)name;
    (void)span;
    (void)most;
    return ::testing::AssertionSuccess() << "no thread names to count by";
#else
    std::error_code error;
    if (!std::filesystem::exists("/proc/self/task", error))
        return ::testing::AssertionSuccess() << "no /proc to count with";
    const auto before = ContextSwitchesOfThreadsNamed(name);
    std::this_thread::sleep_for(span);
    const auto after = ContextSwitchesOfThreadsNamed(name);
    if (!before || !after)
        return ::testing::AssertionFailure() << "no thread named " << name;
    const std::uint64_t wakeups = *after >= *before ? *after - *before : 0;
    if (wakeups > most)
        return ::testing::AssertionFailure()
               << name << " woke " << wakeups << " times in " << span.count() << " ms";
    return ::testing::AssertionSuccess();
#endif
}

}  // namespace keylume::testing
