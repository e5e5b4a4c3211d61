#pragma once
// The chemistry configuration on the sensor: the block common to all chemistries and the
// parameter block of the chemistry it runs, whose length depends on the chemistry.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "link/frame.h"
#include "link/hid_link.h"
#include "params/chemistry_config.h"

namespace rivulet {

// One row of the chemistry table, in tab order: the label, the chemistry type and the length of
// its parameter block.
struct ChemistryRow {
    std::string_view label;
    uint8_t type;
    std::size_t params_length;
};
inline constexpr std::size_t kChemistryRows = 10;
extern const std::array<ChemistryRow, kChemistryRows> kChemistryTable;
// The row of a chemistry type; nullopt for a type not in the table.
std::optional<std::size_t> chemistry_row(uint8_t type);
// The longest parameter block of the table (Generic, 67 bytes).
inline constexpr std::size_t kMaxChemistryParams = 67;

CommandStatus get_chemistry_config(HidLink& link, ChemistryConfig& out);
CommandStatus set_chemistry_config(HidLink& link, const ChemistryConfig& config);

// GET_CHEMISTRY_PARAMS for `buffer.size()` bytes of chemistry `type`. A nutrient sensor whose
// firmware answers 4 is asked again for the older 23-byte layout, converted to the current one;
// the second request's status is returned, or 4 when it fails in transport. `buffer` is filled
// only on status 0.
CommandStatus get_chemistry_params(HidLink& link, uint8_t type, std::span<uint8_t> buffer);
// SET_CHEMISTRY_PARAMS with `block` (its length first). A nutrient sensor answering 4 gets the
// 23-byte layout in the same frame: payload bytes 0-26 change, the payload length keeps the first
// request's value. Returns the second status, or 4 when it fails in transport.
CommandStatus set_chemistry_params(HidLink& link, uint8_t type, std::span<const uint8_t> block);

}  // namespace rivulet
