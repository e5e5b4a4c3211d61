/*
 * Maps each configuration record type to a constexpr tuple of (field name, member pointer) pairs,
 * which the JSON code expands with std::apply both to write and to read records. RIVULET_NAMES
 * specialises Names for one record, and N names a member of that record through the
 * specialisation's Record alias. HasNames tells the JSON code which types are written as objects.
 * names_cover_layout compares each list with the record's kFields at compile time, and the
 * static_asserts at the end apply it to every record listed.
 */
#pragma once
// The names of the configuration records' fields in files: each record's members once more, by
// name. A list must name every field of the record's byte layout exactly once, or it does not
// compile, so that no field is ever left out of a file.
#include <tuple>
#include <type_traits>

#include "params/chemistry_config.h"
#include "params/chemistry_params.h"
#include "settings/clock_schedule.h"
#include "settings/optics_pump.h"
#include "settings/platform.h"
#include "settings/serial.h"
#include "statemachine/state_record.h"

namespace rivulet::config_names {

// name is the JSON key. member is used as v.*member both to read a field when writing and to
// assign it when reading.
template <typename R, typename T>
struct Named {
    const char* name;
    T R::*member;
};

// A member named as it is spelt.
#define RIVULET_NAMED(R, m) ::rivulet::config_names::Named<R, decltype(R::m)>{#m, &R::m}

// Only declared, so a type without a specialisation has no list, and HasNames is false for it.
template <typename R>
struct Names;  // static constexpr auto list: a tuple of Named

// True only where a specialisation is visible. to_json and from_json use it to choose the object
// form.
template <typename R>
concept HasNames = requires { Names<R>::list; };

// `using Record = R` lets N(m) in the argument list name members without repeating the record
// type. The list is constexpr, so std::apply expands it at compile time.
#define RIVULET_NAMES(R, ...)                                          \
    template <>                                                        \
    struct Names<R> {                                                  \
        using Record = R;                                              \
        static constexpr auto list = std::make_tuple(__VA_ARGS__);     \
    }
// Meaningful only inside RIVULET_NAMES arguments, where Record is the alias. It is undefined after
// the lists, so the short name does not leak to files that include this header.
#define N(m) RIVULET_NAMED(Record, m)

// clang-format off
RIVULET_NAMES(ChemistryConfig, N(reserved0), N(chemistry_type), N(sample_interval_ms), N(multiplexer),
              N(auto_deploy_start), N(manual_flush_start), N(manual_prime_start), N(manual_deploy_start),
              N(special_start), N(reserved14));
// Each list's order is the key order in written files. Reading accepts keys in any order, because
// from_json looks each field up by name.
RIVULET_NAMES(GenericParams, N(reserved0), N(sample_intake_state), N(sample_measurement_state), N(offset), N(scale));
RIVULET_NAMES(NutrientParams, N(layout_version), N(sensor_version), N(output_channel), N(sample_intake_state),
              N(sample_measurement_state), N(blank_measurement_state), N(standard1_measurement_state),
              N(standard2_measurement_state), N(standard1_nanomolar), N(standard2_nanomolar),
              N(standard_adjustment), N(processing_trigger), N(optical_correction), N(oc_sample_state),
              N(oc_blank_state), N(drift_correction), N(drift_monitor_channel), N(measurement_channel),
              N(monitoring_channel));
RIVULET_NAMES(PhParams, N(layout_version), N(sensor_version), N(input_channel_434), N(input_channel_578),
              N(sample_intake_state), N(sample_measurement_state), N(blank_start_offset_s), N(blank_end_offset_s),
              N(absorbance_min_434), N(absorbance_max_578), N(dph_dt), N(r_adjust_scale), N(r_adjust_offset),
              N(t1_adjust_scale), N(t2_adjust_scale));
RIVULET_NAMES(TaParams, N(reserved0), N(sensor_version), N(measurement_channel), N(monitoring_channel_led1),
              N(monitoring_channel_led2), N(sample_intake_state), N(blank_state_led1), N(blank_state_led2),
              N(sample_state_led1), N(sample_state_led2), N(processing_trigger), N(ct), N(reserved15),
              N(acid_molarity), N(pka), N(e1), N(e2), N(e3));
RIVULET_NAMES(DicInlet, N(type), N(intake_state), N(measurement_state), N(crm_value));
RIVULET_NAMES(DicParams, N(reserved0), N(sensor_version), N(reserved2), N(inlets));
RIVULET_NAMES(AmmoniaParams, N(word));
RIVULET_NAMES(OpticsDefaults, N(reserved0), N(reserved1), N(photodiode_power), N(led_current_ua));
RIVULET_NAMES(PmtDefaults, N(reserved0), N(instrument), N(control_volts), N(reserved6));
RIVULET_NAMES(ConductivityDefaults, N(reserved0), N(rx_gain), N(offset_volts), N(frequency_khz),
              N(excitation_percent));
RIVULET_NAMES(PumpDefaults, N(reserved0), N(direction), N(winding_current_ma), N(step_period_us), N(microstepping),
              N(stop_condition), N(hall_stop_inject), N(hall_stop_withdraw), N(step_count), N(stop_time_s),
              N(hall_power), N(valve_spike_ms));
RIVULET_NAMES(Rs232Config, N(reserved0), N(baud), N(parity), N(data_bits), N(stop_bits), N(protocol), N(mode));
RIVULET_NAMES(Rs485Config, N(reserved0), N(baud), N(parity), N(data_bits), N(stop_bits), N(protocol),
              N(slave_address), N(poll_rate_s));
RIVULET_NAMES(PlatformDefaults, N(layout_version), N(dive), N(salinity), N(temperature), N(oxygen), N(depth),
              N(direction), N(time_offset), N(p1), N(p2), N(p3));
RIVULET_NAMES(ThermistorCalibration, N(reserved0), N(input_channel), N(a), N(b), N(c), N(d));
RIVULET_NAMES(MeasurementSchedule, N(version), N(interval_kind), N(start_time), N(stop_enabled), N(stop_time),
              N(interval_value));
RIVULET_NAMES(CounterTrigger, N(increment), N(max_value), N(goto_state), N(kind));
RIVULET_NAMES(DepthTrigger, N(reserved0), N(level), N(goto_state), N(reserved3));
RIVULET_NAMES(StateRecord, N(format), N(valves_open), N(led_on), N(hall_power), N(photodiode_power), N(pump_on),
              N(pump_direction), N(winding_current_ma), N(step_period_us), N(microstepping), N(stop_condition),
              N(reserved23), N(hall_timeout_next), N(step_count), N(stop_time_s), N(rec), N(sync_value),
              N(default_next), N(counters), N(diving_trigger), N(climbing_trigger), N(delay_s),
              N(wait_for_schedule), N(mode));
// clang-format on

#undef N
#undef RIVULET_NAMES
#undef RIVULET_NAMED

// ---- The check that a list names each field of the layout once

template <typename R, typename T, typename U>
constexpr bool same_member(T R::*a, U R::*b) {
    // Member pointers of different types cannot be compared with ==, so members of different types
    // count as different; same-typed pointers are compared directly.
    if constexpr (std::is_same_v<T, U>)
        return a == b;
    else
        return false;
}

template <typename R>
constexpr bool names_cover_layout() {
    // The first test is that the list and kFields have the same number of entries. kFields is a
    // tuple whose entries carry a member pointer.
    constexpr std::size_t named = std::tuple_size_v<decltype(Names<R>::list)>;
    constexpr std::size_t fields = std::tuple_size_v<std::remove_const_t<decltype(R::kFields)>>;
    if (named != fields) return false;
    bool each_once = true;
    std::apply(
        [&](const auto&... n) {
            // Counts how many kFields entries point to the same member as the given name. The fold
            // requires a count of exactly one for every name in the list.
            const auto count = [](const auto& name) {
                int matches = 0;
                std::apply([&](const auto&... f) { ((matches += same_member(name.member, f.member) ? 1 : 0), ...); },
                           R::kFields);
                return matches;
            };
            ((each_once = each_once && count(n) == 1), ...);
        },
        Names<R>::list);
    return each_once;
}

// These run wherever this header is included, so a list that does not match its layout stops
// compilation.
static_assert(names_cover_layout<ChemistryConfig>());
static_assert(names_cover_layout<GenericParams>());
static_assert(names_cover_layout<NutrientParams>());
static_assert(names_cover_layout<PhParams>());
static_assert(names_cover_layout<TaParams>());
static_assert(names_cover_layout<DicInlet>());
static_assert(names_cover_layout<DicParams>());
static_assert(names_cover_layout<AmmoniaParams>());
static_assert(names_cover_layout<OpticsDefaults>());
static_assert(names_cover_layout<PmtDefaults>());
static_assert(names_cover_layout<ConductivityDefaults>());
static_assert(names_cover_layout<PumpDefaults>());
static_assert(names_cover_layout<Rs232Config>());
static_assert(names_cover_layout<Rs485Config>());
static_assert(names_cover_layout<PlatformDefaults>());
static_assert(names_cover_layout<ThermistorCalibration>());
static_assert(names_cover_layout<MeasurementSchedule>());
static_assert(names_cover_layout<CounterTrigger>());
static_assert(names_cover_layout<DepthTrigger>());
static_assert(names_cover_layout<StateRecord>());

}  // namespace rivulet::config_names
