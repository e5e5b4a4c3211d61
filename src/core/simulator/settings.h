#pragma once
// What the platform simulator's window holds, its choices, defaults, clamps and enabling rules,
// as data and pure functions: the window applies them, and a command-line front end can too.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "serial/line_settings.h"

namespace rivulet {

enum class PlatformType : uint8_t { None = 0, Seaglider, Bridges, StormLogger, Eti, SlocumGlider, SenseOcean };
enum class DiveDirection : uint8_t { Fixed = 0, Surfaced, Hovering, Diving, Climbing, Alternating };

// The simulated platform and its environment, read from the controls before every start.
struct SimulatorSettings {
    PlatformType platform_type = PlatformType::None;
    uint16_t dive_number = 0;
    int32_t min_depth_m = 0;
    int32_t max_depth_m = 0;
    int32_t dive_rate_cm_s = 0;
    int32_t climb_rate_cm_s = 0;
    DiveDirection direction = DiveDirection::Fixed;
    double salinity_psu = 0.0;
    double temperature_c = 0.0;
    int32_t p1 = 0;
    int32_t p2 = 0;
    int32_t p3 = 0;
    int32_t update_interval_s = 1;
    bool sampling_enabled = false;
    int32_t sample_interval_s = 1;
};

// The serial side of the window.
struct SimulatorSerial {
    int port_index = 0;  // into the port list
    bool override_settings = false;
    uint32_t baud = 9600;
    uint32_t data_bits = 8;
    uint32_t stop_bits = 0;  // 0 = one stop bit, 2 = two
    uint32_t parity = static_cast<uint32_t>(LineParity::None);
    uint32_t slave_address = 0;
};

struct SimulatorSetup {
    SimulatorSettings settings;
    SimulatorSerial serial;
};

// One entry of a drop-down list: its text and the code it stands for.
struct SimulatorChoice {
    const char* text;
    uint32_t code;
};

std::span<const SimulatorChoice> platform_type_choices();  // "None" .. "SenseOCEAN", code = PlatformType
std::span<const SimulatorChoice> direction_choices();      // "Fixed" .. "Alternating", code = DiveDirection
std::span<const SimulatorChoice> baud_rate_choices();      // 9600 .. 115200
std::span<const SimulatorChoice> data_bits_choices();      // 5 .. 8
std::span<const SimulatorChoice> stop_bits_choices();      // "1" = 0, "2" = 2
std::span<const SimulatorChoice> parity_choices();         // "None", "Even", "Odd", "Space", "Mark"

// Ranges of the numeric fields, and the clamps that put an entry into them.
inline constexpr int32_t kSimulatorIntervalMin = 1;
inline constexpr int32_t kSimulatorIntervalMax = 99999;
inline constexpr uint32_t kSimulatorDiveNumberMax = 65535;
inline constexpr uint32_t kSimulatorSlaveAddressMax = 255;
inline constexpr uint32_t kSenseOceanSlaveAddress = 71;

int32_t clamp_simulator_interval(int64_t seconds);  // 0 or less becomes 1, more than 99999 becomes 99999
uint16_t clamp_dive_number(uint64_t value);         // larger than 65535 becomes 65535
uint32_t clamp_slave_address(uint64_t value);       // larger than 255 becomes 255

// Puts every field into its range (intervals, dive number, slave address, the codes of the
// drop-down lists); what a reading of the controls goes through.
void clamp_simulator_setup(SimulatorSetup& setup);

// The setup after choosing `type`: the type's serial defaults (port 0, override off; 9600 baud,
// 8 data bits, one stop bit, no parity, slave address 0, or for SenseOCEAN 19200 baud, even
// parity and slave address 71), its direction ("Alternating" for the gliders and BRIDGES,
// "Fixed" otherwise) and sampling (ticked for BRIDGES only), everything else kept, all clamped.
// At opening the window applies it for "None".
SimulatorSetup setup_for_platform(PlatformType type, SimulatorSetup current);

// The setup after choosing a direction: "Surfaced" sets the minimum depth to 0.
SimulatorSetup setup_for_direction(DiveDirection direction, SimulatorSetup current);

// Which controls are enabled. While a run is active only Stop is.
struct SimulatorControlStates {
    bool platform_type = false;
    bool dive_number = false;
    bool pressures = false;  // P1, P2, P3
    bool direction = false;
    bool min_depth = false;
    bool max_depth = false;
    bool rates = false;  // dive and climb rates
    bool salinity = false;
    bool temperature = false;
    bool update_interval = false;
    bool serial_port = false;
    bool override_settings = false;
    bool enable_sampling = false;
    bool sample_interval = false;
    bool line_settings = false;  // baud rate, data bits, stop bits, parity
    bool slave_address = false;
    bool start = false;
    bool download = false;
    bool stop = false;
};
SimulatorControlStates simulator_control_states(const SimulatorSetup& setup, bool running);

// "Serial Communication Parameters" (None), "RS485 Communication Parameters" (SenseOCEAN),
// "RS232 Communication Parameters" (the others).
const char* serial_group_title(PlatformType type);

// The runs a window starts, and which one "Start" and "Download" start for a platform type.
enum class SimulatorRunKind { Glider, Download, CommandSentence };
std::optional<SimulatorRunKind> start_run_kind(PlatformType type);
std::optional<SimulatorRunKind> download_run_kind(PlatformType type);

// The port's line settings, with the runs' 500 ms read and write time-outs.
SerialSettings simulator_serial_settings(const SimulatorSerial& serial);

// The window's own texts.
inline constexpr const char* kSimulatorTitle = "Platform Simulator";
inline constexpr const char* kSimulatorExitQuestion = "Stop simulation?";
inline constexpr const char* kSimulatorExitCaption = "Exit";
inline constexpr const char* kSimulatorOpenCaption = "Connect";
// "Can't open serial port %s - make sure no other application has it open"
std::string simulator_open_failure_text(const std::string& port_name);

}  // namespace rivulet
