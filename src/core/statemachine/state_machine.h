#pragma once
// The in-memory state table: up to 255 states, the state shown in the editor, a baseline copy for
// detecting unsaved edits, a one-record clipboard, the defaults blocks new states are made from,
// and the undo history of every change to the table.
//
// Whoever edits a table owns one StateMachine; the desktop program keeps one for its lifetime.
#include <array>
#include <cstdint>
#include <deque>
#include <span>
#include <vector>

#include "settings/optics_pump.h"
#include "statemachine/state_record.h"

namespace rivulet {

inline constexpr int kMaxStates = 255;
// Targets at or above this are never shifted by an insert; 255 is never a state index.
inline constexpr uint8_t kFirstUnshiftedTarget = 254;

struct StateMachineDefaults {
    OpticsDefaults optics;
    PumpDefaults pump;
    bool operator==(const StateMachineDefaults&) const = default;
};

// What the defaults fall back to when a block cannot be read (or no sensor is connected): zeros
// with the photodiode and Hall sensor supplies on.
StateMachineDefaults fallback_defaults();

// A default state for index n of a table whose last index is `last_index`.
StateRecord state_record_default(unsigned n, unsigned last_index, const StateMachineDefaults& defaults);
// Converts one older-layout record (format 0) and marks it current; a current one is left as is
// apart from its format byte.
void state_record_upgrade_format(StateRecord& r);

// Paste flags, as the "Paste options" dialog returns them.
inline constexpr int kPasteInsertBefore = 1;
inline constexpr int kPasteInsertAfter = 2;
inline constexpr int kPasteValves = 4;
inline constexpr int kPastePump = 8;
inline constexpr int kPasteEverythingElse = 16;
inline constexpr int kPasteAllParts = kPasteValves | kPastePump | kPasteEverythingElse;

struct TableAvailability {
    bool delete_state = false;
    bool cut = false;
    bool insert_before = false;
    bool insert_after = false;
    bool paste = false;
    bool next = false;
    bool previous = false;
    bool undo = false;
    bool redo = false;
    bool operator==(const TableAvailability&) const = default;
};

class StateMachine {
public:
    // One default state made from the fallback defaults, taken as the baseline.
    StateMachine();

    // ---- Reading
    uint16_t last_index() const { return last_index_; }
    int count() const { return last_index_ + 1; }
    uint16_t current() const { return current_; }
    const StateRecord& state(unsigned index) const { return states_.at(index); }
    std::span<const StateRecord> states() const { return {states_.data(), static_cast<std::size_t>(count())}; }
    const StateRecord& current_state() const { return states_[current_]; }
    const StateMachineDefaults& defaults() const { return defaults_; }
    bool has_clipboard() const { return has_clipboard_; }
    const StateRecord& clipboard() const { return clipboard_; }

    // ---- Navigation and defaults (no change to the table)
    // False (and nothing moves) when `index` is past the last state.
    bool set_current(unsigned index);
    void set_defaults(const StateMachineDefaults& d) { defaults_ = d; }

    // ---- Baseline
    void take_baseline();
    // True when the live states or their number differ from the baseline.
    bool is_modified() const;

    // ---- Whole-table replacement. These forget the undo history.
    // Zero the table; one default state; current 0; take the baseline.
    void clear();
    // A table read from the sensor: up to 255 states (an empty list gives one default state),
    // format upgrade, current 0. The baseline is not taken here.
    void load_from_sensor(std::span<const StateRecord> states);
    // The baseline's states put back (a failed refresh), current 0.
    void restore_baseline();

    // ---- Changes to the table, each one undo step
    // The editor's stored fields for state `index`: a step only when the record changed.
    bool apply_edit(unsigned index, const StateRecord& record);
    // A default state before or after the current one, which it becomes; false when full.
    bool insert(bool after);
    // Deletes the current state; false when it is the only one.
    bool remove();
    void copy();
    // Copy, then delete; the result is the delete's (the clipboard is filled either way).
    bool cut();
    // Pastes the clipboard with the dialog's flags; false when an insert was refused or nothing
    // has been copied.
    bool paste(int flags);
    // "New": one default state, baseline taken.
    void new_table();
    // A table from a file: whole records as read (at most 255; none gives one all-zero state),
    // then the format upgrade; current 0. Earlier history is forgotten, but the load itself is
    // one step, so the table it replaced can be brought back. The baseline is not taken here.
    void load_from_file(std::span<const StateRecord> states);

    TableAvailability availability() const;

    // ---- Undo and redo. They never touch the baseline.
    bool can_undo() const { return !undo_.empty(); }
    bool can_redo() const { return !redo_.empty(); }
    bool undo();
    bool redo();
    void clear_history();
    static constexpr std::size_t kHistoryLimit = 500;

private:
    struct Snapshot {
        std::vector<StateRecord> states;
        uint16_t current = 0;
    };
    struct Step {
        int edit_index = -1;  // >= 0: one record changed, held in before/after[0]
        Snapshot before;
        Snapshot after;
    };

    Snapshot snapshot() const;
    void restore(const Snapshot& s);
    void record_table_step(Snapshot before);
    void push_step(Step step);
    void make_default(unsigned n);
    void upgrade_format();
    void zero_table();
    bool insert_raw(bool after);
    bool remove_raw();
    void clear_raw();

    std::array<StateRecord, kMaxStates> states_{};
    uint16_t last_index_ = 0;
    uint16_t current_ = 0;
    std::array<StateRecord, kMaxStates> baseline_states_{};
    uint16_t baseline_last_index_ = 0;
    StateRecord clipboard_;
    bool has_clipboard_ = false;
    StateMachineDefaults defaults_;
    std::deque<Step> undo_;
    std::deque<Step> redo_;
};

}  // namespace rivulet
