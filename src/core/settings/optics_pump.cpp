#include "settings/optics_pump.h"

#include "link/catalogue.h"
#include "link/command.h"
#include "util/le.h"

namespace rivulet {

std::array<uint8_t, OpticsDefaults::kSize> OpticsDefaults::to_bytes() const {
    std::array<uint8_t, kSize> b{};
    b[0] = reserved0;
    b[1] = reserved1;
    b[2] = photodiode_power;
    for (int i = 0; i < 4; ++i) le::put_u16(&b[3 + 2 * i], led_current_ua[i]);
    return b;
}

OpticsDefaults OpticsDefaults::from_bytes(const uint8_t* p) {
    OpticsDefaults o;
    o.reserved0 = p[0];
    o.reserved1 = p[1];
    o.photodiode_power = p[2];
    for (int i = 0; i < 4; ++i) o.led_current_ua[i] = le::u16(&p[3 + 2 * i]);
    return o;
}

std::array<uint8_t, PumpDefaults::kSize> PumpDefaults::to_bytes() const {
    std::array<uint8_t, kSize> b{};
    b[0] = reserved0;
    b[1] = direction;
    le::put_u16(&b[2], winding_current_ma);
    le::put_u32(&b[4], step_period_us);
    b[8] = microstepping;
    b[9] = stop_condition;
    le::put_u16(&b[10], hall_stop_inject);
    le::put_u16(&b[12], hall_stop_withdraw);
    le::put_u32(&b[14], step_count);
    le::put_u32(&b[18], stop_time_s);
    b[22] = hall_power;
    le::put_u16(&b[23], valve_spike_ms);
    return b;
}

PumpDefaults PumpDefaults::from_bytes(const uint8_t* p) {
    PumpDefaults d;
    d.reserved0 = p[0];
    d.direction = p[1];
    d.winding_current_ma = le::u16(&p[2]);
    d.step_period_us = le::u32(&p[4]);
    d.microstepping = p[8];
    d.stop_condition = p[9];
    d.hall_stop_inject = le::u16(&p[10]);
    d.hall_stop_withdraw = le::u16(&p[12]);
    d.step_count = le::u32(&p[14]);
    d.stop_time_s = le::u32(&p[18]);
    d.hall_power = p[22];
    d.valve_spike_ms = le::u16(&p[23]);
    return d;
}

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
