#pragma once
// The block common to all chemistries: type, sample interval, multiplexer and the seven start
// states of the sensor's state machine.
#include <array>
#include <cstdint>


namespace rivulet {

enum ChemistryType : uint8_t {
    kChemGeneric = 0,
    kChemNitrate = 1,
    kChemPhosphate = 2,
    kChemSilicate = 3,
    kChemPh = 4,
    kChemNitrite = 5,
    kChemIron = 6,
    kChemTa = 7,
    kChemDic = 8,
    kChemAmmonia = 9,
};
bool is_nutrient(uint8_t chemistry_type);  // 1, 2, 3, 5, 6

inline constexpr uint8_t kStartStateNone = 0xFF;

struct ChemistryConfig {
    static constexpr std::size_t kSize = 18;
    uint8_t reserved0 = 0;
    uint8_t chemistry_type = 0;
    uint32_t sample_interval_ms = 1000;
    uint8_t multiplexer = 0;
    uint8_t auto_deploy_start = kStartStateNone;      // byte 7
    uint8_t manual_flush_start = kStartStateNone;     // byte 8
    uint8_t manual_prime_start = kStartStateNone;     // byte 9
    uint8_t manual_deploy_start = 0;                  // byte 10
    std::array<uint8_t, 3> special_start{kStartStateNone, kStartStateNone, kStartStateNone};  // 11-13
    std::array<uint8_t, 4> reserved14{};

    // The start state at byte 7..13 of the block (index 0..6).
    uint8_t start_state_byte(int index) const;
    void set_start_state_byte(int index, uint8_t value);

    std::array<uint8_t, kSize> to_bytes() const;
    static ChemistryConfig from_bytes(const uint8_t* p);
    bool operator==(const ChemistryConfig&) const = default;
};

}  // namespace rivulet
