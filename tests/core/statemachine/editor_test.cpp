// The editor's rules: controls to and from a state with the clamps, the enabling, the texts, the
// two small dialogs, the unsaved-edits prompt, and the file commands.
#include <gtest/gtest.h>

#include "statemachine/editor.h"
#include "statemachine/editor_commands.h"
#include "statemachine/files.h"
#include "support.h"

using namespace rivulet;
using namespace rivulet::testing;

namespace {

// Builds a record with nearly every field set to a value other than zero, so a show/store round
// trip would reveal any field that gets lost. The counters include a trigger capped at 255 and an
// empty one. The delay of 4000000000 only fits an unsigned 32-bit field. The extra fields are set
// only for the matching stop condition: Hall next 14 with 90 s, time-out 25 s, or 5000 steps.
StateRecord busy_state(uint8_t stop_condition) {
    StateBuilder b(0);
    b.next(33).delay(4000000000u).wait_for_schedule(0).valves(0xA005).leds({0xFFFF, 0, 0, 0xFFFF}).power(1, 1)
        .pump(1, 1).motor(1200, 5000, 4).stop(stop_condition).rec(2).sync(200)
        .counters({CounterTrigger{1, 2, 3, kCounterIncOnly}, CounterTrigger{4, 5, 6, kCounterIncAndTest},
                   CounterTrigger{7, 8, 9, kCounterReset}, CounterTrigger{255, 255, 255, kCounterIncAndTest},
                   CounterTrigger{}, CounterTrigger{0, 1, 0, kCounterIncAndTest}})
        .depth(DepthTrigger{0, 3, 21, 0}, DepthTrigger{0, 1, 22, 0});
    if (stop_condition == kStopHall) b.hall_next(14).stop(kStopHall, 90);
    if (stop_condition == kStopTimeout) b.stop(kStopTimeout, 25);
    if (stop_condition == kStopStepCount) b.steps(5000);
    return b;
}

// Changes the LED currents and the Hall stop values from the fallbacks. The shown texts for those
// fields come from these defaults, not from the record.
StateMachineDefaults some_defaults() {
    StateMachineDefaults d = fallback_defaults();
    d.optics.led_current_ua = {12345, 0, 48000, 7};
    d.pump.hall_stop_inject = 2048;
    d.pump.hall_stop_withdraw = 1024;
    return d;
}

}  // namespace

// Every stop condition is crossed with modes 0 to 3. Storing the shown fields over the same record
// must give that record back unchanged.
TEST(EditorFields, ShowAndStoreRoundTripEveryControl) {
    for (const uint8_t stop : {kStopHall, kStopTimeout, kStopStepCount}) {
        for (const uint8_t mode : {uint8_t{0}, uint8_t{1}, uint8_t{2}, uint8_t{3}}) {
            StateRecord r = busy_state(stop);
            r.mode = mode;
            const EditorFields f = editor_show_state(r, some_defaults());
            EXPECT_EQ(editor_store_fields(f, r), r) << int{stop} << " " << int{mode};
        }
    }
    // A state waiting for the schedule, with zero delay and no sync, must also survive the round
    // trip.
    StateRecord sched = busy_state(kStopHall);
    sched.wait_for_schedule = 1;
    sched.delay_s = 0;
    sched.sync_value = 0;
    EXPECT_EQ(editor_store_fields(editor_show_state(sched, some_defaults()), sched), sched);

    // Spot checks of the shown texts. The valves 0xA005 light up four tickboxes. The LED current
    // 12345 reads "12.345" and 7 reads "0.007". The time-out stop is combo index 1. The step count
    // field reads "unsupported" under a stop that is not the step count. The Hall stop texts are
    // 2048 and 1024 from some_defaults.
    const EditorFields f = editor_show_state(busy_state(kStopTimeout), some_defaults());
    EXPECT_EQ(f.mode, 1);
    EXPECT_EQ(f.valves[0] + f.valves[2] + f.valves[13] + f.valves[15], 4);
    EXPECT_EQ(f.led, (std::array<int, 4>{0, 1, 1, 0}));
    EXPECT_EQ(f.led_current, (std::array<std::string, 4>{"12.345", "0.000", "0.000", "0.007"}));
    EXPECT_EQ(f.stop_condition, 1);
    EXPECT_EQ(f.microstepping, 4);
    EXPECT_EQ(f.rec, 1);
    EXPECT_EQ(f.step_count, "unsupported");
    EXPECT_EQ(f.hall_stop_inject, "2048");
    EXPECT_EQ(f.hall_stop_withdraw, "1024");
    EXPECT_EQ(f.delay, "4000000000");
    EXPECT_EQ(f.counters[1], (EditorCounterFields{1, "4", "5", "6"}));
    EXPECT_EQ(f.diving, 3);
    EXPECT_EQ(f.climbing_goto, "22");
}

// Each row writes one text field, stores it over prev and reads back one number. Winding current
// is held to 10..1600, and empty text gives 10. Step period is held to 2..131071. Next-state
// fields cap at 255, and "abc" gives 0. The delay caps at 4294967295.
TEST(EditorFields, StoreClampsAndRebuildsFromZero) {
    StateRecord prev = busy_state(kStopHall);
    prev.reserved23 = {1, 2, 3, 4};
    prev.format = 0;
    EditorFields f = editor_show_state(prev, some_defaults());
    struct Case {
        std::string EditorFields::*field;
        const char* text;
        uint32_t (*get)(const StateRecord&);
        uint32_t expected;
    };
    const Case cases[] = {
        {&EditorFields::winding_current, "5", [](const StateRecord& r) -> uint32_t { return r.winding_current_ma; }, 10},
        {&EditorFields::winding_current, "2000", [](const StateRecord& r) -> uint32_t { return r.winding_current_ma; }, 1600},
        {&EditorFields::winding_current, "", [](const StateRecord& r) -> uint32_t { return r.winding_current_ma; }, 10},
        {&EditorFields::step_period, "0", [](const StateRecord& r) -> uint32_t { return r.step_period_us; }, 2},
        {&EditorFields::step_period, "200000", [](const StateRecord& r) -> uint32_t { return r.step_period_us; }, 131071},
        {&EditorFields::default_next, "300", [](const StateRecord& r) -> uint32_t { return r.default_next; }, 255},
        {&EditorFields::default_next, "abc", [](const StateRecord& r) -> uint32_t { return r.default_next; }, 0},
        {&EditorFields::hall_timeout_next, "999", [](const StateRecord& r) -> uint32_t { return r.hall_timeout_next; }, 255},
        {&EditorFields::sync_value, "256", [](const StateRecord& r) -> uint32_t { return r.sync_value; }, 255},
        {&EditorFields::delay, "99999999999", [](const StateRecord& r) -> uint32_t { return r.delay_s; }, 4294967295u},
        {&EditorFields::diving_goto, "1000", [](const StateRecord& r) -> uint32_t { return r.diving_trigger.goto_state; }, 255},
    };
    for (const auto& c : cases) {
        EditorFields g = f;
        // Uses a pointer to member, so one loop can write whichever text field the row names.
        g.*c.field = c.text;
        EXPECT_EQ(c.get(editor_store_fields(g, prev)), c.expected) << c.text;
    }
    // Counter numbers are capped too.
    EditorFields g = f;
    g.counters[2] = EditorCounterFields{1, "256", "300", " 12 "};
    // Both 256 and 300 become 255, and " 12 " is read as 12 despite the surrounding spaces.
    EXPECT_EQ(editor_store_fields(g, prev).counters[2], (CounterTrigger{255, 255, 12, kCounterIncAndTest}));

    // The stored record is rebuilt from zero rather than patched onto prev. That is why format
    // becomes 1 and the reserved bytes 1..4 are cleared.
    const StateRecord stored = editor_store_fields(f, prev);
    EXPECT_EQ(stored.format, 1);
    EXPECT_EQ(stored.reserved23, (std::array<uint8_t, 4>{0, 0, 0, 0}));

    // Unticked "Send Sync" stores 0 whatever the field says.
    g = f;
    g.send_sync = false;
    EXPECT_EQ(editor_store_fields(g, prev).sync_value, 0);
    // The schedule radio: no delay.
    g = f;
    g.wait_seconds = false;
    EXPECT_EQ(editor_store_fields(g, prev).delay_s, 0u);
    EXPECT_EQ(editor_store_fields(g, prev).wait_for_schedule, 1);
    // Fields of another stop condition are not stored; the step count survives its field.
    g = f;
    g.stop_condition = 2;  // "Step Count"
    // prev is changed after f was shown, so the 5000 comes from prev rather than from the
    // "unsupported" field. The Hall-only and time-out-only fields are stored as 0.
    prev.step_count = 5000;
    const StateRecord steps = editor_store_fields(g, prev);
    EXPECT_EQ(steps.stop_condition, kStopStepCount);
    EXPECT_EQ(steps.step_count, 5000u);
    EXPECT_EQ(steps.stop_time_s, 0u);
    EXPECT_EQ(steps.hall_timeout_next, 0);
    // A value no combo lists shows the first entry and is stored as it.
    StateRecord odd = prev;
    odd.mode = 7;
    odd.microstepping = 9;
    odd.rec = 0;
    const StateRecord back = editor_store_fields(editor_show_state(odd, some_defaults()), odd);
    // The fallbacks stored are the first entry of each combo: mode 7 becomes 2, microstepping 9
    // becomes 0, and rec 0 becomes 1.
    EXPECT_EQ(back.mode, 2);
    EXPECT_EQ(back.microstepping, 0);
    EXPECT_EQ(back.rec, 1);
}

// Storing only when something was changed keeps a winding current of 0, which lies outside the
// clamps, from being rewritten just because the state was shown.
TEST(EditorFields, LookingAtAStateIsNoEdit) {
    // A new state made from the fallback defaults holds values outside the clamps.
    const StateRecord fresh = state_record_default(0, 0, fallback_defaults());
    ASSERT_EQ(fresh.winding_current_ma, 0);
    const EditorFields shown = editor_show_state(fresh, fallback_defaults());
    ASSERT_NE(editor_store_fields(shown, fresh), fresh) << "storing it as shown would change it";
    // editor_store_if_edited compares the shown fields with the current ones and returns nothing
    // when they are equal.
    EXPECT_EQ(editor_store_if_edited(shown, shown, fresh), std::nullopt);

    EditorFields typed = shown;
    typed.delay = "30";
    const auto stored = editor_store_if_edited(shown, typed, fresh);
    ASSERT_TRUE(stored);
    // Once any field differs, the whole record goes through editor_store_fields, so the winding
    // current is clamped to 10 as well as the delay being set.
    EXPECT_EQ(*stored, editor_store_fields(typed, fresh));
    EXPECT_EQ(stored->delay_s, 30u);
    EXPECT_EQ(stored->winding_current_ma, 10) << "an edited state is stored whole, with the clamps";
}

// editor_react sets the Hall supply as a control changes, without storing the fields. Under the
// Hall stop (index 0), changing the pump tickbox makes hall_power follow that tickbox. Under the
// time-out stop it stays as it was.
TEST(EditorFields, ImmediateReactionsSwitchTheHallSupply) {
    StateRecord r = busy_state(kStopTimeout);
    r.hall_power = 0;
    r.pump_on = 0;
    EditorFields f = editor_show_state(r, some_defaults());
    f.operate_pump = true;
    EXPECT_EQ(editor_react(f, r, EditorChange::OperatePump).hall_power, 0);  // time-out stop: unchanged
    f.stop_condition = 0;
    EXPECT_EQ(editor_react(f, r, EditorChange::OperatePump).hall_power, 1);
    f.operate_pump = false;
    EXPECT_EQ(editor_react(f, r, EditorChange::OperatePump).hall_power, 0);
    // A change of stop condition turns the Hall supply on even with the pump unticked. An
    // unrelated change leaves it at 0.
    EXPECT_EQ(editor_react(f, r, EditorChange::StopCondition).hall_power, 1);  // pump on or not
    EXPECT_EQ(editor_react(f, r, EditorChange::Other).hall_power, 0);
}

TEST(EditorEnabling, IdleAndOperatingWithAndWithoutPump) {
    // A three-state chain with state 1 current makes both Next and Previous possible, along with
    // the table commands.
    StateMachine m;
    load_chain(m, 3);
    m.set_current(1);
    const TableAvailability a = m.availability();

    StateRecord idle = busy_state(kStopHall);
    idle.mode = 2;
    // Mode 2 leaves only navigation, the sensor buttons and the table commands on. A
    // default-constructed EditorEnabling starts with every flag false.
    EditorEnabling e = editor_update_enabling(idle, true, a);
    EditorEnabling expected;  // every state field off except the mode combo
    expected.next = expected.previous = true;
    expected.save_to_sensor = expected.refresh_from_sensor = true;
    expected.insert_before = expected.insert_after = expected.delete_state = expected.cut = true;
    EXPECT_EQ(e, expected);

    StateRecord sleeping = idle;
    sleeping.mode = 1;
    // Mode 1 enables only the next state and the delay controls. Passing false also turns off Save
    // to sensor, and the schedule radio further down, so that argument gates the sensor-side
    // controls.
    e = editor_update_enabling(sleeping, false, a);
    EXPECT_TRUE(e.default_next && e.delay_radios && e.delay_time);
    EXPECT_FALSE(e.valves || e.operate_pump || e.counter_kind[0] || e.diving || e.schedule || e.save_to_sensor);

    StateRecord no_pump = busy_state(kStopHall);
    no_pump.pump_on = 0;
    // With the pump off, every motor and stop field is disabled and the Hall supply is left for
    // the user.
    e = editor_update_enabling(no_pump, true, a);
    EXPECT_TRUE(e.valves && e.photodiode_power && e.leds && e.operate_pump && e.rec && e.send_sync && e.sync_value);
    EXPECT_TRUE(e.hall_power);
    EXPECT_FALSE(e.winding_current || e.step_period || e.microstepping || e.direction || e.stop_condition ||
                 e.hall_timeout_next || e.stop_time || e.step_count || e.hall_stop_inject || e.hall_stop_withdraw);
    // The counter controls follow the kinds set in busy_state. The reset counter at index 2 has
    // none enabled. The increment-only counter at index 0 has only its increment. The inc-and-test
    // counters also get max and goto.
    EXPECT_EQ(e.counter_increment, (std::array<bool, 6>{true, true, false, true, true, true}));
    EXPECT_EQ(e.counter_max, (std::array<bool, 6>{false, true, false, true, false, true}));
    EXPECT_EQ(e.counter_goto, e.counter_max);
    EXPECT_TRUE(e.diving && e.diving_goto && e.climbing && e.climbing_goto);

    // Pump on with the Hall stop while withdrawing.
    e = editor_update_enabling(busy_state(kStopHall), true, a);
    EXPECT_TRUE(e.winding_current && e.step_period && e.microstepping && e.direction && e.stop_condition);
    EXPECT_TRUE(e.hall_timeout_next && e.stop_time && e.hall_stop_withdraw);
    EXPECT_FALSE(e.hall_power || e.hall_stop_inject || e.step_count);
    // With the time-out stop; then the step count.
    e = editor_update_enabling(busy_state(kStopTimeout), true, a);
    EXPECT_TRUE(e.stop_time && e.hall_power);
    EXPECT_FALSE(e.hall_timeout_next || e.hall_stop_inject || e.hall_stop_withdraw);
    e = editor_update_enabling(busy_state(kStopStepCount), true, a);
    EXPECT_FALSE(e.stop_time || e.hall_timeout_next || e.step_count);

    // Controls before they are stored: an unticked "Send Sync", the schedule radio.
    EditorFields f = editor_show_state(busy_state(kStopHall), some_defaults());
    f.send_sync = false;
    f.wait_seconds = false;
    f.diving = 0;
    e = editor_update_enabling(f, true, a);
    EXPECT_FALSE(e.sync_value || e.delay_time || e.diving_goto);
    EXPECT_TRUE(e.schedule);
    EXPECT_FALSE(editor_update_enabling(f, false, a).schedule);
}

TEST(EditorTexts, CountLineAndStateNumber) {
    // The argument is one less than the number of states: 11 reads as 12 states and 0 as not
    // loaded. The title pads the number to three digits.
    EXPECT_EQ(editor_count_line(0), "State machine not loaded");
    EXPECT_EQ(editor_count_line(11), "This state machine has 12 states");
    EXPECT_EQ(editor_state_title(7), "STATE 007");
    EXPECT_EQ(editor_state_title(254), "STATE 254");
}

TEST(EditorDialogs, GoToStateAndPasteOptions) {
    // Against 11, the highest index of the loaded chain, 12 is flagged by the second field and 11
    // by the third. Only an accepted text yields a target.
    EXPECT_EQ(goto_state_check("12", 11), (GotoStateCheck{12, true, false}));
    EXPECT_EQ(goto_state_check("11", 11), (GotoStateCheck{11, false, true}));
    EXPECT_EQ(goto_state_target("12", 11), std::nullopt);
    StateMachine m;
    load_chain(m, 12);
    // editor_go_to returns an empty string on success and moves the current state. An index beyond
    // the table, or a cancelled dialog, gives nothing and leaves the current state at 11.
    EXPECT_EQ(editor_go_to(m, std::string("11")), std::string());
    EXPECT_EQ(m.current(), 11);
    EXPECT_EQ(editor_go_to(m, std::string("12")), std::nullopt);
    EXPECT_EQ(editor_go_to(m, std::nullopt), std::nullopt);
    EXPECT_EQ(m.current(), 11);

    EXPECT_EQ(paste_flags(PasteOptions{PasteChoice::InsertBefore, false, false, false}), 29);
    EXPECT_EQ(paste_flags(PasteOptions{PasteChoice::InsertAfter, false, true, false}), 30);
    EXPECT_EQ(paste_flags(PasteOptions{PasteChoice::Overwrite, true, false, true}), 4 | 16);
    // The options are kept as given for Overwrite and for the defaults. An insert choice reopens
    // with all three boxes ticked, and only Overwrite enables those boxes.
    EXPECT_EQ(paste_dialog_initial(PasteOptions{}), PasteOptions{});
    const PasteOptions overwrite{PasteChoice::Overwrite, false, true, false};
    EXPECT_EQ(paste_dialog_initial(overwrite), overwrite);
    EXPECT_EQ(paste_dialog_initial(PasteOptions{PasteChoice::InsertAfter, false, false, false}),
              (PasteOptions{PasteChoice::InsertAfter, true, true, true}));
    EXPECT_TRUE(paste_part_boxes_enabled(PasteChoice::Overwrite));
    EXPECT_FALSE(paste_part_boxes_enabled(PasteChoice::InsertBefore));

    // Cancel pastes nothing; OK pastes and says so.
    m.copy();
    // A cancelled dialog changes nothing. Default options paste the copied state as a 13th one,
    // and Undo removes it again.
    EXPECT_EQ(editor_paste(m, std::nullopt), std::nullopt);
    EXPECT_EQ(m.count(), 12);
    EXPECT_EQ(editor_paste(m, PasteOptions{}), std::string("Pasted"));
    EXPECT_EQ(m.count(), 13);
    EXPECT_EQ(editor_table_command(m, TableCommand::Undo), std::string("Undone"));
    EXPECT_EQ(m.count(), 12);
}

TEST(EditorPrompt, UnsavedEditsPaths) {
    TempDir dir;
    StateMachine m;
    RecordingMessages ui;
    StatusTexts statuses;
    int chooser_calls = 0;
    std::optional<std::string> chosen;
    // Counts calls so the test can prove that "No" never opens the save dialog. It returns
    // whichever path the test has set in chosen.
    const ChooseSavePath choose = [&] {
        ++chooser_calls;
        return chosen;
    };

    load_chain(m, 3);
    // An unmodified table returns true without any message box.
    EXPECT_TRUE(editor_offer_save(m, "New", ui, choose, statuses));  // nothing to save: no question
    EXPECT_TRUE(ui.shown.empty());

    // Removing a state marks the table modified, so from here on the question is asked.
    ASSERT_TRUE(m.remove());
    ui.answers = {MessageAnswer::Cancel};
    EXPECT_FALSE(editor_offer_save(m, "New", ui, choose, statuses));
    ASSERT_EQ(ui.shown.size(), 1u);
    EXPECT_EQ(ui.shown[0].caption, "New");
    EXPECT_EQ(ui.shown[0].text, "Save current state machine to file first?");
    EXPECT_EQ(ui.shown[0].icon, MessageIcon::Question);
    EXPECT_EQ(ui.shown[0].buttons, MessageButtons::YesNoCancel);

    ui.answers = {MessageAnswer::No};
    EXPECT_TRUE(editor_offer_save(m, "New", ui, choose, statuses));
    EXPECT_EQ(chooser_calls, 0);

    ui.answers = {MessageAnswer::Yes};  // the save dialog is cancelled
    // After "Yes", a cancelled save dialog stops the action and adds the status "Save cancelled".
    EXPECT_FALSE(editor_offer_save(m, "New", ui, choose, statuses));
    EXPECT_EQ(statuses, (StatusTexts{"Save cancelled"}));

    statuses.clear();
    ui.answers = {MessageAnswer::Yes};
    chosen = dir.file("no/folder/x.asm");
    // A path whose folder does not exist fails to write. The result is false and an error box
    // captioned "Save To File" is shown.
    EXPECT_FALSE(editor_offer_save(m, "New", ui, choose, statuses));
    EXPECT_EQ(ui.shown.back().text, "Failed to save file");
    EXPECT_EQ(ui.shown.back().caption, "Save To File");

    ui.answers = {MessageAnswer::Yes};
    chosen = dir.file("kept.asm");
    EXPECT_TRUE(editor_offer_save(m, "New", ui, choose, statuses));
    EXPECT_EQ(statuses.back(), "File saved");
    // Two states remain and each takes 77 bytes in the file.
    EXPECT_EQ(read_bytes(dir.file("kept.asm")).size(), 2u * 77);
    EXPECT_TRUE(m.is_modified());  // a save from the prompt takes no baseline

    // New through the prompt.
    ui.answers = {MessageAnswer::Cancel};
    // Cancel leaves the two states and gives no status. "No" clears the table to one state, gives
    // a single empty status and counts as unmodified.
    EXPECT_EQ(editor_new(m, ui, choose), StatusTexts{});
    EXPECT_EQ(m.count(), 2);
    ui.answers = {MessageAnswer::No};
    EXPECT_EQ(editor_new(m, ui, choose), StatusTexts{""});
    EXPECT_EQ(m.count(), 1);
    EXPECT_FALSE(m.is_modified());
}

// Closing the editor and opening it again on a table that still holds edits: the same question,
// each with its caption, and what each answer lets happen.
TEST(EditorPrompt, ClosingAndReopeningAskBeforeEditsAreLeftOrReplaced) {
    TempDir dir;
    struct Case {
        const char* name;
        bool edited;
        MessageAnswer answer;
        bool file_chosen;  // the save dialog's answer after "Yes"
        bool go_on;        // close / load
        StatusTexts statuses;
    };
    const Case cases[] = {
        {"no edits: no question", false, MessageAnswer::Cancel, false, true, {}},
        {"cancel", true, MessageAnswer::Cancel, false, false, {}},
        {"no", true, MessageAnswer::No, false, true, {}},
        {"yes, save dialog cancelled", true, MessageAnswer::Yes, false, false, {"Save cancelled"}},
        {"yes, saved", true, MessageAnswer::Yes, true, true, {"File saved"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Builds a fresh three-state chain for each use. An edited chain loses a state, so it
        // holds 2.
        const auto fresh = [&] {
            StateMachine m;
            load_chain(m, 3);
            if (c.edited) {
                EXPECT_TRUE(m.remove());
            }
            return m;
        };
        const std::string path = dir.file(std::string(c.name) + ".asm");
        // The save dialog yields the row's own path only when the row says a file is chosen.
        const ChooseSavePath choose = [&]() -> std::optional<std::string> {
            if (!c.file_chosen) return std::nullopt;
            return path;
        };

        // Closing.
        StateMachine closing = fresh();
        RecordingMessages ui;
        ui.answers = {c.answer};
        StatusTexts statuses;
        EXPECT_EQ(editor_may_close(closing, ui, choose, statuses), c.go_on);
        EXPECT_EQ(statuses, c.statuses);
        EXPECT_EQ(closing.count(), c.edited ? 2 : 3) << "closing never drops the edits from memory";
        // Saved to a file it matches that file; after "No" the edits are still unsaved, so the next
        // opening asks again.
        EXPECT_EQ(closing.is_modified(), c.edited && !c.file_chosen);
        ASSERT_EQ(ui.shown.size(), c.edited ? 1u : 0u);
        if (c.edited) {
            EXPECT_EQ(ui.shown[0].caption, "Exit");
            EXPECT_EQ(ui.shown[0].text, "Save current state machine to file first?");
            EXPECT_EQ(ui.shown[0].buttons, MessageButtons::YesNoCancel);
            EXPECT_EQ(ui.shown[0].icon, MessageIcon::Question);
        }
        if (c.file_chosen) {
            EXPECT_EQ(read_bytes(path).size(), 2u * 77);
        }

        // Opening, connected and not.
        for (const bool connected : {true, false}) {
            SCOPED_TRACE(connected ? "connected" : "not connected");
            StateMachine opening = fresh();
            RecordingMessages open_ui;
            open_ui.answers = {c.answer};
            StatusTexts open_statuses;
            // Opening gives the same answers as closing. When the action is stopped, one more
            // status says the edits were kept. Only the caption depends on whether a sensor is
            // connected.
            EXPECT_EQ(editor_open_prepare(opening, connected, open_ui, choose, open_statuses), c.go_on);
            StatusTexts expected = c.statuses;
            if (!c.go_on) expected.emplace_back("Kept the unsaved state machine (not loaded from sensor)");
            EXPECT_EQ(open_statuses, expected);
            EXPECT_EQ(opening.count(), c.edited ? 2 : 3) << "the caller replaces the table, not the question";
            ASSERT_EQ(open_ui.shown.size(), c.edited ? 1u : 0u);
            if (c.edited) {
                EXPECT_EQ(open_ui.shown[0].caption, connected ? "Load (from sensor)" : "Edit State Machine");
            }
        }
    }
}

TEST(EditorFiles, LoadAndSaveCommands) {
    TempDir dir;
    StateMachine m;
    RecordingMessages ui;
    load_chain(m, 3);
    ASSERT_TRUE(m.remove());

    // A cancelled save dialog keeps the table modified. A successful save clears that and gives
    // two statuses.
    EXPECT_EQ(editor_save_to_file(m, std::nullopt, ui), (StatusTexts{"Save cancelled"}));
    EXPECT_TRUE(m.is_modified());
    EXPECT_EQ(editor_save_to_file(m, dir.file("two.asm"), ui), (StatusTexts{"File saved", "Saved"}));
    EXPECT_FALSE(m.is_modified());

    EXPECT_EQ(editor_load_from_file(m, std::nullopt, ui), (StatusTexts{"Load cancelled"}));
    // A file that cannot be read leaves the table as it was.
    ASSERT_TRUE(m.insert(true));
    EXPECT_EQ(editor_load_from_file(m, dir.file("missing.asm"), ui), StatusTexts{});
    EXPECT_EQ(ui.shown.back().caption, "Load From File");
    EXPECT_EQ(ui.shown.back().text, "Failed to load file");
    EXPECT_EQ(m.count(), 3);

    m.set_current(2);
    // A successful load replaces the table with the file's 2 states, moves the current state to 0
    // and clears the modified flag. It also records an undo step, so Undo brings the 3 states
    // back.
    EXPECT_EQ(editor_load_from_file(m, dir.file("two.asm"), ui),
              (StatusTexts{"File loaded", "Loaded state machine successfully from file"}));
    EXPECT_EQ(m.count(), 2);
    EXPECT_EQ(m.current(), 0);
    EXPECT_FALSE(m.is_modified());
    ASSERT_TRUE(m.undo());  // the load can be taken back
    EXPECT_EQ(m.count(), 3);
}
