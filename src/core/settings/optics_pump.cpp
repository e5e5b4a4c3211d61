#include "settings/optics_pump.h"

#include "link/catalogue.h"
#include "link/command.h"

namespace rivulet {

CommandStatus get_optics_defaults(HidLink& link, OpticsDefaults& out) {
    std::array<uint8_t, OpticsDefaults::kSize> reply{};
    const CommandStatus st = command_exchange(link, GET_OPTICS_DEFAULTS, {}, reply);
    if (st == status::kOk) out = OpticsDefaults::from_bytes(reply.data());
    return st;
}

CommandStatus set_optics_defaults(HidLink& link, const OpticsDefaults& defaults) {
    return command_exchange(link, SET_OPTICS_DEFAULTS, defaults.to_bytes());
}

CommandStatus get_pump_defaults(HidLink& link, PumpDefaults& out) {
    std::array<uint8_t, PumpDefaults::kSize> reply{};
    const CommandStatus st = command_exchange(link, GET_PUMP_DEFAULTS, {}, reply);
    if (st == status::kOk) out = PumpDefaults::from_bytes(reply.data());
    return st;
}

CommandStatus set_pump_defaults(HidLink& link, const PumpDefaults& defaults) {
    return command_exchange(link, SET_PUMP_DEFAULTS, defaults.to_bytes());
}

}  // namespace rivulet
