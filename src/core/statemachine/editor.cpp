/*
 * Converts between a StateRecord and the editor window's control values, and works out which
 * controls are enabled. editor_show_state maps record fields to combo indices and field texts.
 * editor_store_fields maps them back, parsing texts with parse_field_number and clamping them.
 * editor_store_if_edited and editor_react wrap editor_store_fields for the window's two storing
 * paths. editor_update_enabling works from the controls, so a changed combo affects enabling
 * before anything is stored. The go-to and paste helpers do not touch a record.
 */
#include "statemachine/editor.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "util/format.h"

namespace rivulet {

namespace {

// Maps a stored code to its combo index. With kEditorModeValues {2, 0, 1, 3}, code 0 gives index
// 1, and an unlisted code 7 gives index 0.
template <std::size_t N>
int index_of(const std::array<uint8_t, N>& values, unsigned v) {
    for (std::size_t i = 0; i < N; ++i)
        if (values[i] == v) return static_cast<int>(i);
    return 0;  // a value not in the list shows the first entry
}

// The inverse of index_of. An index outside the list, such as -1 for no selection, yields the
// first value.
template <std::size_t N>
uint8_t value_at(const std::array<uint8_t, N>& values, int index) {
    return values[index >= 0 && static_cast<std::size_t>(index) < N ? static_cast<std::size_t>(index) : 0];
}

// A combo whose values are its indices 0..count-1.
int plain_index(unsigned v, int count) { return v < static_cast<unsigned>(count) ? static_cast<int>(v) : 0; }
uint8_t plain_value(int index, int count) { return static_cast<uint8_t>(index >= 0 && index < count ? index : 0); }

// Saturates rather than wrapping: "300" stores 255, where a plain cast would give 44.
uint8_t capped_255(const std::string& text) { return static_cast<uint8_t>(std::min<uint32_t>(parse_field_number(text), 255)); }

// An out-of-range entry is pulled to the nearest bound: a winding current of "5" or "0" becomes
// 10.
uint32_t clamped(const std::string& text, uint32_t lo, uint32_t hi) {
    return std::clamp(parse_field_number(text), lo, hi);
}

std::string number(uint32_t v) { return std::to_string(v); }

}  // namespace

// Only spaces are trimmed. from_chars accepts no sign, so "-1" and "+1" read as 0, and "12a" reads
// as 0 because not every character was used.
uint32_t parse_field_number(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    uint32_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // A digit string too long for 32 bits sets out-of-range with end at the end of the text, so it
    // saturates: "99999999999" gives 4294967295.
    if (ec == std::errc::result_out_of_range && end == text.data() + text.size())
        return std::numeric_limits<uint32_t>::max();
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return 0;
    return value;
}

// The defaults supply only the read-only texts, namely the LED currents and the Hall stop values;
// everything else comes from the record.
EditorFields editor_show_state(const StateRecord& r, const StateMachineDefaults& defaults) {
    EditorFields f;
    f.mode = index_of(kEditorModeValues, r.mode);
    for (int i = 0; i < 16; ++i) f.valves[i] = (r.valves_open >> i) & 1u;
    for (int k = 0; k < 4; ++k) {
        f.led[k] = r.led_on[k] == 0 ? 1 : 0;  // 0 is "Off"; 0xFFFF, and anything not listed, "On"
        // Converts microamps to milliamps: a default of 20000 shows "20.000", and an LED that is
        // off shows "0.000".
        f.led_current[k] = f.led[k] == 0 ? format("%.3f", defaults.optics.led_current_ua[k] * 0.001) : "0.000";
    }
    f.photodiode_power = r.photodiode_power != 0;
    f.hall_power = r.hall_power != 0;
    // Only a value of exactly 1 ticks the box, so any other nonzero pump value shows unticked and
    // stores back as 0.
    f.operate_pump = r.pump_on == 1;
    f.winding_current = number(r.winding_current_ma);
    f.step_period = number(r.step_period_us);
    f.microstepping = plain_index(r.microstepping, 5);
    f.direction = plain_index(r.pump_direction, 2);
    f.stop_condition = index_of(kEditorStopValues, r.stop_condition);
    f.hall_stop_inject = number(defaults.pump.hall_stop_inject);
    f.hall_stop_withdraw = number(defaults.pump.hall_stop_withdraw);
    f.stop_time = number(r.stop_time_s);
    f.step_count = editor_text::kStepCount;
    f.hall_timeout_next = number(r.hall_timeout_next);
    f.rec = index_of(kEditorRecValues, r.rec);
    f.send_sync = r.sync_value != 0;
    f.sync_value = number(r.sync_value);
    f.default_next = number(r.default_next);
    for (int j = 0; j < 6; ++j) {
        const CounterTrigger& c = r.counters[j];
        f.counters[j] = EditorCounterFields{plain_index(c.kind, 3), number(c.increment), number(c.max_value),
                                            number(c.goto_state)};
    }
    f.diving = plain_index(r.diving_trigger.level, 4);
    f.diving_goto = number(r.diving_trigger.goto_state);
    f.climbing = plain_index(r.climbing_trigger.level, 4);
    f.climbing_goto = number(r.climbing_trigger.goto_state);
    f.wait_seconds = r.wait_for_schedule == 0;
    f.delay = number(r.delay_s);
    return f;
}

StateRecord editor_store_fields(const EditorFields& f, const StateRecord& previous) {
    // Starts from all-zero bytes, so anything the controls do not set stays 0. Examples are
    // step_count under any stop condition but Step Count, and stop_time_s under Step Count.
    static constexpr std::array<uint8_t, StateRecord::kSize> zeros{};
    StateRecord r = StateRecord::from_bytes(zeros.data());
    // The fields describe a state of the current layout, so it is marked as one: marking it as an
    // older layout would make every state merely looked at count as an unsaved edit.
    r.format = 1;
    r.mode = value_at(kEditorModeValues, f.mode);
    for (int i = 0; i < 16; ++i)
        if (f.valves[i]) r.valves_open = static_cast<uint16_t>(r.valves_open | (1u << i));
    // The inverse of the show mapping: "Off" (1) stores 0 and "On" stores 0xFFFF, so any other
    // nonzero LED value becomes 0xFFFF after a store.
    for (int k = 0; k < 4; ++k) r.led_on[k] = f.led[k] == 1 ? 0 : 0xFFFF;
    r.photodiode_power = f.photodiode_power ? 1 : 0;
    r.hall_power = f.hall_power ? 1 : 0;
    r.pump_on = f.operate_pump ? 1 : 0;
    r.winding_current_ma = static_cast<uint16_t>(clamped(f.winding_current, 10, 1600));
    r.step_period_us = clamped(f.step_period, 2, 131071);
    r.microstepping = plain_value(f.microstepping, 5);
    r.pump_direction = plain_value(f.direction, 2);
    r.stop_condition = value_at(kEditorStopValues, f.stop_condition);
    // Each stop condition keeps only its own fields. The Hall stop and the timeout read the stop
    // time, and the Hall stop also reads the next state for its time-out.
    switch (r.stop_condition) {
    case kStopHall:
        r.stop_time_s = parse_field_number(f.stop_time);
        r.hall_timeout_next = capped_255(f.hall_timeout_next);
        break;
    case kStopStepCount:
        r.step_count = previous.step_count;
        break;
    default:
        r.stop_time_s = parse_field_number(f.stop_time);
        break;
    }
    r.rec = value_at(kEditorRecValues, f.rec);
    // An unticked Send Sync stores 0, which editor_show_state reads back as unticked.
    r.sync_value = f.send_sync ? capped_255(f.sync_value) : 0;
    r.default_next = capped_255(f.default_next);
    for (int j = 0; j < 6; ++j) {
        const EditorCounterFields& c = f.counters[j];
        r.counters[j] = CounterTrigger{capped_255(c.increment), capped_255(c.max_value), capped_255(c.goto_state),
                                       plain_value(c.kind, 3)};
    }
    r.diving_trigger.level = plain_value(f.diving, 4);
    r.diving_trigger.goto_state = capped_255(f.diving_goto);
    r.climbing_trigger.level = plain_value(f.climbing, 4);
    r.climbing_trigger.goto_state = capped_255(f.climbing_goto);
    // Choosing to wait for the schedule discards the delay text.
    if (f.wait_seconds) {
        r.wait_for_schedule = 0;
        r.delay_s = parse_field_number(f.delay);
    } else {
        r.wait_for_schedule = 1;
        r.delay_s = 0;
    }
    return r;
}

std::optional<StateRecord> editor_store_if_edited(const EditorFields& shown, const EditorFields& now,
                                                  const StateRecord& previous) {
    // The comparison includes the read-only texts, so `shown` and `now` must take them from the
    // same defaults.
    if (now == shown) return std::nullopt;
    return editor_store_fields(now, previous);
}

StateRecord editor_react(const EditorFields& f, const StateRecord& previous, EditorChange change) {
    // Storing first means the checks below see mapped values: stop_condition is the code from
    // kEditorStopValues, not the combo index.
    StateRecord r = editor_store_fields(f, previous);
    // With the Hall stop the Hall supply is forced on, and editor_update_enabling then disables
    // its box so it cannot be switched off.
    if (change == EditorChange::OperatePump && r.pump_on == 1 && r.stop_condition == kStopHall) r.hall_power = 1;
    if (change == EditorChange::StopCondition && r.stop_condition == kStopHall) r.hall_power = 1;
    return r;
}

EditorEnabling editor_update_enabling(const EditorFields& f, bool connected, const TableAvailability& a) {
    EditorEnabling e;
    const uint8_t mode = value_at(kEditorModeValues, f.mode);
    // Codes 2 and 3 are Idle and Hibernating, which have neither a delay nor a default next state.
    const bool timed = mode != 2 && mode != 3;
    e.default_next = e.delay_radios = timed;
    e.delay_time = timed && f.wait_seconds;
    e.schedule = timed && !f.wait_seconds && connected;

    // Only Operating (code 0) enables the outputs, the pump and the triggers; every other mode
    // leaves them disabled.
    if (mode == 0) {
        e.valves = e.photodiode_power = e.leds = e.operate_pump = e.rec = e.send_sync = true;
        e.sync_value = f.send_sync;
        const uint8_t stop = value_at(kEditorStopValues, f.stop_condition);
        if (f.operate_pump) {
            e.winding_current = e.step_period = e.microstepping = e.direction = e.stop_condition = true;
            e.hall_timeout_next = stop == kStopHall;
            // A Step Count stop enables neither of these fields.
            e.stop_time = stop == kStopHall || stop == kStopTimeout;
        }
        if (f.operate_pump && stop == kStopHall) {
            e.hall_power = false;
            // Only the Hall stop value for the chosen direction is enabled: index 0 is "Inject"
            // and 1 is "Withdraw".
            e.hall_stop_inject = f.direction == 0;
            e.hall_stop_withdraw = f.direction == 1;
        } else {
            e.hall_power = true;
        }
        for (int j = 0; j < 6; ++j) {
            const int kind = f.counters[j].kind;
            e.counter_kind[j] = true;
            e.counter_increment[j] = kind != kCounterReset;
            // Reset uses no increment, and only "Inc & Test" uses a maximum and a target state.
            e.counter_max[j] = e.counter_goto[j] = kind == kCounterIncAndTest;
        }
        e.diving = e.climbing = true;
        // A target state is enabled only when a trigger level (an index above 0) is chosen.
        e.diving_goto = f.diving != 0;
        e.climbing_goto = f.climbing != 0;
    }

    e.next = a.next;
    e.previous = a.previous;
    e.save_to_sensor = e.refresh_from_sensor = connected;
    e.insert_before = a.insert_before;
    e.insert_after = a.insert_after;
    e.delete_state = a.delete_state;
    e.cut = a.cut;
    e.paste = a.paste;
    e.undo = a.undo;
    e.redo = a.redo;
    return e;
}

EditorEnabling editor_update_enabling(const StateRecord& r, bool connected, const TableAvailability& a) {
    // Default-constructed defaults are enough, since they affect only the read-only texts and no
    // enabling rule reads those.
    return editor_update_enabling(editor_show_state(r, StateMachineDefaults{}), connected, a);
}

std::string editor_count_line(unsigned last_index) {
    // A last index of 0 reads as not loaded, even for a table whose only state is index 0. A last
    // index of 3 gives "This state machine has 4 states".
    if (last_index == 0) return "State machine not loaded";
    return format("This state machine has %u states", last_index + 1);
}

// For example, 7 gives "STATE 007".
std::string editor_state_title(unsigned current) { return format("STATE %03u", current); }

GotoStateCheck goto_state_check(std::string_view text, unsigned last_index) {
    GotoStateCheck c;
    c.value = parse_field_number(text);
    // Unreadable text parses as 0, which never exceeds last_index, so OK stays enabled and moves
    // the editor to state 0.
    c.red = c.value > last_index;
    c.ok_enabled = !c.red;
    return c;
}

std::optional<unsigned> goto_state_target(std::string_view text, unsigned last_index) {
    const GotoStateCheck c = goto_state_check(text, last_index);
    if (!c.ok_enabled) return std::nullopt;
    return c.value;
}

PasteOptions paste_dialog_initial(const PasteOptions& last) {
    // An overwrite reopens with its own tick boxes; an insert keeps its choice with all three
    // boxes ticked.
    if (last.choice == PasteChoice::Overwrite) return last;
    return PasteOptions{last.choice, true, true, true};
}

int paste_flags(const PasteOptions& o) {
    switch (o.choice) {
    case PasteChoice::InsertBefore: return kPasteInsertBefore | kPasteAllParts;
    case PasteChoice::InsertAfter: return kPasteInsertAfter | kPasteAllParts;
    case PasteChoice::Overwrite: break;
    }
    // An overwrite combines only the ticked parts, so with none ticked the result is 0.
    return (o.valves ? kPasteValves : 0) | (o.pump ? kPastePump : 0) | (o.everything_else ? kPasteEverythingElse : 0);
}

}  // namespace rivulet
