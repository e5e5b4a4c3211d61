/*
 * Holds the simulator window's choice tables and the pure functions that normalise a setup and
 * derive which controls are enabled. Setup changes go through setup_for_platform or
 * setup_for_direction. Both end in clamp_simulator_setup, so every setup they return has valid
 * list codes and intervals. simulator_control_states reads the same setup together with a running
 * flag. start_run_kind and download_run_kind decide both which run a button starts and whether
 * that button is enabled. simulator_serial_settings turns the serial part into port settings for a
 * run.
 */
#include "simulator/settings.h"

#include <algorithm>
#include <array>

#include "util/format.h"

namespace rivulet {

namespace {

// The codes match the PlatformType enumerators, so is_choice on the cast enum checks that the
// stored value is one this list can show.
constexpr std::array kPlatformTypes{
    SimulatorChoice{"None", 0},         SimulatorChoice{"Seaglider", 1},     SimulatorChoice{"BRIDGES", 2},
    SimulatorChoice{"Storm Logger", 3}, SimulatorChoice{"ETI", 4},           SimulatorChoice{"Slocum Glider", 5},
    SimulatorChoice{"SenseOCEAN", 6},
};
constexpr std::array kDirections{
    SimulatorChoice{"Fixed", 0},  SimulatorChoice{"Surfaced", 1}, SimulatorChoice{"Hovering", 2},
    SimulatorChoice{"Diving", 3}, SimulatorChoice{"Climbing", 4}, SimulatorChoice{"Alternating", 5},
};
constexpr std::array kBaudRates{
    SimulatorChoice{"9600", 9600},   SimulatorChoice{"14400", 14400}, SimulatorChoice{"19200", 19200},
    SimulatorChoice{"38400", 38400}, SimulatorChoice{"57600", 57600}, SimulatorChoice{"115200", 115200},
};
constexpr std::array kDataBits{
    SimulatorChoice{"5", 5},
    SimulatorChoice{"6", 6},
    SimulatorChoice{"7", 7},
    SimulatorChoice{"8", 8},
};
// Stop bits use the codes 0 and 2, not 1 and 2, so a stored 1 fails is_choice and is reset to 0.
constexpr std::array kStopBits{SimulatorChoice{"1", 0}, SimulatorChoice{"2", 2}};
constexpr std::array kParities{
    SimulatorChoice{"None", static_cast<uint32_t>(LineParity::None)},
    SimulatorChoice{"Even", static_cast<uint32_t>(LineParity::Even)},
    SimulatorChoice{"Odd", static_cast<uint32_t>(LineParity::Odd)},
    SimulatorChoice{"Space", static_cast<uint32_t>(LineParity::Space)},
    SimulatorChoice{"Mark", static_cast<uint32_t>(LineParity::Mark)},
};

bool is_choice(std::span<const SimulatorChoice> choices, uint32_t code) {
    return std::any_of(choices.begin(), choices.end(), [&](const SimulatorChoice& c) { return c.code == code; });
}

bool one_of(PlatformType type, std::initializer_list<PlatformType> types) {
    return std::find(types.begin(), types.end(), type) != types.end();
}

}  // namespace

std::span<const SimulatorChoice> platform_type_choices() { return kPlatformTypes; }
std::span<const SimulatorChoice> direction_choices() { return kDirections; }
std::span<const SimulatorChoice> baud_rate_choices() { return kBaudRates; }
std::span<const SimulatorChoice> data_bits_choices() { return kDataBits; }
std::span<const SimulatorChoice> stop_bits_choices() { return kStopBits; }
std::span<const SimulatorChoice> parity_choices() { return kParities; }

// Taking int64_t lets an entry beyond the int32_t range clamp instead of wrapping: 0 gives 1, and
// 100000 gives 99999.
int32_t clamp_simulator_interval(int64_t seconds) {
    return static_cast<int32_t>(std::clamp<int64_t>(seconds, kSimulatorIntervalMin, kSimulatorIntervalMax));
}

// For example, 70000 becomes 65535, and 300 is kept.
uint16_t clamp_dive_number(uint64_t value) {
    return static_cast<uint16_t>(std::min<uint64_t>(value, kSimulatorDiveNumberMax));
}

uint32_t clamp_slave_address(uint64_t value) {
    return static_cast<uint32_t>(std::min<uint64_t>(value, kSimulatorSlaveAddressMax));
}

// An invalid code is replaced by the field's default rather than moved to a neighbouring entry, so
// a baud of 12345 becomes 9600 and a data-bit count of 9 becomes 8. The port index is only floored
// at 0, because the length of the port list is not known here.
void clamp_simulator_setup(SimulatorSetup& setup) {
    SimulatorSettings& s = setup.settings;
    SimulatorSerial& c = setup.serial;
    if (!is_choice(kPlatformTypes, static_cast<uint32_t>(s.platform_type))) s.platform_type = PlatformType::None;
    if (!is_choice(kDirections, static_cast<uint32_t>(s.direction))) s.direction = DiveDirection::Fixed;
    s.update_interval_s = clamp_simulator_interval(s.update_interval_s);
    s.sample_interval_s = clamp_simulator_interval(s.sample_interval_s);
    if (c.port_index < 0) c.port_index = 0;
    if (!is_choice(kBaudRates, c.baud)) c.baud = 9600;
    if (!is_choice(kDataBits, c.data_bits)) c.data_bits = 8;
    if (!is_choice(kStopBits, c.stop_bits)) c.stop_bits = 0;
    if (!is_choice(kParities, c.parity)) c.parity = static_cast<uint32_t>(LineParity::None);
    c.slave_address = clamp_slave_address(c.slave_address);
}

// `current` is taken by value, so the caller's setup changes only when the caller assigns the
// result.
SimulatorSetup setup_for_platform(PlatformType type, SimulatorSetup current) {
    SimulatorSettings& s = current.settings;
    s.platform_type = type;
    // The whole serial part is replaced, so a chosen port and the override tick are reset along
    // with the line settings.
    SimulatorSerial serial;  // port 0, override off, 9600 8N1, slave address 0
    if (type == PlatformType::SenseOcean) {
        serial.baud = 19200;
        serial.parity = static_cast<uint32_t>(LineParity::Even);
        serial.slave_address = kSenseOceanSlaveAddress;
    }
    current.serial = serial;
    // Direction and sampling are overwritten on every platform change, while depths, rates and the
    // other environment values carry over.
    s.direction = one_of(type, {PlatformType::Seaglider, PlatformType::Bridges, PlatformType::SlocumGlider})
                      ? DiveDirection::Alternating
                      : DiveDirection::Fixed;
    s.sampling_enabled = type == PlatformType::Bridges;
    clamp_simulator_setup(current);
    return current;
}

SimulatorSetup setup_for_direction(DiveDirection direction, SimulatorSetup current) {
    current.settings.direction = direction;
    // Only Surfaced forces a depth; every other direction leaves both depths as they were.
    if (direction == DiveDirection::Surfaced) current.settings.min_depth_m = 0;
    clamp_simulator_setup(current);
    return current;
}

// While running, every flag stays false except stop. For example, Seaglider diving with sampling
// unticked and override off turns on direction, min_depth, max_depth, rates, start and download.
// Salinity, sample_interval, line_settings and slave_address stay off.
SimulatorControlStates simulator_control_states(const SimulatorSetup& setup, bool running) {
    SimulatorControlStates on;
    if (running) {
        on.stop = true;
        return on;
    }
    using P = PlatformType;
    using D = DiveDirection;
    const P type = setup.settings.platform_type;
    const D dir = setup.settings.direction;
    const bool glider = one_of(type, {P::Seaglider, P::Bridges, P::SlocumGlider});
    const bool sampling_glider = one_of(type, {P::Seaglider, P::Bridges});
    on.platform_type = true;
    on.dive_number = glider;
    on.pressures = glider;
    // None and Storm Logger get no direction, which also turns off both depths and the rates
    // below.
    on.direction = type != P::None && type != P::StormLogger;
    on.min_depth = on.direction && dir != D::Surfaced;
    // Maximum depth and the rates are enabled only for the directions that move between depths.
    on.max_depth = on.direction && (dir == D::Diving || dir == D::Climbing || dir == D::Alternating);
    on.rates = on.max_depth;
    on.salinity = one_of(type, {P::Eti, P::SlocumGlider, P::SenseOcean});
    on.temperature = on.salinity;
    on.update_interval = type != P::None;
    on.serial_port = type != P::None;
    on.override_settings = type != P::None;
    on.enable_sampling = sampling_glider;
    on.download = download_run_kind(type).has_value();
    // The listed non-sampling types always have a sample interval. Seaglider and BRIDGES have one
    // only while sampling is ticked.
    on.sample_interval = one_of(type, {P::StormLogger, P::Eti, P::SlocumGlider, P::SenseOcean}) ||
                         (sampling_glider && setup.settings.sampling_enabled);
    // Follows the override tick alone, whatever the platform type.
    on.line_settings = setup.serial.override_settings;
    on.slave_address = setup.serial.override_settings && type == P::SenseOcean;
    on.start = start_run_kind(type).has_value();
    on.stop = false;
    return on;
}

const char* serial_group_title(PlatformType type) {
    if (type == PlatformType::None) return "Serial Communication Parameters";
    if (type == PlatformType::SenseOcean) return "RS485 Communication Parameters";
    return "RS232 Communication Parameters";
}

// None, Storm Logger, Slocum Glider and SenseOCEAN map to no run, which keeps Start disabled for
// them.
std::optional<SimulatorRunKind> start_run_kind(PlatformType type) {
    switch (type) {
    case PlatformType::Seaglider:
    case PlatformType::Bridges:
        return SimulatorRunKind::Glider;
    case PlatformType::Eti:
        return SimulatorRunKind::CommandSentence;
    default:
        return std::nullopt;
    }
}

std::optional<SimulatorRunKind> download_run_kind(PlatformType type) {
    if (type == PlatformType::Seaglider || type == PlatformType::Bridges) return SimulatorRunKind::Download;
    return std::nullopt;
}

// Port index, override tick and slave address do not go into the port settings, and the line
// fields are copied whatever override_settings holds.
SerialSettings simulator_serial_settings(const SimulatorSerial& serial) {
    SerialSettings s;
    s.baud = serial.baud;
    s.parity = serial.parity;
    s.data_bits = serial.data_bits;
    s.stop_bits = serial.stop_bits;
    s.read_timeout_ms = 500;
    s.write_timeout_ms = 500;
    return s;
}

std::string simulator_open_failure_text(const std::string& port_name) {
    return format("Can't open serial port %s - make sure no other application has it open", port_name.c_str());
}

}  // namespace rivulet
