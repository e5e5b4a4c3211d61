#pragma once
// The table of released sensor firmware, version text parsing, and the compatibility verdict that
// the compatibility view shows (both of its lists, as data).
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace rivulet {

struct KnownFirmwareVersion {
    std::string_view name;
    std::string_view date;  // dd/mm/yyyy
    std::string_view change;
    std::string_view warning;  // what not to do with a sensor on older firmware; empty for none

    bool has_warning() const { return !warning.empty(); }
};

// Every released version, newest first; the first row is the newest this program supports.
std::span<const KnownFirmwareVersion> known_firmware_versions();

struct ParsedVersion {
    static constexpr int32_t kRelease = -1;
    int32_t number = 0;       // major * 1000000 + minor * 1000 + build
    int32_t test = kRelease;  // test build number, kRelease for a release

    bool operator==(const ParsedVersion&) const = default;
};

// Reads "RIVULET_a_b_c_Tt" (a test build), else "RIVULET_a_b_c" or "RIVULET_a_b_Tc" (releases)
// the way formatted scanning would: each number is an optionally signed decimal after optional
// white space, the other characters must match exactly, and anything after the last number is
// ignored. So "RIVULET_1_0_1_X" is release 1.0.1 while "RIVULET_2_3_X" is not a version at all.
// A number too large for 32 bits, or a composed number outside 32 bits, makes the text
// unrecognised rather than wrapping into some other, possibly real, version; so does a test build
// number written with a sign ("RIVULET_2_8_3_T-1" is no test build and no release).
std::optional<ParsedVersion> parse_firmware_version(std::string_view text);

enum class RowColour { Black, Red, Green, Grey };

struct Rgb {
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
    bool operator==(const Rgb&) const = default;
};

constexpr Rgb row_rgb(RowColour colour) {
    switch (colour) {
        case RowColour::Red:
            return {255, 0, 0};
        case RowColour::Green:
            return {0, 128, 64};
        case RowColour::Grey:
            return {100, 100, 100};
        case RowColour::Black:
            break;
    }
    return {0, 0, 0};
}

// A row of the upper ("Compatibility") list.
struct CompatibilityLine {
    std::string text;
    RowColour colour = RowColour::Black;
    bool operator==(const CompatibilityLine&) const = default;
};

// A row of the lower list: one per known version, in table order.
struct FirmwareHistoryRow {
    std::string_view name;
    std::string_view date;
    std::string_view change;
    RowColour colour = RowColour::Grey;  // Black for the sensor's own version
};

struct CompatibilityFailure {
    std::string caption;
    std::string text;
};

struct CompatibilityReport {
    std::vector<CompatibilityLine> verdict;
    std::vector<FirmwareHistoryRow> history;
    // Set when the sensor's version could not be read; both lists are then empty.
    std::optional<CompatibilityFailure> failure;
};

// The view's content for the version text the sensor reported, or for a failed read (nullopt).
CompatibilityReport compatibility_report(const std::optional<std::string>& sensor_version);

}  // namespace rivulet
