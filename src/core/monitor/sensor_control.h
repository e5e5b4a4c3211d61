#pragma once
// The "Sensor Control" group every output view carries: start modes from the chemistry
// configuration's start states, the Autostart check, and which controls are enabled.
#include <cstdint>
#include <string>
#include <vector>

#include "params/chemistry_config.h"

namespace rivulet {

// ConnectionFlags: bit 0 connected, bit 1 the sensor's state machine runs.
inline constexpr uint32_t kFlagConnected = 1;
inline constexpr uint32_t kFlagRunning = 2;

struct StartStateEntry {
    std::string label;
    uint8_t state;
    bool operator==(const StartStateEntry&) const = default;
};

// "Deploy", "Prime", "Flush", "Special1".."Special3", each only when its start state is set.
std::vector<StartStateEntry> start_mode_entries(const ChemistryConfig& config);
bool autostart_checked(const ChemistryConfig& config);

// Used when the chemistry configuration can't be read: every start state is absent, so that no
// start mode is offered and Autostart reads unchecked, rather than inventing modes at state 0.
ChemistryConfig unreadable_chemistry_config();

struct SensorControlEnabling {
    bool start_mode = false;
    bool start = false;
    bool stop = false;
    bool pause = false;
    bool autostart = true;
    bool operator==(const SensorControlEnabling&) const = default;
};
SensorControlEnabling sensor_control_enabling(uint32_t flags, std::size_t start_modes);

}  // namespace rivulet
