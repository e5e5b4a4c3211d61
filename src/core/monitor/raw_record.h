#pragma once
// The sensor's live raw record (58 bytes, after the mode byte of GET_LIVE_RECORD) and the latest
// platform data (GET_PLATFORM_DATA).
#include <array>
#include <cstdint>

namespace rivulet {

struct RawRecord {
    static constexpr std::size_t kSize = 58;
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

    static double code_to_volts(uint16_t code) { return code * 5.0 / 65536.0; }
    std::array<uint8_t, kSize> to_bytes() const;
    static RawRecord from_bytes(const uint8_t* p);
    bool operator==(const RawRecord&) const = default;
};

struct PlatformSnapshot {
    static constexpr std::size_t kSize = 36;
    std::array<uint8_t, 3> unused0{};
    float salinity = 0;
    float temperature = 0;
    float oxygen = 0;
    float depth = 0;
    uint8_t direction = 0;
    std::array<uint8_t, 4> unused20{};
    int32_t p1 = 0, p2 = 0, p3 = 0;

    std::array<uint8_t, kSize> to_bytes() const;
    static PlatformSnapshot from_bytes(const uint8_t* p);
    bool operator==(const PlatformSnapshot&) const = default;
};

}  // namespace rivulet
