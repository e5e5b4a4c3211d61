#include "settings/optics_pump.h"

#include "link/catalogue.h"
#include "link/command.h"

namespace rivulet {

CommandStatus get_optics_defaults(HidLink& link, OpticsDefaults& out) {
    return command_get(link, GET_OPTICS_DEFAULTS, out);
}

CommandStatus set_optics_defaults(HidLink& link, const OpticsDefaults& defaults) {
    return command_set(link, SET_OPTICS_DEFAULTS, defaults);
}

CommandStatus get_pump_defaults(HidLink& link, PumpDefaults& out) { return command_get(link, GET_PUMP_DEFAULTS, out); }

CommandStatus set_pump_defaults(HidLink& link, const PumpDefaults& defaults) {
    return command_set(link, SET_PUMP_DEFAULTS, defaults);
}

CommandStatus get_pmt_defaults(HidLink& link, PmtDefaults& out) { return command_get(link, GET_PMT_CONFIG, out); }

CommandStatus set_pmt_defaults(HidLink& link, const PmtDefaults& defaults) {
    return command_set(link, SET_PMT_CONFIG, defaults);
}

CommandStatus get_conductivity_defaults(HidLink& link, ConductivityDefaults& out) {
    return command_get(link, GET_DIC_CONFIG, out);
}

CommandStatus set_conductivity_defaults(HidLink& link, const ConductivityDefaults& defaults) {
    return command_set(link, SET_DIC_CONFIG, defaults);
}

}  // namespace rivulet
