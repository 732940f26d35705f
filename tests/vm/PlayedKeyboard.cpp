/*
 * Helpers for the VM tests that drive a uhid keyboard. Keys builds its input report, and
 * WaitUntilTyping presses and releases A until an EventNode sees the press. The timing functions
 * turn CLOCK_MONOTONIC readings and kernel event stamps into microseconds, which SpreadOf
 * summarises and ReportLatency prints.
 */
#include "PlayedKeyboard.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

using namespace std::chrono_literals;

namespace keylume::vmtest {

std::vector<std::uint8_t> Keys(std::uint8_t usage) {
    // The usage goes in the first of the six key slots; the default 0 leaves every slot empty,
    // which reads as all keys up.
    return {0x01, 0, 0, usage, 0, 0, 0, 0, 0};
}

bool HasKey(const std::vector<input_event>& events, unsigned code, int value) {
    return std::any_of(events.begin(), events.end(), [&](const input_event& e) {
        return e.type == EV_KEY && e.code == code && e.value == value;
    });
}

bool WaitUntilTyping(UhidKeyboard& keyboard, EventNode& node) {
    for (int i = 0; i < 100; ++i) {
        // Each try sends the release and drains the node even when the press came through, so the
        // caller starts with the key up and no events left over.
        keyboard.Input(Keys(0x04));
        const bool typed = HasKey(node.NextFrame(20ms), KEY_A, 1);
        keyboard.Input(Keys());
        node.Drain(20ms);
        if (typed)
            return true;
    }
    return false;
}

timespec Now() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return t;
}

double MicrosSince(const timespec& start, const input_event& ev) {
    // Whole seconds and sub-second parts are subtracted apart: start 5 s 900000000 ns and event 6
    // s 100 us give 1e6 + (100 - 900000) = 100100 us.
    return (static_cast<double>(ev.input_event_sec - start.tv_sec) * 1e6) +
           (static_cast<double>(ev.input_event_usec) - static_cast<double>(start.tv_nsec) / 1e3);
}

double NowUs() {
    const timespec t = Now();
    return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

double EventUs(const input_event& ev) {
    return static_cast<double>(ev.input_event_sec) * 1e6 + static_cast<double>(ev.input_event_usec);
}

Spread SpreadOf(std::vector<double> values) {
    Spread s;
    if (values.empty())
        return s;
    std::sort(values.begin(), values.end());
    s.count = values.size();
    // For an even count this is the upper of the two middle values: of 4 sorted values, the third.
    s.median = values[values.size() / 2];
    // The min keeps the index in range: 100 values give index 99, 10 values give 9 (the largest)
    // and 200 values give 198.
    s.p99 = values[std::min(values.size() - 1, values.size() * 99 / 100)];
    s.max = values.back();
    return s;
}

void ReportLatency(const char* what, const Spread& s) {
    std::printf("VM-NOTE latency %s: n=%zu median=%.0f us p99=%.0f us max=%.0f us\n", what, s.count,
                s.median, s.p99, s.max);
    std::fflush(stdout);
}

}  // namespace keylume::vmtest
