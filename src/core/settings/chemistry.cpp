#include "settings/chemistry.h"

#include "link/catalogue.h"
#include "link/command.h"

namespace rivulet {

CommandStatus get_chemistry_config(HidLink& link, ChemistryConfig& out) {
    std::array<uint8_t, ChemistryConfig::kSize> reply{};
    const CommandStatus st = command_exchange(link, GET_CHEMISTRY_CONFIG, {}, reply);
    if (st == status::kOk) out = ChemistryConfig::from_bytes(reply.data());
    return st;
}

CommandStatus set_chemistry_config(HidLink& link, const ChemistryConfig& config) {
    return command_exchange(link, SET_CHEMISTRY_CONFIG, config.to_bytes());
}

}  // namespace rivulet
