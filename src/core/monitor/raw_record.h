/*
 * Describes the sensor's 58-byte live raw record and 36-byte platform snapshot as plain structs.
 * Each struct has a kFields table pairing every member with its byte offset. to_bytes and
 * from_bytes hand that table to layout::encode and layout::decode, so the offsets here set the
 * wire layout.
 */
#pragma once
// The sensor's live raw record (58 bytes, after the mode byte of GET_LIVE_RECORD) and the latest
// platform data (GET_PLATFORM_DATA).
#include <array>
#include <cstdint>

#include "util/record_layout.h"

namespace rivulet {

struct RawRecord {
    static constexpr std::size_t kSize = 58;
    // Nonzero when the platform fields hold data; raw_record_cells shows "n/a" for them otherwise.
    uint8_t platform_present = 0;
    uint32_t counter = 0;
    uint32_t sensor_time = 0;
    uint8_t state = 0;
    int32_t temperature_mdeg = 0;
    int32_t supply_mv = 0;
    std::array<uint16_t, 8> channels{};  // converter codes; volts = code * 5 / 65536
    uint16_t hall_inject = 0;
    uint16_t hall_withdraw = 0;
    float platform_salinity = 0;
    float platform_temperature = 0;
    float platform_oxygen = 0;
    float platform_depth = 0;
    uint32_t platform_time = 0;

    // Offsets run without gaps, each field starting where the one before ends, so the last field
    // ends at 54 + 4 = 58, which is kSize.
    static constexpr auto kFields = std::make_tuple(
        layout::field(&RawRecord::platform_present, 0), layout::field(&RawRecord::counter, 1),
        layout::field(&RawRecord::sensor_time, 5), layout::field(&RawRecord::state, 9),
        layout::field(&RawRecord::temperature_mdeg, 10), layout::field(&RawRecord::supply_mv, 14),
        layout::field(&RawRecord::channels, 18), layout::field(&RawRecord::hall_inject, 34),
        layout::field(&RawRecord::hall_withdraw, 36), layout::field(&RawRecord::platform_salinity, 38),
        layout::field(&RawRecord::platform_temperature, 42), layout::field(&RawRecord::platform_oxygen, 46),
        layout::field(&RawRecord::platform_depth, 50), layout::field(&RawRecord::platform_time, 54));

    // Full scale is 5 V over 65536 codes: code 65535 gives about 4.99992 V and code 13107 about
    // 1.0 V.
    static double code_to_volts(uint16_t code) { return code * 5.0 / 65536.0; }
    std::array<uint8_t, kSize> to_bytes() const { return layout::encode(*this); }
    // p must point at kSize readable bytes.
    static RawRecord from_bytes(const uint8_t* p) { return layout::decode<RawRecord>(p); }
    // Defaulted equality compares member by member, so a NaN float makes two records unequal.
    bool operator==(const RawRecord&) const = default;
};

struct PlatformSnapshot {
    static constexpr std::size_t kSize = 36;
    // Bytes 0 to 2 and 20 to 23 are not interpreted here, but they are held so they round-trip.
    std::array<uint8_t, 3> unused0{};
    float salinity = 0;
    float temperature = 0;
    float oxygen = 0;
    float depth = 0;
    uint8_t direction = 0;
    std::array<uint8_t, 4> unused20{};
    int32_t p1 = 0, p2 = 0, p3 = 0;

    // Bytes 3 to 18 hold four floats, byte 19 holds the direction byte, and bytes 24 to 35 hold
    // three 32-bit integers.
    static constexpr auto kFields = std::make_tuple(
        layout::field(&PlatformSnapshot::unused0, 0), layout::field(&PlatformSnapshot::salinity, 3),
        layout::field(&PlatformSnapshot::temperature, 7), layout::field(&PlatformSnapshot::oxygen, 11),
        layout::field(&PlatformSnapshot::depth, 15), layout::field(&PlatformSnapshot::direction, 19),
        layout::field(&PlatformSnapshot::unused20, 20), layout::field(&PlatformSnapshot::p1, 24),
        layout::field(&PlatformSnapshot::p2, 28), layout::field(&PlatformSnapshot::p3, 32));

    std::array<uint8_t, kSize> to_bytes() const { return layout::encode(*this); }
    static PlatformSnapshot from_bytes(const uint8_t* p) { return layout::decode<PlatformSnapshot>(p); }
    bool operator==(const PlatformSnapshot&) const = default;
};

}  // namespace rivulet
