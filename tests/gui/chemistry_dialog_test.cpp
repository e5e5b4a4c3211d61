// "Configure Chemistry" against virtual sensors: the page of the sensor's chemistry, other
// chemistries' defaults, saving and reading back, the older nutrient layout and Ammonia.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <functional>

#include "gui/settings/chemistry_dialog.h"
#include "gui_support.h"
#include "link/catalogue.h"
#include "link/command.h"
#include "settings/chemistry_pages.h"

using namespace rivulet;
using namespace rivulet::gui;
using namespace rivulet::testing;

namespace {

struct ChemistryDialogTest : ::testing::Test {
    ScriptedDialogs dialogs;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(1765000000);
    // The link opens sensors added to this provider, and the provider runs on the fixed
    // ManualClock.
    std::shared_ptr<VirtualProvider> provider = std::make_shared<VirtualProvider>(clock);
    std::shared_ptr<HidLink> link = std::make_shared<HidLink>(provider);
    ChemistryBuffers buffers;

    // Closes the link before the provider and clock shared with it are released.
    ~ChemistryDialogTest() override { link->close(); }

    void open_sensor(const std::string& name, const SensorProfile& profile) {
        provider->add_sensor(name, profile);
        // With zero latency, exchanges do not wait.
        provider->set_latency(name, std::chrono::microseconds(0));
        ASSERT_TRUE(link->open(VirtualProvider::path_for(name), 1000));
    }

    // Runs the dialog with `body` in place of the user; false when it did not open.
    bool run(const std::function<void(ChemistryDialog&)>& body) {
        bool ran = false;
        // The hook runs in place of the dialog's own loop. It shows the dialog, runs body, and
        // always answers Rejected, so the dialog closes without OK.
        dialogs.on_dialog = [&](QDialog& d) {
            auto* dialog = qobject_cast<ChemistryDialog*>(&d);
            EXPECT_TRUE(dialog);
            // A dialog of any other type is rejected at once, and ran stays false.
            if (!dialog) return int(QDialog::Rejected);
            dialog->show();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog));
            ran = true;
            try {
                // A MissingChild thrown out of body is caught here, so the dialog still closes and
                // later checks still run.
                body(*dialog);
            } catch (const MissingChild&) {
            }
            return int(QDialog::Rejected);
        };
        // ran stays false when no dialog reaches the hook, for example when loading fails before
        // one is shown.
        ChemistryDialog::run(nullptr, link, buffers);
        return ran;
    }

    template <class Params>
    Params params_on_sensor() {
        // Reads the parameters of whatever chemistry the sensor has configured, into a buffer of
        // Params::kSize bytes.
        std::array<uint8_t, Params::kSize> b{};
        EXPECT_EQ(get_chemistry_params(*link, config_on_sensor().chemistry_type, b), 0);
        return Params::from_bytes(b.data());
    }
    ChemistryConfig config_on_sensor() {
        ChemistryConfig c;
        EXPECT_EQ(get_chemistry_config(*link, c), 0);
        return c;
    }
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const auto& m : dialogs.messages) out.push_back(m.text);
        return out;
    }
};

QString edit_text(const QWidget& d, const char* name) { return named<QLineEdit>(d, name)->text(); }
QCheckBox* box(const QWidget& d) { return named<QCheckBox>(d, "selected_box"); }
QPushButton* save_button(const QWidget& d) { return named<QPushButton>(d, "save_button"); }
void click_save(const QWidget& d) { QTest::mouseClick(save_button(d), Qt::LeftButton); }

}  // namespace

TEST_F(ChemistryDialogTest, OpensOnTheSensorsTabAndOtherTabsShowDefaultsUntilSelected) {
    open_sensor("nitrate", SensorProfile::current(kChemNitrate));
    NutrientParams on_sensor = params_on_sensor<NutrientParams>();
    // A value that differs from the default proves the page shows what is on the sensor.
    on_sensor.sample_intake_state = 17;
    ASSERT_EQ(set_chemistry_params(*link, kChemNitrate, on_sensor.to_bytes()), 0);

    const bool ran = run([&](ChemistryDialog& d) {
        auto* tabs = named<QTabWidget>(d, "tabs");
        // Tab indices follow the chemistry types: 1 is nitrate, 6 pH and 9 Ammonia, and the dialog
        // opens on the sensor's own tab.
        ASSERT_EQ(tabs->count(), 10);
        EXPECT_EQ(tabs->tabText(0), "Generic");
        EXPECT_EQ(tabs->tabText(9), "Ammonia");
        EXPECT_EQ(tabs->currentIndex(), 1);
        EXPECT_EQ(box(d)->text(), "Configure Sensor For Nitrate");
        EXPECT_TRUE(box(d)->isChecked());
        EXPECT_TRUE(save_button(d)->isEnabled());
        EXPECT_EQ(edit_text(d, "sample_intake_state"), "17");
        EXPECT_EQ(edit_text(d, "dilution"), "1:1.500");

        // Nutrient rules follow the combo boxes and the optical correction box.
        choose(named<QComboBox>(d, "standard_adjustment"), "Standard 2");
        choose(named<QComboBox>(d, "processing_trigger"), "Sample");
        EXPECT_FALSE(named<QLineEdit>(d, "standard1_state")->isEnabled());
        EXPECT_TRUE(named<QLineEdit>(d, "standard2_state")->isEnabled());
        EXPECT_FALSE(named<QLineEdit>(d, "standard1_concentration")->isEnabled());
        EXPECT_TRUE(named<QLineEdit>(d, "standard2_concentration")->isEnabled());
        EXPECT_FALSE(named<QLineEdit>(d, "oc_sample_state")->isEnabled());
        tick(named<QCheckBox>(d, "optical_correction"));
        EXPECT_TRUE(named<QLineEdit>(d, "oc_sample_state")->isEnabled());
        EXPECT_TRUE(named<QLineEdit>(d, "dilution")->isEnabled());

        // Another chemistry: its defaults, box clear, everything but the box and Save disabled.
        tabs->setCurrentIndex(6);
        EXPECT_EQ(d.findChildren<QWidget*>(QStringLiteral("page")).size(), 1) << "one page at a time";
        EXPECT_EQ(box(d)->text(), "Configure Sensor For pH");
        EXPECT_FALSE(box(d)->isChecked());
        EXPECT_TRUE(box(d)->isEnabled());
        EXPECT_FALSE(save_button(d)->isEnabled());
        EXPECT_FALSE(named<QLineEdit>(d, "sample_interval")->isEnabled());
        EXPECT_EQ(edit_text(d, "sample_interval"), "100");
        EXPECT_EQ(named<QComboBox>(d, "multiplexer")->currentText(), "pH");
        EXPECT_EQ(edit_text(d, "dph_dt"), "-0.01582");
        tick(box(d));
        EXPECT_TRUE(box(d)->isChecked());
        EXPECT_TRUE(save_button(d)->isEnabled());
        EXPECT_TRUE(named<QLineEdit>(d, "sample_interval")->isEnabled());
        // A real that does not read is drawn red (it would be stored as 0).
        retype(named<QLineEdit>(d, "dph_dt"), "-0.0x");
        EXPECT_TRUE(named<QLineEdit>(d, "dph_dt")->property("red").toBool());
        retype(named<QLineEdit>(d, "dph_dt"), "-0,02");
        EXPECT_FALSE(named<QLineEdit>(d, "dph_dt")->property("red").toBool());
        // Unticking the box disables Save again.
        tick(box(d));
        EXPECT_FALSE(save_button(d)->isEnabled());

        // Back to the sensor's chemistry: read again.
        on_sensor.sample_intake_state = 21;
        ASSERT_EQ(set_chemistry_params(*link, kChemNitrate, on_sensor.to_bytes()), 0);
        tabs->setCurrentIndex(1);
        EXPECT_TRUE(box(d)->isChecked());
        EXPECT_TRUE(save_button(d)->isEnabled());
        EXPECT_EQ(edit_text(d, "sample_intake_state"), "21");
        EXPECT_EQ(named<QComboBox>(d, "standard_adjustment")->currentText(), "Standard 1") << "edits not saved are gone";

        tabs->setCurrentIndex(7);
        EXPECT_FALSE(named<QComboBox>(d, "monitoring_channel_led1")->isEnabled());
        EXPECT_EQ(named<QComboBox>(d, "monitoring_channel_led1")->toolTip(), "Not yet implemented");
        EXPECT_EQ(named<QLabel>(d, "note")->text().toStdString(),
                  "pH = pKa + log10((R - e1) / (e2 - R x e3)) where R is temperature-corrected ratio of LED 1 & 2 "
                  "absorbances")
            << "one ampersand on screen";
        tick(box(d));
        // The LED 2 channel stays disabled even after the box is ticked.
        EXPECT_FALSE(named<QComboBox>(d, "monitoring_channel_led2")->isEnabled()) << "always disabled";

        // On tab 8, each inlet's fields follow its type: an unused inlet disables all three,
        // "Sample" enables the intake state, and "CRM" enables the measurement state and the CRM
        // value.
        tabs->setCurrentIndex(8);
        tick(box(d));
        EXPECT_FALSE(named<QLineEdit>(d, "intake_state_0")->isEnabled());
        EXPECT_FALSE(named<QLineEdit>(d, "measurement_state_0")->isEnabled());
        EXPECT_FALSE(named<QLineEdit>(d, "crm_value_0")->isEnabled()) << "an unused inlet";
        choose(named<QComboBox>(d, "inlet_type_0"), "Sample");
        EXPECT_TRUE(named<QLineEdit>(d, "intake_state_0")->isEnabled());
        EXPECT_FALSE(named<QLineEdit>(d, "crm_value_0")->isEnabled());
        choose(named<QComboBox>(d, "inlet_type_0"), "CRM");
        EXPECT_FALSE(named<QLineEdit>(d, "intake_state_0")->isEnabled());
        EXPECT_TRUE(named<QLineEdit>(d, "measurement_state_0")->isEnabled());
        EXPECT_TRUE(named<QLineEdit>(d, "crm_value_0")->isEnabled());
    });
    ASSERT_TRUE(ran);
    EXPECT_TRUE(dialogs.messages.empty()) << texts().front();
    // The dialog closed as rejected with nothing saved, so the sensor's type is still nitrate.
    EXPECT_EQ(config_on_sensor().chemistry_type, kChemNitrate) << "nothing saved";
}

TEST_F(ChemistryDialogTest, SavesToTheSensorAndShowsWhatWasSaved) {
    open_sensor("nitrate", SensorProfile::current(kChemNitrate));
    const ChemistryConfig before = config_on_sensor();
    ASSERT_TRUE(run([&](ChemistryDialog& d) {
        retype(named<QLineEdit>(d, "standard1_state"), "300");
        retype(named<QLineEdit>(d, "standard1_concentration"), "12.3456");
        choose(named<QComboBox>(d, "standard_adjustment"), "Linear Fit");
        choose(named<QComboBox>(d, "output"), "Adaptive");
        choose(named<QComboBox>(d, "monitor_1"), "6");
        click_save(d);
        // Saving rewrites the fields with what was stored: 300 becomes 254 and 12.3456 becomes
        // 12.345, kept on the sensor as 12345.
        EXPECT_EQ(edit_text(d, "standard1_state"), "254");
        EXPECT_EQ(edit_text(d, "standard1_concentration"), "12.345");
    }));
    ASSERT_EQ(texts(), (std::vector<std::string>{"Nitrate Processing configuration saved"}));
    EXPECT_EQ(dialogs.messages[0].caption, "Save");
    const auto n = params_on_sensor<NutrientParams>();
    EXPECT_EQ(n.standard1_measurement_state, 254);
    EXPECT_EQ(n.standard1_nanomolar, 12345u);
    EXPECT_EQ(n.standard_adjustment, 2);
    EXPECT_EQ(n.output_channel, NutrientParams::kOutputAdaptive);
    // Only the second monitoring entry was set. The other two hold 255, the value for none.
    EXPECT_EQ(n.monitoring_channel, (std::array<uint8_t, 3>{255, 6, 255}));
    EXPECT_EQ(config_on_sensor(), before) << "the common block goes back as it was read";

    // Saving another chemistry's page makes it the sensor's chemistry; the next opening shows it.
    dialogs.messages.clear();
    ASSERT_TRUE(run([&](ChemistryDialog& d) {
        named<QTabWidget>(d, "tabs")->setCurrentIndex(6);
        tick(box(d));
        retype(named<QLineEdit>(d, "sample_interval"), "5000");
        retype(named<QLineEdit>(d, "r_adjust_offset"), "0,25");
        click_save(d);
        // An interval of 5000 is saved as 1000, and "0,25" is redisplayed with five decimals.
        EXPECT_EQ(edit_text(d, "sample_interval"), "1000");
        EXPECT_EQ(edit_text(d, "r_adjust_offset"), "0.25000");
    }));
    EXPECT_EQ(texts(), (std::vector<std::string>{"pH Processing configuration saved"}));
    const ChemistryConfig after = config_on_sensor();
    EXPECT_EQ(after.chemistry_type, kChemPh);
    EXPECT_EQ(after.sample_interval_ms, 1000u);
    EXPECT_EQ(after.multiplexer, 1);
    EXPECT_FLOAT_EQ(params_on_sensor<PhParams>().r_adjust_offset, 0.25f);

    // Reopening the dialog lands on the pH tab, because the save made pH the sensor's chemistry.
    ASSERT_TRUE(run([&](ChemistryDialog& d) {
        EXPECT_EQ(named<QTabWidget>(d, "tabs")->currentIndex(), 6);
        EXPECT_TRUE(box(d)->isChecked());
        EXPECT_EQ(edit_text(d, "r_adjust_offset"), "0.25000");
    }));
}

TEST_F(ChemistryDialogTest, OlderPhosphateFirmwareIsReadAndSavedInItsLayout) {
    open_sensor("legacy", SensorProfile::older_firmware(kChemPhosphate));
    ASSERT_TRUE(run([&](ChemistryDialog& d) {
        // An older phosphate sensor opens on tab 3 with its box ticked.
        EXPECT_EQ(named<QTabWidget>(d, "tabs")->currentIndex(), 3);
        EXPECT_EQ(box(d)->text(), "Configure Sensor For Phosphate");
        EXPECT_TRUE(box(d)->isChecked());
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(named<QComboBox>(d, "measure", i)->currentText(), QString::number(i));
            EXPECT_EQ(named<QComboBox>(d, "monitor", i)->currentText(), "None");
        }
        EXPECT_EQ(edit_text(d, "dilution"), "1:3.000");
        retype(named<QLineEdit>(d, "sample_intake_state"), "33");
        click_save(d);
        EXPECT_EQ(edit_text(d, "sample_intake_state"), "33");
    }));
    EXPECT_EQ(texts(), (std::vector<std::string>{"Phosphate Processing configuration saved"}));
    std::array<uint8_t, NutrientParams::kLegacySize> legacy{};
    // The block is read with length 23, the older layout's size. Byte 0 being 0 marks that layout,
    // and byte 3 holds the intake state just saved.
    ASSERT_EQ(command_exchange(*link, GET_CHEMISTRY_PARAMS, std::array<uint8_t, 4>{23, 0, 0, 0}, legacy), 0);
    EXPECT_EQ(legacy[0], 0) << "stored in the older layout";
    EXPECT_EQ(legacy[3], 33);
}

TEST_F(ChemistryDialogTest, AmmoniaSensorOpensOnItsTabAndSavesItsWordUnchanged) {
    open_sensor("ammonia", SensorProfile::current(kChemAmmonia));
    // A non-default word is written first, so the check after saving shows that the save leaves it
    // unchanged.
    ASSERT_EQ(set_chemistry_params(*link, kChemAmmonia, AmmoniaParams{0xBEEF}.to_bytes()), 0);
    ASSERT_TRUE(run([&](ChemistryDialog& d) {
        EXPECT_EQ(named<QTabWidget>(d, "tabs")->currentIndex(), 9);
        EXPECT_EQ(box(d)->text(), "Configure Sensor For Ammonia");
        EXPECT_EQ(named<QLabel>(d, "note")->text(), "There are currently no ammonia processing parameters.");
        click_save(d);
    }));
    EXPECT_EQ(texts(), (std::vector<std::string>{"Ammonia Processing configuration saved"}));
    EXPECT_EQ(params_on_sensor<AmmoniaParams>().word, 0xBEEF);
}

TEST_F(ChemistryDialogTest, UnreadableParametersOpenTheGenericPageAndAFailedSaveSaysSo) {
    open_sensor("ph", SensorProfile::current(kChemPh));
    // Reading the parameters is refused, so the dialog falls back to the Generic tab with its
    // defaults.
    provider->refuse("ph", GET_CHEMISTRY_PARAMS, 0, 4);
    ASSERT_TRUE(run([&](ChemistryDialog& d) {
        EXPECT_EQ(named<QTabWidget>(d, "tabs")->currentIndex(), 0);
        EXPECT_TRUE(box(d)->isChecked());
        EXPECT_TRUE(save_button(d)->isEnabled());
        EXPECT_EQ(edit_text(d, "sample_interval"), "1000");
        EXPECT_EQ(edit_text(d, "scale_3"), "1.00000");
        // The config write is refused during the save, which gives the second message. The
        // sensor's type stays pH.
        provider->refuse("ph", SET_CHEMISTRY_CONFIG, 0, 3);
        click_save(d);
    }));
    ASSERT_EQ(dialogs.messages.size(), 2u);
    EXPECT_EQ(dialogs.messages[0].caption, "Configure Chemistry");
    EXPECT_EQ(dialogs.messages[0].text, "Failed to load chemistry config: please see View/Compatibility");
    EXPECT_EQ(dialogs.messages[1].caption, "Save");
    EXPECT_EQ(dialogs.messages[1].text, "Failed to save settings");
    EXPECT_EQ(config_on_sensor().chemistry_type, kChemPh);
}

TEST_F(ChemistryDialogTest, ALostLinkClosesTheDialogWithItsMessage) {
    open_sensor("nitrate", SensorProfile::current(kChemNitrate));
    // With the sensor disconnected, loading fails before the dialog is shown, so run returns false
    // and only the load message appears.
    provider->disconnect("nitrate");
    EXPECT_FALSE(run([](ChemistryDialog&) {}));
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].caption, "Configure Chemistry");
    EXPECT_EQ(dialogs.messages[0].text, "Failed to load chemistry config");
}
