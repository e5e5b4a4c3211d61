/*
 * Builds the factory defaults a virtual sensor carries for each chemistry: state tables assembled
 * from small record builders, a chemistry configuration whose deploy, prime and flush start states
 * are row numbers in those tables, and parameter blocks serialized with block_of. The states
 * written into the nutrient and pH parameter blocks (blank 3, standard 5, sample intake 7 and
 * measurement 8; pH intake 2 and measurement 6) are rows of the matching tables, so rows and
 * parameters must change together. sample_measurement_state reads that state back from a raw block
 * by byte offset, and legacy_nutrient_params turns a current nutrient block into the older layout.
 */
#include "emulator/default_tables.h"

#include "emulator/sensor_blocks.h"
#include "link/identity.h"
#include "params/chemistry_params.h"
#include "util/le.h"

namespace rivulet::emu {

namespace {
enum Pump { kPumpOff, kInject, kWithdraw };

// Fills every field of one state record from a few arguments. Bit i of leds switches LED i fully
// on (0xFFFF), and any lit LED also powers the photodiode. With kPumpOff, pump_on is 0 and
// pump_direction is 1, the same as kWithdraw. Every state stops on the Hall sensor, with a 30 s
// stop time.
StateRecord state(uint8_t mode, uint32_t delay_s, uint8_t next, uint16_t valves = 0, uint8_t leds = 0,
                  Pump pump = kPumpOff) {
    StateRecord r;
    r.format = 1;
    r.mode = mode;
    r.delay_s = delay_s;
    r.default_next = next;
    r.valves_open = valves;
    for (int i = 0; i < 4; ++i) r.led_on[i] = (leds >> i) & 1 ? 0xFFFF : 0;
    r.photodiode_power = leds != 0 ? 1 : 0;
    r.hall_power = 1;
    r.pump_on = pump == kPumpOff ? 0 : 1;
    r.pump_direction = pump == kInject ? 0 : 1;
    r.winding_current_ma = 400;
    r.step_period_us = 2000;
    r.microstepping = 0;
    r.stop_condition = kStopHall;
    r.stop_time_s = 30;
    r.hall_timeout_next = 0;  // a pump that never reaches its Hall stop ends the run
    r.rec = 1;
    return r;
}

// A sleeping state with no delay that waits for the schedule. The Hall sensor is unpowered because
// no pump runs here.
StateRecord waiting(uint8_t next) {
    StateRecord r = state(kModeSleeping, 0, next);
    r.wait_for_schedule = 1;
    r.hall_power = 0;
    return r;
}

// Counter numbers are 1-based: counter 1 writes counters[0]. The record is taken by value, so the
// caller gets a modified copy.
StateRecord with_counter(StateRecord r, int counter, uint8_t max_value, uint8_t goto_state) {
    r.counters[counter - 1] = CounterTrigger{1, max_value, goto_state, kCounterIncAndTest};
    return r;
}

// Valve mask with bit v set; for example, bit(0) | bit(1) is 0x0003.
constexpr uint16_t bit(int v) { return static_cast<uint16_t>(1u << v); }

// The row index is the state number that the next fields and the parameter blocks refer to.
// Measurement rows light LEDs 0 and 1 (0b0011) and leave the pump off. Rows 9, 11 and 13 loop back
// to an earlier intake and carry a counter whose goto state (1 after waste, 0 after prime and
// flush) leaves the loop.
std::vector<StateRecord> nutrient_table() {
    return {
        state(kModeIdle, 1, 0),                                                  // 0 idle
        waiting(2),                                                              // 1 wait for schedule
        state(kModeOperating, 4, 3, bit(0) | bit(1), 0, kWithdraw),              // 2 blank intake
        state(kModeOperating, 5, 4, 0, 0b0011),                                  // 3 blank measurement
        state(kModeOperating, 4, 5, bit(0) | bit(2), 0, kWithdraw),              // 4 standard intake
        state(kModeOperating, 5, 6, 0, 0b0011),                                  // 5 standard measurement
        state(kModeOperating, 3, 7, bit(0) | bit(1), 0, kInject),                // 6 rinse
        state(kModeOperating, 4, 8, bit(0) | bit(3), 0, kWithdraw),              // 7 sample intake
        state(kModeOperating, 5, 9, 0, 0b0011),                                  // 8 sample measurement
        with_counter(state(kModeOperating, 3, 7, bit(0) | bit(4), 0, kInject), 1, 1, 1),  // 9 waste
        state(kModeOperating, 3, 11, 0x003F, 0, kWithdraw),                      // 10 prime intake
        with_counter(state(kModeOperating, 3, 10, bit(0) | bit(4), 0, kInject), 2, 2, 0),  // 11 prime out
        state(kModeOperating, 3, 13, bit(0) | bit(1), 0, kWithdraw),             // 12 flush intake
        with_counter(state(kModeOperating, 3, 12, bit(0) | bit(4), 0, kInject), 3, 1, 0),  // 13 flush out
    };
}

// Row 6 is the state PhParams names as the sample measurement. Its 160 s delay must be at least
// PhSignalModel::measurement_seconds_needed(), or the dye plug has not passed the cell when the
// state ends.
std::vector<StateRecord> ph_table() {
    return {
        state(kModeIdle, 1, 0),                                                  // 0 idle
        waiting(2),                                                              // 1 wait for schedule
        state(kModeOperating, 4, 3, bit(0) | bit(1), 0, kWithdraw),              // 2 sample intake
        state(kModeOperating, 5, 4, 0, 0b0011),                                  // 3 blank measurement
        state(kModeOperating, 2, 5, bit(2), 0, kInject),                         // 4 dye injection
        state(kModeOperating, 3, 6, bit(0), 0, kWithdraw),                       // 5 mixing
        // Long enough for the blank window and the whole dye plug to pass the cell.
        state(kModeOperating, 160, 7, 0, 0b0011),                                // 6 sample measurement
        state(kModeOperating, 3, 1, bit(3), 0, kInject),                         // 7 waste
        state(kModeOperating, 3, 9, 0x000F, 0, kWithdraw),                       // 8 prime intake
        with_counter(state(kModeOperating, 3, 8, bit(3), 0, kInject), 2, 2, 0),  // 9 prime out
        state(kModeOperating, 3, 11, bit(0) | bit(1), 0, kWithdraw),             // 10 flush intake
        with_counter(state(kModeOperating, 3, 10, bit(3), 0, kInject), 3, 1, 0), // 11 flush out
    };
}
}  // namespace

// Every chemistry other than pH, including unknown types, gets the nutrient table.
std::vector<StateRecord> default_state_table(uint8_t chemistry) {
    return chemistry == kChemPh ? ph_table() : nutrient_table();
}

// Manual deploy starts at 1, the wait-for-schedule row in both tables. The prime and flush starts
// name the first prime and flush intake rows of the table for that chemistry.
ChemistryConfig default_chemistry_config(uint8_t chemistry) {
    ChemistryConfig c;
    c.chemistry_type = chemistry;
    c.auto_deploy_start = kStartStateNone;
    c.manual_deploy_start = 1;
    if (chemistry == kChemPh) {
        c.sample_interval_ms = 1000;  // the virtual sensor takes one record a second
        c.multiplexer = 1;
        c.manual_prime_start = 8;
        c.manual_flush_start = 10;
    } else {
        c.sample_interval_ms = 1000;
        c.multiplexer = 0;
        c.manual_prime_start = 10;
        c.manual_flush_start = 12;
    }
    return c;
}

// Any chemistry not listed, including unknown values, gets the generic file name.
std::string default_state_machine_file(uint8_t chemistry) {
    switch (chemistry) {
        case kChemNitrate: return "NITRATE.ASM";
        case kChemPhosphate: return "PHOSPHAT.ASM";
        case kChemSilicate: return "SILICATE.ASM";
        case kChemPh: return "PH.ASM";
        case kChemNitrite: return "NITRITE.ASM";
        case kChemIron: return "IRON.ASM";
        case kChemTa: return "TA.ASM";
        case kChemDic: return "DIC.ASM";
        case kChemAmmonia: return "AMMONIA.ASM";
        default: return "GENERIC.ASM";
    }
}

// Lengths are in bytes. default_chemistry_params uses this to size blocks that have no record
// type, which are Generic, Ammonia (2 zero bytes) and unknown types (empty).
std::size_t chemistry_params_length(uint8_t chemistry) {
    switch (chemistry) {
        case kChemGeneric: return 67;
        case kChemNitrate:
        case kChemPhosphate:
        case kChemSilicate:
        case kChemNitrite:
        case kChemIron: return 29;
        case kChemPh: return 38;
        case kChemTa: return 39;
        case kChemDic: return 25;
        case kChemAmmonia: return 2;
        default: return 0;
    }
}

// Nutrient blocks name state 5 for both standards because the table has a single standard pair.
// With standard_adjustment 0 and processing_trigger 2, the signal model never uses standard 2.
std::vector<uint8_t> default_chemistry_params(uint8_t chemistry) {
    if (is_nutrient(chemistry)) {
        NutrientParams n;
        n.output_channel = 0;  // medium
        n.sample_intake_state = 7;
        n.sample_measurement_state = 8;
        n.blank_measurement_state = 3;
        n.standard1_measurement_state = 5;
        n.standard2_measurement_state = 5;
        n.standard1_nanomolar = 20000;
        n.standard2_nanomolar = 40000;
        n.standard_adjustment = 0;  // adjust to standard 1
        n.processing_trigger = 2;   // process on the sample
        return block_of(n);
    }
    if (chemistry == kChemPh) {
        PhParams p;
        p.sample_intake_state = 2;
        p.sample_measurement_state = 6;
        return block_of(p);
    }
    if (chemistry == kChemTa) {
        TaParams t;
        t.measurement_channel = 0;
        t.monitoring_channel_led1 = 1;
        t.monitoring_channel_led2 = 2;
        t.sample_intake_state = 7;
        t.blank_state_led1 = 3;
        t.blank_state_led2 = 3;
        t.sample_state_led1 = 8;
        t.sample_state_led2 = 8;
        t.processing_trigger = 2;
        t.ct = 0.0f;
        t.acid_molarity = 0.1f;
        t.pka = 4.35f;
        t.e1 = 0.0069f;
        t.e2 = 2.222f;
        t.e3 = 0.0331f;
        return block_of(t);
    }
    if (chemistry == kChemDic) {
        DicParams d;
        d.inlets[0] = DicInlet{kInletSample, 7, 8, 0.0f};
        d.inlets[1] = DicInlet{kInletCrm, 0, 5, 2015.5f};  // reference material measured at 5
        return block_of(d);
    }
    // The generic chemistry's block has no record of its own: channels 7 and 8, and each channel's
    // offset 0 and scale 1.
    std::vector<uint8_t> b(chemistry_params_length(chemistry), 0);
    // Offsets are stored as eight little-endian floats at bytes 3 to 34 and scales at bytes 35 to
    // 66. The last scale ends at 35 + 4 * 7 + 4 = 67, the Generic block length.
    if (chemistry == kChemGeneric) {
        b[1] = 7;
        b[2] = 8;
        for (int ch = 0; ch < 8; ++ch) {
            le::put_f32(&b[3 + 4 * ch], 0.0f);
            le::put_f32(&b[35 + 4 * ch], 1.0f);
        }
    }
    return b;
}

// The drift fields are cleared first, so the returned block decodes with drift correction off.
std::vector<uint8_t> legacy_nutrient_params(const std::vector<uint8_t>& current) {
    NutrientParams n = NutrientParams::from_bytes(current.data());
    n.drift_correction = 0;
    n.drift_monitor_channel = 0;
    const auto older = n.to_legacy_bytes();
    return std::vector<uint8_t>(older.begin(), older.end());
}

uint8_t sample_measurement_state(uint8_t chemistry, const std::vector<uint8_t>& p) {
    // A byte beyond the end of the block reads as 0xFF, so a block too short to hold the field
    // yields the same "none" as an unknown chemistry.
    auto at = [&](std::size_t i) -> uint8_t { return i < p.size() ? p[i] : 0xFF; };
    if (is_nutrient(chemistry)) return at(4);
    switch (chemistry) {
        case kChemGeneric: return at(2);
        case kChemPh: return at(5);
        case kChemTa: return at(8);
        case kChemDic: return at(6);
        default: return 0xFF;
    }
}

}  // namespace rivulet::emu
