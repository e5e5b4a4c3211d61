#pragma once
// The optics and pump defaults blocks. The state machine takes its new states' pump settings and
// the LED and Hall displays from them.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "link/frame.h"
#include "link/hid_link.h"
#include "params/chemistry_config.h"
#include "util/record_layout.h"

namespace rivulet {

// GET_OPTICS_DEFAULTS reply / SET_OPTICS_DEFAULTS request, 11 bytes.
struct OpticsDefaults {
    static constexpr std::size_t kSize = 11;
    uint8_t reserved0 = 0;  // the dialog writes 0
    uint8_t reserved1 = 0;  // the dialog writes 1
    uint8_t photodiode_power = 0;
    std::array<uint16_t, 4> led_current_ua{};  // LEDs 0..3, microamperes

    static constexpr auto kFields = std::make_tuple(layout::field(&OpticsDefaults::reserved0, 0),
                                                    layout::field(&OpticsDefaults::reserved1, 1),
                                                    layout::field(&OpticsDefaults::photodiode_power, 2),
                                                    layout::field(&OpticsDefaults::led_current_ua, 3));

    std::array<uint8_t, kSize> to_bytes() const { return layout::encode(*this); }
    static OpticsDefaults from_bytes(const uint8_t* p) { return layout::decode<OpticsDefaults>(p); }
    bool operator==(const OpticsDefaults&) const = default;
};

// GET_PUMP_DEFAULTS reply / SET_PUMP_DEFAULTS request, 25 bytes.
struct PumpDefaults {
    static constexpr std::size_t kSize = 25;
    uint8_t reserved0 = 0;
    uint8_t direction = 0;  // 0 inject, 1 withdraw
    uint16_t winding_current_ma = 0;
    uint32_t step_period_us = 0;
    uint8_t microstepping = 0;   // 0 16x .. 4 1x
    uint8_t stop_condition = 0;  // 0 Hall sensors, 1 step count, 2 time-out
    uint16_t hall_stop_inject = 0;
    uint16_t hall_stop_withdraw = 0;
    uint32_t step_count = 0;
    uint32_t stop_time_s = 0;
    uint8_t hall_power = 0;
    uint16_t valve_spike_ms = 0;

    static constexpr auto kFields = std::make_tuple(
        layout::field(&PumpDefaults::reserved0, 0), layout::field(&PumpDefaults::direction, 1),
        layout::field(&PumpDefaults::winding_current_ma, 2), layout::field(&PumpDefaults::step_period_us, 4),
        layout::field(&PumpDefaults::microstepping, 8), layout::field(&PumpDefaults::stop_condition, 9),
        layout::field(&PumpDefaults::hall_stop_inject, 10),
        layout::field(&PumpDefaults::hall_stop_withdraw, 12), layout::field(&PumpDefaults::step_count, 14),
        layout::field(&PumpDefaults::stop_time_s, 18), layout::field(&PumpDefaults::hall_power, 22),
        layout::field(&PumpDefaults::valve_spike_ms, 23));

    std::array<uint8_t, kSize> to_bytes() const { return layout::encode(*this); }
    static PumpDefaults from_bytes(const uint8_t* p) { return layout::decode<PumpDefaults>(p); }
    bool operator==(const PumpDefaults&) const = default;
};

// GET_PMT_CONFIG reply / SET_PMT_CONFIG request, 20 bytes: which photomultiplier is fitted.
struct PmtDefaults {
    static constexpr std::size_t kSize = 20;
    static constexpr uint8_t kInstrumentNone = 0;
    static constexpr uint8_t kInstrumentH10492 = 1;
    uint8_t reserved0 = 0;
    uint8_t instrument = kInstrumentNone;
    float control_volts = 0;
    std::array<uint8_t, 14> reserved6{};

    static constexpr auto kFields = std::make_tuple(
        layout::field(&PmtDefaults::reserved0, 0), layout::field(&PmtDefaults::instrument, 1),
        layout::field(&PmtDefaults::control_volts, 2), layout::field(&PmtDefaults::reserved6, 6));

    std::array<uint8_t, kSize> to_bytes() const { return layout::encode(*this); }
    static PmtDefaults from_bytes(const uint8_t* p) { return layout::decode<PmtDefaults>(p); }
    bool operator==(const PmtDefaults&) const = default;
};

// GET_DIC_CONFIG reply / SET_DIC_CONFIG request, 9 bytes: the conductivity cell of a DIC sensor.
struct ConductivityDefaults {
    static constexpr std::size_t kSize = 9;
    uint8_t reserved0 = 0;
    uint8_t rx_gain = 0;
    float offset_volts = 0;
    uint16_t frequency_khz = 0;
    uint8_t excitation_percent = 0;

    static constexpr auto kFields = std::make_tuple(
        layout::field(&ConductivityDefaults::reserved0, 0), layout::field(&ConductivityDefaults::rx_gain, 1),
        layout::field(&ConductivityDefaults::offset_volts, 2),
        layout::field(&ConductivityDefaults::frequency_khz, 6),
        layout::field(&ConductivityDefaults::excitation_percent, 8));

    std::array<uint8_t, kSize> to_bytes() const { return layout::encode(*this); }
    static ConductivityDefaults from_bytes(const uint8_t* p) { return layout::decode<ConductivityDefaults>(p); }
    bool operator==(const ConductivityDefaults&) const = default;
};

CommandStatus get_optics_defaults(HidLink& link, OpticsDefaults& out);
CommandStatus set_optics_defaults(HidLink& link, const OpticsDefaults& defaults);
CommandStatus get_pump_defaults(HidLink& link, PumpDefaults& out);
CommandStatus set_pump_defaults(HidLink& link, const PumpDefaults& defaults);
CommandStatus get_pmt_defaults(HidLink& link, PmtDefaults& out);
CommandStatus set_pmt_defaults(HidLink& link, const PmtDefaults& defaults);
CommandStatus get_conductivity_defaults(HidLink& link, ConductivityDefaults& out);
CommandStatus set_conductivity_defaults(HidLink& link, const ConductivityDefaults& defaults);

// ---- "Configure Optics, Valves & Pump Defaults" ----------------------------------------------

namespace optics_text {
inline constexpr const char* kTitle = "Configure Optics, Valves & Pump Defaults";
inline constexpr const char* kOpenCaption = "Configure Defaults";
inline constexpr const char* kOpenFailed = "Unable to get existing defaults from sensor";
inline constexpr const char* kSaveCaption = "Save";
inline constexpr const char* kSaved = "Settings saved";
inline constexpr const char* kSaveFailed = "Failed to save settings";

inline constexpr const char* kLedTip = "LED current (0mA-48mA)";
inline constexpr const char* kPhotodiodeTip = "A5V power supply to photodiodes";
inline constexpr const char* kPmtInstrumentTip = "Photomultiplier Tube (PMT)";
inline constexpr const char* kValveSpikeTip = "Duration 12V spike voltage before reverting to 6V";
inline constexpr const char* kDicFrequencyTip = "Frequency (KHz) for conductivity sensing (DIC only)";
inline constexpr const char* kDicExcitationTip = "Excitation (%) for conductivity sensing (DIC only)";
inline constexpr const char* kDicOffsetTip = "Offset (V) for conductivity sensing (DIC only)";
inline constexpr const char* kRxGainTip = "RXGAIN for conductivity sensing (DIC only)";
inline constexpr const char* kPumpCurrentTip = "Motor winding current limit (10ma-1600mA)";
inline constexpr const char* kStepPeriodTip = "Motor step period (2us-131071us)";
inline constexpr const char* kMicrosteppingTip = "Motor micro-stepping level";
inline constexpr const char* kDirectionTip = "Pump direction";
inline constexpr const char* kStopConditionTip = "How sensor should detect end of pump stroke";
inline constexpr const char* kHallInjectTip = "Hall stop value (injecting 1-4095)";
inline constexpr const char* kHallWithdrawTip = "Hall stop value (withdrawing 1-4095)";
inline constexpr const char* kTimeoutTip = "Pump stop time or Hall stop timeout (s)";
inline constexpr const char* kHallPowerTip = "A5V power supply to Hall Effect sensors";
inline constexpr const char* kContinuousTip = "Automatically switch direction and re-start at end of each stroke";
inline constexpr const char* kSaveTip = "Save defaults to sensor";
inline constexpr const char* kStartTip = "Start/Stop optics, valves and pump";
inline constexpr const char* kShowVoltsTip = "Display analogue outputs here in volts (0-5V)";
}  // namespace optics_text

// A combo box entry: its text and the value it stands for, in list order.
struct ComboEntry {
    const char* text;
    uint8_t value;
};
inline constexpr std::array<ComboEntry, 2> kPmtInstruments{{{"None", PmtDefaults::kInstrumentNone},
                                                             {"H10492 (Hamamatsu)", PmtDefaults::kInstrumentH10492}}};
inline constexpr std::array<ComboEntry, 2> kPumpDirections{{{"Inject", 0}, {"Withdraw", 1}}};
inline constexpr std::array<ComboEntry, 5> kMicrostepping{{{"16", 0}, {"8", 1}, {"4", 2}, {"2", 3}, {"1", 4}}};
inline constexpr uint8_t kPumpStopHall = 0;
inline constexpr uint8_t kPumpStopStepCount = 1;
inline constexpr uint8_t kPumpStopTimeout = 2;
inline constexpr std::array<ComboEntry, 3> kStopConditions{
    {{"Hall Sensors", kPumpStopHall}, {"Timeout", kPumpStopTimeout}, {"Step Count", kPumpStopStepCount}}};

// Limits applied when the controls are read.
inline constexpr uint32_t kLedMaxMicroamps = 48000;
inline constexpr float kPmtMinVolts = 0.5f;
inline constexpr float kPmtMaxVolts = 1.1f;
inline constexpr uint32_t kDicMinKhz = 20, kDicMaxKhz = 2000;
inline constexpr uint32_t kDicMaxPercent = 100;
inline constexpr uint32_t kPumpMinMa = 10, kPumpMaxMa = 1600;
inline constexpr uint32_t kStepMinUs = 2, kStepMaxUs = 131071;
inline constexpr uint32_t kHallMin = 1, kHallMax = 4095;
inline constexpr uint32_t kValveSpikeMaxMs = 3000;

// Everything the dialog reads and writes, with what the read found out.
struct OpticsPumpBlocks {
    OpticsDefaults optics;
    ChemistryConfig chemistry;
    PumpDefaults pump;
    PmtDefaults pmt;
    ConductivityDefaults conductivity;
    bool pmt_flag = false;  // the sensor has a PMT block (374 answered)
    bool dic_flag = false;  // a DIC sensor whose conductivity block was read
    bool operator==(const OpticsPumpBlocks&) const = default;
};

// The read made when the dialog opens and after a save: 368, 400 and 352 (each only after the one
// before succeeded; true only when all three did), then 374 whatever happened, then 372 for a DIC
// chemistry. A successful 374 or 372 sets its flag; a failed one leaves its flag as it was. A block
// is replaced only by a successful read: one known good (its flag set) keeps its values, any other
// is all zeros, so a failed read never leaves half a voltage behind to be saved later.
bool read_optics_pump(HidLink& link, OpticsPumpBlocks& blocks);

// The writes of "Save": 369, then 375 with the PMT flag, 373 with the DIC flag, then 353, ending at
// the first failure (later blocks are not written). True when every write succeeded.
bool write_optics_pump(HidLink& link, const OpticsPumpBlocks& blocks);

// The dialog's controls as values: edits as their texts, check boxes, combo boxes as the values of
// their selected entries.
struct OpticsPumpControls {
    std::array<std::string, 4> led_ma;
    bool photodiode_power = false;
    uint8_t pmt_instrument = 0;
    std::string pmt_volts;
    std::string dic_frequency;
    std::string dic_excitation;
    std::string dic_offset;
    bool dic_rx_gain = false;
    std::string pump_current;
    std::string step_period;
    uint8_t microstepping = 0;
    uint8_t direction = 0;
    uint8_t stop_condition = kPumpStopHall;
    std::string hall_inject;
    std::string hall_withdraw;
    std::string timeout;
    bool hall_power = false;
    std::string valve_spike;
    bool operator==(const OpticsPumpControls&) const = default;
};

OpticsPumpControls fill_optics_pump_controls(const OpticsPumpBlocks& blocks);
// A stop condition chosen: "Hall Sensors" also turns the Hall sensors' supply on.
void choose_stop_condition(OpticsPumpControls& controls, uint8_t stop_condition);
// Reads the controls into the blocks with every limit applied; the fields no control shows are
// written as the sensor expects (optics bytes 0 and 1 as 0 and 1, the step count and reserved bytes
// as 0). With instrument H10492 the voltage text is rewritten with the limited value. The
// conductivity block is read from its controls only when `dic_flag` is set.
void read_optics_pump_controls(OpticsPumpControls& controls, OpticsPumpBlocks& blocks);

// Limits, each on the text of one edit.
// An integer edit: unsigned decimal digits only (blanks around them allowed), saturating; an empty
// or unreadable entry is 0.
uint64_t unsigned_entry(std::string_view text);
// LED current typed in mA to microamperes: truncated, at most 48000; a negative or unreadable entry
// is 0.
uint16_t led_microamps(std::string_view ma_text);
float pmt_volts(std::string_view text, uint8_t instrument);
uint16_t dic_frequency(std::string_view text);
uint8_t dic_excitation(std::string_view text);
uint16_t pump_current(std::string_view text);
uint32_t step_period(std::string_view text);
uint16_t hall_stop(std::string_view text);
uint32_t pump_timeout(std::string_view text);
uint16_t valve_spike(std::string_view text);

// Texts shown in the edits.
std::string led_text(uint16_t microamps);  // "%.3f" mA
std::string pmt_volts_text(float volts);   // "%.5f"
std::string dic_offset_text(float volts);  // "%.4f" of value + 0.00001
// A channel reading: the converter code, or its volts with "%.5f".
std::string channel_text(uint16_t code, bool as_volts);

// Which controls are enabled. Outside a test the rules follow the flags and controls; during one
// only "Start"/"Stop" and "Show as volts" are.
struct OpticsPumpEnabling {
    bool settings = true;  // LED edits, photodiode power, valve spike, pump current, step period,
                           // micro-stepping, direction, stop condition, "Save", the three test boxes
    bool pmt_instrument = false;
    bool pmt_volts = false;
    bool dic = false;  // frequency, excitation, offset, RXGAIN
    bool hall_stops = false;
    bool timeout = false;
    bool hall_power = false;
    bool valves = false;  // the sixteen valve boxes
    bool pump_continuously = false;
    bool start = false;
    bool show_volts = false;
    bool operator==(const OpticsPumpEnabling&) const = default;
};

struct EnablingInputs {
    bool pmt_flag = false;
    bool dic_flag = false;
    uint8_t pmt_instrument = 0;
    uint8_t stop_condition = kPumpStopHall;
    bool test_valves = false;
    bool test_optics = false;
    bool test_pump = false;
    bool testing = false;
};
OpticsPumpEnabling optics_pump_enabling(const EnablingInputs& in);

}  // namespace rivulet
