/*
 * Decides, event by event, what goes from one grabbed keyboard node on to its clone. A pending
 * MSC_SCAN is held until the key after it is decided. Key events are judged by Passes against the
 * filter engine. A SYN_REPORT is sent only when some other event of its frame went out.
 */
#include "platform/linux/EvdevKeyRouter.h"

#include <linux/input-event-codes.h>

#include "platform/linux/UsageTables.h"

namespace keylume::platform {

bool EvdevKeyRouter::Passes(const InputEventSpec& key) {
    // The clone repeats on its own, so the node's repeats would double them.
    if (key.value == 2 && cloneRepeats_)
        return false;
    const auto usage = UsageOfKeyCode(key.code);
    // Keys with no HID usage never reach the engine and pass.
    if (!usage)
        return true;
    // A repeat follows the state of its held key and is not a new press, so OnKey is not called.
    if (key.value == 2)
        return !engine_.Withheld(usage->page, usage->usage);
    if (key.value != 0 && key.value != 1)
        return true;
    return !engine_.OnKey(FilterKey{usage->page, usage->usage, key.value == 1}).withheld;
}

void EvdevKeyRouter::FlushScan(std::vector<InputEventSpec>& out) {
    if (!scan_)
        return;
    out.push_back(*scan_);
    scan_.reset();
    framePassed_ = true;
}

void EvdevKeyRouter::Pass(const InputEventSpec& event, std::vector<InputEventSpec>& out) {
    FlushScan(out);
    out.push_back(event);
    framePassed_ = true;
}

void EvdevKeyRouter::Route(const InputEventSpec& event, std::vector<InputEventSpec>& out) {
    if (event.type == EV_MSC && event.code == MSC_SCAN) {
        // The kernel sends a key's scan code just before the key; it goes where the key goes.
        FlushScan(out);
        scan_ = event;
        return;
    }
    if (event.type == EV_KEY) {
        if (Passes(event))
            Pass(event, out);
        else
            scan_.reset();
        return;
    }
    if (event.type == EV_SYN && event.code == SYN_REPORT) {
        FlushScan(out);
        // For MSC_SCAN, withheld press, SYN_REPORT, nothing reaches the clone, not even an empty
        // frame.
        if (framePassed_)
            out.push_back(event);
        framePassed_ = false;
        return;
    }
    Pass(event, out);
}

}  // namespace keylume::platform
