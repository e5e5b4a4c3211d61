/*
 * Backs two small dialogs: one edits the seven start-state bytes inside the chemistry
 * configuration, the other edits the sensor's name and serial in the identity record. The
 * start-state dialog opens with open_start_states and turns each stored byte into a tick box and a
 * number with start_state_edit. On save it writes the whole configuration with the edited bytes
 * patched in, so the other chemistry settings go back exactly as read. The identification save
 * reads the identity record fresh, changes only the name, serial and format, writes it, and reads
 * it back.
 */
#include "settings/start_states.h"

#include <algorithm>

#include "link/catalogue.h"
#include "link/command.h"
#include "util/le.h"

namespace rivulet {

std::optional<StartStatesSession> open_start_states(HidLink& link, UserMessages& ui, bool toggle) {
    StartStatesSession s;
    if (get_chemistry_config(link, s.config) != status::kOk) {
        ui.show("State Machine Control States", "Unable to read State Machine Control States from sensor.");
        return std::nullopt;
    }
    std::array<uint8_t, 2> count{};
    const uint8_t unused = 0;
    // The count request carries a single zero byte. A failed or zero count leaves highest_state
    // empty, which turns off the red check; a count of 5 gives a highest state of 4.
    if (command_exchange(link, GET_STATE_COUNT, {&unused, 1}, count) == status::kOk && le::u16(count.data()) > 0)
        s.highest_state = le::u16(count.data()) - 1u;
    // The toggle flips automatic start: a set state becomes none, and none becomes state 0.
    if (toggle)
        s.config.auto_deploy_start = s.config.auto_deploy_start != kStartStateNone ? kStartStateNone : 0;
    return s;
}

StartStateEdit start_state_edit(uint8_t stored) {
    return stored == kStartStateNone ? StartStateEdit{false, 0} : StartStateEdit{true, stored};
}

bool start_state_red(const StartStatesSession& s, const StartStateEdit& e) {
    // A row is red only when it is ticked and its value is above the highest known state. With the
    // count unknown, no row is red.
    return e.ticked && s.highest_state && e.value > *s.highest_state;
}

uint8_t start_state_value(const StartStateEdit& e) {
    return e.ticked ? static_cast<uint8_t>(std::min<uint32_t>(e.value, 254)) : kStartStateNone;
}

bool save_start_states(HidLink& link, UserMessages& ui, StartStatesSession& s, const std::array<StartStateEdit, 7>& rows) {
    ChemistryConfig c = s.config;
    // The row byte numbers 7..13 are shifted down to the start-state indices 0..6.
    for (std::size_t i = 0; i < rows.size(); ++i) c.set_start_state_byte(kStartStateRows[i].byte - 7, start_state_value(rows[i]));
    if (set_chemistry_config(link, c) != status::kOk) {
        ui.show("Save", "Failed to write State Machine Control States from sensor.");
        return false;
    }
    // The session takes the written copy only after a successful write, so a failed save leaves it
    // as it was when opened.
    s.config = c;
    return true;
}

int start_states_result(const ChemistryConfig& c) { return c.auto_deploy_start != kStartStateNone ? 1 : 0; }

std::optional<IdentityRecord> open_identification(HidLink& link, UserMessages& ui) {
    IdentityRecord r;
    if (get_identity(link, r) != status::kOk) {
        ui.show("Configure Sensor Name", "Unable to retrieve Sensor Name from device");
        return std::nullopt;
    }
    r.terminator = 0;
    return r;
}

bool identification_name_valid(std::string_view name) { return name.size() <= IdentityRecord::kNameLength; }
bool identification_serial_valid(uint64_t serial) { return serial <= 65535; }

void save_identification(HidLink& link, UserMessages& ui, std::string_view name, uint64_t serial,
                         IdentityRecord* read_back) {
    constexpr const char* kCaption = "Save";
    IdentityRecord r;
    // Reading first keeps every identity field the dialog does not edit. A kUnknownForm status
    // from either the read or the write gets the firmware-too-old message.
    CommandStatus st = get_identity(link, r);
    if (st == status::kOk) {
        r.set_name(name.substr(0, IdentityRecord::kNameLength));
        r.sensor_serial = static_cast<uint16_t>(std::min<uint64_t>(serial, 65535));
        r.format = 2;
        st = set_identity(link, r);
    }
    if (st == status::kUnknownForm) {
        ui.show(kCaption, "Failed to save settings (firmware is too old for GUI)");
        return;
    }
    if (st != status::kOk) {
        ui.show(kCaption, "Failed to save settings");
        return;
    }
    IdentityRecord back;
    if (get_identity(link, back) != status::kOk) {
        ui.show(kCaption, "Failed to save settings");
        return;
    }
    if (read_back) *read_back = back;
    ui.show(kCaption, "Settings saved");
}

}  // namespace rivulet
