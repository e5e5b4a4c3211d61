// "Configure Optics, Valves & Pump Defaults" against the demo sensors: opening, saving with the
// entry limits, the manual test started and stopped, and closing during a test.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "gui/settings/optics_dialog.h"
#include "gui_support.h"
#include "link/catalogue.h"
#include "monitor/raw_record.h"
#include "settings/manual_test.h"
#include "settings/optics_pump.h"

using namespace rivulet;
using namespace rivulet::gui;
using namespace rivulet::testing;
using namespace std::chrono_literals;

namespace {

// Each test opens one demo sensor and builds the dialog itself from the blocks read over the same
// link, then shows it.
struct OpticsDialogTest : ::testing::Test {
    ScriptedDialogs dialogs;
    DemoSensors demo;
    std::unique_ptr<OpticsDialog> dialog;

    // Opens `name` and the dialog on it, shown.
    void open(const char* name) {
        ASSERT_TRUE(demo.link->open(VirtualProvider::path_for(name), 1000));
        OpticsPumpBlocks blocks;
        ASSERT_TRUE(read_optics_pump(*demo.link, blocks));
        dialog = std::make_unique<OpticsDialog>(demo.link, blocks);
        dialog->show();
        // Waiting for exposure lets the clicks and key presses that follow reach shown widgets.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    }
    template <class T>
    T* control(const char* name) {
        return named<T>(*dialog, QString::fromLatin1(name));
    }
    QPushButton* start_button() { return control<QPushButton>("start_button"); }
    // Asked of the sensor itself, past the link the dialog's threads use.
    bool pump_running(const char* name) {
        // The pump counts as running when either of the two payload bytes after the first is
        // non-zero. No reply counts as stopped.
        const auto reply = demo.provider->sensor(name)->handle(CommandFrame::request(GET_PUMP_TEST_STATUS));
        return reply && (reply->payload()[1] != 0 || reply->payload()[2] != 0);
    }
    // True once the dialog's manual test is back in its Idle phase.
    bool idle() { return dialog->test_phase() == ManualTest::Phase::Idle; }
    uint16_t channel_0(const char* name) {
        const auto reply = demo.provider->sensor(name)->handle(CommandFrame::request(GET_LIVE_RECORD));
        // Decodes the live record that starts after the payload's first byte and returns its first
        // channel. Returns 0 when the sensor does not answer.
        return reply ? RawRecord::from_bytes(reply->payload() + 1).channels[0] : 0;
    }
};

}  // namespace

TEST_F(OpticsDialogTest, SavesWhatIsEnteredWithItsLimitsAndFollowsTheEnablingRules) {
    open("nitrate");
    EXPECT_EQ(dialog->windowTitle(), "Configure Optics, Valves & Pump Defaults");
    EXPECT_EQ(control<QLineEdit>("led_0")->toolTip(), "LED current (0mA-48mA)");
    EXPECT_EQ(control<QComboBox>("stop_condition")->itemText(1), "Timeout");
    EXPECT_TRUE(control<QComboBox>("pmt_instrument")->isEnabled()) << "current firmware has a PMT block";
    EXPECT_FALSE(control<QLineEdit>("pmt_volts")->isEnabled()) << "no PMT fitted";
    EXPECT_FALSE(control<QLineEdit>("dic_frequency")->isEnabled()) << "not a DIC sensor";
    // Start stays off until a test is ticked. Ticking the valve test also enables the valve boxes.
    EXPECT_FALSE(start_button()->isEnabled());
    EXPECT_FALSE(control<QCheckBox>("valve_3")->isEnabled());
    tick(control<QCheckBox>("test_valves"));
    EXPECT_TRUE(control<QCheckBox>("valve_3")->isEnabled());
    EXPECT_TRUE(start_button()->isEnabled());

    choose(control<QComboBox>("stop_condition"), "Timeout");
    EXPECT_FALSE(control<QLineEdit>("hall_inject")->isEnabled());
    EXPECT_TRUE(control<QLineEdit>("timeout")->isEnabled());
    control<QCheckBox>("hall_power")->setChecked(false);
    // Choosing the Hall Sensors stop condition ticks Hall power again, though it was unticked just
    // before, and locks the box.
    choose(control<QComboBox>("stop_condition"), "Hall Sensors");
    EXPECT_TRUE(control<QCheckBox>("hall_power")->isChecked()) << "Hall sensors need their supply";
    EXPECT_FALSE(control<QCheckBox>("hall_power")->isEnabled());

    // Picking a PMT instrument enables the voltage field even though the sensor has no PMT fitted.
    choose(control<QComboBox>("pmt_instrument"), "H10492 (Hamamatsu)");
    EXPECT_TRUE(control<QLineEdit>("pmt_volts")->isEnabled());
    // Every entry typed here lies outside its limit: 2 V, 60 mA, a period of 200000 and an
    // injection of 0.
    retype(control<QLineEdit>("pmt_volts"), "2");
    retype(control<QLineEdit>("led_0"), "60");
    retype(control<QLineEdit>("step_period"), "200000");
    retype(control<QLineEdit>("hall_inject"), "0");
    QTest::mouseClick(control<QPushButton>("save_button"), Qt::LeftButton);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].caption, "Save");
    EXPECT_EQ(dialogs.messages[0].text, "Settings saved");
    // Save writes the limited values back into the fields: 60 becomes 48.000, 2 becomes 1.10000,
    // 200000 becomes 131071 and 0 becomes 1.
    EXPECT_EQ(control<QLineEdit>("led_0")->text(), "48.000");
    EXPECT_EQ(control<QLineEdit>("pmt_volts")->text(), "1.10000");
    EXPECT_EQ(control<QLineEdit>("step_period")->text(), "131071");
    EXPECT_EQ(control<QLineEdit>("hall_inject")->text(), "1");

    OpticsDefaults optics;
    PmtDefaults pmt;
    PumpDefaults pump;
    // Reading the blocks back from the sensor shows what Save sent, not what the fields show.
    ASSERT_EQ(get_optics_defaults(*demo.link, optics), 0);
    ASSERT_EQ(get_pmt_defaults(*demo.link, pmt), 0);
    ASSERT_EQ(get_pump_defaults(*demo.link, pump), 0);
    // The field's 48.000 mA is stored in microamps: 48.000 × 1000 = 48000.
    EXPECT_EQ(optics.led_current_ua[0], 48000);
    EXPECT_EQ(optics.reserved1, 1);
    EXPECT_EQ(pmt.instrument, PmtDefaults::kInstrumentH10492);
    EXPECT_EQ(pmt.control_volts, 1.1f);
    EXPECT_EQ(pump.step_period_us, 131071u);
    EXPECT_EQ(pump.hall_stop_inject, 1);
    // Hall power is stored as on because the Hall stop condition forced it.
    EXPECT_EQ(pump.hall_power, 1);

    // With the sensor gone, Save reports failure and leaves the typed fields as they were.
    demo.provider->disconnect("nitrate");
    QTest::mouseClick(control<QPushButton>("save_button"), Qt::LeftButton);
    ASSERT_EQ(dialogs.messages.size(), 2u);
    EXPECT_EQ(dialogs.messages[1].text, "Failed to save settings");
    EXPECT_EQ(control<QLineEdit>("led_0")->text(), "48.000") << "what was entered stays";
}

TEST_F(OpticsDialogTest, OpeningFailsWithItsMessageAndAnOlderSensorHasNoPmtControls) {
    ASSERT_TRUE(demo.link->open(VirtualProvider::path_for("nitrate"), 1000));
    // Dropping the sensor after opening makes the read of the defaults fail. run then shows its
    // message and never runs the dialog.
    demo.provider->disconnect("nitrate");
    OpticsDialog::run(nullptr, demo.link);
    EXPECT_TRUE(dialogs.dialogs_run.empty());
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].caption, "Configure Defaults");
    EXPECT_EQ(dialogs.messages[0].text, "Unable to get existing defaults from sensor");

    demo.link->close();
    ASSERT_TRUE(demo.link->open(VirtualProvider::path_for("legacy"), 1000));
    bool checked = false;
    // The hook checks the PMT controls while the dialog is modal, then closes it rejected.
    dialogs.on_dialog = [&](QDialog& d) {
        EXPECT_FALSE(named<QComboBox>(d, "pmt_instrument")->isEnabled());
        EXPECT_FALSE(named<QWidget>(d, "pmt_instrument_label")->isEnabled());
        EXPECT_FALSE(named<QLineEdit>(d, "pmt_volts")->isEnabled());
        checked = true;
        return int(QDialog::Rejected);
    };
    OpticsDialog::run(nullptr, demo.link);
    EXPECT_TRUE(checked);
    // The legacy sensor opens without adding a message.
    EXPECT_EQ(dialogs.messages.size(), 1u);
}

TEST_F(OpticsDialogTest, APumpStrokeEndsItsTestAndAnOpticsTestShowsTheChannelsUntilStopped) {
    open("legacy");  // older firmware: the optics test in its older form
    // A pump test that stops on a timeout of 2.
    tick(control<QCheckBox>("test_pump"));
    choose(control<QComboBox>("stop_condition"), "Timeout");
    retype(control<QLineEdit>("timeout"), "2");
    QTest::mouseClick(start_button(), Qt::LeftButton);
    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_EQ(start_button()->text(), "Stop");
    // While the test runs, Save and the settings are locked, but the volts display choice stays
    // usable.
    EXPECT_FALSE(control<QPushButton>("save_button")->isEnabled());
    EXPECT_FALSE(control<QLineEdit>("led_0")->isEnabled());
    EXPECT_TRUE(control<QCheckBox>("show_volts")->isEnabled());
    EXPECT_TRUE(pump_running("legacy"));
    // Stepping the test clock lets the sensor move on. The wait keeps processing events until the
    // dialog reports Idle.
    demo.clock->advance(3);
    ASSERT_TRUE(eventually_with_events([&] { return idle(); }, 5s)) << "the stroke ended the test";
    EXPECT_EQ(start_button()->text(), "Start");
    EXPECT_TRUE(control<QPushButton>("save_button")->isEnabled());
    EXPECT_FALSE(control<QCheckBox>("show_volts")->isEnabled());

    demo.clock->advance(1);
    // Channel 0 is read from the sensor directly, so the lit value can be compared with this dark
    // one.
    const uint16_t dark = channel_0("legacy");  // the stroke's end put the optics out
    tick(control<QCheckBox>("test_pump"));
    tick(control<QCheckBox>("test_optics"));
    QTest::mouseClick(start_button(), Qt::LeftButton);
    ASSERT_EQ(start_button()->text(), "Stop");
    demo.clock->advance(2);
    // The shown code must rise more than 10000 above the dark reading. This proves the optics test
    // lit the channels and the dialog refreshes the field.
    ASSERT_TRUE(eventually_with_events(
        [&] { return control<QLineEdit>("channel_0")->text().toUInt() > dark + 10000u; }, 5s))
        << "lit channels shown as codes";
    EXPECT_FALSE(control<QLineEdit>("hall_0")->text().isEmpty());
    tick(control<QCheckBox>("show_volts"));
    const QString volts = control<QLineEdit>("channel_0")->text();
    // In volts, the field holds a decimal point and exactly five digits after it.
    EXPECT_TRUE(volts.contains('.') && volts.section('.', 1).size() == 5) << volts.toStdString();

    // Clicking Stop ends the optics test without any message.
    QTest::mouseClick(start_button(), Qt::LeftButton);
    ASSERT_TRUE(eventually_with_events([&] { return idle(); }, 5s));
    EXPECT_EQ(start_button()->text(), "Start");
    EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(OpticsDialogTest, ClosingDuringATestReturnsAtOnceAndTheSensorIsStoppedAfterwards) {
    open("nitrate");
    tick(control<QCheckBox>("test_valves"));
    tick(control<QCheckBox>("valve_2"));
    tick(control<QCheckBox>("test_pump"));
    // A continuous pump with valve 2 open keeps the test going until it is stopped.
    tick(control<QCheckBox>("pump_continuously"));
    QTest::mouseClick(start_button(), Qt::LeftButton);
    ASSERT_EQ(start_button()->text(), "Stop");
    ASSERT_TRUE(pump_running("nitrate"));

    // Every exchange now takes 600 ms: the stop sequence takes seconds.
    demo.provider->set_latency("nitrate", 300ms);
    // reject() hides the window at once, even though the stop commands still have to pass through
    // the slowed link.
    dialog->reject();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_TRUE(pump_running("nitrate")) << "the window closed before the stop commands were through";
    // Destroying the dialog must not cut the stop short. The wait polls the sensor directly for up
    // to 10 s.
    dialog.reset();
    EXPECT_TRUE(eventually_with_events([&] { return !pump_running("nitrate"); }, 10s))
        << "the stop sequence goes on after the dialog is gone";
}
