#pragma once
// What a HID report descriptor says about the device's input reports, read from its bytes.
#include <cstdint>
#include <optional>
#include <span>

namespace rivulet {

struct InputReportIds {
    // Some Input item is declared under a Report ID: every input report then begins with its ID
    // byte. Report IDs given only to output or feature reports leave input reports unnumbered.
    bool numbered = false;
    // Some Input item is declared under Report ID 1.
    bool report_id_1 = false;
};

// Walks the descriptor's items: short items (Report ID and Push/Pop globals, Input mains) and
// long items, which are skipped whole. nullopt when the descriptor is malformed: an item runs
// past the end, a Pop has no Push, or a Report ID is 0 or above 255. The kernel refuses such a
// descriptor, so a device node that exists never has one; the caller treats it as a device whose
// capabilities can't be read. An empty descriptor declares nothing and is well formed.
std::optional<InputReportIds> scan_input_report_ids(std::span<const uint8_t> descriptor);

inline std::optional<bool> input_uses_report_id_1(std::span<const uint8_t> descriptor) {
    const auto ids = scan_input_report_ids(descriptor);
    if (!ids) return std::nullopt;
    return ids->report_id_1;
}

}  // namespace rivulet
