/*
 * Derives the Sensor Control group's choices from a chemistry configuration and the connection
 * flags: the offered start modes, the Autostart check, and which controls are enabled.
 */
#include "monitor/sensor_control.h"

namespace rivulet {

std::vector<StartStateEntry> start_mode_entries(const ChemistryConfig& c) {
    const std::pair<const char*, uint8_t> table[] = {
        {"Deploy", c.manual_deploy_start},  {"Prime", c.manual_prime_start},    {"Flush", c.manual_flush_start},
        {"Special1", c.special_start[0]}, {"Special2", c.special_start[1]}, {"Special3", c.special_start[2]},
    };
    std::vector<StartStateEntry> entries;
    // Entries keep the table's order, and any start state equal to kStartStateNone is left out.
    for (auto [label, state] : table)
        if (state != kStartStateNone) entries.push_back({label, state});
    return entries;
}

bool autostart_checked(const ChemistryConfig& c) { return c.auto_deploy_start != kStartStateNone; }

ChemistryConfig unreadable_chemistry_config() {
    ChemistryConfig c;
    // Indices 0 to 6 cover all seven start states, including manual_deploy_start, whose default is
    // 0 rather than kStartStateNone.
    for (int i = 0; i < 7; ++i) c.set_start_state_byte(i, kStartStateNone);
    return c;
}

SensorControlEnabling sensor_control_enabling(uint32_t flags, std::size_t start_modes) {
    const bool connected = flags & kFlagConnected;
    const bool running = flags & kFlagRunning;
    SensorControlEnabling e;
    // Start and its mode list need a connected, idle sensor and at least one mode; for example,
    // flags 3 (connected and running) disable both and enable Stop.
    e.start_mode = e.start = connected && start_modes > 0 && !running;
    e.stop = connected && running;
    e.pause = connected;
    e.autostart = true;
    return e;
}

}  // namespace rivulet
