#pragma once
// "State Machine Start States" and "Configure Sensor Identification": the two small dialogs that
// edit parts of records owned elsewhere (the chemistry configuration's start states, the identity).
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "link/hid_link.h"
#include "link/identity.h"
#include "settings/chemistry.h"
#include "util/messages.h"

namespace rivulet {

struct StartStateRow {
    const char* caption;
    int byte;  // byte of ChemistryConfig
};
inline constexpr std::array<StartStateRow, 7> kStartStateRows{{
    {"Automatic Deployment Start State", 7},
    {"Manual Flushing Start State", 8},
    {"Manual Priming Start State", 9},
    {"Manual Deployment Start State", 10},
    {"Manual Special1 Start State", 11},
    {"Manual Special2 Start State", 12},
    {"Manual Special3 Start State", 13},
}};

struct StartStatesSession {
    ChemistryConfig config;                // as read, with the toggle applied
    std::optional<unsigned> highest_state;  // count - 1, unknown when the count is 0 or unreadable
};

// Reads the configuration and the state count; with `toggle`, switches automatic start on or off.
// On failure shows "Unable to read State Machine Control States from sensor." (the dialog closes).
std::optional<StartStatesSession> open_start_states(HidLink& link, UserMessages& ui, bool toggle);

struct StartStateEdit {
    bool ticked = false;
    uint32_t value = 0;  // as typed
};
StartStateEdit start_state_edit(uint8_t stored);  // ticked unless 0xFF; 0 shown when not set
bool start_state_red(const StartStatesSession& s, const StartStateEdit& e);
uint8_t start_state_value(const StartStateEdit& e);  // 0xFF unticked, else capped at 254

// Writes the whole configuration with the rows' values; on failure shows "Failed to write State
// Machine Control States from sensor." and returns false (the dialog stays open).
bool save_start_states(HidLink& link, UserMessages& ui, StartStatesSession& s,
                       const std::array<StartStateEdit, 7>& rows);
// 1 when the automatic deployment start state is set, else 0.
int start_states_result(const ChemistryConfig& c);

// Identification.
std::optional<IdentityRecord> open_identification(HidLink& link, UserMessages& ui);
bool identification_name_valid(std::string_view name);
bool identification_serial_valid(uint64_t serial);
// Saves, reads back, and shows the outcome; the dialog closes afterwards in every case.
void save_identification(HidLink& link, UserMessages& ui, std::string_view name, uint64_t serial,
                         IdentityRecord* read_back);

}  // namespace rivulet
