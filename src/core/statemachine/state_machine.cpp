/*
 * Implements the state table as a fixed array of 255 records, with last_index_ marking the live
 * ones and current_ the one shown in the editor. Each undoable change snapshots the live states,
 * does the raw operation, then record_table_step compares the result and pushes a Step only when
 * something changed. apply_edit instead stores a single record. Whole-table loads clear the
 * history, and load_from_file then records itself as one step. Inserts and deletes renumber state
 * references so they keep naming the same states. The baseline is a separate copy that only
 * take_baseline and restore_baseline touch.
 */
#include "statemachine/state_machine.h"

#include <algorithm>

namespace rivulet {

namespace {

StateRecord zero_record() {
    static constexpr std::array<uint8_t, StateRecord::kSize> zeros{};
    return StateRecord::from_bytes(zeros.data());
}

// The state references an insert or delete renumbers: the default next state always, the Hall
// time-out state only under the Hall stop condition, a counter's goto state only when the counter
// can fire (nonzero max value). Depth trigger targets are left alone.
template <class F>
void renumber_targets(StateRecord& r, F shift) {
    r.default_next = shift(r.default_next);
    if (r.stop_condition == kStopHall) r.hall_timeout_next = shift(r.hall_timeout_next);
    for (auto& c : r.counters)
        if (c.max_value != 0) c.goto_state = shift(c.goto_state);
}

}  // namespace

StateMachineDefaults fallback_defaults() {
    StateMachineDefaults d;
    d.optics.photodiode_power = 1;
    d.pump.hall_power = 1;
    return d;
}

// The last state points to itself and every other state to the next one. With a last index of 5, n
// = 3 gives 4 and n = 5 gives 5. Every LED entry is 0xFFFF.
StateRecord state_record_default(unsigned n, unsigned last_index, const StateMachineDefaults& d) {
    StateRecord r = zero_record();
    r.format = 1;
    r.valves_open = 0;
    r.led_on.fill(0xFFFF);
    r.hall_power = d.pump.hall_power;
    r.photodiode_power = d.optics.photodiode_power;
    r.pump_on = 0;
    r.pump_direction = 1;  // withdraw, whatever the defaults say
    r.winding_current_ma = d.pump.winding_current_ma;
    r.step_period_us = d.pump.step_period_us;
    r.microstepping = d.pump.microstepping;
    r.stop_condition = d.pump.stop_condition;
    r.step_count = d.pump.step_count;
    r.stop_time_s = d.pump.stop_time_s;
    const uint8_t next = static_cast<uint8_t>(n == last_index ? n : n + 1);
    r.hall_timeout_next = next;
    r.default_next = next;
    r.rec = 1;
    r.sync_value = 0;
    r.delay_s = 1;
    r.wait_for_schedule = 0;
    r.mode = 0;
    return r;
}

// Only format-0 records are normalized. Any nonzero LED becomes 0xFFFF, a rec of 0 becomes 1, and
// a depth trigger with a level above 3 is cleared.
void state_record_upgrade_format(StateRecord& r) {
    if (r.format == 0) {
        for (auto& led : r.led_on)
            if (led != 0) led = 0xFFFF;
        r.reserved23.fill(0);
        if (r.rec == 0) r.rec = 1;
        if (r.diving_trigger.level > 3) r.diving_trigger = DepthTrigger{};
        if (r.climbing_trigger.level > 3) r.climbing_trigger = DepthTrigger{};
    }
    r.format = 1;
}

// defaults_ is set in the initializer list before clear_raw, because make_default reads it.
StateMachine::StateMachine() : defaults_(fallback_defaults()) {
    clear_raw();
    take_baseline();
}

bool StateMachine::set_current(unsigned index) {
    if (index > last_index_) return false;
    current_ = static_cast<uint16_t>(index);
    return true;
}

void StateMachine::take_baseline() {
    baseline_states_ = states_;
    baseline_last_index_ = last_index_;
}

bool StateMachine::is_modified() const {
    // Only the live states count: a deleted state left past the end is no edit.
    if (last_index_ != baseline_last_index_) return true;
    return !std::equal(states_.begin(), states_.begin() + count(), baseline_states_.begin());
}

// All 255 slots are zeroed, so records left past the end by an earlier table do not survive.
void StateMachine::zero_table() {
    states_.fill(zero_record());
    last_index_ = 0;
    current_ = 0;
}

void StateMachine::make_default(unsigned n) { states_[n] = state_record_default(n, last_index_, defaults_); }

void StateMachine::upgrade_format() {
    for (int i = 0; i < count(); ++i) state_record_upgrade_format(states_[i]);
}

void StateMachine::clear_raw() {
    zero_table();
    make_default(0);
}

void StateMachine::clear() {
    clear_history();
    clear_raw();
    take_baseline();
}

// Records past 255 are dropped. No undo step is pushed and no baseline is taken.
void StateMachine::load_from_sensor(std::span<const StateRecord> records) {
    clear_history();
    zero_table();
    const std::size_t n = std::min<std::size_t>(records.size(), kMaxStates);
    if (n == 0) {
        make_default(0);
    } else {
        std::copy_n(records.begin(), n, states_.begin());
        last_index_ = static_cast<uint16_t>(n - 1);
    }
    upgrade_format();
}

void StateMachine::restore_baseline() {
    clear_history();
    states_ = baseline_states_;
    last_index_ = baseline_last_index_;
    current_ = 0;
}

// The snapshot is taken before the history is cleared, and the step is pushed after it. In any
// other order the step that lets undo bring back the replaced table would be lost. An empty list
// leaves one all-zero state, not a default one.
void StateMachine::load_from_file(std::span<const StateRecord> records) {
    Snapshot before = snapshot();
    clear_history();
    zero_table();
    const std::size_t n = std::min<std::size_t>(records.size(), kMaxStates);
    std::copy_n(records.begin(), n, states_.begin());
    last_index_ = static_cast<uint16_t>(n == 0 ? 0 : n - 1);
    upgrade_format();
    record_table_step(std::move(before));
}

// Undo can bring back the earlier table, but the baseline stays at the new one, so that table then
// counts as modified.
void StateMachine::new_table() {
    Snapshot before = snapshot();
    clear_raw();
    take_baseline();
    record_table_step(std::move(before));
}

// An out-of-range index or an unchanged record pushes nothing. The step holds one record instead
// of the whole table.
bool StateMachine::apply_edit(unsigned index, const StateRecord& record) {
    if (index > last_index_ || states_[index] == record) return false;
    Step step;
    step.edit_index = static_cast<int>(index);
    step.before = Snapshot{{states_[index]}, current_};
    step.after = Snapshot{{record}, current_};
    states_[index] = record;
    push_step(std::move(step));
    return true;
}

// With `after`, current_ moves forward first, so the new state lands after the old current one.
// Otherwise it lands at the current position. The table is refused when last_index_ is already
// 254.
bool StateMachine::insert_raw(bool after) {
    if (last_index_ >= kMaxStates - 1) return false;
    if (after) ++current_;
    const unsigned p = current_;
    ++last_index_;
    std::copy_backward(states_.begin() + p, states_.begin() + last_index_, states_.begin() + last_index_ + 1);
    for (int i = 0; i < count(); ++i)
        renumber_targets(states_[i], [p](uint8_t t) {
            // Example with p = 3: target 3 becomes 4 and still names the old state 3, now at 4;
            // target 2 is unchanged. The new default at p, made with the raised last index, points
            // to p + 1.
            return static_cast<uint8_t>(t >= p && t < kFirstUnshiftedTarget ? t + 1 : t);
        });
    make_default(p);
    return true;
}

bool StateMachine::insert(bool after) {
    Snapshot before = snapshot();
    if (!insert_raw(after)) return false;
    record_table_step(std::move(before));
    return true;
}

bool StateMachine::remove_raw() {
    if (last_index_ == 0) return false;
    // Targets above p drop by one. A target equal to p stays, and then names the state that slides
    // into p. Deleting the last state moves current_ back by one.
    const unsigned p = current_;
    const unsigned old_last = last_index_;
    // 255 is never a state and 254 only when the table is full; otherwise they are markers that
    // must keep their value, as an insert keeps them.
    for (int i = 0; i < count(); ++i)
        renumber_targets(states_[i], [p, old_last](uint8_t t) {
            const bool names_a_state = t < kFirstUnshiftedTarget || (t == kFirstUnshiftedTarget && old_last == t);
            return static_cast<uint8_t>(t > p && names_a_state ? t - 1 : t);
        });
    if (p < old_last)
        std::copy(states_.begin() + p + 1, states_.begin() + old_last + 1, states_.begin() + p);
    else
        current_ = static_cast<uint16_t>(p - 1);
    --last_index_;
    return true;
}

bool StateMachine::remove() {
    Snapshot before = snapshot();
    if (!remove_raw()) return false;
    record_table_step(std::move(before));
    return true;
}

void StateMachine::copy() {
    clipboard_ = states_[current_];
    has_clipboard_ = true;
}

bool StateMachine::cut() {
    copy();
    return remove();
}

// The snapshot is taken before any insert, so the insert and the paste form a single undo step.
// After an insert, parts not taken from the clipboard come from the new default state. A refused
// insert returns false with nothing changed. With no part flags set, only the targets change.
bool StateMachine::paste(int flags) {
    if (!has_clipboard_) return false;
    Snapshot before = snapshot();
    if (flags & kPasteInsertBefore) {
        if (!insert_raw(false)) return false;
    } else if (flags & kPasteInsertAfter) {
        if (!insert_raw(true)) return false;
    }
    const StateRecord& r = states_[current_];
    const StateRecord& k = clipboard_;
    StateRecord result = (flags & kPasteEverythingElse) ? k : r;
    result.valves_open = ((flags & kPasteValves) ? k : r).valves_open;
    const StateRecord& pump = (flags & kPastePump) ? k : r;
    result.pump_on = pump.pump_on;
    result.pump_direction = pump.pump_direction;
    result.winding_current_ma = pump.winding_current_ma;
    result.step_period_us = pump.step_period_us;
    result.microstepping = pump.microstepping;
    result.stop_condition = pump.stop_condition;
    result.reserved23 = pump.reserved23;
    result.step_count = pump.step_count;
    result.stop_time_s = pump.stop_time_s;
    // A pasted state points nowhere until it is edited; depth trigger targets are kept.
    result.default_next = 0;
    result.hall_timeout_next = 0;
    for (auto& c : result.counters) c.goto_state = 0;
    states_[current_] = result;
    record_table_step(std::move(before));
    return true;
}

TableAvailability StateMachine::availability() const {
    TableAvailability a;
    a.delete_state = a.cut = last_index_ > 0;
    // The limit 253 matches insert_raw, which refuses once last_index_ reaches 254.
    a.insert_before = a.insert_after = last_index_ <= kMaxStates - 2;
    a.paste = has_clipboard_;
    a.next = current_ < last_index_;
    a.previous = current_ > 0;
    a.undo = can_undo();
    a.redo = can_redo();
    return a;
}

StateMachine::Snapshot StateMachine::snapshot() const {
    return Snapshot{std::vector<StateRecord>(states_.begin(), states_.begin() + count()), current_};
}

// Slots past the snapshot's size keep whatever they held; is_modified and snapshot look only at
// the live states. A snapshot always holds at least one state, so size() - 1 does not wrap.
void StateMachine::restore(const Snapshot& s) {
    std::copy(s.states.begin(), s.states.end(), states_.begin());
    last_index_ = static_cast<uint16_t>(s.states.size() - 1);
    current_ = s.current;
}

void StateMachine::record_table_step(Snapshot before) {
    Snapshot after = snapshot();
    // An unchanged table pushes nothing, for example new_table on a table that already holds one
    // default state with current 0.
    if (after.states == before.states && after.current == before.current) return;
    Step step;
    step.before = std::move(before);
    step.after = std::move(after);
    push_step(std::move(step));
}

// Beyond 500 steps the oldest is dropped. Any new step empties the redo list.
void StateMachine::push_step(Step step) {
    undo_.push_back(std::move(step));
    if (undo_.size() > kHistoryLimit) undo_.pop_front();
    redo_.clear();
}

bool StateMachine::undo() {
    if (undo_.empty()) return false;
    Step step = std::move(undo_.back());
    undo_.pop_back();
    // A single-record step puts back only that record and current_. A table step restores the
    // whole live table and its last index.
    if (step.edit_index >= 0) {
        states_[step.edit_index] = step.before.states.front();
        current_ = step.before.current;
    } else {
        restore(step.before);
    }
    redo_.push_back(std::move(step));
    return true;
}

bool StateMachine::redo() {
    if (redo_.empty()) return false;
    Step step = std::move(redo_.back());
    redo_.pop_back();
    if (step.edit_index >= 0) {
        states_[step.edit_index] = step.after.states.front();
        current_ = step.after.current;
    } else {
        restore(step.after);
    }
    undo_.push_back(std::move(step));
    return true;
}

void StateMachine::clear_history() {
    undo_.clear();
    redo_.clear();
}

}  // namespace rivulet
