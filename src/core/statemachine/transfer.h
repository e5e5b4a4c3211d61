#pragma once
// The state table to and from the sensor, state by state, and the defaults blocks new states are
// made from. The table transfers take a progress callback and a stop token, so that they can run
// on a worker thread while the window shows "state i of n".
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

#include "link/hid_link.h"
#include "statemachine/state_machine.h"

namespace rivulet {

struct TransferOptions {
    // Called after each state with the number done and the total.
    std::function<void(int done, int total)> progress;
    // A stop request ends the transfer through its failure path.
    std::stop_token stop;
};

// "State %d of %d".
std::string transfer_progress_text(int done, int total);

// The table as read from the sensor, touching no model: ok false when any request failed, the
// count was above 255 or the transfer was stopped (the states are then empty).
struct SensorTableRead {
    bool ok = false;
    std::vector<StateRecord> states;
};
SensorTableRead read_sensor_table(HidLink& link, const TransferOptions& options = {});
// What a write left on the sensor. The sensor takes each state as it arrives, so a write that
// ends early leaves the first `written` states new and the rest of its table as it was.
struct SensorTableWrite {
    bool ok = false;
    int written = 0;  // states whose SET_STATE was answered with status 0
    int total = 0;
    bool stopped = false;  // ended by a stop request
    // The exchange of state `written` failed on the link (its answer was lost, late or the sensor
    // went): the sensor may have taken that state too.
    bool unconfirmed = false;
    // Some states were, or may have been, replaced but not all: the sensor holds a table that is
    // neither.
    bool incomplete() const { return !ok && (written > 0 || unconfirmed); }
};
// Sends SET_STATE for each state in order, the last-state flag on the last; stops at the first
// failure.
SensorTableWrite write_sensor_table(HidLink& link, std::span<const StateRecord> states,
                                    const TransferOptions& options = {});

// The whole read into the model: true on success (a count of 0 gives one default state); on a
// failure one default state, nothing partial kept. The baseline is not taken here.
bool state_machine_read_sensor(StateMachine& m, HidLink& link, const TransferOptions& options = {});
// States 0..last to the sensor; true when all of them were written.
bool state_machine_write_sensor(const StateMachine& m, HidLink& link, const TransferOptions& options = {});

// The defaults blocks when the editor opens: read from the sensor (link not null), each falling
// back to zeros with its supply on when its read fails; the fallbacks without a link.
StateMachineDefaults read_state_machine_defaults(HidLink* link);
void state_machine_read_defaults(StateMachine& m, HidLink* link);

}  // namespace rivulet
