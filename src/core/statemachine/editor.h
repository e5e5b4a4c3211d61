#pragma once
// The rules of the "Edit State Machine" window that need no widget: the controls as values and
// their conversion to and from a StateRecord (with the clamps), the enabling of every control,
// the window's texts and tooltips, and the rules of the "Go to state..." and "Paste options"
// dialogs. The window copies these values into its widgets and back.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "statemachine/state_machine.h"

namespace rivulet {

// The values behind each combo box, in list order.
inline constexpr std::array<uint8_t, 4> kEditorModeValues{2, 0, 1, 3};  // Idle, Operating, Sleeping, Hibernating
inline constexpr std::array<uint8_t, 3> kEditorStopValues{0, 2, 1};     // Hall Sensors, Timeout, Step Count
inline constexpr std::array<uint8_t, 2> kEditorRecValues{1, 2};         // On, Off

struct EditorCounterFields {
    int kind = 0;  // "Inc Only", "Inc & Test", "Reset"
    std::string increment;
    std::string max_value;
    std::string goto_state;
    bool operator==(const EditorCounterFields&) const = default;
};

// Every control of the window that shows a state. Combo boxes hold the index of the selected
// entry; number fields hold their text.
struct EditorFields {
    int mode = 0;
    std::array<bool, 16> valves{};
    std::array<int, 4> led{};                 // 0 "On", 1 "Off"
    std::array<std::string, 4> led_current;  // read-only: the LED's default current in mA
    bool photodiode_power = false;
    bool hall_power = false;
    bool operate_pump = false;
    std::string winding_current;
    std::string step_period;
    int microstepping = 0;  // "16", "8", "4", "2", "1"
    int direction = 0;      // "Inject", "Withdraw"
    int stop_condition = 0;
    std::string hall_stop_inject;    // read-only: from the pump defaults, not part of the state
    std::string hall_stop_withdraw;  // read-only
    std::string stop_time;
    std::string step_count;  // always "unsupported", always disabled
    std::string hall_timeout_next;
    int rec = 0;
    bool send_sync = false;
    std::string sync_value;
    std::string default_next;
    std::array<EditorCounterFields, 6> counters;
    int diving = 0;  // "No Trigger", "Below P1".."Below P3"
    std::string diving_goto;
    int climbing = 0;  // "No Trigger", "Above P1".."Above P3"
    std::string climbing_goto;
    bool wait_seconds = true;  // "Wait For This Many Seconds"; else "Wait For Next Measurement Time"
    std::string delay;
    bool operator==(const EditorFields&) const = default;
};

// A number field's value: unsigned decimal; empty or unreadable is 0, too large saturates.
uint32_t parse_field_number(std::string_view text);

EditorFields editor_show_state(const StateRecord& r, const StateMachineDefaults& defaults);
// Rebuilds a state from the controls. `previous` is the state the controls were showing: its step
// count is kept, since the window shows none and the value must survive.
StateRecord editor_store_fields(const EditorFields& f, const StateRecord& previous);

// Storing as the window does it: nullopt while the controls still hold exactly what `shown` put
// there, so that looking at a state is never an edit. A state holding values outside the clamps
// (a new state made from the fallback defaults has a winding current and a step period of 0)
// would otherwise change, count as unsaved and take an undo step merely by being looked at.
std::optional<StateRecord> editor_store_if_edited(const EditorFields& shown, const EditorFields& now,
                                                  const StateRecord& previous);

// Controls that act at once: the state to store and show again.
enum class EditorChange {
    OperatePump,    // pump on with the Hall stop: the Hall supply is switched on
    StopCondition,  // Hall stop chosen: the Hall supply is switched on
    Other,          // LED combos and delay radios: stored and shown again
};
StateRecord editor_react(const EditorFields& f, const StateRecord& previous, EditorChange change);

struct EditorEnabling {
    bool mode = true;
    bool default_next = false;
    bool delay_radios = false;
    bool delay_time = false;
    bool schedule = false;
    bool valves = false;
    bool photodiode_power = false;
    bool hall_power = false;
    bool leds = false;  // the four combos and their current fields
    bool operate_pump = false;
    bool winding_current = false;
    bool step_period = false;
    bool microstepping = false;
    bool direction = false;
    bool stop_condition = false;
    bool hall_timeout_next = false;
    bool stop_time = false;
    bool step_count = false;
    bool hall_stop_inject = false;
    bool hall_stop_withdraw = false;
    bool rec = false;
    bool send_sync = false;
    bool sync_value = false;
    std::array<bool, 6> counter_kind{};
    std::array<bool, 6> counter_increment{};
    std::array<bool, 6> counter_max{};
    std::array<bool, 6> counter_goto{};
    bool diving = false;
    bool diving_goto = false;
    bool climbing = false;
    bool climbing_goto = false;
    // Navigation, transfers and table commands.
    bool next = false;
    bool previous = false;
    bool save_to_sensor = false;
    bool refresh_from_sensor = false;
    bool insert_before = false;
    bool insert_after = false;
    bool delete_state = false;
    bool cut = false;
    bool paste = false;
    bool undo = false;
    bool redo = false;
    bool copy = true;
    bool summary = true;
    bool new_table = true;
    bool load_from_file = true;
    bool save_to_file = true;
    bool operator==(const EditorEnabling&) const = default;
};

// From the controls as they stand (a changed combo counts before it is stored).
EditorEnabling editor_update_enabling(const EditorFields& f, bool connected, const TableAvailability& a);
// From a stored state ("Send Sync" ticked when its value is nonzero).
EditorEnabling editor_update_enabling(const StateRecord& r, bool connected, const TableAvailability& a);

// "This state machine has %d states", or "State machine not loaded" while the last index is 0.
std::string editor_count_line(unsigned last_index);
// "STATE %03d".
std::string editor_state_title(unsigned current);

namespace editor_text {
inline constexpr const char* kTitle = "Edit State Machine";
inline constexpr const char* kStepCount = "unsupported";
inline constexpr const char* kOpenValveTip = "Open valve";
inline constexpr const char* kLedCurrentTip = "LED current (0mA-48mA)";
inline constexpr const char* kWindingCurrentTip = "Winding current limit (10ma-1600mA)";
inline constexpr const char* kStepPeriodTip = "Step period (2us-131071us)";
inline constexpr const char* kHallStopInjectTip = "Hall stop value (injecting 1-4095)";
inline constexpr const char* kHallStopWithdrawTip = "Hall stop value (withdrawing 1-4095)";
inline constexpr const char* kStopTimeTip = "Hall stop timeout/stop time (s)";
inline constexpr const char* kHallTimeoutNextTip = "Next state if Hall stop times out (0-255)";
inline constexpr const char* kSendSyncTip = "Send synchronisation signal to external unit (usually off)";
inline constexpr const char* kSyncValueTip = "Sychronisation value to send (0-255)";
inline constexpr const char* kDefaultNextTip = "Next state if no counters expire (0-255)";
inline constexpr const char* kCounterIncrementTip = "Amount to increment before testing (0-255)";
inline constexpr const char* kCounterMaxTip = "Max value for counter (1-255)";
inline constexpr const char* kCounterGotoTip = "Next step if counter exceeds max value (0-255)";
inline constexpr const char* kCounterGotoRow2Tip = "etc.";
inline constexpr const char* kDelayTimeTip = "Delay time (s)";
inline constexpr const char* kSaveToSensorTip = "Save edits to sensor (all states)";
inline constexpr const char* kRefreshTip = "Refresh editor from sensor (all states)";
inline constexpr const char* kSummaryTip = "Dry-run state machine on PC";
}  // namespace editor_text

// ---- "Go to state..." dialog

struct GotoStateCheck {
    unsigned value = 0;
    bool red = false;         // the number exceeds the last index
    bool ok_enabled = true;
    bool operator==(const GotoStateCheck&) const = default;
};
GotoStateCheck goto_state_check(std::string_view text, unsigned last_index);
// The state OK moves the editor to, or nullopt when it does not move.
std::optional<unsigned> goto_state_target(std::string_view text, unsigned last_index);

// ---- "Paste options" dialog

enum class PasteChoice { InsertBefore, InsertAfter, Overwrite };
struct PasteOptions {
    PasteChoice choice = PasteChoice::InsertBefore;
    bool valves = true;
    bool pump = true;
    bool everything_else = true;
    bool operator==(const PasteOptions&) const = default;
};
// The dialog opens with the last choice; the part boxes show what was last chosen for an
// overwrite, and all three for an insert (which always carries every part).
PasteOptions paste_dialog_initial(const PasteOptions& last);
// The part boxes are enabled only for an overwrite.
inline bool paste_part_boxes_enabled(PasteChoice c) { return c == PasteChoice::Overwrite; }
// 29 or 30 for the inserts; 4, 8 and 16 as ticked for an overwrite.
int paste_flags(const PasteOptions& o);

}  // namespace rivulet
