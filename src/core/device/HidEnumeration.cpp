/*
 * Finds HID interfaces by parsing each path the bus lists and filtering on vendor, product,
 * interface and collection numbers, keeping the bus's order. EnumerateHidInterfaces first calls
 * FindHidInterfaces, then opens each match once to fill in its version number and usage.
 */
#include "core/device/HidEnumeration.h"

#include <algorithm>

#include "core/device/HidPath.h"

namespace keylume {

// Example: filter 2 passes only a parsed 2; filter -1 passes anything; filter -2 passes nothing,
// not even a parsed -2.
bool HidNumberPasses(std::int32_t filter, std::int32_t parsed) {
    if (filter >= 0)
        return filter == parsed;
    return filter == -1;
}

std::vector<HidMatch> FindHidInterfaces(platform::HidBus& bus, std::int32_t vendorId,
                                        std::span<const std::int32_t> productIds,
                                        std::int32_t interfaceNumber,
                                        std::int32_t collectionNumber) {
    std::vector<HidMatch> matches;
    // Without this check, an empty product list and a vendor of 0 or less would let every parsable
    // path through.
    if (productIds.empty() && vendorId <= 0)
        return matches;

    for (const std::string& path : bus.ListInterfaces()) {
        const HidPathFields fields = ParseHidPath(path);
        // Paths the parser cannot read are skipped, not reported.
        if (!fields.matched)
            continue;
        // When a product list is given, the parsed product must be one of its entries.
        if (!productIds.empty() &&
            std::find(productIds.begin(), productIds.end(), fields.productId) == productIds.end())
            continue;
        if (vendorId > 0 && vendorId != fields.vendorId)
            continue;
        if (!HidNumberPasses(interfaceNumber, fields.interfaceNumber))
            continue;
        if (!HidNumberPasses(collectionNumber, fields.collectionNumber))
            continue;
        matches.push_back(HidMatch{path, fields.vendorId, fields.productId, fields.interfaceNumber,
                                   fields.collectionNumber});
    }
    return matches;
}

std::vector<HidMatch> EnumerateHidInterfaces(platform::HidBus& bus, std::int32_t vendorId,
                                             std::span<const std::int32_t> productIds,
                                             std::int32_t interfaceNumber,
                                             std::int32_t collectionNumber) {
    std::vector<HidMatch> matches =
        FindHidInterfaces(bus, vendorId, productIds, interfaceNumber, collectionNumber);
    for (HidMatch& match : matches) {
        // The interface may be gone already, or be one the system keeps to itself; the match
        // stays, with zeros for what could not be read.
        const auto port = bus.Open(match.path, platform::kAccessRead | platform::kAccessWrite,
                                   platform::kShareRead | platform::kShareWrite);
        if (!port)
            continue;
        platform::HidAttributes attributes;
        // Attributes and capabilities are read separately: either read may succeed without the
        // other, and a failed read leaves its fields at zero.
        if (port->GetAttributes(attributes))
            match.versionNumber = attributes.versionNumber;
        platform::HidCaps caps;
        if (port->GetCaps(caps)) {
            match.usagePage = caps.usagePage;
            match.usage = caps.usage;
        }
    }
    return matches;
}

}  // namespace keylume
