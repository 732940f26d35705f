#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "EventNode.h"
#include "JudgeOutput.h"
#include "PlayedKeyboard.h"
#include "ToolProcess.h"
#include "UhidKeyboard.h"

namespace keylume::vmtest {

// What the desktop tests share inside the VM, set up once: the uhid-played keyboard, the judges
// (libinput's event view, once with its default acceleration and once with the flat profile;
// evtest on each node that matters), the program under test and the nodes it made.
struct Desktop {
    // The repeat rate the user set on the keyboard before the program started.
    static constexpr int kRepeatDelayMs = 300;
    static constexpr int kRepeatPeriodMs = 40;

    PlayedKeyboard played{"Keylume desktop keyboard"};
    std::unique_ptr<UhidKeyboard> keyboard;
    std::optional<EventNode> direct;  // the keyboard's own node, read by the tests

    std::unique_ptr<ToolProcess> events;      // libinput debug-events
    std::unique_ptr<ToolProcess> flatEvents;  // the same, pointer acceleration profile flat
    std::unique_ptr<ToolProcess> evtestKeyboard;
    std::unique_ptr<ToolProcess> evtestClone;
    std::unique_ptr<ToolProcess> evtestVirtual;
    std::unique_ptr<ToolProcess> program;

    std::optional<EventNode> clone;            // the filter's clone, read by the tests
    std::optional<EventNode> virtualKeyboard;  // the virtual keyboard's key device
    bool programUp = false;

    // Plays the keyboard and starts the libinput judges; empty, or what went wrong.
    std::string Start();
    // Starts the program on a copy of the test data and waits for its devices and their judges.
    std::string StartProgram();

    // The libinput judges, which the timed key events wait for.
    std::vector<ToolProcess*> Judges() const { return {events.get(), flatEvents.get()}; }

    // A key of the keyboard pressed for `hold`, then released.
    void Tap(std::uint8_t usage, std::chrono::milliseconds hold = std::chrono::milliseconds(30));

    // evtest on a node, its output line by line; null when it did not get going.
    static std::unique_ptr<ToolProcess> Evtest(const std::string& node);
};

// When each key event of a series was written to uhid and when its result came out of a node
// (the kernel's time stamp there), both CLOCK_MONOTONIC microseconds.
struct KeyTimings {
    std::vector<double> written;
    std::vector<double> out;
    std::string stopped;  // why the series ended early, empty when it did not
};

// Taps `usage` `taps` times, one event at a time: each press and release is written once the
// previous one has come out of `node` as `outCode` and every judge has printed a line with
// `judgeText` for it (a judge that falls behind loses events when the kernel's buffer for it
// overflows). Stops at the first one that does not come within seconds.
KeyTimings PlayTaps(UhidKeyboard& keyboard, EventNode& node, std::uint8_t usage, unsigned outCode,
                    int taps, const std::vector<ToolProcess*>& judges,
                    const std::string& judgeText);

// The same events as libinput saw them, matched in order: their lines' arrival and libinput's own
// time stamps against the writes. Empty spreads when the counts differ.
struct LibinputTimings {
    Spread line;
    Spread stamp;  // millisecond resolution
    std::size_t seen = 0;
};
LibinputTimings TimeThroughLibinput(const KeyTimings& timings,
                                    const std::vector<LibinputEvent>& events,
                                    const std::string& sysname, const std::string& key);

std::vector<double> Differences(const std::vector<double>& later,
                                const std::vector<double>& earlier);

}  // namespace keylume::vmtest
