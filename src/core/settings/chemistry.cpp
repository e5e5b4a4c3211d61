/*
 * Holds the table of chemistries the sensor can run, and exchanges the chemistry configuration and
 * parameter blocks with the sensor over the HID link. The parameter calls first use the current
 * block layout. When a nutrient sensor answers status::kBadLength, they repeat the request in the
 * legacy layout, converting between the two, and report the second request's status.
 */
#include "settings/chemistry.h"

#include <algorithm>

#include "link/catalogue.h"
#include "link/command.h"
#include "params/chemistry_params.h"
#include "util/le.h"

namespace rivulet {

const std::array<ChemistryRow, kChemistryRows> kChemistryTable = {{
    {"Generic", kChemGeneric, GenericParams::kSize},
    {"Nitrate", kChemNitrate, NutrientParams::kSize},
    {"Nitrite", kChemNitrite, NutrientParams::kSize},
    {"Phosphate", kChemPhosphate, NutrientParams::kSize},
    {"Silicate", kChemSilicate, NutrientParams::kSize},
    {"Iron", kChemIron, NutrientParams::kSize},
    {"pH", kChemPh, PhParams::kSize},
    {"TA", kChemTa, TaParams::kSize},
    {"DIC", kChemDic, DicParams::kSize},
    {"Ammonia", kChemAmmonia, AmmoniaParams::kSize},
}};

// Ties the constant to the Generic block size, so a change to either fails to compile instead of
// leaving page buffers too short for Generic.
static_assert(GenericParams::kSize == kMaxChemistryParams);

// This is a linear search, and the first row with the type wins.
std::optional<std::size_t> chemistry_row(uint8_t type) {
    for (std::size_t i = 0; i < kChemistryTable.size(); ++i)
        if (kChemistryTable[i].type == type) return i;
    return std::nullopt;
}

CommandStatus get_chemistry_config(HidLink& link, ChemistryConfig& out) {
    return command_get(link, GET_CHEMISTRY_CONFIG, out);
}

CommandStatus set_chemistry_config(HidLink& link, const ChemistryConfig& config) {
    return command_set(link, SET_CHEMISTRY_CONFIG, config);
}

namespace {

// Builds the 32-bit little-endian byte count that each parameter request begins with.
std::array<uint8_t, 4> length_bytes(std::size_t n) {
    std::array<uint8_t, 4> b{};
    le::put_u32(b.data(), static_cast<uint32_t>(n));
    return b;
}

// The second request of a fallback: its status, or 4 when the exchange itself failed.
CommandStatus fallback_status(CommandStatus st) { return st == status::kTransportFailed ? status::kBadLength : st; }

}  // namespace

CommandStatus get_chemistry_params(HidLink& link, uint8_t type, std::span<uint8_t> buffer) {
    const CommandStatus st = command_exchange(link, GET_CHEMISTRY_PARAMS, length_bytes(buffer.size()), buffer);
    // The fallback needs status::kBadLength, a nutrient type, and a buffer of at least
    // NutrientParams::kSize bytes; otherwise the first status is returned unchanged.
    if (st != status::kBadLength || !is_nutrient(type) || buffer.size() < NutrientParams::kSize) return st;
    std::array<uint8_t, NutrientParams::kLegacySize> legacy{};
    const CommandStatus again =
        command_exchange(link, GET_CHEMISTRY_PARAMS, length_bytes(NutrientParams::kLegacySize), legacy);
    if (again != status::kOk) return fallback_status(again);
    // The legacy block is converted to the current layout before being copied into the caller's
    // buffer.
    const auto current = NutrientParams::from_legacy_bytes(legacy.data()).to_bytes();
    std::copy(current.begin(), current.end(), buffer.begin());
    return status::kOk;
}

CommandStatus set_chemistry_params(HidLink& link, uint8_t type, std::span<const uint8_t> block) {
    // A block that, with its 4-byte length, would not fit kPayloadMax is refused before anything
    // is sent.
    if (block.size() + 4 > kPayloadMax) return status::kBadLength;
    std::array<uint8_t, kPayloadMax> payload{};
    le::put_u32(payload.data(), static_cast<uint32_t>(block.size()));
    std::copy(block.begin(), block.end(), payload.begin() + 4);
    CommandFrame frame = CommandFrame::request(SET_CHEMISTRY_PARAMS, std::span(payload).first(block.size() + 4));
    const CommandStatus st = command_send(link, frame);
    if (st != status::kBadLength || !is_nutrient(type) || block.size() < NutrientParams::kLegacySize) return st;
    // The same frame again, with the older layout in payload bytes 0-26: byte 0 of the block 0.
    CommandFrame again = CommandFrame::request(SET_CHEMISTRY_PARAMS, std::span(payload).first(block.size() + 4));
    // This overwrites only the length word inside the payload; the frame's own payload length
    // stays block.size() + 4.
    le::put_u32(again.payload(), static_cast<uint32_t>(NutrientParams::kLegacySize));
    std::copy(block.begin(), block.begin() + NutrientParams::kLegacySize, again.payload() + 4);
    // Byte 0 of the legacy block, which follows the length word in the frame, is forced to 0.
    again.payload()[4] = 0;
    return fallback_status(command_send(link, again));
}

}  // namespace rivulet
