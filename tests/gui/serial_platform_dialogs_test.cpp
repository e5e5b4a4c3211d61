// The RS232, RS485, platform defaults and thermistor dialogs against the demo sensors.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "gui/settings/platform_dialog.h"
#include "gui/settings/serial_dialogs.h"
#include "gui/settings/thermistors_dialog.h"
#include "gui_support.h"
#include "link/catalogue.h"
#include "settings/platform.h"
#include "settings/serial.h"
#include "settings/thermistors.h"

using namespace rivulet;
using namespace rivulet::gui;
using namespace rivulet::testing;

namespace {

// Collects every entry of a combo box in display order, so a test can compare the whole list a
// dialog offers in one check rather than only its current choice.
QStringList items(const QComboBox* combo) {
    QStringList out;
    for (int i = 0; i < combo->count(); ++i) out << combo->itemText(i);
    return out;
}

// Reads the dynamic "red" property the dialogs use to flag an entry; a property that was never set
// converts to false, so an unflagged widget counts as not red.
bool red(const QWidget* w) { return w->property("red").toBool(); }

// Presses the dialog's save_button with a real mouse click, so the same path as a user's click
// runs, including any message the save posts to ScriptedDialogs.
void click_save(const QWidget& dialog) {
    QTest::mouseClick(named<QPushButton>(dialog, "save_button"), Qt::LeftButton);
}

// Every test starts with the demo link already open on the nitrate sensor; the ASSERT in SetUp
// ends the test if that open fails, so dialog bodies can rely on a live sensor.
struct SettingsDialogs : ::testing::Test {
    ScriptedDialogs dialogs;
    DemoSensors demo;
    void SetUp() override { ASSERT_TRUE(demo.link->open("virtual:nitrate", 1000)); }

    // Runs a dialog through its run() and hands it to `body` while it is up.
    template <class Dialog, class Body>
    void run(Body body) {
        // The hook below is only invoked if run() gets as far as showing the dialog, so a dialog
        // that gives up while loading leaves this false and the check after run() fails.
        bool ran = false;
        // ScriptedDialogs calls this where run() would show the dialog modally; the body works on
        // the live dialog, and returning Rejected acts as the user's answer, so run() returns as
        // if it had been closed without accepting.
        dialogs.on_dialog = [&](QDialog& d) {
            // A dialog of another type than the one asked for is reported as a failure and the
            // body is skipped, so it never runs against the wrong class.
            auto* dialog = qobject_cast<Dialog*>(&d);
            EXPECT_TRUE(dialog);
            if (dialog) {
                body(*dialog);
                ran = true;
            }
            return int(QDialog::Rejected);
        };
        // Calls the static entry point with no parent; everything the body does happens
        // synchronously inside this call.
        Dialog::run(nullptr, demo.link);
        EXPECT_TRUE(ran) << "the dialog did not open";
    }
    // Flattens the recorded messages into "caption: text" strings in the order they were shown, so
    // one comparison checks both their number and their wording.
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const auto& m : dialogs.messages) out.push_back(m.caption + ": " + m.text);
        return out;
    }
};

}  // namespace

// Protocol 1 is not among the platform choices the dialog offers, so it shows as None; saving
// writes protocol 0 and normal mode over the stored debug mode, while the line settings go back as
// shown.
TEST_F(SettingsDialogs, Rs232ShowsAnUnofferedProtocolAsNoneAndSaveWritesNoneInNormalMode) {
    // A nondefault line setup is stored first, so every value the dialog then shows can only have
    // come from reading the sensor.
    Rs232Config stored;
    stored.baud = 38400;
    stored.parity = kParityOdd;
    stored.data_bits = 7;
    stored.stop_bits = 2;
    stored.protocol = 1;  // Seaglider
    stored.mode = Rs232Config::kModeDebug;
    ASSERT_EQ(set_rs232_config(*demo.link, stored), 0);

    run<Rs232Dialog>([&](Rs232Dialog& d) {
        EXPECT_EQ(d.windowTitle(), "Configure RS232");
        EXPECT_EQ(items(named<QComboBox>(d, "parity")), (QStringList{"None", "Even", "Odd", "Space", "Mark"}));
        EXPECT_EQ(items(named<QComboBox>(d, "platform")), (QStringList{"None", "Generic Polled", "Generic Streaming"}));
        EXPECT_EQ(named<QComboBox>(d, "platform")->currentText(), "None");
        EXPECT_EQ(named<QComboBox>(d, "baud")->currentText(), "38400");
        EXPECT_EQ(named<QComboBox>(d, "parity")->currentText(), "Odd");
        EXPECT_EQ(named<QComboBox>(d, "data_bits")->currentText(), "7");
        EXPECT_EQ(named<QComboBox>(d, "stop_bits")->currentText(), "2");
        click_save(d);

        Rs232Config back;
        ASSERT_EQ(get_rs232_config(*demo.link, back), 0);
        // The unoffered protocol read as None is written back as 0, and the stored debug mode is
        // replaced by normal mode.
        EXPECT_EQ(back.protocol, 0u);
        EXPECT_EQ(back.mode, Rs232Config::kModeNormal);
        EXPECT_EQ(back.baud, 38400u) << "the line settings go back as shown";
        EXPECT_EQ(back.parity, kParityOdd);

        // Choosing a platform resets the line settings.
        choose(named<QComboBox>(d, "platform"), "Generic Polled");
        // Choosing a platform loads its preset line settings over what was read: 9600 baud, 8 data
        // bits, 1 stop bit, no parity.
        EXPECT_EQ(named<QComboBox>(d, "baud")->currentText(), "9600");
        EXPECT_EQ(named<QComboBox>(d, "data_bits")->currentText(), "8");
        EXPECT_EQ(named<QComboBox>(d, "stop_bits")->currentText(), "1");
        EXPECT_EQ(named<QComboBox>(d, "parity")->currentText(), "None");
        click_save(d);
        ASSERT_EQ(get_rs232_config(*demo.link, back), 0);
        EXPECT_EQ(back.protocol, kRs232ProtocolGenericPolled);
        EXPECT_EQ(back.baud, 9600u);
        // After saving, the dialog reloads its fields from the sensor, so the platform still
        // showing here confirms the read-back and not just the local edit.
        EXPECT_EQ(named<QComboBox>(d, "platform")->currentText(), "Generic Polled") << "refilled from the sensor";
    });
    // Two good saves give exactly two messages and no error.
    EXPECT_EQ(texts(), (std::vector<std::string>{"Save: Settings saved", "Save: Settings saved"}));
}

// The hub platform bounds the slave address: 72 and 7 fall outside its range and 71 and 64 inside;
// the other platform has no range, and choosing a platform fills in its presets.
TEST_F(SettingsDialogs, Rs485HubAddressIsRedOutsideItsRangeAndPresetsFollowThePlatform) {
    Rs485Config stored;
    stored.baud = 19200;
    stored.parity = kParityEven;
    stored.protocol = kRs485ProtocolHub;
    // set_rs485_config accepts 72 even though it is outside the hub's range, so the dialog opens
    // on an address it has to flag.
    stored.slave_address = 72;
    stored.poll_rate_s = 300;
    ASSERT_EQ(set_rs485_config(*demo.link, stored), 0);

    run<Rs485Dialog>([&](Rs485Dialog& d) {
        EXPECT_EQ(d.windowTitle(), "Configure RS485");
        auto* address = named<QLineEdit>(d, "slave_address");
        auto* poll = named<QLineEdit>(d, "poll_rate");
        EXPECT_EQ(address->toolTip(), "Sensor slave address on RS485 bus");
        EXPECT_EQ(address->text(), "72");
        // The flag is set while the fields are filled on opening, not only when the user edits.
        EXPECT_TRUE(red(address));
        click_save(d);
        Rs485Config back;
        ASSERT_EQ(get_rs485_config(*demo.link, back), 0);
        // Red only warns: an out-of-range address that still fits the field is saved as entered.
        EXPECT_EQ(back.slave_address, 72) << "saved as entered";
        EXPECT_TRUE(red(address)) << "still red after the read-back";

        // 71 clears the flag and 7 sets it again, so the range is bounded on both sides and is
        // checked on every text change.
        retype(address, "71");
        EXPECT_FALSE(red(address));
        retype(address, "7");
        EXPECT_TRUE(red(address)) << "checked on every edit";

        // This platform's presets put address and poll rate to 0, 9600 baud and no parity, and the
        // address is no longer checked.
        choose(named<QComboBox>(d, "platform"), "Storm Logger");
        EXPECT_EQ(address->text(), "0");
        EXPECT_EQ(poll->text(), "0");
        EXPECT_EQ(named<QComboBox>(d, "baud")->currentText(), "9600");
        EXPECT_EQ(named<QComboBox>(d, "parity")->currentText(), "None");
        EXPECT_FALSE(red(address)) << "only the hub has an address range";

        // The hub's presets give address 64, poll rate 300, 19200 baud, even parity and 8 data
        // bits; 64 lies inside the range, so the entry is not red.
        choose(named<QComboBox>(d, "platform"), "SenseOCEAN Hub");
        EXPECT_EQ(address->text(), "64");
        EXPECT_EQ(poll->text(), "300");
        EXPECT_EQ(named<QComboBox>(d, "baud")->currentText(), "19200");
        EXPECT_EQ(named<QComboBox>(d, "parity")->currentText(), "Even");
        EXPECT_EQ(named<QComboBox>(d, "data_bits")->currentText(), "8");
        EXPECT_FALSE(red(address));

        // An address the byte cannot hold is refused, and the sensor keeps its block.
        retype(address, "300");
        // "300" fails the 0 to 255 parse before anything is sent, so the sensor still holds 72
        // from the first save and the entry keeps the text for correction.
        click_save(d);
        ASSERT_EQ(get_rs485_config(*demo.link, back), 0);
        EXPECT_EQ(back.slave_address, 72);
        EXPECT_EQ(address->text(), "300") << "the entry stays for correction";
    });
    EXPECT_EQ(texts(), (std::vector<std::string>{"Save: Settings saved",
                                                 "Save: Slave Address must be a whole number from 0 to 255: \"300\""}));
}

// Negative values go through for time_offset and p1; the dive number is kept in 16 bits; "4,5" is
// read as 4.5 and shown back with a dot and three decimals.
TEST_F(SettingsDialogs, PlatformDefaultsWriteSignedOffsetsAndTruncateTheDiveNumber) {
    run<PlatformDefaultsDialog>([&](PlatformDefaultsDialog& d) {
        EXPECT_EQ(d.windowTitle(), "Configure Platform Defaults");
        EXPECT_EQ(named<QLineEdit>(d, "dive")->toolTip(), "Platform-defined dive number");
        EXPECT_EQ(named<QLineEdit>(d, "time_offset")->toolTip(), "Offset from sensor RTC time to platform time");
        EXPECT_EQ(named<QLineEdit>(d, "p2")->toolTip(), "Platform-defined parameter");
        EXPECT_EQ(named<QComboBox>(d, "direction")->toolTip(), "Current direction of vertical travel (if any)");
        EXPECT_EQ(items(named<QComboBox>(d, "direction")),
                  (QStringList{"Unknown", "Surfaced", "Diving", "Climbing", "Hovering", "Fixed"}));
        // The fields open filled from the sensor's block: salinity 35.000 and direction Fixed.
        EXPECT_EQ(named<QLineEdit>(d, "salinity")->text(), "35.000") << "the demo sensor's default";
        EXPECT_EQ(named<QComboBox>(d, "direction")->currentText(), "Fixed");

        retype(named<QLineEdit>(d, "time_offset"), "-3600");
        retype(named<QLineEdit>(d, "dive"), "70000");
        retype(named<QLineEdit>(d, "temperature"), "4,5");
        retype(named<QLineEdit>(d, "p1"), "-7");
        choose(named<QComboBox>(d, "direction"), "Diving");
        click_save(d);
        PlatformDefaults back;
        ASSERT_EQ(get_platform_defaults(*demo.link, back), 0);
        EXPECT_EQ(back.time_offset, -3600);
        // 70000 is 0x11170; keeping the low 16 bits leaves 0x1170, which is 4464, the value the
        // entry shows after the read-back.
        EXPECT_EQ(back.dive, 70000 & 0xFFFF);
        EXPECT_EQ(back.temperature, 4.5f);
        EXPECT_EQ(back.p1, -7);
        EXPECT_EQ(back.direction, kDirectionDiving);
        // layout_version has no field in the dialog; 1 is the value the read-back carries.
        EXPECT_EQ(back.layout_version, 1);
        EXPECT_EQ(named<QLineEdit>(d, "time_offset")->text(), "-3600");
        EXPECT_EQ(named<QLineEdit>(d, "dive")->text(), "4464");
        EXPECT_EQ(named<QLineEdit>(d, "temperature")->text(), "4.500");

        // An entry that is not a number writes nothing.
        retype(named<QLineEdit>(d, "depth"), "deep");
        // p3 changes too, so an unchanged block proves one bad field stops the whole write, not
        // just that field.
        retype(named<QLineEdit>(d, "p3"), "1");
        click_save(d);
        PlatformDefaults after;
        ASSERT_EQ(get_platform_defaults(*demo.link, after), 0);
        // The block read now equals the one after the first save, p3 included.
        EXPECT_EQ(after, back);
    });
    EXPECT_EQ(texts(), (std::vector<std::string>{"Save: Settings saved", "Save: Depth (m) is not a number: \"deep\""}));
}

// Three thermistor rows are edited and saved while the demo refuses the write of thermistor 1, so
// the save stops part way through and reports a single failure.
TEST_F(SettingsDialogs, ThermistorRowsAndAWriteThatFailsPartWay) {
    ThermistorCalibrations before{};
    // The blocks are read straight through the library before the dialog opens, to compare against
    // after the failed save.
    for (uint8_t i = 0; i < 3; ++i) ASSERT_EQ(get_thermistor_calibration(*demo.link, i, before[i]), 0);

    run<ThermistorsDialog>([&](ThermistorsDialog& d) {
        EXPECT_EQ(d.windowTitle(), "Configure Thermistors");
        QStringList labels;
        for (const QLabel* l : d.findChildren<QLabel*>()) labels << l->text();
        for (const char* caption : {"Input Channel", "Temperature (\u00B0C)", "=", "volts^3", "+", "volts^2", "volts"})
            EXPECT_EQ(labels.count(QString::fromUtf8(caption)), QString(caption) == "+" ? 9 : 3) << caption;
        // Every channel combo offers the inputs 0 to 7.
        EXPECT_EQ(items(named<QComboBox>(d, "channel", 0)),
                  (QStringList{"0", "1", "2", "3", "4", "5", "6", "7"}));
        EXPECT_EQ(named<QComboBox>(d, "channel", 1)->currentText(), "6") << "the demo sensor's channels are 7, 6, 5";
        EXPECT_EQ(named<QLineEdit>(d, "b", 0)->text(), "1.25000");

        for (int i = 0; i < 3; ++i) {
            choose(named<QComboBox>(d, "channel", i), "2");
            // Row i gets channel 2 and the d entry "10,5", "11,5" or "12,5", with a comma as
            // decimal separator.
            retype(named<QLineEdit>(d, "d", i), QString("%1,5").arg(i + 10));
        }
        // The demo sensor now refuses SET_THERMISTOR_CAL for thermistor 1.
        demo.provider->refuse("nitrate", SET_THERMISTOR_CAL, 1, 3);
        click_save(d);
        // After a failed save the entries are not reloaded from the sensor, so the user's text
        // stays.
        EXPECT_EQ(named<QLineEdit>(d, "d", 2)->text(), "12,5") << "the entries stay for another try";
    });
    // Only the failure is reported; no "Settings saved" appears for the write that went through.
    EXPECT_EQ(texts(), (std::vector<std::string>{"Save: Failed to save settings"}));

    ThermistorCalibrations after{};
    for (uint8_t i = 0; i < 3; ++i) ASSERT_EQ(get_thermistor_calibration(*demo.link, i, after[i]), 0);
    // Thermistor 0 was written with the new channel and d = 10.5 while its b kept the old value;
    // thermistor 1 was refused and 2 never sent, so the writes go in row order and stop at the
    // first refusal.
    EXPECT_EQ(after[0].input_channel, 2);
    EXPECT_EQ(after[0].d, 10.5f);
    EXPECT_EQ(after[0].b, before[0].b);
    EXPECT_EQ(after[1], before[1]) << "the failed write left thermistor 1 as it was";
    EXPECT_EQ(after[2], before[2]) << "and thermistor 2 was not written";
}

// When a block cannot be read, run() shows a message with the dialog's caption and returns without
// showing the dialog, so dialogs_run stays empty for all four.
TEST_F(SettingsDialogs, ABlockThatCannotBeReadClosesTheDialogAfterItsMessage) {
    // Thermistor 0 reads, thermistor 1 does not.
    demo.provider->refuse("nitrate", GET_THERMISTOR_CAL, 1, 3);
    // Thermistor 0 reads and 1 is refused, so a partial read also counts as a failure.
    ThermistorsDialog::run(nullptr, demo.link);
    demo.provider->refuse("nitrate", GET_THERMISTOR_CAL, 0, 0);

    demo.provider->refuse("nitrate", GET_RS232_CONFIG, 0, 3);
    Rs232Dialog::run(nullptr, demo.link);
    demo.provider->refuse("nitrate", GET_RS485_CONFIG, 0, 3);
    Rs485Dialog::run(nullptr, demo.link);
    // With the sensor disconnected, reading the platform defaults fails like a refused command.
    demo.provider->disconnect("nitrate");
    PlatformDefaultsDialog::run(nullptr, demo.link);

    EXPECT_TRUE(dialogs.dialogs_run.empty());
    EXPECT_EQ(texts(), (std::vector<std::string>{
                           "Thermistors Configuration: Unable to retrieve thermistors settings from device",
                           "RS232 Configuration: Unable to retrieve RS232 settings from device",
                           "RS485 Configuration: Unable to retrieve RS485 settings from device",
                           "PLATFORM Configuration: Unable to retrieve PLATFORM settings from device"}));
}
