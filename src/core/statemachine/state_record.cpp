/*
 * Converts a StateRecord to and from its 77-byte little-endian form field by field, writing each
 * member at a fixed offset with the le helpers. from_bytes reads back the same offsets that
 * to_bytes writes, and these offsets are the ones listed in the header's kFields. A change to one
 * side has to be made on the other as well.
 */
#include "statemachine/state_record.h"

#include "util/le.h"

namespace rivulet {

std::array<uint8_t, StateRecord::kSize> StateRecord::to_bytes() const {
    std::array<uint8_t, kSize> b{};
    b[0] = format;
    le::put_u16(&b[1], valves_open);
    // The four LED words fill bytes 3..10 at two bytes each, so LED i starts at 3 + 2i; LED 2, for
    // example, takes bytes 7 and 8.
    for (int i = 0; i < 4; ++i) le::put_u16(&b[3 + 2 * i], led_on[i]);
    b[11] = hall_power;
    b[12] = photodiode_power;
    b[13] = pump_on;
    b[14] = pump_direction;
    le::put_u16(&b[15], winding_current_ma);
    le::put_u32(&b[17], step_period_us);
    b[21] = microstepping;
    b[22] = stop_condition;
    for (int i = 0; i < 4; ++i) b[23 + i] = reserved23[i];
    b[27] = hall_timeout_next;
    le::put_u32(&b[28], step_count);
    le::put_u32(&b[32], stop_time_s);
    b[36] = rec;
    b[37] = sync_value;
    b[38] = default_next;
    // Six counter triggers of four bytes each fill bytes 39..62, so counter 5 starts at 39 + 20 =
    // 59.
    for (int j = 0; j < 6; ++j) {
        uint8_t* g = &b[39 + 4 * j];
        g[0] = counters[j].increment;
        g[1] = counters[j].max_value;
        g[2] = counters[j].goto_state;
        g[3] = counters[j].kind;
    }
    // Pointers to both depth triggers let one loop write them: diving at 63..66 and climbing at
    // 67..70.
    const DepthTrigger* triggers[2] = {&diving_trigger, &climbing_trigger};
    for (int t = 0; t < 2; ++t) {
        uint8_t* g = &b[63 + 4 * t];
        g[0] = triggers[t]->reserved0;
        g[1] = triggers[t]->level;
        g[2] = triggers[t]->goto_state;
        g[3] = triggers[t]->reserved3;
    }
    le::put_u32(&b[71], delay_s);
    b[75] = wait_for_schedule;
    b[76] = mode;
    return b;
}

// p must point at kSize readable bytes; no length is checked. Since every member is read from the
// offset to_bytes writes it to, from_bytes(to_bytes()) gives back an equal record.
StateRecord StateRecord::from_bytes(const uint8_t* p) {
    StateRecord r;
    r.format = p[0];
    r.valves_open = le::u16(&p[1]);
    for (int i = 0; i < 4; ++i) r.led_on[i] = le::u16(&p[3 + 2 * i]);
    r.hall_power = p[11];
    r.photodiode_power = p[12];
    r.pump_on = p[13];
    r.pump_direction = p[14];
    r.winding_current_ma = le::u16(&p[15]);
    r.step_period_us = le::u32(&p[17]);
    r.microstepping = p[21];
    r.stop_condition = p[22];
    for (int i = 0; i < 4; ++i) r.reserved23[i] = p[23 + i];
    r.hall_timeout_next = p[27];
    r.step_count = le::u32(&p[28]);
    r.stop_time_s = le::u32(&p[32]);
    r.rec = p[36];
    r.sync_value = p[37];
    r.default_next = p[38];
    for (int j = 0; j < 6; ++j) {
        const uint8_t* g = &p[39 + 4 * j];
        // The braces fill the trigger in declaration order: increment, max_value, goto_state,
        // kind.
        r.counters[j] = CounterTrigger{g[0], g[1], g[2], g[3]};
    }
    r.diving_trigger = DepthTrigger{p[63], p[64], p[65], p[66]};
    r.climbing_trigger = DepthTrigger{p[67], p[68], p[69], p[70]};
    r.delay_s = le::u32(&p[71]);
    r.wait_for_schedule = p[75];
    r.mode = p[76];
    return r;
}

}  // namespace rivulet
