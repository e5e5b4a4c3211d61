/*
 * Moves the state table over the HID link with one command exchange per state. A read asks for the
 * count, then fetches each record by its one-byte index. A write sends each record with its index
 * and a last-state flag. Both check the stop token before every exchange and call the progress
 * callback after every success. The wrappers load a read into a StateMachine or send its states,
 * and the defaults read tries the optics and pump blocks independently.
 */
#include "statemachine/transfer.h"

#include <array>

#include "link/catalogue.h"
#include "link/command.h"
#include "util/format.h"
#include "util/le.h"

namespace rivulet {

std::string transfer_progress_text(int done, int total) { return format("State %d of %d", done, total); }

// Every early return hands back the default result, with ok false and no states; the states read
// so far are dropped because they reach the result only after the loop.
SensorTableRead read_sensor_table(HidLink& link, const TransferOptions& options) {
    SensorTableRead result;
    // GET_STATE_COUNT is sent one zero byte as its argument.
    const uint8_t unused = 0;
    std::array<uint8_t, 2> count_bytes{};
    if (options.stop.stop_requested()) return result;
    if (command_exchange(link, GET_STATE_COUNT, {&unused, 1}, count_bytes) != status::kOk) return result;
    // A count of 0 is accepted: the loop does not run, and ok is true with no states.
    const unsigned count = le::u16(count_bytes.data());
    // Indices travel as one byte and the table holds 255 states: a larger table cannot be loaded.
    if (count > static_cast<unsigned>(kMaxStates)) return result;
    std::vector<StateRecord> states;
    states.reserve(count);
    for (unsigned i = 0; i < count; ++i) {
        if (options.stop.stop_requested()) return result;
        // The cast cannot truncate because count was checked against kMaxStates before the loop.
        const uint8_t index = static_cast<uint8_t>(i);
        std::array<uint8_t, StateRecord::kSize> record{};
        if (command_exchange(link, GET_STATE, {&index, 1}, record) != status::kOk) return result;
        states.push_back(StateRecord::from_bytes(record.data()));
        // Progress counts from 1, so after the first state it reports (1, count).
        if (options.progress) options.progress(static_cast<int>(i + 1), static_cast<int>(count));
    }
    result.ok = true;
    result.states = std::move(states);
    return result;
}

SensorTableWrite write_sensor_table(HidLink& link, std::span<const StateRecord> states,
                                    const TransferOptions& options) {
    SensorTableWrite result;
    const std::size_t n = states.size();
    result.total = static_cast<int>(n);
    // An empty or oversized table is refused before any exchange, with written 0 and unconfirmed
    // false, so incomplete() is false.
    if (n == 0 || n > static_cast<std::size_t>(kMaxStates)) return result;
    for (std::size_t i = 0; i < n; ++i) {
        // The stop is checked before the state is sent, so stopping ahead of state k leaves
        // written at k.
        if (options.stop.stop_requested()) {
            result.stopped = true;
            return result;
        }
        // Byte 0 holds the index, byte 1 the last-state flag and bytes 2..78 the record, 79 bytes
        // in all.
        std::array<uint8_t, 2 + StateRecord::kSize> request{};
        request[0] = static_cast<uint8_t>(i);
        // With n = 3 the flags sent are 0, 0, 1.
        request[1] = i + 1 == n ? 1 : 0;
        const auto record = states[i].to_bytes();
        std::copy(record.begin(), record.end(), request.begin() + 2);
        const CommandStatus st = command_exchange(link, SET_STATE, request);
        if (st != status::kOk) {
            // A refusal leaves the state as it was; an exchange that failed says nothing either way.
            result.unconfirmed = st == status::kTransportFailed;
            return result;
        }
        result.written = static_cast<int>(i + 1);
        if (options.progress) options.progress(result.written, result.total);
    }
    result.ok = true;
    return result;
}

bool state_machine_read_sensor(StateMachine& m, HidLink& link, const TransferOptions& options) {
    SensorTableRead read = read_sensor_table(link, options);
    // On a failed read the states are empty, and the empty list is still handed to the model.
    m.load_from_sensor(read.states);  // empty on failure: one default state
    return read.ok;
}

bool state_machine_write_sensor(const StateMachine& m, HidLink& link, const TransferOptions& options) {
    return write_sensor_table(link, m.states(), options).ok;
}

// link may be null. Each block replaces its fallback only when its own read returns kOk, so one
// block can come from the sensor while the other stays at the fallback.
StateMachineDefaults read_state_machine_defaults(HidLink* link) {
    StateMachineDefaults d = fallback_defaults();
    if (!link) return d;
    OpticsDefaults optics;
    if (get_optics_defaults(*link, optics) == status::kOk) d.optics = optics;
    PumpDefaults pump;
    if (get_pump_defaults(*link, pump) == status::kOk) d.pump = pump;
    return d;
}

void state_machine_read_defaults(StateMachine& m, HidLink* link) { m.set_defaults(read_state_machine_defaults(link)); }

}  // namespace rivulet
