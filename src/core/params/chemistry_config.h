/*
 * Lays out the 18-byte configuration block shared by every chemistry as a struct with a kFields
 * table of byte offsets, which layout::encode and layout::decode use. The seven start states sit
 * together at bytes 7 to 13, so they can also be reached by index.
 */
#pragma once
// The block common to all chemistries: type, sample interval, multiplexer and the seven start
// states of the sensor's state machine.
#include <array>
#include <cstdint>

#include "util/record_layout.h"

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

// A start state of 0xFF means none, and the start modes and Autostart treat it as absent.
inline constexpr uint8_t kStartStateNone = 0xFF;

struct ChemistryConfig {
    static constexpr std::size_t kSize = 18;
    uint8_t reserved0 = 0;
    uint8_t chemistry_type = 0;
    // The interval is a 32-bit field at bytes 2 to 5.
    uint32_t sample_interval_ms = 1000;
    uint8_t multiplexer = 0;
    uint8_t auto_deploy_start = kStartStateNone;
    uint8_t manual_flush_start = kStartStateNone;
    uint8_t manual_prime_start = kStartStateNone;
    // Unlike the other start states, manual deploy defaults to state 0, so a default block offers
    // Deploy.
    uint8_t manual_deploy_start = 0;
    std::array<uint8_t, 3> special_start{kStartStateNone, kStartStateNone, kStartStateNone};
    std::array<uint8_t, 4> reserved14{};

    // Offsets have no gaps: the three special start states occupy bytes 11 to 13, and four
    // reserved bytes fill 14 to 17.
    static constexpr auto kFields = std::make_tuple(
        layout::field(&ChemistryConfig::reserved0, 0), layout::field(&ChemistryConfig::chemistry_type, 1),
        layout::field(&ChemistryConfig::sample_interval_ms, 2),
        layout::field(&ChemistryConfig::multiplexer, 6),
        layout::field(&ChemistryConfig::auto_deploy_start, 7),
        layout::field(&ChemistryConfig::manual_flush_start, 8),
        layout::field(&ChemistryConfig::manual_prime_start, 9),
        layout::field(&ChemistryConfig::manual_deploy_start, 10),
        layout::field(&ChemistryConfig::special_start, 11), layout::field(&ChemistryConfig::reserved14, 14));

    // The start state at byte 7..13 of the block (index 0..6).
    uint8_t start_state_byte(int index) const;
    void set_start_state_byte(int index, uint8_t value);

    std::array<uint8_t, kSize> to_bytes() const { return layout::encode(*this); }
    static ChemistryConfig from_bytes(const uint8_t* p) { return layout::decode<ChemistryConfig>(p); }
    bool operator==(const ChemistryConfig&) const = default;
};

}  // namespace rivulet
