// GET_STATE replies: the input is the sensor's table, state by state (77 bytes each). It is loaded
// as a table read from the sensor is, each state shown in the editor, and the table listed and
// dry-run from the state named by byte 0.
#include <vector>

#include "fuzz_support.h"
#include "statemachine/editor.h"
#include "statemachine/listing.h"
#include "statemachine/state_machine.h"

using namespace rivulet;
using fuzz::Input;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    Input in(data, size);
    const uint8_t start = in.byte();
    std::vector<StateRecord> states;
    while (in.size() > 0 && states.size() < static_cast<std::size_t>(kMaxStates))
        states.push_back(fuzz::decode_checked<StateRecord>(in));

    StateMachine m;
    m.load_from_sensor(states);
    FUZZ_CHECK(m.count() >= 1 && m.count() == static_cast<int>(std::max<std::size_t>(states.size(), 1)));
    const TableAvailability a = m.availability();
    for (int i = 0; i < m.count(); ++i) {
        (void)editor_update_enabling(m.state(i), true, a);
        // Storing what the window shows applies its clamps once; showing and storing that again
        // changes nothing more.
        const StateRecord stored = editor_store_fields(editor_show_state(m.state(i), m.defaults()), m.state(i));
        FUZZ_CHECK(editor_store_fields(editor_show_state(stored, m.defaults()), stored) == stored);
    }
    for (const ListingMode mode : {ListingMode::Definition, ListingMode::DryRun}) {
        WalkOptions o;
        o.mode = mode;
        o.start_state = clamp_state_entry(start, m.last_index());
        const Listing listing = state_machine_walk(m.states(), o);
        for (const ListingRow& row : listing.rows) fuzz::touch_all(row.cells);
        if (auto message = dry_run_end_message(listing)) fuzz::touch(*message);
    }
    return 0;
}
