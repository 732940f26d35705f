/*
 * Turns the program's 64-byte packets into evdev frames for the virtual keyboard and pointer.
 * Translate compares each report with the state kept from the last one of its kind and emits only
 * the differences. That state is the key bitmap, the button byte and the held consumer and system
 * usages. Key usages go through KeyCodeOfUsage and a holder count per code, so several usages on
 * one code press it once. ReleaseAll releases everything still held and clears that state.
 */
#include "platform/linux/UinputPacketTranslator.h"

#include <linux/input-event-codes.h>

#include <algorithm>
#include <utility>

#include "platform/linux/UsageTables.h"

namespace keylume::platform {

namespace {

// An empty frame stays empty, so a packet that changes nothing leads to no write at all.
void EndFrame(std::vector<InputEventSpec>& out) {
    if (!out.empty())
        out.push_back({EV_SYN, SYN_REPORT, 0});
}

}  // namespace

void UinputPacketTranslator::Apply(std::span<const KeyChange> changes,
                                   std::vector<InputEventSpec>& out) {
    static_assert(KEY_CNT <= kKeyCodeCount, "a holder count for every key code");
    // The state of each touched code before the changes, in the order the codes came.
    std::vector<std::pair<std::uint16_t, bool>> before;
    for (const KeyChange& change : changes) {
        // Usages without a key code and codes beyond the holder table are skipped.
        if (!change.code || *change.code >= holders_.size())
            continue;
        const std::uint16_t code = *change.code;
        if (std::none_of(before.begin(), before.end(),
                         [code](const auto& b) { return b.first == code; }))
            before.emplace_back(code, holders_[code] > 0);
        std::uint8_t& holders = holders_[code];
        // Counts per code: two usages on one code take it from 0 to 2 holders and send one press;
        // releasing one leaves 1 and sends nothing.
        if (change.pressed)
            ++holders;
        else if (holders > 0)
            --holders;
    }
    // Only the net change per code is sent, so a code pressed and released in the same packet
    // sends nothing.
    for (const auto& [code, wasDown] : before) {
        const bool down = holders_[code] > 0;
        if (down != wasDown)
            out.push_back({EV_KEY, code, down ? 1 : 0});
    }
}

UinputFrames UinputPacketTranslator::Translate(std::span<const std::uint8_t> packet) {
    UinputFrames out;
    if (packet.size() != 64 || packet[0] != 0x05)
        return out;
    // Byte 1 selects the report kind; its data starts at byte 2.
    const std::uint8_t* data = packet.data() + 2;
    switch (packet[1]) {
        case 1: {
            // Data byte 0 is reserved; bytes 1..32 hold the 256 keyboard usages.
            std::vector<KeyChange> changes;
            for (unsigned u = 0; u < 256; ++u) {
                // Usage u lives in bit u & 7 of data byte 1 + u / 8: usage 30 is bit 6 of data
                // byte 4.
                const bool now = (data[1 + (u >> 3)] >> (u & 7)) & 1;
                const bool before = (keys_[u >> 3] >> (u & 7)) & 1;
                if (now != before)
                    changes.push_back({KeyCodeOfUsage({7, static_cast<std::uint16_t>(u)}), now});
            }
            // The new bitmap replaces the old only after the comparison.
            std::copy_n(data + 1, keys_.size(), keys_.begin());
            Apply(changes, out.keyboard);
            break;
        }
        case 2: {
            const auto buttons = MouseButtonCodes();
            for (unsigned bit = 0; bit < 8; ++bit) {
                const bool now = (data[0] >> bit) & 1;
                if (now != (((buttons_ >> bit) & 1) != 0))
                    out.pointer.push_back({EV_KEY, buttons[bit], now ? 1 : 0});
            }
            buttons_ = data[0];
            // Relative axes move by their value in every report that carries one.
            const std::uint16_t axes[] = {REL_X, REL_Y, REL_WHEEL};
            for (unsigned i = 0; i < 3; ++i) {
                // Each axis byte is signed: 0xFE moves by -2.
                const auto value = static_cast<std::int8_t>(data[1 + i]);
                if (value != 0)
                    out.pointer.push_back({EV_REL, axes[i], value});
            }
            break;
        }
        case 3:
        case 4: {
            // A 16-bit usage, low byte first; 0 means nothing held.
            const auto usage = static_cast<std::uint16_t>(data[0] | data[1] << 8);
            std::uint16_t& held = packet[1] == 3 ? consumer_ : system_;
            const std::uint16_t page = packet[1] == 3 ? 12 : 1;
            // Going straight from one usage to another releases the old one before pressing the
            // new, in one frame.
            if (usage != held) {
                std::vector<KeyChange> changes;
                if (held != 0)
                    changes.push_back({KeyCodeOfUsage({page, held}), false});
                if (usage != 0)
                    changes.push_back({KeyCodeOfUsage({page, usage}), true});
                held = usage;
                Apply(changes, out.keyboard);
            }
            break;
        }
        default:
            break;
    }
    EndFrame(out.keyboard);
    EndFrame(out.pointer);
    return out;
}

UinputFrames UinputPacketTranslator::ReleaseAll() {
    UinputFrames out;
    std::vector<KeyChange> keys;
    for (unsigned u = 0; u < 256; ++u) {
        if ((keys_[u >> 3] >> (u & 7)) & 1)
            keys.push_back({KeyCodeOfUsage({7, static_cast<std::uint16_t>(u)}), false});
    }
    if (consumer_ != 0)
        keys.push_back({KeyCodeOfUsage({12, consumer_}), false});
    if (system_ != 0)
        keys.push_back({KeyCodeOfUsage({1, system_}), false});
    Apply(keys, out.keyboard);
    const auto buttons = MouseButtonCodes();
    for (unsigned bit = 0; bit < 8; ++bit) {
        if ((buttons_ >> bit) & 1)
            out.pointer.push_back({EV_KEY, buttons[bit], 0});
    }
    // Cleared after the releases are emitted, so the next packet starts from nothing held.
    holders_.fill(0);
    keys_.fill(0);
    buttons_ = 0;
    consumer_ = 0;
    system_ = 0;
    EndFrame(out.keyboard);
    EndFrame(out.pointer);
    return out;
}

std::vector<std::uint16_t> UinputPacketTranslator::KeyboardKeyCodes() {
    std::vector<std::uint16_t> codes;
    auto add = [&codes](std::optional<std::uint16_t> code) {
        // Each code is listed once, although several usages may map to it.
        if (code && std::find(codes.begin(), codes.end(), *code) == codes.end())
            codes.push_back(*code);
    };
    for (std::uint16_t u = 0; u < 256; ++u)
        add(KeyCodeOfUsage({7, u}));
    for (std::uint16_t u = 0; u < 0x400; ++u)
        add(KeyCodeOfUsage({12, u}));
    for (std::uint16_t u = 0x80; u < 0x100; ++u)
        add(KeyCodeOfUsage({1, u}));
    return codes;
}

std::vector<std::uint16_t> UinputPacketTranslator::PointerButtonCodes() {
    const auto buttons = MouseButtonCodes();
    return {buttons.begin(), buttons.end()};
}

}  // namespace keylume::platform
