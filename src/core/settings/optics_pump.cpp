/*
 * Wraps the get and set commands for the optics, pump, PMT and conductivity blocks, and turns the
 * dialog's text entries into clamped block values and back. Data takes one round trip:
 * read_optics_pump fills an OpticsPumpBlocks, fill_optics_pump_controls turns it into control
 * values, read_optics_pump_controls parses the edited controls back into the same blocks, and
 * write_optics_pump sends them. The blocks' pmt_flag and dic_flag are set by the read. They decide
 * which optional blocks are written and which controls optics_pump_enabling enables.
 */
#include "settings/optics_pump.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "link/catalogue.h"
#include "link/command.h"
#include "settings/chemistry.h"
#include "util/entry.h"
#include "util/format.h"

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

// ---- The dialog's sequences ----

bool read_optics_pump(HidLink& link, OpticsPumpBlocks& b) {
    // The && chain stops at the first failure, so a failed optics read leaves the chemistry and
    // pump blocks unread. The result covers only these three blocks, not the PMT or conductivity
    // reads below.
    bool ok = get_optics_defaults(link, b.optics) == status::kOk &&
              get_chemistry_config(link, b.chemistry) == status::kOk &&
              get_pump_defaults(link, b.pump) == status::kOk;
    // A failed PMT read keeps a block read earlier (flag already set); otherwise the block is
    // reset to defaults so stale bytes are never shown.
    if (get_pmt_defaults(link, b.pmt) == status::kOk)
        b.pmt_flag = true;
    else if (!b.pmt_flag)
        b.pmt = PmtDefaults{};
    // The conductivity block is asked for only when the chemistry type is DIC; other sensors keep
    // dic_flag and the block unchanged.
    if (b.chemistry.chemistry_type == kChemDic) {
        if (get_conductivity_defaults(link, b.conductivity) == status::kOk)
            b.dic_flag = true;
        else if (!b.dic_flag)
            b.conductivity = ConductivityDefaults{};
    }
    return ok;
}

bool write_optics_pump(HidLink& link, const OpticsPumpBlocks& b) {
    // Blocks are written in a fixed order (optics, PMT, conductivity, pump), and the first failure
    // stops the sequence, so blocks before it stay written.
    if (set_optics_defaults(link, b.optics) != status::kOk) return false;
    if (b.pmt_flag && set_pmt_defaults(link, b.pmt) != status::kOk) return false;
    if (b.dic_flag && set_conductivity_defaults(link, b.conductivity) != status::kOk) return false;
    return set_pump_defaults(link, b.pump) == status::kOk;
}

// ---- Entries ----

namespace {

// Only spaces and tabs are stripped; other whitespace makes the entry fail the digit check below.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// Text that is not a number gives 0, which is then raised to lo; an overflow saturates and lands
// on hi.
uint32_t clamped(std::string_view text, uint32_t lo, uint32_t hi) {
    return static_cast<uint32_t>(std::clamp<uint64_t>(unsigned_entry(text), lo, hi));
}

}  // namespace

// Accepts plain decimal digits only: a sign or decimal point, as in "-3" or "12.5", makes the
// whole entry 0.
uint64_t unsigned_entry(std::string_view text) {
    text = trimmed(text);
    if (text.empty()) return 0;
    uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return 0;
        const auto digit = static_cast<uint64_t>(c - '0');
        // Tests whether value * 10 + digit would pass the uint64 maximum before computing it; if
        // so the result saturates at that maximum.
        if (value > (std::numeric_limits<uint64_t>::max() - digit) / 10) return std::numeric_limits<uint64_t>::max();
        value = value * 10 + digit;
    }
    return value;
}

uint16_t led_microamps(std::string_view ma_text) {
    const double ma = parse_real_entry(ma_text).value_or(0.0);
    // Written as !(ma > 0) so zero, negative values and NaN all give 0.
    if (!(ma > 0)) return 0;
    // Truncated to whole microamperes; the small allowance keeps a typed "4.1" from becoming
    // 4099 through the binary representation of 4.1.
    const double ua = std::floor(ma * 1000.0 + 1e-6);
    // Capped at kLedMaxMicroamps before the narrowing cast.
    return static_cast<uint16_t>(std::min<double>(ua, kLedMaxMicroamps));
}

float pmt_volts(std::string_view text, uint8_t instrument) {
    const float v = parse_float_entry(text).value_or(0.0f);
    // Only the H10492 instrument is limited to the PMT voltage range; other instruments keep the
    // typed value, and unparsable text gives 0.
    if (instrument == PmtDefaults::kInstrumentH10492) return std::clamp(v, kPmtMinVolts, kPmtMaxVolts);
    return v;
}

uint16_t dic_frequency(std::string_view text) { return static_cast<uint16_t>(clamped(text, kDicMinKhz, kDicMaxKhz)); }
uint8_t dic_excitation(std::string_view text) { return static_cast<uint8_t>(clamped(text, 0, kDicMaxPercent)); }
uint16_t pump_current(std::string_view text) { return static_cast<uint16_t>(clamped(text, kPumpMinMa, kPumpMaxMa)); }
uint32_t step_period(std::string_view text) { return clamped(text, kStepMinUs, kStepMaxUs); }
uint16_t hall_stop(std::string_view text) { return static_cast<uint16_t>(clamped(text, kHallMin, kHallMax)); }
uint32_t pump_timeout(std::string_view text) { return clamped(text, 0, std::numeric_limits<uint32_t>::max()); }
uint16_t valve_spike(std::string_view text) { return static_cast<uint16_t>(clamped(text, 0, kValveSpikeMaxMs)); }

// Microamperes back to milliamperes with three decimals, e.g. 4100 gives "4.100", matching
// led_microamps' whole-microampere resolution.
std::string led_text(uint16_t microamps) { return format("%.3f", microamps / 1000.0); }
std::string pmt_volts_text(float volts) { return format("%.5f", static_cast<double>(volts)); }
// Adds 1e-5 before rounding to four decimals, so a float stored just under a rounding boundary
// rounds up.
std::string dic_offset_text(float volts) { return format("%.4f", static_cast<double>(volts) + 0.00001); }

std::string channel_text(uint16_t code, bool as_volts) {
    // Scales a 16-bit code to a 0–5 V range, e.g. 32768 gives "2.50000" and 65535 gives "4.99992".
    if (as_volts) return format("%.5f", code * 5.0 / 65536.0);
    return format("%u", static_cast<unsigned>(code));
}

// ---- Controls ----

OpticsPumpControls fill_optics_pump_controls(const OpticsPumpBlocks& b) {
    OpticsPumpControls c;
    for (std::size_t i = 0; i < c.led_ma.size(); ++i) c.led_ma[i] = led_text(b.optics.led_current_ua[i]);
    c.photodiode_power = b.optics.photodiode_power != 0;
    c.pmt_instrument = b.pmt.instrument;
    c.pmt_volts = pmt_volts_text(b.pmt.control_volts);
    // Conductivity texts are filled even without dic_flag; they then show the block as read, or as
    // reset to defaults.
    c.dic_frequency = format("%u", static_cast<unsigned>(b.conductivity.frequency_khz));
    c.dic_excitation = format("%u", static_cast<unsigned>(b.conductivity.excitation_percent));
    c.dic_offset = dic_offset_text(b.conductivity.offset_volts);
    c.dic_rx_gain = b.conductivity.rx_gain != 0;
    c.pump_current = format("%u", static_cast<unsigned>(b.pump.winding_current_ma));
    c.step_period = format("%u", static_cast<unsigned>(b.pump.step_period_us));
    c.microstepping = b.pump.microstepping;
    c.direction = b.pump.direction;
    c.stop_condition = b.pump.stop_condition;
    c.hall_inject = format("%u", static_cast<unsigned>(b.pump.hall_stop_inject));
    c.hall_withdraw = format("%u", static_cast<unsigned>(b.pump.hall_stop_withdraw));
    c.timeout = format("%u", static_cast<unsigned>(b.pump.stop_time_s));
    c.hall_power = b.pump.hall_power != 0;
    c.valve_spike = format("%u", static_cast<unsigned>(b.pump.valve_spike_ms));
    return c;
}

// Choosing the Hall stop forces Hall power on. optics_pump_enabling disables that box for the Hall
// stop, so it cannot be unticked while the Hall stop is chosen.
void choose_stop_condition(OpticsPumpControls& c, uint8_t stop_condition) {
    c.stop_condition = stop_condition;
    if (stop_condition == kPumpStopHall) c.hall_power = true;
}

// Also changes the controls: an H10492 voltage is rewritten with its clamped value, so the dialog
// shows what will be sent.
void read_optics_pump_controls(OpticsPumpControls& c, OpticsPumpBlocks& b) {
    OpticsDefaults& o = b.optics;
    // The reserved bytes are always sent as these fixed values, whatever the sensor reported.
    o.reserved0 = 0;
    o.reserved1 = 1;
    o.photodiode_power = c.photodiode_power ? 1 : 0;
    for (std::size_t i = 0; i < c.led_ma.size(); ++i) o.led_current_ua[i] = led_microamps(c.led_ma[i]);

    PmtDefaults& pmt = b.pmt;
    // Reset first so PMT fields without a control are sent as defaults, not as read.
    pmt = PmtDefaults{};
    pmt.instrument = c.pmt_instrument;
    pmt.control_volts = pmt_volts(c.pmt_volts, c.pmt_instrument);
    if (c.pmt_instrument == PmtDefaults::kInstrumentH10492) c.pmt_volts = pmt_volts_text(pmt.control_volts);

    // Only a sensor with the conductivity block has these controls enabled and gets the block
    // written; elsewhere the block stays as read, so the disabled edits never show limited values
    // that the sensor does not hold.
    if (b.dic_flag) {
        ConductivityDefaults& d = b.conductivity;
        d.reserved0 = 0;
        d.rx_gain = c.dic_rx_gain ? 1 : 0;
        d.offset_volts = parse_float_entry(c.dic_offset).value_or(0.0f);
        d.frequency_khz = dic_frequency(c.dic_frequency);
        d.excitation_percent = dic_excitation(c.dic_excitation);
    }

    PumpDefaults& p = b.pump;
    p.reserved0 = 0;
    p.direction = c.direction;
    p.winding_current_ma = pump_current(c.pump_current);
    p.step_period_us = step_period(c.step_period);
    p.microstepping = c.microstepping;
    p.stop_condition = c.stop_condition;
    p.hall_stop_inject = hall_stop(c.hall_inject);
    p.hall_stop_withdraw = hall_stop(c.hall_withdraw);
    // The step count has no control and is always sent as 0.
    p.step_count = 0;
    p.stop_time_s = pump_timeout(c.timeout);
    p.hall_power = c.hall_power ? 1 : 0;
    p.valve_spike_ms = valve_spike(c.valve_spike);
}

OpticsPumpEnabling optics_pump_enabling(const EnablingInputs& in) {
    OpticsPumpEnabling e;
    // While a test runs every setting is disabled and only Start stays usable; the channel
    // readings are shown in volts.
    if (in.testing) {
        e.settings = false;
        e.start = true;
        e.show_volts = true;
        return e;
    }
    e.settings = true;
    e.pmt_instrument = in.pmt_flag;
    // The voltage is editable only for an H10492 on a sensor that answered the PMT read.
    e.pmt_volts = in.pmt_flag && in.pmt_instrument == PmtDefaults::kInstrumentH10492;
    e.dic = in.dic_flag;
    e.hall_stops = in.stop_condition == kPumpStopHall;
    // The timeout is used by both the Hall stop and the timeout stop, while the Hall thresholds
    // apply to the Hall stop only.
    e.timeout = in.stop_condition == kPumpStopHall || in.stop_condition == kPumpStopTimeout;
    e.hall_power = in.stop_condition != kPumpStopHall;
    e.valves = in.test_valves;
    e.pump_continuously = in.test_pump;
    e.start = in.test_valves || in.test_optics || in.test_pump;
    e.show_volts = false;
    return e;
}

}  // namespace rivulet
