#pragma once

#include <linux/input.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "EventNode.h"
#include "UhidKeyboard.h"

namespace keylume::vmtest {

// A keyboard played through uhid under a name of its own: the node of an earlier keyboard can
// still be on its way out when the next one starts. hid-input names a keyboard collection's node
// after the device with " Keyboard" added; the filter's clone adds " (Keylume)".
struct PlayedKeyboard {
    std::string device;
    std::string node;
    std::string clone;
    explicit PlayedKeyboard(const std::string& name)
        : device(name), node(name + " Keyboard"), clone(name + " Keyboard (Keylume)") {}
    UhidKeyboard::Options Options() const {
        UhidKeyboard::Options options;
        options.name = device;
        return options;
    }
};

inline constexpr const char* kVirtualKeyboardName = "Keylume virtual keyboard";
inline constexpr const char* kVirtualPointerName = "Keylume virtual pointer";

// The keyboard collection's input report: report ID 1, modifiers, reserved, six key slots.
std::vector<std::uint8_t> Keys(std::uint8_t usage = 0);

bool HasKey(const std::vector<input_event>& events, unsigned code, int value);

// A new keyboard's event node can appear a moment before the HID core routes its reports to it;
// reports sent in between are lost. Types A until it comes through, then lets it go again.
bool WaitUntilTyping(UhidKeyboard& keyboard, EventNode& node);

timespec Now();
// Microseconds from `start` to the event's kernel time stamp (both CLOCK_MONOTONIC).
double MicrosSince(const timespec& start, const input_event& ev);
// Now, and an event's kernel time stamp, in CLOCK_MONOTONIC microseconds.
double NowUs();
double EventUs(const input_event& ev);

// Median, 99th percentile and maximum of a set of latencies.
struct Spread {
    std::size_t count = 0;
    double median = 0;
    double p99 = 0;
    double max = 0;
};
Spread SpreadOf(std::vector<double> values);
// Prints "VM-NOTE latency <what>: n=.. median=.. us p99=.. us max=.. us" for the stage's log.
void ReportLatency(const char* what, const Spread& spread);

}  // namespace keylume::vmtest
