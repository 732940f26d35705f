#pragma once

#include <optional>
#include <vector>

#include "platform/FilterEngine.h"
#include "platform/linux/UinputPacketTranslator.h"

namespace keylume::platform {

// What becomes of the events read from one grabbed keyboard node: which of them go on to the
// system through the node's uinput clone. Presses and releases of keys with a HID usage go through
// the filter engine, which may report them to the program and withhold them. Whatever belongs to
// a withheld key goes nowhere: its scan code (the MSC_SCAN before it) and a frame left with
// nothing in it, so the system sees no trace of the key. Every other event passes unchanged.
//
// The kernel's auto-repeat (value 2) of the node is dropped when the clone repeats by itself
// (it has EV_REP): one of the two repeating would type every held key twice as fast.
//
// Threads: the filter's reader thread, one router per node.
class EvdevKeyRouter {
  public:
    EvdevKeyRouter(FilterEngine& engine, bool cloneRepeats)
        : engine_(engine), cloneRepeats_(cloneRepeats) {}

    // Takes one event of the node and adds what goes on to the clone to `out`. A frame's events
    // are added by the time its SYN_REPORT is.
    void Route(const InputEventSpec& event, std::vector<InputEventSpec>& out);

  private:
    // True when the key event goes on to the system.
    bool Passes(const InputEventSpec& key);
    // A scan code not followed by a key of its own goes on as it is.
    void FlushScan(std::vector<InputEventSpec>& out);
    void Pass(const InputEventSpec& event, std::vector<InputEventSpec>& out);

    FilterEngine& engine_;
    const bool cloneRepeats_;
    std::optional<InputEventSpec> scan_;  // the scan code of the key event that comes next
    bool framePassed_ = false;            // something of this frame went on
};

}  // namespace keylume::platform
