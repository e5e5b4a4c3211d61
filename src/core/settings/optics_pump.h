#pragma once
// The optics and pump defaults blocks. The state machine takes its new states' pump settings and
// the LED and Hall displays from them.
#include <array>
#include <cstdint>

#include "link/frame.h"
#include "link/hid_link.h"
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

}  // namespace rivulet
