#pragma once
// What a freshly built sensor carries for its chemistry: a state table a technician would
// recognise, a chemistry configuration whose start states point into it, and processing
// parameters whose measurement states name the table's states.
#include <cstdint>
#include <string>
#include <vector>

#include "params/chemistry_config.h"
#include "statemachine/state_record.h"

namespace rivulet::emu {

// Nutrient chemistries (and Generic, TA, DIC, Ammonia, which share its shape):
//   0 Idle | 1 wait for the next measurement time | 2-3 blank | 4-5 standard | 6 rinse |
//   7-8 sample, 9 waste (two samples per cycle, then back to 1) | 10-11 prime x3 | 12-13 flush x2
// pH:
//   0 Idle | 1 wait | 2 sample intake | 3 blank | 4 dye | 5 mix | 6 sample measurement |
//   7 waste, back to 1 | 8-9 prime x3 | 10-11 flush x2
std::vector<StateRecord> default_state_table(uint8_t chemistry);
ChemistryConfig default_chemistry_config(uint8_t chemistry);
std::string default_state_machine_file(uint8_t chemistry);

// Length of the current parameter block of a chemistry; 0 for a type the sensor does not know.
std::size_t chemistry_params_length(uint8_t chemistry);
inline constexpr std::size_t kLegacyNutrientParamsLength = 23;
std::vector<uint8_t> default_chemistry_params(uint8_t chemistry);
// The older 23-byte nutrient layout of a current 29-byte block (byte 0 = 0, drift correction off).
std::vector<uint8_t> legacy_nutrient_params(const std::vector<uint8_t>& current);

// The state whose completion yields a processed result, as the parameter block names it;
// 0xFF when the chemistry names none.
uint8_t sample_measurement_state(uint8_t chemistry, const std::vector<uint8_t>& params);

}  // namespace rivulet::emu
