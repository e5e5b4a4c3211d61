#pragma once
// The sensor's values for the platform's own measurements, used until the platform sends its own.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "link/frame.h"
#include "link/hid_link.h"
#include "util/messages.h"
#include "util/record_layout.h"

namespace rivulet {

enum PlatformDirection : uint8_t {
    kDirectionUnknown = 0,
    kDirectionSurfaced = 1,
    kDirectionDiving = 2,
    kDirectionClimbing = 3,
    kDirectionHovering = 4,
    kDirectionFixed = 5,
};

// GET_PLATFORM_DEFAULTS reply / SET_PLATFORM_DEFAULTS request, 36 bytes.
struct PlatformDefaults {
    static constexpr std::size_t kSize = 36;
    uint8_t layout_version = 1;
    uint16_t dive = 0;
    float salinity = 0;     // PSU
    float temperature = 0;  // degC
    float oxygen = 0;       // ml/l
    float depth = 0;        // m
    uint8_t direction = kDirectionUnknown;
    int32_t time_offset = 0;  // platform time - sensor time, seconds
    int32_t p1 = 0, p2 = 0, p3 = 0;

    static constexpr auto kFields = std::make_tuple(
        layout::field(&PlatformDefaults::layout_version, 0), layout::field(&PlatformDefaults::dive, 1),
        layout::field(&PlatformDefaults::salinity, 3), layout::field(&PlatformDefaults::temperature, 7),
        layout::field(&PlatformDefaults::oxygen, 11), layout::field(&PlatformDefaults::depth, 15),
        layout::field(&PlatformDefaults::direction, 19), layout::field(&PlatformDefaults::time_offset, 20),
        layout::field(&PlatformDefaults::p1, 24), layout::field(&PlatformDefaults::p2, 28),
        layout::field(&PlatformDefaults::p3, 32));

    std::array<uint8_t, kSize> to_bytes() const { return layout::encode(*this); }
    static PlatformDefaults from_bytes(const uint8_t* p) { return layout::decode<PlatformDefaults>(p); }
    bool operator==(const PlatformDefaults&) const = default;
};

CommandStatus get_platform_defaults(HidLink& link, PlatformDefaults& out);
CommandStatus set_platform_defaults(HidLink& link, const PlatformDefaults& defaults);

// ---- "Configure Platform Defaults" -----------------------------------------------------------

// Captions and tool tips of the dialog's fields, in the sensor's code page (0xB0 is the degree sign).
namespace platform_text {
inline constexpr const char* kTitle = "Configure Platform Defaults";
inline constexpr const char* kDive = "Dive Number";
inline constexpr const char* kSalinity = "Salinity (PSU)";
inline constexpr const char* kTemperature = "Temperature (\xB0" "C)";
inline constexpr const char* kOxygen = "Dissolved Oxygen (ml/l)";
inline constexpr const char* kDepth = "Depth (m)";
inline constexpr const char* kDirection = "Direction";
inline constexpr const char* kTimeOffset = "Time Offset (s)";
inline constexpr const char* kP1 = "P1";
inline constexpr const char* kP2 = "P2";
inline constexpr const char* kP3 = "P3";

inline constexpr const char* kDiveTip = "Platform-defined dive number";
inline constexpr const char* kSalinityTip = "Current salinity from platform CTD";
inline constexpr const char* kTemperatureTip = "Current temperature from platform CTD";
inline constexpr const char* kOxygenTip = "Current dissolved oxygen from platform CTD";
inline constexpr const char* kDepthTip = "Current depth from platform CTD";
inline constexpr const char* kDirectionTip = "Current direction of vertical travel (if any)";
inline constexpr const char* kTimeOffsetTip = "Offset from sensor RTC time to platform time";
inline constexpr const char* kParameterTip = "Platform-defined parameter";
}  // namespace platform_text

struct DirectionChoice {
    uint8_t value;
    const char* text;
};
inline constexpr std::array<DirectionChoice, 6> kDirectionChoices{{{kDirectionUnknown, "Unknown"},
                                                                   {kDirectionSurfaced, "Surfaced"},
                                                                   {kDirectionDiving, "Diving"},
                                                                   {kDirectionClimbing, "Climbing"},
                                                                   {kDirectionHovering, "Hovering"},
                                                                   {kDirectionFixed, "Fixed"}}};

// The dialog's controls: the edits as typed and the direction its combo selects.
struct PlatformControls {
    std::string dive;
    std::string salinity, temperature, oxygen, depth;
    uint8_t direction = kDirectionUnknown;
    std::string time_offset, p1, p2, p3;
    bool operator==(const PlatformControls&) const = default;
};

// The dive number unsigned, the four measurements "%.3f", the offset and P1-P3 signed; a direction
// outside the list selects its first entry, "Unknown".
PlatformControls platform_fill_controls(const PlatformDefaults& d);
// A cleared block with layout version 1 and the controls' values. The dive number is read as an
// unsigned 32-bit number and kept to its low 16 bits (70000 is stored as 4464): the sensor's field
// holds no more. The measurements are decimal numbers (a decimal comma counts as the point), the
// offset and P1-P3 signed 32-bit. nullopt, with `problem` naming the field, when an entry is not a
// number of its kind and range: writing 0 in its place would change the sensor's value unseen.
std::optional<PlatformDefaults> platform_read_controls(const PlatformControls& c, std::string& problem);

// Opening: the block, or nullopt after "Unable to retrieve PLATFORM settings from device" (caption
// "PLATFORM Configuration"); the dialog then closes.
std::optional<PlatformDefaults> platform_load(HidLink& link, UserMessages& ui);
// "Save": refuses an entry that is not a number before anything is written; else writes, reads
// back and shows "Settings saved" or "Failed to save settings" (caption "Save"). The controls
// refilled from the sensor when both commands succeeded, else nullopt (the dialog keeps the entries).
std::optional<PlatformControls> platform_save(HidLink& link, UserMessages& ui, const PlatformControls& c);

}  // namespace rivulet
