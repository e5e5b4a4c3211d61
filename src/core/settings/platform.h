#pragma once
// The sensor's values for the platform's own measurements, used until the platform sends its own.
#include <array>
#include <cstdint>

#include "link/frame.h"
#include "link/hid_link.h"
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

}  // namespace rivulet
