/*
 * Builds the keyboard's eight-byte lighting and side-light command reports and reads the firmware
 * version out of the keyboard's answer. Each builder starts from the same frame and then fills
 * bytes 4 to 7.
 */
#include "core/protocol/CommandReports.h"

namespace keylume {

namespace {

// The frame holds the report ID, two 0xFF bytes, the selector in byte 3, and zeros in bytes 4 to 7
// until a builder fills them.
CommandReport Frame(std::uint8_t selector) {
    return CommandReport{kCommandReportId, 0xFF, 0xFF, selector, 0x00, 0x00, 0x00, 0x00};
}

// A start position the loader does not have goes out as it is.
std::uint8_t DirectionOf(std::uint8_t selection) {
    // For example, selection 2 is sent as 2 - 1 = 1, while selection 0 or 5 lies outside 1..3 and
    // is sent unchanged.
    return kLoaderStart.Holds(selection) ? static_cast<std::uint8_t>(selection - kLoaderStart.low)
                                         : selection;
}

}  // namespace

CommandReport AdjustedLedEffectReport(int effect, const LedEffectItem& item) {
    CommandReport r = Frame(static_cast<std::uint8_t>(effect));
    r[4] = static_cast<std::uint8_t>(kEffectBrightness.Clamp(item.brightness));
    r[5] = item.speed;
    r[6] = DirectionOf(item.selection);
    r[7] = 0x00;
    return r;
}

CommandReport StoredLedEffectReport(int effect, const LedEffectItem& item) {
    CommandReport r = Frame(static_cast<std::uint8_t>(effect));
    r[4] = item.brightness;
    r[5] = item.speed;
    r[6] = item.deriction;
    r[7] = item.selection;
    return r;
}

CommandReport SideLightReport(int mode, SideLightItem item) {
    CommandReport r = Frame(kSideLightSelector);
    // Only the mode's low four bits are kept: value 0x50 with mode 3 gives 0x53, and mode 18 would
    // give 0x52.
    r[6] = static_cast<std::uint8_t>((item.value & 0xF0) | (mode & 0x0F));
    return r;
}

int FirmwareVersionFromAnswer(const CommandReport& answer) {
    // For example, answer bytes 0x01 and 0x02 give 1 * 256 + 2 = 258.
    return answer[1] * 256 + answer[2];
}

}  // namespace keylume
