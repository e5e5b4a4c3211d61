#include "params/chemistry_config.h"

#include "util/le.h"

namespace rivulet {

bool is_nutrient(uint8_t t) {
    return t == kChemNitrate || t == kChemPhosphate || t == kChemSilicate || t == kChemNitrite || t == kChemIron;
}

uint8_t ChemistryConfig::start_state_byte(int index) const { return to_bytes()[7 + index]; }

void ChemistryConfig::set_start_state_byte(int index, uint8_t value) {
    auto b = to_bytes();
    b[7 + index] = value;
    *this = from_bytes(b.data());
}

std::array<uint8_t, ChemistryConfig::kSize> ChemistryConfig::to_bytes() const {
    std::array<uint8_t, kSize> b{};
    b[0] = reserved0;
    b[1] = chemistry_type;
    le::put_u32(&b[2], sample_interval_ms);
    b[6] = multiplexer;
    b[7] = auto_deploy_start;
    b[8] = manual_flush_start;
    b[9] = manual_prime_start;
    b[10] = manual_deploy_start;
    for (int i = 0; i < 3; ++i) b[11 + i] = special_start[i];
    for (int i = 0; i < 4; ++i) b[14 + i] = reserved14[i];
    return b;
}

ChemistryConfig ChemistryConfig::from_bytes(const uint8_t* p) {
    ChemistryConfig c;
    c.reserved0 = p[0];
    c.chemistry_type = p[1];
    c.sample_interval_ms = le::u32(&p[2]);
    c.multiplexer = p[6];
    c.auto_deploy_start = p[7];
    c.manual_flush_start = p[8];
    c.manual_prime_start = p[9];
    c.manual_deploy_start = p[10];
    for (int i = 0; i < 3; ++i) c.special_start[i] = p[11 + i];
    for (int i = 0; i < 4; ++i) c.reserved14[i] = p[14 + i];
    return c;
}

}  // namespace rivulet
