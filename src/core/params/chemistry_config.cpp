/*
 * Classifies chemistry types and reads or writes one start state by its offset in the encoded
 * block.
 */
#include "params/chemistry_config.h"

namespace rivulet {

bool is_nutrient(uint8_t t) {
    return t == kChemNitrate || t == kChemPhosphate || t == kChemSilicate || t == kChemNitrite || t == kChemIron;
}

uint8_t ChemistryConfig::start_state_byte(int index) const { return to_bytes()[7 + index]; }

// Writes through a full encode, patch and decode, so index i lands on block byte 7 + i: 0 is auto
// deploy, 3 is manual deploy, and 4 to 6 are the special states.
void ChemistryConfig::set_start_state_byte(int index, uint8_t value) {
    auto b = to_bytes();
    b[7 + index] = value;
    *this = from_bytes(b.data());
}

}  // namespace rivulet
