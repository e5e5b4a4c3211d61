/*
 * Walks the items of a HID report descriptor to learn whether input reports carry a Report ID byte
 * and whether Report ID 1 is one of them. Only the Report ID global is tracked, with a stack of
 * saved values for Push and Pop, and each Input main item is judged by the ID in force when it
 * appears. Any item that runs past the end ends the scan with nullopt, as does a Pop without a
 * Push or an out-of-range ID.
 */
#include "link/report_descriptor.h"

#include <vector>

namespace rivulet {

namespace {

constexpr uint8_t kLongItemPrefix = 0xFE;

enum ItemType : uint8_t { kMain = 0, kGlobal = 1 };
constexpr uint8_t kTagInput = 0x8;     // main
constexpr uint8_t kTagReportId = 0x8;  // global
constexpr uint8_t kTagPush = 0xA;      // global
constexpr uint8_t kTagPop = 0xB;       // global

}  // namespace

std::optional<InputReportIds> scan_input_report_ids(std::span<const uint8_t> descriptor) {
    InputReportIds result;
    // Of the global state only the Report ID matters here, so the Push stack holds just that.
    uint32_t report_id = 0;
    std::vector<uint32_t> pushed;

    std::size_t i = 0;
    while (i < descriptor.size()) {
        const uint8_t prefix = descriptor[i];
        if (prefix == kLongItemPrefix) {
            // A long item needs at least its prefix, its data-size byte and its tag byte before
            // any data.
            if (descriptor.size() - i < 3) return std::nullopt;
            const std::size_t data_size = descriptor[i + 1];
            // At least three bytes remain here, so this subtraction cannot wrap.
            if (descriptor.size() - i - 3 < data_size) return std::nullopt;
            i += 3 + data_size;
            continue;
        }
        const std::size_t size_code = prefix & 0x3u;
        // Size code 3 stands for four data bytes. For example, prefix 0x85 has size code 1 (one
        // byte), type (0x85 >> 2) & 3 = 1 (global) and tag 8, so it is a Report ID item.
        const std::size_t data_size = size_code == 3 ? 4 : size_code;
        if (descriptor.size() - i - 1 < data_size) return std::nullopt;
        uint32_t data = 0;
        // Item data is little-endian; an item with no data reads as 0.
        for (std::size_t b = 0; b < data_size; ++b) data |= uint32_t{descriptor[i + 1 + b]} << (8 * b);
        const uint8_t type = (prefix >> 2) & 0x3u;
        const uint8_t tag = prefix >> 4;
        i += 1 + data_size;

        if (type == kGlobal && tag == kTagReportId) {
            // Report ID 0 is reserved and IDs must fit in the report's one ID byte, so both are
            // treated as malformed.
            if (data == 0 || data > 255) return std::nullopt;
            report_id = data;
        } else if (type == kGlobal && tag == kTagPush) {
            // Push saves the current ID; the matching Pop restores it, so an ID set between them
            // does not leak past the Pop.
            pushed.push_back(report_id);
        } else if (type == kGlobal && tag == kTagPop) {
            if (pushed.empty()) return std::nullopt;
            report_id = pushed.back();
            pushed.pop_back();
        } else if (type == kMain && tag == kTagInput) {
            // An Input declared before any Report ID sees 0 here and leaves the reports
            // unnumbered.
            if (report_id != 0) result.numbered = true;
            if (report_id == 1) result.report_id_1 = true;
        }
    }
    return result;
}

}  // namespace rivulet
