// The state machine editor, its two small dialogs and the definition window, driven through their
// widgets against the demo sensors.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <functional>

#include "gui/statemachine/centred_text.h"
#include "gui/statemachine/definition_window.h"
#include "gui/statemachine/editor_dialogs.h"
#include "gui/statemachine/state_machine_editor.h"
#include "gui/ui/row_model.h"
#include "gui_support.h"
#include "state_builder.h"
#include "statemachine/files.h"
#include "statemachine/transfer.h"

using namespace rivulet;
using namespace rivulet::gui;
using namespace rivulet::testing;

namespace {


// An Operating state with the Hall stop, every field set to something of its own.
StateRecord operating_hall_state() {
    // Each field gets a value of its own, so a field read into or stored from the wrong widget
    // shows up in the round-trip test. The valve mask's bit i is valve i, and 0xFFFF and 0 show as
    // LED "On" and "Off".
    StateBuilder b(0);
    b.next(9).delay(3600).wait_for_schedule(0).valves(0b1010'0000'0010'0101).leds({0xFFFF, 0, 0xFFFF, 0})
        .power(1, 0).pump(1, 1).motor(1234, 98765, 3).stop(kStopHall, 45).hall_next(17).rec(2).sync(200)
        .depth(DepthTrigger{0, 2, 33, 0}, DepthTrigger{0, 3, 44, 0});
    // Counter j gets increment j+1, max 10+j, goto 20+j and kind j%3. For example, counter 3 has
    // 4, 13, 23 and kind 0, which the editor test reads back. Kinds 1 and 2 show there as "Inc &
    // Test" and "Reset".
    for (uint8_t j = 0; j < 6; ++j)
        b.counter(j, CounterTrigger{static_cast<uint8_t>(j + 1), static_cast<uint8_t>(10 + j),
                                    static_cast<uint8_t>(20 + j), static_cast<uint8_t>(j % 3)});
    // The builder converts to the StateRecord returned.
    return b;
}

// A Sleeping state that waits for the schedule, with the time-out stop.
StateRecord sleeping_timeout_state() {
    // The step period 131071 and winding current 10 are the same bounds the clamping test expects
    // typed values to be held to.
    return StateBuilder(1).next(254).delay(0).wait_for_schedule(1).valves(0x8001).leds({0, 0xFFFF, 0, 0xFFFF})
        .power(0, 1).pump(0, 0).motor(10, 131071, 4).stop(kStopTimeout, 77).rec(1)
        .counter(5, CounterTrigger{0, 0, 0, kCounterReset});
}

// The step-count stop: the count is not shown but must survive a store.
StateRecord step_count_state() {
    // Built with steps(5000) so the round trip can prove that store_fields keeps a value no widget
    // shows.
    return StateBuilder(3).delay(12).pump(1, 0).motor(500, 2).stop(kStopStepCount).steps(5000).rec(1);
}

// State i gets delay 10*(i+1) and default next i+1, and the last state points to itself. For n = 3
// this gives delays 10, 20, 30 and next 1, 2, 2, so any state can be recognised by its delay.
std::vector<StateRecord> numbered_states(int n) {
    std::vector<StateRecord> states;
    for (int i = 0; i < n; ++i)
        states.push_back(StateBuilder(0)
                             .delay(static_cast<uint32_t>(10 * (i + 1)))
                             .next(static_cast<uint8_t>(i + 1 < n ? i + 1 : i))
                             .motor(100, 1000));
    return states;
}

// The session outlives each editor. An editor made again with make_editor sees the same table,
// history and incomplete-sensor record, which the reopening tests rely on.
struct EditorFixture : ::testing::Test {
    ScriptedDialogs dialogs;
    DemoSensors demo;
    EditorSession session;
    std::unique_ptr<StateMachineEditor> editor;
    // Every status_changed text, in the order emitted. Tests clear it before the step they check.
    QStringList statuses;

    // An editor over a table already in memory (not opened from a sensor).
    void edit(const std::vector<StateRecord>& states, bool connected = false) {
        session.machine.load_from_sensor(states);
        session.machine.take_baseline();
        make_editor(connected);
    }
    // Assigning the unique_ptr destroys any earlier editor, so each call starts from a fresh
    // window over the shared session.
    void make_editor(bool connected) {
        editor = std::make_unique<StateMachineEditor>(session, demo.link, connected);
        QObject::connect(editor.get(), &StateMachineEditor::status_changed,
                         [this](const QString& s) { statuses << s; });
        editor->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(editor.get()));
        QApplication::setActiveWindow(editor.get());  // for the keys
        ASSERT_TRUE(QTest::qWaitForWindowActive(editor.get()));
    }
    void connect_nitrate() { ASSERT_TRUE(demo.link->open("virtual:nitrate", 1000)); }
    // Returns false if the editor is still busy when the wait gives up. It returns at once when no
    // transfer was started.
    bool wait_transfer() {
        return eventually_with_events([&] { return !editor->busy(); });
    }
    // Gives the texts of all recorded messages in order, so a test can look at the last one.
    std::vector<std::string> message_texts() const {
        std::vector<std::string> texts;
        for (const auto& m : dialogs.messages) texts.push_back(m.text);
        return texts;
    }
};

// Every enabling flag, as the widgets show it.
void expect_widgets_follow(const StateMachineEditor& ed, const EditorEnabling& e) {
    EXPECT_EQ(named<QComboBox>(ed, "mode")->isEnabled(), e.mode);
    EXPECT_EQ(named<QLineEdit>(ed, "default_next")->isEnabled(), e.default_next);
    EXPECT_EQ(named<QRadioButton>(ed, "wait_seconds")->isEnabled(), e.delay_radios);
    EXPECT_EQ(named<QRadioButton>(ed, "wait_schedule")->isEnabled(), e.delay_radios);
    EXPECT_EQ(named<QLineEdit>(ed, "delay")->isEnabled(), e.delay_time);
    EXPECT_EQ(named<QPushButton>(ed, "schedule_button")->isEnabled(), e.schedule);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(named<QCheckBox>(ed, "valve", i)->isEnabled(), e.valves) << "valve " << i;
    EXPECT_EQ(named<QCheckBox>(ed, "photodiode_power")->isEnabled(), e.photodiode_power);
    EXPECT_EQ(named<QCheckBox>(ed, "hall_power")->isEnabled(), e.hall_power);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(named<QComboBox>(ed, "led", k)->isEnabled(), e.leds);
        EXPECT_EQ(named<QLineEdit>(ed, "led_current", k)->isEnabled(), e.leds);
    }
    EXPECT_EQ(named<QCheckBox>(ed, "operate_pump")->isEnabled(), e.operate_pump);
    EXPECT_EQ(named<QLineEdit>(ed, "winding_current")->isEnabled(), e.winding_current);
    EXPECT_EQ(named<QLineEdit>(ed, "step_period")->isEnabled(), e.step_period);
    EXPECT_EQ(named<QComboBox>(ed, "microstepping")->isEnabled(), e.microstepping);
    EXPECT_EQ(named<QComboBox>(ed, "direction")->isEnabled(), e.direction);
    EXPECT_EQ(named<QComboBox>(ed, "stop_condition")->isEnabled(), e.stop_condition);
    EXPECT_EQ(named<QLineEdit>(ed, "hall_timeout_next")->isEnabled(), e.hall_timeout_next);
    EXPECT_EQ(named<QLineEdit>(ed, "stop_time")->isEnabled(), e.stop_time);
    EXPECT_EQ(named<QLineEdit>(ed, "step_count")->isEnabled(), e.step_count);
    EXPECT_EQ(named<QLineEdit>(ed, "hall_stop_inject")->isEnabled(), e.hall_stop_inject);
    EXPECT_EQ(named<QLineEdit>(ed, "hall_stop_withdraw")->isEnabled(), e.hall_stop_withdraw);
    EXPECT_EQ(named<QComboBox>(ed, "rec")->isEnabled(), e.rec);
    EXPECT_EQ(named<QCheckBox>(ed, "send_sync")->isEnabled(), e.send_sync);
    EXPECT_EQ(named<QLineEdit>(ed, "sync_value")->isEnabled(), e.sync_value);
    for (int j = 0; j < 6; ++j) {
        const auto i = static_cast<std::size_t>(j);
        EXPECT_EQ(named<QComboBox>(ed, "counter_kind", j)->isEnabled(), e.counter_kind[i]) << "counter " << j;
        EXPECT_EQ(named<QLineEdit>(ed, "counter_increment", j)->isEnabled(), e.counter_increment[i])
            << "counter " << j;
        EXPECT_EQ(named<QLineEdit>(ed, "counter_max", j)->isEnabled(), e.counter_max[i]) << "counter " << j;
        EXPECT_EQ(named<QLineEdit>(ed, "counter_goto", j)->isEnabled(), e.counter_goto[i]) << "counter " << j;
    }
    EXPECT_EQ(named<QComboBox>(ed, "diving")->isEnabled(), e.diving);
    EXPECT_EQ(named<QLineEdit>(ed, "diving_goto")->isEnabled(), e.diving_goto);
    EXPECT_EQ(named<QComboBox>(ed, "climbing")->isEnabled(), e.climbing);
    EXPECT_EQ(named<QLineEdit>(ed, "climbing_goto")->isEnabled(), e.climbing_goto);
    EXPECT_EQ(named<QPushButton>(ed, "next_button")->isEnabled(), e.next);
    EXPECT_EQ(named<QPushButton>(ed, "previous_button")->isEnabled(), e.previous);
    EXPECT_EQ(named<QPushButton>(ed, "save_to_sensor_button")->isEnabled(), e.save_to_sensor);
    EXPECT_EQ(named<QPushButton>(ed, "refresh_button")->isEnabled(), e.refresh_from_sensor);
    EXPECT_EQ(ed.action(TableCommand::InsertBefore)->isEnabled(), e.insert_before);
    EXPECT_EQ(ed.action(TableCommand::InsertAfter)->isEnabled(), e.insert_after);
    EXPECT_EQ(ed.action(TableCommand::Delete)->isEnabled(), e.delete_state);
    EXPECT_EQ(ed.action(TableCommand::Cut)->isEnabled(), e.cut);
    EXPECT_EQ(named<QAction>(ed, "paste")->isEnabled(), e.paste);
    EXPECT_EQ(ed.action(TableCommand::Undo)->isEnabled(), e.undo);
    EXPECT_EQ(ed.action(TableCommand::Redo)->isEnabled(), e.redo);
    // The summary button is expected to be enabled in every state, whatever the flags say.
    EXPECT_TRUE(named<QPushButton>(ed, "summary_button")->isEnabled());
}

}  // namespace

// This test checks each control against one field of the state. States 0 to 2 are visited in turn
// with the Next button.
TEST_F(EditorFixture, EveryControlShowsAndStoresItsField) {
    const std::vector<StateRecord> states{operating_hall_state(), sleeping_timeout_state(), step_count_state()};
    // The table is loaded without a sensor connection, so the not-connected enabling applies.
    edit(states);
    // What the controls show, read off the widgets by their visible texts.
    EXPECT_EQ(named<CentredText>(*editor, "state_number")->text(), "STATE 000");
    EXPECT_EQ(named<QLabel>(*editor, "count_line")->text(), "This state machine has 3 states");
    EXPECT_EQ(named<QComboBox>(*editor, "mode")->currentText(), "Operating");
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(named<QCheckBox>(*editor, "valve", i)->isChecked(),
                  ((0b1010'0000'0010'0101 >> i) & 1) != 0);
    EXPECT_EQ(named<QCheckBox>(*editor, "valve", 13)->text(), "13");
    EXPECT_EQ(named<QComboBox>(*editor, "led", 0)->currentText(), "On");
    EXPECT_EQ(named<QComboBox>(*editor, "led", 1)->currentText(), "Off");
    EXPECT_EQ(named<QLineEdit>(*editor, "led_current", 1)->text(), "0.000");
    EXPECT_FALSE(named<QCheckBox>(*editor, "photodiode_power")->isChecked());
    EXPECT_TRUE(named<QCheckBox>(*editor, "hall_power")->isChecked());
    EXPECT_TRUE(named<QCheckBox>(*editor, "operate_pump")->isChecked());
    EXPECT_EQ(named<QLineEdit>(*editor, "winding_current")->text(), "1234");
    EXPECT_EQ(named<QLineEdit>(*editor, "step_period")->text(), "98765");
    EXPECT_EQ(named<QComboBox>(*editor, "microstepping")->currentText(), "2");
    EXPECT_EQ(named<QComboBox>(*editor, "direction")->currentText(), "Withdraw");
    EXPECT_EQ(named<QComboBox>(*editor, "stop_condition")->currentText(), "Hall Sensors");
    EXPECT_EQ(named<QLineEdit>(*editor, "stop_time")->text(), "45");
    EXPECT_EQ(named<QLineEdit>(*editor, "step_count")->text(), "unsupported");
    EXPECT_EQ(named<QLineEdit>(*editor, "hall_timeout_next")->text(), "17");
    EXPECT_EQ(named<QComboBox>(*editor, "rec")->currentText(), "Off");
    EXPECT_TRUE(named<QCheckBox>(*editor, "send_sync")->isChecked());
    EXPECT_EQ(named<QLineEdit>(*editor, "sync_value")->text(), "200");
    EXPECT_EQ(named<QLineEdit>(*editor, "default_next")->text(), "9");
    EXPECT_EQ(named<QComboBox>(*editor, "counter_kind", 4)->currentText(), "Inc & Test");
    EXPECT_EQ(named<QComboBox>(*editor, "counter_kind", 5)->currentText(), "Reset");
    EXPECT_EQ(named<QLineEdit>(*editor, "counter_increment", 3)->text(), "4");
    EXPECT_EQ(named<QLineEdit>(*editor, "counter_max", 3)->text(), "13");
    EXPECT_EQ(named<QLineEdit>(*editor, "counter_goto", 3)->text(), "23");
    EXPECT_EQ(named<QComboBox>(*editor, "diving")->currentText(), "Below P2");
    EXPECT_EQ(named<QLineEdit>(*editor, "diving_goto")->text(), "33");
    EXPECT_EQ(named<QComboBox>(*editor, "climbing")->currentText(), "Above P3");
    EXPECT_EQ(named<QLineEdit>(*editor, "climbing_goto")->text(), "44");
    EXPECT_TRUE(named<QRadioButton>(*editor, "wait_seconds")->isChecked());
    EXPECT_EQ(named<QLineEdit>(*editor, "delay")->text(), "3600");

    // Each state through the widgets and back. Looking is no edit; with one field changed the
    // whole state is rebuilt from the widgets, every other field as it was, the hidden step count
    // included.
    for (std::size_t i = 0; i < states.size(); ++i) {
        SCOPED_TRACE(i);
        // The widgets must show exactly what editor_show_state derives from the stored state and
        // the machine's defaults.
        EXPECT_EQ(editor->read_state_fields(), editor_show_state(states[i], session.machine.defaults()));
        editor->store_fields();
        // Storing unchanged widgets must record no undo step, which shows that store_fields
        // compares before changing the table.
        EXPECT_FALSE(session.machine.can_undo());
        named<QLineEdit>(*editor, "default_next")->setText("77");  // disabled in some modes: no typing there
        editor->store_fields();
        // Only default_next may differ from the original record, so any field the widgets lose or
        // alter fails this comparison.
        StateRecord expected = states[i];
        expected.default_next = 77;
        EXPECT_EQ(session.machine.state(static_cast<unsigned>(i)), expected);
        // The history is cleared so that the next state's can_undo check starts from nothing.
        session.machine.clear_history();
        named<QPushButton>(*editor, "next_button")->click();
    }
}

// Typed values are only stored on leaving the state, and are held to their ranges then. Combo and
// check changes are included too, so one comparison covers them all.
TEST_F(EditorFixture, TypedEntriesAreClampedAndStoredWhenMovingOn) {
    edit({operating_hall_state(), sleeping_timeout_state()});
    // The expected values follow: winding current 5 is raised to 10, step period 999999 is lowered
    // to 131071, increment 300 and sync 999 become 255, and default next 256 becomes 255. Stop
    // time 4000000000 fits its unsigned 32-bit field and stays as typed.
    retype(named<QLineEdit>(*editor, "winding_current"), "5");
    retype(named<QLineEdit>(*editor, "step_period"), "999999");
    retype(named<QLineEdit>(*editor, "counter_increment", 1), "300");
    // A "Reset" counter's increment is disabled.
    retype(named<QLineEdit>(*editor, "counter_increment", 2), "9");
    retype(named<QLineEdit>(*editor, "sync_value"), "999");
    retype(named<QLineEdit>(*editor, "default_next"), "256");
    retype(named<QLineEdit>(*editor, "stop_time"), "4000000000");
    tick(named<QCheckBox>(*editor, "valve", 12));
    choose(named<QComboBox>(*editor, "microstepping"), "16");
    // Combos store codes, not their texts: "16" microstepping is expected as 0, "Inject" as 0 and
    // rec "On" as 1.
    choose(named<QComboBox>(*editor, "direction"), "Inject");
    choose(named<QComboBox>(*editor, "rec"), "On");
    choose(named<QComboBox>(*editor, "climbing"), "No Trigger");
    choose(named<QComboBox>(*editor, "counter_kind", 0), "Reset");
    choose(named<QComboBox>(*editor, "led", 1), "On");  // acts at once: stored and shown again
    EXPECT_EQ(session.machine.state(0).led_on[1], 0xFFFF);
    EXPECT_EQ(named<QLineEdit>(*editor, "led_current", 1)->text(), "0.000")
        << "the fallback defaults carry no current";
    // Ctrl+N moves to state 1 and stores the pending typed fields on the way. That is why state 0
    // now holds them all.
    QTest::keyClick(editor.get(), Qt::Key_N, Qt::ControlModifier);
    ASSERT_EQ(session.machine.current(), 1);

    StateRecord expected = operating_hall_state();
    expected.winding_current_ma = 10;
    expected.step_period_us = 131071;
    expected.counters[1].increment = 255;
    expected.sync_value = 255;
    expected.default_next = 255;
    // Stop time is not clamped below the typed value.
    expected.stop_time_s = 4000000000u;
    expected.valves_open |= 1u << 12;
    expected.microstepping = 0;
    expected.pump_direction = 0;
    expected.rec = 1;
    expected.climbing_trigger.level = 0;
    expected.counters[0].kind = kCounterReset;
    expected.led_on[1] = 0xFFFF;
    EXPECT_EQ(session.machine.state(0), expected);

    // Unticking "Send Sync" stores no synchronisation value; the delay radios act at once.
    QTest::keyClick(editor.get(), Qt::Key_P, Qt::ControlModifier);
    tick(named<QCheckBox>(*editor, "send_sync"));
    EXPECT_FALSE(named<QLineEdit>(*editor, "sync_value")->isEnabled());
    tick(named<QRadioButton>(*editor, "wait_schedule"));
    // With "Send Sync" unticked, the stored sync value is 0. Choosing the schedule radio stores
    // wait_for_schedule 1 and a zero delay, and disables the delay entry.
    EXPECT_EQ(session.machine.state(0).sync_value, 0);
    EXPECT_EQ(session.machine.state(0).wait_for_schedule, 1);
    EXPECT_EQ(session.machine.state(0).delay_s, 0u);
    EXPECT_FALSE(named<QLineEdit>(*editor, "delay")->isEnabled());
}

// Four variants of the Hall state, each differing in one respect, are checked against the rule
// function. The sensor is connected, so the schedule and sensor buttons can be on.
TEST_F(EditorFixture, EnablingFollowsTheModeAndThePump) {
    StateRecord idle = operating_hall_state();
    idle.mode = 2;
    StateRecord no_pump = operating_hall_state();
    no_pump.pump_on = 0;
    StateRecord inject = operating_hall_state();
    inject.pump_direction = 0;
    StateRecord scheduled = operating_hall_state();
    scheduled.wait_for_schedule = 1;
    scheduled.delay_s = 0;
    connect_nitrate();
    const std::vector<StateRecord> states{idle, no_pump, inject, scheduled};
    edit(states, true);
    for (std::size_t i = 0; i < states.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(session.machine.current(), i);
        // The expected flags come from the stored state, the connected flag and the machine's
        // availability, just as the window should compute them.
        expect_widgets_follow(*editor, editor_update_enabling(states[i], true, session.machine.availability()));
        named<QPushButton>(*editor, "next_button")->click();
    }
    // The rule's main facts, read straight off the widgets.
    editor->go_to_state();  // the scripted dialog is rejected: nothing moves
    EXPECT_EQ(session.machine.current(), 3);
    // State 3 waits for the schedule while connected, so the schedule button is usable.
    EXPECT_TRUE(named<QPushButton>(*editor, "schedule_button")->isEnabled())
        << "waiting for the schedule, connected";
    named<QPushButton>(*editor, "previous_button")->click();
    // State 2 injects with the pump on and the Hall stop: the Hall supply is locked, and only the
    // inject-side Hall stop entry is open.
    EXPECT_FALSE(named<QCheckBox>(*editor, "hall_power")->isEnabled()) << "pump on with the Hall stop";
    EXPECT_TRUE(named<QLineEdit>(*editor, "hall_stop_inject")->isEnabled());
    EXPECT_FALSE(named<QLineEdit>(*editor, "hall_stop_withdraw")->isEnabled());
    named<QPushButton>(*editor, "previous_button")->click();
    // State 1 has no pump, so the Hall supply is free, while the motor fields and step count are
    // disabled.
    EXPECT_TRUE(named<QCheckBox>(*editor, "hall_power")->isEnabled());
    EXPECT_FALSE(named<QLineEdit>(*editor, "winding_current")->isEnabled());
    EXPECT_FALSE(named<QLineEdit>(*editor, "step_count")->isEnabled());
    named<QPushButton>(*editor, "previous_button")->click();
    // State 0 is idle: the mode can be changed but the state's own fields, the delay and the
    // default next are disabled.
    EXPECT_TRUE(named<QComboBox>(*editor, "mode")->isEnabled());
    EXPECT_FALSE(named<QCheckBox>(*editor, "valve", 0)->isEnabled());
    EXPECT_FALSE(named<QComboBox>(*editor, "counter_kind", 0)->isEnabled());
    EXPECT_FALSE(named<QLineEdit>(*editor, "delay")->isEnabled());
    EXPECT_FALSE(named<QLineEdit>(*editor, "default_next")->isEnabled());

    // Choosing Operating enables the state's fields at once, before anything is stored.
    choose(named<QComboBox>(*editor, "mode"), "Operating");
    expect_widgets_follow(*editor, editor_update_enabling(editor->read_state_fields(), true,
                                                          session.machine.availability()));
    EXPECT_TRUE(named<QCheckBox>(*editor, "valve", 0)->isEnabled());

    // Ticking "Operate Pump" with the Hall stop switches the Hall supply on and locks it.
    named<QPushButton>(*editor, "next_button")->click();  // the state without the pump
    // The 300 is not stored until a combo change stores the fields. It then comes back clamped to
    // 255.
    retype(named<QLineEdit>(*editor, "default_next"), "300");
    choose(named<QComboBox>(*editor, "stop_condition"), "Timeout");
    named<QCheckBox>(*editor, "hall_power")->setChecked(false);
    // Going to Timeout and back to Hall Sensors shows that choosing the Hall stop turns the supply
    // on even after it was unticked.
    choose(named<QComboBox>(*editor, "stop_condition"), "Hall Sensors");
    EXPECT_TRUE(named<QCheckBox>(*editor, "hall_power")->isChecked())
        << "choosing the Hall stop switches the supply on";
    EXPECT_EQ(named<QLineEdit>(*editor, "default_next")->text(), "255") << "stored, clamped and shown again";
    named<QCheckBox>(*editor, "hall_power")->setChecked(false);
    tick(named<QCheckBox>(*editor, "operate_pump"));
    // Ticking the pump with the Hall stop forces the supply on and locks it. Both fields are
    // stored at once, with no move to another state needed.
    EXPECT_TRUE(named<QCheckBox>(*editor, "hall_power")->isChecked());
    EXPECT_FALSE(named<QCheckBox>(*editor, "hall_power")->isEnabled());
    EXPECT_EQ(session.machine.state(1).hall_power, 1);
    EXPECT_EQ(session.machine.state(1).pump_on, 1);
}

// The prompt before New, with every answer, including a Yes whose save dialog is cancelled.
TEST_F(EditorFixture, UnsavedEditsPromptBeforeNew) {
    QTemporaryDir dir;
    const QString path = dir.filePath("before_new.asm");
    struct Case {
        const char* name;
        std::vector<MessageAnswer> answers;
        QStringList file;  // the save dialog's answer; none: cancelled
        bool cleared;
        QString last_status;
    };
    // Cancel, and Yes with a cancelled save dialog, keep the 3-state table. A completed save or No
    // clears it to the single state a new table has. Only a cancelled save dialog leaves a status
    // text.
    const std::vector<Case> cases{
        {"cancel", {MessageAnswer::Cancel}, {}, false, ""},
        {"yes, save dialog cancelled", {MessageAnswer::Yes}, {}, false, "Save cancelled"},
        {"yes, saved", {MessageAnswer::Yes}, {path}, true, ""},
        {"no", {MessageAnswer::No}, {}, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs.messages.clear();
        dialogs.file_requests.clear();
        dialogs.answers.assign(c.answers.begin(), c.answers.end());
        if (!c.file.isEmpty()) dialogs.file_answers.push_back(c.file);
        statuses.clear();
        // Each case gets a fresh editor over a fresh unmodified table. The retype below is still
        // only in the widget, yet the prompt appears, so the check counts unstored fields as
        // edits.
        edit(numbered_states(3));
        retype(named<QLineEdit>(*editor, "delay"), "777");  // an edit not yet stored
        named<QAction>(*editor, "new")->trigger();

        ASSERT_EQ(dialogs.messages.size(), 1u);
        EXPECT_EQ(dialogs.messages[0].caption, "New");
        EXPECT_EQ(dialogs.messages[0].text, "Save current state machine to file first?");
        EXPECT_EQ(dialogs.messages[0].buttons, MessageButtons::YesNoCancel);
        EXPECT_EQ(dialogs.messages[0].icon, MessageIcon::Question);
        EXPECT_EQ(session.machine.count(), c.cleared ? 1 : 3);
        if (!c.cleared) {
            EXPECT_EQ(named<QLineEdit>(*editor, "delay")->text(), "777") << "the edit is kept";
        }
        // Only a Yes opens the save dialog, which asks for an .asm file.
        if (c.answers[0] == MessageAnswer::Yes) {
            ASSERT_EQ(dialogs.file_requests.size(), 1u);
            EXPECT_EQ(dialogs.file_requests[0].title, "State Machine File");
            EXPECT_EQ(dialogs.file_requests[0].default_suffix, "asm");
        }
        EXPECT_EQ(editor->status_text(), c.last_status);
    }
    // Only the "yes, saved" case wrote this file. It holds three equal-sized records, and the
    // check expects 777 % 256 = 9 (777 = 3*256 + 9) at offset 71 of the first.
    QFile saved(path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray bytes = saved.readAll();
    ASSERT_EQ(bytes.size(), 3 * 77);
    EXPECT_EQ(static_cast<uint8_t>(bytes[71]), 777 % 256) << "the prompt saves the edit with the table";

    // An unmodified table is cleared without a question.
    dialogs.messages.clear();
    // edit takes a new baseline, so this table starts unmodified and New clears it without asking.
    edit(numbered_states(2));
    named<QAction>(*editor, "new")->trigger();
    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_EQ(session.machine.count(), 1);
}

// Undo and redo through both keys and actions, across an insert and a paste whose references
// change.
TEST_F(EditorFixture, UndoAndRedoAcrossInsertAndPasteThroughTheWindow) {
    const std::vector<StateRecord> original = numbered_states(3);
    edit(original);

    named<QPushButton>(*editor, "next_button")->click();
    // Ctrl+Shift+C copies the current state, state 1, whose delay is 20.
    QTest::keyClick(editor.get(), Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(editor->status_text(), "Copied");
    named<QPushButton>(*editor, "previous_button")->click();
    // Inserting after state 0 moves the old state 1 to index 2. So state 0's default next, 1, is
    // renumbered to 2, and the new state becomes current.
    QTest::keyClick(editor.get(), Qt::Key_J, Qt::ControlModifier);  // insert after state 0
    EXPECT_EQ(editor->status_text(), "Inserted");
    EXPECT_EQ(session.machine.count(), 4);
    EXPECT_EQ(named<CentredText>(*editor, "state_number")->text(), "STATE 001");
    EXPECT_EQ(session.machine.state(0).default_next, 2) << "references renumbered";

    // "Paste options": the dialog opens with the last choice; Cancel pastes nothing.
    dialogs.on_dialog = [](QDialog& d) {
        auto* paste = qobject_cast<PasteOptionsDialog*>(&d);
        EXPECT_TRUE(paste);
        if (!paste) return int(QDialog::Rejected);
        EXPECT_TRUE(paste->choice(PasteChoice::InsertBefore)->isChecked());
        EXPECT_FALSE(named<QCheckBox>(*paste, "valves")->isEnabled());
        return int(QDialog::Rejected);
    };
    named<QAction>(*editor, "paste")->trigger();
    EXPECT_EQ(session.machine.count(), 4);
    EXPECT_EQ(editor->status_text(), "Inserted");

    // The second paste picks InsertAfter and presses OK. The dialog's own result is returned, so
    // the editor sees whatever OK set.
    dialogs.on_dialog = [](QDialog& d) {
        auto* paste = qobject_cast<PasteOptionsDialog*>(&d);
        if (!paste) return int(QDialog::Rejected);
        paste->choice(PasteChoice::InsertAfter)->click();
        named<QPushButton>(*paste, "ok_button")->click();
        return d.result();
    };
    // Pasting after current state 1 puts the copy at index 2 and makes it current. It has the
    // copied delay 20 and its references cleared to 0.
    QTest::keyClick(editor.get(), Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_EQ(session.machine.count(), 5);
    EXPECT_EQ(editor->status_text(), "Pasted");
    EXPECT_EQ(session.machine.current(), 2);
    EXPECT_EQ(session.machine.state(2).delay_s, 20u) << "state 1 as copied";
    EXPECT_EQ(session.machine.state(2).default_next, 0) << "a pasted state's references are cleared";
    EXPECT_EQ(session.last_paste.choice, PasteChoice::InsertAfter) << "remembered for the next paste";
    // The table after the paste, kept for comparison once redo has replayed it.
    const std::vector<StateRecord> pasted(session.machine.states().begin(), session.machine.states().end());

    // Ctrl+Z undoes the paste (5 to 4 states) and the Undo action undoes the insert (4 to 3). The
    // original table is back, with nothing left to undo.
    QTest::keyClick(editor.get(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(session.machine.count(), 4);
    editor->action(TableCommand::Undo)->trigger();
    ASSERT_EQ(session.machine.count(), 3);
    EXPECT_TRUE(std::equal(original.begin(), original.end(), session.machine.states().begin()));
    EXPECT_FALSE(editor->action(TableCommand::Undo)->isEnabled());
    EXPECT_TRUE(editor->action(TableCommand::Redo)->isEnabled());
    EXPECT_EQ(named<QLabel>(*editor, "count_line")->text(), "This state machine has 3 states");

    // Ctrl+Y and the Redo action replay the insert and the paste. The table matches the snapshot
    // and state 2 is current again.
    QTest::keyClick(editor.get(), Qt::Key_Y, Qt::ControlModifier);
    editor->action(TableCommand::Redo)->trigger();
    ASSERT_EQ(session.machine.count(), 5);
    EXPECT_TRUE(std::equal(pasted.begin(), pasted.end(), session.machine.states().begin()));
    EXPECT_EQ(named<CentredText>(*editor, "state_number")->text(), "STATE 002");
    EXPECT_FALSE(editor->action(TableCommand::Redo)->isEnabled());
}

// A double click on the count line, outside any control, opens "Go to state...". The dialog script
// tries an out-of-range number and then a valid one.
TEST_F(EditorFixture, DoubleClickOnTheBackgroundGoesToAState) {
    edit(numbered_states(12));
    std::vector<bool> ok_enabled;
    std::vector<bool> red;
    dialogs.on_dialog = [&](QDialog& d) {
        auto* go = qobject_cast<GotoStateDialog*>(&d);
        EXPECT_TRUE(go);
        if (!go) return int(QDialog::Rejected);
        // With 12 states the indices run from 0 to 11. So "12" must disable OK and mark the entry
        // red, and "11" must be accepted.
        for (const char* typed : {"12", "11"}) {
            retype(named<QLineEdit>(*go, "number"), typed);
            ok_enabled.push_back(named<QPushButton>(*go, "ok_button")->isEnabled());
            red.push_back(named<QLineEdit>(*go, "number")->property("red").toBool());
        }
        named<QPushButton>(*go, "ok_button")->click();
        return d.result();
    };
    QTest::mouseDClick(named<QLabel>(*editor, "count_line"), Qt::LeftButton);
    // dialogs_run records the title of each dialog run. Only one run is expected here.
    EXPECT_EQ(dialogs.dialogs_run, std::vector<QString>{"Go to state..."});
    EXPECT_EQ(ok_enabled, (std::vector<bool>{false, true}));
    EXPECT_EQ(red, (std::vector<bool>{true, false}));
    EXPECT_EQ(session.machine.current(), 11);
    EXPECT_EQ(named<CentredText>(*editor, "state_number")->text(), "STATE 011");

    // A double click on a control is the control's.
    QTest::mouseDClick(named<QLineEdit>(*editor, "delay"), Qt::LeftButton);
    EXPECT_EQ(dialogs.dialogs_run.size(), 1u);
}

// Load, save and refresh against the demo nitrate sensor, slowed so that progress and locking can
// be watched.
TEST_F(EditorFixture, TransfersRunOffTheWindowWithProgress) {
    connect_nitrate();
    demo.provider->set_latency("nitrate", std::chrono::microseconds(1000));
    // The sensor's table is read directly first, as the reference for what the editor must load.
    const SensorTableRead on_sensor = read_sensor_table(*demo.link);
    ASSERT_TRUE(on_sensor.ok);
    const int n = static_cast<int>(on_sensor.states.size());
    // More than three states are needed because the save step below edits state 2.
    ASSERT_GT(n, 3);

    make_editor(true);
    QStringList progress;
    bool editing_locked = true;
    auto* bar = named<QProgressBar>(*editor, "transfer_progress");
    // Records each progress text. editing_locked stays true only if the mode combo was disabled
    // and the bar visible at every progress change.
    QObject::connect(bar, &QProgressBar::valueChanged, [&](int) {
        progress << bar->format();
        editing_locked =
            editing_locked && !named<QComboBox>(*editor, "mode")->isEnabled() && bar->isVisible();
    });
    // open_table returns with the load still running, so the editor reports busy at once.
    editor->open_table();
    EXPECT_TRUE(editor->busy());
    ASSERT_TRUE(wait_transfer());
    EXPECT_EQ(statuses, (QStringList{"Loading state machine from sensor...",
                                     "Loaded state machine successfully from sensor"}));
    // Exactly one progress step per state, reading "State 1 of n" up to "State n of n".
    ASSERT_EQ(progress.size(), n);
    EXPECT_EQ(progress.front(), "State 1 of " + QString::number(n));
    EXPECT_EQ(progress.back(), QString("State %1 of %1").arg(n));
    EXPECT_TRUE(editing_locked) << "the editing area is disabled while states arrive";
    EXPECT_FALSE(bar->isVisible());
    EXPECT_TRUE(named<QComboBox>(*editor, "mode")->isEnabled());
    EXPECT_TRUE(std::equal(on_sensor.states.begin(), on_sensor.states.end(), session.machine.states().begin()));
    EXPECT_EQ(named<QLabel>(*editor, "count_line")->text(),
              QString("This state machine has %1 states").arg(n));

    // Save to Sensor: the shown edit goes with the table.
    named<QPushButton>(*editor, "next_button")->click();
    // Two Next clicks make state 2 current. Its delay is then retyped without being stored, and
    // the save must still carry it to the sensor.
    named<QPushButton>(*editor, "next_button")->click();
    ASSERT_TRUE(named<QRadioButton>(*editor, "wait_seconds")->isChecked());
    retype(named<QLineEdit>(*editor, "delay"), "4321");
    statuses.clear();
    progress.clear();
    QTest::mouseClick(named<QPushButton>(*editor, "save_to_sensor_button"), Qt::LeftButton);
    ASSERT_TRUE(wait_transfer());
    EXPECT_EQ(statuses, (QStringList{"Save started", "Save complete"}));
    EXPECT_EQ(progress.size(), n);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].caption, "Save (to sensor)");
    EXPECT_EQ(dialogs.messages[0].text, "Saved successfully.");
    EXPECT_EQ(read_sensor_table(*demo.link).states.at(2).delay_s, 4321u);
    // A completed save to the sensor resets the baseline, so the table is no longer modified.
    EXPECT_FALSE(session.machine.is_modified());

    // Refresh: the unsaved-edits prompt first; Cancel stops it.
    retype(named<QLineEdit>(*editor, "delay"), "99");
    // Cancel at the unsaved-edits prompt starts no transfer and sets the cancelled status.
    dialogs.answers = {MessageAnswer::Cancel};
    statuses.clear();
    named<QPushButton>(*editor, "refresh_button")->click();
    EXPECT_FALSE(editor->busy());
    EXPECT_EQ(statuses, QStringList{"Load from sensor cancelled."});
    // No discards the typed 99 and reloads. State 2 keeps the 4321 saved earlier, and the editor
    // returns to state 0.
    dialogs.answers = {MessageAnswer::No};
    statuses.clear();
    named<QPushButton>(*editor, "refresh_button")->click();
    ASSERT_TRUE(wait_transfer());
    EXPECT_EQ(statuses, (QStringList{"Refresh started", "Refresh complete"}));
    EXPECT_EQ(message_texts().back(), "Refreshed successfully.");
    EXPECT_EQ(session.machine.state(2).delay_s, 4321u) << "the sensor's table, not the discarded edit";
    EXPECT_EQ(named<CentredText>(*editor, "state_number")->text(), "STATE 000");

    // A transfer that fails: the message, and the table as it was. The first state's request
    // may have reached the sensor before it went, so the message and the status say it may hold
    // an incomplete state machine.
    demo.provider->disconnect("nitrate");
    statuses.clear();
    named<QPushButton>(*editor, "save_to_sensor_button")->click();
    ASSERT_TRUE(wait_transfer());
    EXPECT_EQ(statuses, (QStringList{"Save started", "Sensor holds an incomplete state machine (0 of 14 states written)"}));
    EXPECT_EQ(dialogs.messages.back().text,
              "Failed to save state machine to sensor\n\nThe sensor now holds an incomplete state machine: 0 of 14 "
              "states were written; the answer for state 0 was lost, so the sensor may hold it too. Save the state "
              "machine to the sensor again before the sensor is started.");
    EXPECT_EQ(dialogs.messages.back().icon, MessageIcon::Warning);
    EXPECT_EQ(session.machine.count(), n);
}

// The stop question of a running Save to Sensor.
void expect_stop_question(const ScriptedDialogs::Shown& m) {
    EXPECT_EQ(m.caption, "Save (to sensor)");
    EXPECT_EQ(m.text,
              "Stop saving? The sensor will be left with an incomplete state machine that must be saved to it again "
              "before the sensor is started.");
    EXPECT_EQ(m.buttons, MessageButtons::YesNo);
    EXPECT_EQ(m.icon, MessageIcon::Question);
}

// Each state of `states` with its delay moved by `shift`, so that two tables tell apart state by state.
std::vector<StateRecord> shifted(std::vector<StateRecord> states, uint32_t shift) {
    // A delay of 5000 or more marks a state as coming from the old table, since numbered delays
    // stay far smaller here.
    for (StateRecord& r : states) r.delay_s += shift;
    return states;
}

// Stop during a save, first answered No and then Yes.
TEST_F(EditorFixture, StopDuringASaveAsksAndYesLeavesTheSensorRecordedIncomplete) {
    constexpr int n = 30;
    connect_nitrate();
    // The sensor starts with the old table shifted by 5000, so each state on it shows whether it
    // was overwritten.
    ASSERT_TRUE(write_sensor_table(*demo.link, shifted(numbered_states(n), 5000)).ok);
    // Slow enough that the first states' progress reaches the window long before the last state.
    demo.provider->set_latency("nitrate", std::chrono::milliseconds(20));
    // The same table is loaded in the editor. The retype below makes it differ from its baseline.
    edit(numbered_states(n), true);
    // An edit, so that the table differs from its baseline.
    retype(named<QLineEdit>(*editor, "delay"), "4321");
    auto* stop = named<QPushButton>(*editor, "stop_transfer");
    auto* progress = named<QProgressBar>(*editor, "transfer_progress");
    // Stop is pressed as soon as the first state is reported written.
    bool pressed = false;
    std::function<void()> after_press;
    // Clicks Stop once, at the first progress value of at least 1. after_press then lets each half
    // of the test act right after the question.
    QObject::connect(progress, &QProgressBar::valueChanged, [&](int value) {
        if (pressed || value < 1) return;
        pressed = true;
        stop->click();
        if (after_press) after_press();
    });

    // "No": the write goes on to the end.
    dialogs.answers = {MessageAnswer::No};
    // After No, the latency drops to 0 so the rest of the write finishes quickly.
    after_press = [&] { demo.provider->set_latency("nitrate", std::chrono::microseconds(0)); };
    named<QPushButton>(*editor, "save_to_sensor_button")->click();
    ASSERT_TRUE(wait_transfer());
    ASSERT_TRUE(pressed);
    EXPECT_EQ(statuses, (QStringList{"Save started", "Save complete"}));
    ASSERT_EQ(dialogs.messages.size(), 2u);
    expect_stop_question(dialogs.messages[0]);
    EXPECT_EQ(dialogs.messages[1].text, "Saved successfully.");
    EXPECT_FALSE(session.incomplete_sensor_table());
    // The full save put the edited delay into the sensor's state 0.
    EXPECT_EQ(read_sensor_table(*demo.link).states.at(0).delay_s, 4321u);

    // "Yes": the write stops, the sensor holds the first states of the new table and the rest of the
    // old, and the editor says so and keeps the record.
    ASSERT_TRUE(write_sensor_table(*demo.link, shifted(numbered_states(n), 5000)).ok);
    demo.provider->set_latency("nitrate", std::chrono::milliseconds(20));
    retype(named<QLineEdit>(*editor, "delay"), "1234");
    dialogs.messages.clear();
    dialogs.answers = {MessageAnswer::Yes};
    statuses.clear();
    pressed = false;
    after_press = nullptr;
    named<QPushButton>(*editor, "save_to_sensor_button")->click();
    ASSERT_TRUE(wait_transfer());
    ASSERT_TRUE(pressed);
    const auto& record = session.incomplete_sensor_table();
    ASSERT_TRUE(record);
    // k is how many states were written before the stop took effect. It lies between 1 and n-1.
    const int k = record->written;
    EXPECT_EQ(record->path, "virtual:nitrate");
    EXPECT_EQ(record->total, n);
    EXPECT_GE(k, 1);
    EXPECT_LT(k, n);
    const QString numbers = QString("%1 of %2").arg(k).arg(n);
    EXPECT_EQ(statuses, (QStringList{"Save started",
                                     "Sensor holds an incomplete state machine (" + numbers + " states written)"}));
    ASSERT_EQ(dialogs.messages.size(), 2u);
    expect_stop_question(dialogs.messages[0]);
    EXPECT_EQ(dialogs.messages[1].caption, "Save (to sensor)");
    EXPECT_EQ(dialogs.messages[1].icon, MessageIcon::Warning);
    EXPECT_EQ(QString::fromStdString(dialogs.messages[1].text),
              "Failed to save state machine to sensor\n\nThe sensor now holds an incomplete state machine: " + numbers +
                  " states were written. Save the state machine to the sensor again before the sensor is started.");
    EXPECT_TRUE(session.machine.is_modified()) << "not saved to the sensor";
    demo.provider->set_latency("nitrate", std::chrono::microseconds(0));
    const SensorTableRead on_sensor = read_sensor_table(*demo.link);
    ASSERT_TRUE(on_sensor.ok);
    ASSERT_EQ(on_sensor.states.size(), static_cast<std::size_t>(n));
    // The first k states are the new table and the rest the old. For example, with k = 3, state 3
    // reads 5000 + 40, since numbered state 3 has delay 40.
    EXPECT_EQ(on_sensor.states[0].delay_s, 1234u);
    EXPECT_EQ(on_sensor.states[static_cast<std::size_t>(k) - 1].delay_s, session.machine.state(k - 1).delay_s);
    EXPECT_EQ(on_sensor.states[static_cast<std::size_t>(k)].delay_s, 5000u + session.machine.state(k).delay_s)
        << "the old table from state " << k << " on";

    // Opened again on that sensor, the editor says so after loading; a whole save clears the record.
    dialogs.answers = {MessageAnswer::No};
    make_editor(true);
    editor->open_table();
    ASSERT_TRUE(wait_transfer());
    // The record's path matches the open sensor, so after loading, the status reports the
    // incomplete table.
    EXPECT_EQ(editor->status_text(), "Sensor holds an incomplete state machine (" + numbers + " states written)");
    named<QPushButton>(*editor, "save_to_sensor_button")->click();
    ASSERT_TRUE(wait_transfer());
    EXPECT_EQ(editor->status_text(), "Save complete");
    // A complete save clears the record.
    EXPECT_FALSE(session.incomplete_sensor_table());
}

// A save that finishes while the Stop question is still open.
TEST_F(EditorFixture, ASaveEndingWhileStopIsAskedClosesTheQuestionAndKeepsTheSave) {
    constexpr int n = 10;
    connect_nitrate();
    demo.provider->set_latency("nitrate", std::chrono::milliseconds(5));
    edit(numbered_states(n), true);
    retype(named<QLineEdit>(*editor, "delay"), "4321");
    auto* stop = named<QPushButton>(*editor, "stop_transfer");
    auto* progress = named<QProgressBar>(*editor, "transfer_progress");
    bool pressed = false;
    QObject::connect(progress, &QProgressBar::valueChanged, [&](int value) {
        if (pressed || value < 1) return;
        pressed = true;
        stop->click();
    });
    // Yes would stop the write, but the question is left open (as a user may) until it has ended.
    dialogs.answers = {MessageAnswer::Yes};
    // Runs when a message is shown. For the Stop question it processes events until a second
    // message, the success, has been recorded, so the save ends before the question is answered.
    dialogs.on_message = [&](const ScriptedDialogs::Shown& m) {
        if (m.text.starts_with("Stop saving?")) {
            EXPECT_TRUE(eventually_with_events([&] { return dialogs.messages.size() >= 2; }));
        }
    };

    named<QPushButton>(*editor, "save_to_sensor_button")->click();
    ASSERT_TRUE(wait_transfer());
    ASSERT_TRUE(pressed);
    ASSERT_EQ(dialogs.messages.size(), 2u);
    expect_stop_question(dialogs.messages[0]);
    // The open question is closed by the editor instead of waiting for an answer. The queued Yes
    // therefore never stops anything.
    EXPECT_TRUE(dialogs.messages[0].dismissed) << "the moot question is closed, not left for an answer";
    EXPECT_EQ(dialogs.messages[1].text, "Saved successfully.");
    EXPECT_FALSE(session.incomplete_sensor_table());
    demo.provider->set_latency("nitrate", std::chrono::microseconds(0));
    EXPECT_EQ(read_sensor_table(*demo.link).states.at(0).delay_s, 4321u);
}

// Closing during a save asks the Stop question. No keeps the editor and the write, and Yes closes
// the editor and abandons the write.
TEST_F(EditorFixture, ClosingDuringASaveAsksAndNoKeepsItGoing) {
    connect_nitrate();
    demo.provider->set_latency("nitrate", std::chrono::milliseconds(20));
    edit(numbered_states(30), true);
    retype(named<QLineEdit>(*editor, "delay"), "4321");
    bool finished = false;
    // finished shows whether the dialog really closed, not only hid.
    QObject::connect(editor.get(), &QDialog::finished, [&] { finished = true; });
    named<QPushButton>(*editor, "save_to_sensor_button")->click();
    ASSERT_TRUE(editor->busy());
    // Once a state is reported written, the sensor is changed whenever the write ends.
    ASSERT_TRUE(eventually_with_events(
        [&] { return named<QProgressBar>(*editor, "transfer_progress")->value() >= 1; }));

    dialogs.answers = {MessageAnswer::No};
    editor->reject();
    ASSERT_EQ(dialogs.messages.size(), 1u);
    expect_stop_question(dialogs.messages[0]);
    EXPECT_FALSE(finished);
    EXPECT_TRUE(editor->isVisible());
    EXPECT_TRUE(editor->busy()) << "the write goes on";

    dialogs.answers = {MessageAnswer::Yes};
    editor->reject();
    EXPECT_TRUE(finished);
    EXPECT_FALSE(editor->busy());
    ASSERT_EQ(dialogs.messages.size(), 2u);
    expect_stop_question(dialogs.messages[1]);
    // The write given up is never reported, but the sensor it left incomplete is recorded.
    const auto& record = session.incomplete_sensor_table();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->path, "virtual:nitrate");
    EXPECT_EQ(record->total, 30);
    EXPECT_LT(record->written, 30);
}

// The same prompt for every way of closing, over a fresh editor and table for each case.
TEST_F(EditorFixture, ClosingWithUnsavedEditsAsksFirst) {
    QTemporaryDir dir;
    enum class How { CloseBox, Escape, ExitMenu };
    struct Case {
        const char* name;
        How how;
        MessageAnswer answer;
        QStringList file;  // the save dialog's answer after "Yes"; none: cancelled
        bool closes;
    };
    const std::vector<Case> cases{
        {"close box, cancel", How::CloseBox, MessageAnswer::Cancel, {}, false},
        {"escape, yes, save dialog cancelled", How::Escape, MessageAnswer::Yes, {}, false},
        {"exit, yes, saved", How::ExitMenu, MessageAnswer::Yes, {dir.filePath("closing.asm")}, true},
        {"close box, no", How::CloseBox, MessageAnswer::No, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs.messages.clear();
        dialogs.answers = {c.answer};
        if (!c.file.isEmpty()) dialogs.file_answers.push_back(c.file);
        edit(numbered_states(3));
        // The delay is only in the widget. The check below shows that closing stores it before
        // asking, whatever the answer.
        retype(named<QLineEdit>(*editor, "delay"), "777");  // not yet stored
        bool finished = false;
        QObject::connect(editor.get(), &QDialog::finished, [&] { finished = true; });
        switch (c.how) {
        case How::CloseBox: editor->close(); break;
        case How::Escape: QTest::keyClick(editor.get(), Qt::Key_Escape); break;
        case How::ExitMenu:
            named<QAction>(*editor, "exit")->trigger();
            break;
        }
        ASSERT_EQ(dialogs.messages.size(), 1u);
        EXPECT_EQ(dialogs.messages[0].caption, "Exit");
        EXPECT_EQ(dialogs.messages[0].text, "Save current state machine to file first?");
        EXPECT_EQ(dialogs.messages[0].buttons, MessageButtons::YesNoCancel);
        // Only a completed save or No lets the dialog finish and hide.
        EXPECT_EQ(finished, c.closes);
        EXPECT_EQ(editor->isVisible(), !c.closes);
        EXPECT_EQ(session.machine.state(0).delay_s, 777u) << "the edit stays in memory either way";
        if (!c.closes) {
            EXPECT_EQ(named<QLineEdit>(*editor, "delay")->text(), "777");
        }
    }
    EXPECT_TRUE(session.machine.is_modified()) << "after \"No\" the edit is still unsaved";

    // The next opening asks before the edit goes; Cancel keeps it.
    dialogs.messages.clear();
    dialogs.answers = {MessageAnswer::Cancel};
    // Reopening without a connection still asks before replacing the unsaved table. Cancel keeps
    // it instead of the empty table a not-connected open gives.
    make_editor(false);
    editor->open_table();
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].caption, "Edit State Machine");
    EXPECT_EQ(editor->status_text(), "Kept the unsaved state machine (not loaded from sensor)");
    EXPECT_EQ(named<QLineEdit>(*editor, "delay")->text(), "777");
    EXPECT_EQ(session.machine.count(), 3);

    // Without edits, closing asks nothing.
    dialogs.messages.clear();
    // A freshly loaded table has its baseline taken, so closing asks nothing.
    edit(numbered_states(2));
    editor->close();
    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_FALSE(editor->isVisible());
}

// Reopening on a connected sensor with unsaved edits left in the session.
TEST_F(EditorFixture, ReopeningWithUnsavedEditsAsksBeforeLoadingFromTheSensor) {
    connect_nitrate();
    const SensorTableRead on_sensor = read_sensor_table(*demo.link);
    ASSERT_TRUE(on_sensor.ok);
    // The sensor's state count must differ from 3, so the count shows which table the editor ended
    // up with.
    ASSERT_NE(on_sensor.states.size(), 3u);
    edit(numbered_states(3), true);
    retype(named<QLineEdit>(*editor, "delay"), "777");
    dialogs.answers = {MessageAnswer::No};
    // No closes the editor without saving, leaving the edited table, still modified, in the
    // session.
    editor->close();
    ASSERT_FALSE(editor->isVisible());

    struct Case {
        const char* name;
        MessageAnswer answer;  // a "Yes" meets a cancelled save dialog
        bool loads;
        QString last_status;
    };
    const std::vector<Case> cases{
        {"cancel", MessageAnswer::Cancel, false, "Kept the unsaved state machine (not loaded from sensor)"},
        {"yes, save dialog cancelled", MessageAnswer::Yes, false,
         "Kept the unsaved state machine (not loaded from sensor)"},
        {"no", MessageAnswer::No, true, "Loaded state machine successfully from sensor"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs.messages.clear();
        dialogs.answers = {c.answer};
        make_editor(true);
        editor->open_table();
        // Cancel and the cancelled save start no transfer, so the wait returns at once.
        ASSERT_TRUE(wait_transfer());
        ASSERT_EQ(dialogs.messages.size(), 1u);
        EXPECT_EQ(dialogs.messages[0].caption, "Load (from sensor)");
        EXPECT_EQ(dialogs.messages[0].text, "Save current state machine to file first?");
        EXPECT_EQ(editor->status_text(), c.last_status);
        EXPECT_EQ(session.machine.count(), c.loads ? static_cast<int>(on_sensor.states.size()) : 3);
        EXPECT_EQ(named<QLineEdit>(*editor, "delay")->text(),
                  c.loads ? QString::number(on_sensor.states[0].delay_s) : "777");
    }
}

// Closing during a load must neither wait for it nor apply its result later.
TEST_F(EditorFixture, ClosingDuringATransferNeitherBlocksNorAppliesIt) {
    connect_nitrate();
    demo.provider->set_latency("nitrate", std::chrono::microseconds(20000));
    edit(numbered_states(2), true);
    // The number of holders of the shared link before the load. The running read holds one more
    // until it ends.
    const long holders = demo.link.use_count();
    editor->open_table();
    ASSERT_TRUE(editor->busy());
    QElapsedTimer t;
    t.start();
    editor->reject();
    // Closing must return within 200 ms, although each sensor exchange takes 20 ms.
    EXPECT_LT(t.elapsed(), 200);
    EXPECT_FALSE(editor->busy());
    // The abandoned read lets the link go when it ends, after its last post.
    ASSERT_TRUE(eventually_with_events([&] { return demo.link.use_count() == holders; }));
    // Any posts still queued by the ended read are delivered here, before the table is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(session.machine.count(), 2) << "the abandoned read is never applied";
    EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(EditorFixture, NotConnectedOpensEmptyAndFilesLoad) {
    // Opening with no connection replaces the table with a single empty state, and the sensor
    // buttons stay disabled.
    edit(numbered_states(4));
    editor->open_table();
    EXPECT_EQ(editor->status_text(), "Empty state machine (not connected)");
    EXPECT_EQ(session.machine.count(), 1);
    EXPECT_EQ(named<QLabel>(*editor, "count_line")->text(), "State machine not loaded");
    EXPECT_FALSE(named<QPushButton>(*editor, "save_to_sensor_button")->isEnabled());
    EXPECT_FALSE(named<QPushButton>(*editor, "refresh_button")->isEnabled());

    QTemporaryDir dir;
    const QString path = dir.filePath("three.dat");
    StateMachine three;
    three.load_from_sensor(numbered_states(3));
    // The file is written directly with the library function, so the load through the editor reads
    // a known table.
    ASSERT_TRUE(state_machine_save_file(three, QFile::encodeName(path).toStdString()));
    dialogs.file_answers.push_back({path});
    named<QAction>(*editor, "load")->trigger();
    EXPECT_EQ(editor->status_text(), "Loaded state machine successfully from file");
    EXPECT_EQ(session.machine.count(), 3);
    EXPECT_EQ(named<QLabel>(*editor, "count_line")->text(), "This state machine has 3 states");
    // The open dialog offered three file filters.
    EXPECT_EQ(dialogs.file_requests.back().filters.size(), 3);

    dialogs.file_answers.push_back({dir.filePath("missing.asm")});
    named<QAction>(*editor, "load")->trigger();
    EXPECT_EQ(message_texts().back(), "Failed to load file");
    // A path that does not exist gives the failure message and leaves the 3-state table.
    EXPECT_EQ(session.machine.count(), 3) << "a file that can't be read leaves the table";
}

TEST_F(EditorFixture, SummaryListsTheStoredFields) {
    edit(numbered_states(3));
    // The typed 55 is not stored yet, but the summary shows it. So the fields are stored before
    // the window opens.
    retype(named<QLineEdit>(*editor, "delay"), "55");
    QStringList first_row;
    dialogs.on_dialog = [&](QDialog& d) {
        auto* w = qobject_cast<DefinitionWindow*>(&d);
        EXPECT_TRUE(w);
        // The first row is read while the window is open. Rejecting it then returns control to the
        // test.
        if (w) first_row = list_rows(*w, "listing").row_cells(0);
        return int(QDialog::Rejected);
    };
    named<QPushButton>(*editor, "summary_button")->click();
    ASSERT_EQ(first_row.size(), kListingColumns);
    EXPECT_EQ(first_row[7], "55s");
}

// The definition window on its own: listing, summary file, dry run, shrinking and back.
TEST(DefinitionWindowTest, ListingDryRunRedEntriesShrinkAndSummary) {
    ScriptedDialogs dialogs;
    const std::vector<StateRecord> states{StateBuilder(0).next(1).pump(1, 0).motor(200, 500),
                                          StateBuilder(1).next(2), StateBuilder(2)};
    DefinitionWindow w(states);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));

    // Opening: the definition at once, the dry-run controls disabled.
    EXPECT_EQ(w.windowTitle(), "State Machine Definition (3 states)");
    ASSERT_EQ(list_rows(w, "listing").rowCount(), 3);
    EXPECT_EQ(list_rows(w, "listing").cell(0, 3), QString::fromUtf8("200mA;500\u00b5s;16x;inject;hall;0s"));
    EXPECT_FALSE(named<QPushButton>(w, "go_button")->isEnabled());
    EXPECT_FALSE(named<QLineEdit>(w, "start_edit")->isEnabled());
    EXPECT_FALSE(named<QCheckBox>(w, "timeout_check")->isEnabled());
    EXPECT_FALSE(named<QCheckBox>(w, "simulate_depth")->isEnabled());

    // The summary: the listing as shown, 0xB5 for the micro sign, CR LF; the path in the message
    // as the user typed it.
    QTemporaryDir dir;
    // A file name with non-ASCII characters, so both the written file and the shown path must keep
    // them.
    const QString path = dir.filePath(QString::fromUtf8("r\u00e9sum\u00e9-\u0441\u0432\u043e\u0434\u043a\u0430.csv"));
    dialogs.file_answers.push_back({path});
    named<QPushButton>(w, "save_button")->click();
    ASSERT_EQ(dialogs.file_requests.size(), 1u);
    EXPECT_EQ(dialogs.file_requests[0].title, "State Machine Summary File");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // Four CR LF line ends are expected: one per state plus one more line.
    EXPECT_EQ(bytes.count("\r\n"), 4);
    EXPECT_TRUE(bytes.contains("500\xB5s;")) << bytes.toStdString();
    EXPECT_EQ(dialogs.messages.back().caption, "Save State Machine Summary");
    // shown_text is the text as displayed, so the path must appear exactly as given.
    EXPECT_EQ(dialogs.messages.back().shown_text, "Summary saved to " + path);

    // Dry Run: the listing empties and waits for Go; entries past the last state are red.
    choose(named<QComboBox>(w, "listing_mode"), "Dry Run");
    EXPECT_EQ(list_rows(w, "listing").rowCount(), 0);
    EXPECT_TRUE(named<QPushButton>(w, "go_button")->isEnabled());
    EXPECT_TRUE(named<QLineEdit>(w, "start_edit")->isEnabled());
    EXPECT_FALSE(named<QLineEdit>(w, "timeout_edit")->isEnabled());
    tick(named<QCheckBox>(w, "timeout_check"));
    EXPECT_TRUE(named<QLineEdit>(w, "timeout_edit")->isEnabled());
    retype(named<QLineEdit>(w, "timeout_edit"), "3");
    // With 3 states the last index is 2, so 3 marks the timeout entry red and disables Go.
    EXPECT_TRUE(named<QLineEdit>(w, "timeout_edit")->property("red").toBool());
    EXPECT_FALSE(named<QPushButton>(w, "go_button")->isEnabled());
    retype(named<QLineEdit>(w, "timeout_edit"), "2");
    retype(named<QLineEdit>(w, "start_edit"), "1");
    EXPECT_FALSE(named<QLineEdit>(w, "timeout_edit")->property("red").toBool());
    ASSERT_TRUE(named<QPushButton>(w, "go_button")->isEnabled());
    dialogs.messages.clear();
    // Started at state 1, the run lists states 1 and 2 and ends with one message. The window title
    // switches to Dry Run.
    QTest::mouseClick(named<QPushButton>(w, "go_button"), Qt::LeftButton);
    EXPECT_EQ(w.windowTitle(), "State Machine Dry Run (3 states)");
    ASSERT_EQ(list_rows(w, "listing").rowCount(), 2);
    EXPECT_EQ(list_rows(w, "listing").cell(0, 0), "1");
    EXPECT_EQ(list_rows(w, "listing").cell(1, 0), "2");
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].caption, "State Machine Dry Run");
    EXPECT_EQ(dialogs.messages[0].text, "Dry-run ended at IDLE state.");

    // Shrinking hides the columns from "counter2 trigger" to "climbing depth trigger".
    tick(named<QCheckBox>(w, "shrink"));
    // Ticking shrink hides columns 10 to 16, seven in all, and unticking shows every column again.
    for (int c = 0; c < kListingColumns; ++c)
        EXPECT_EQ(named<QTableView>(w, "listing")->isColumnHidden(c), c >= 10 && c <= 16) << c;
    tick(named<QCheckBox>(w, "shrink"));
    for (int c = 0; c < kListingColumns; ++c)
        EXPECT_FALSE(named<QTableView>(w, "listing")->isColumnHidden(c)) << c;

    // Back to Definition: listed at once again.
    choose(named<QComboBox>(w, "listing_mode"), "Definition");
    EXPECT_EQ(list_rows(w, "listing").rowCount(), 3);
    EXPECT_FALSE(named<QPushButton>(w, "go_button")->isEnabled());
}
