// File > Save and Load Sensor Configuration against the demo nitrate sensor, with the scripted
// dialogs answering: the changes shown before anything is written, Cancel writing nothing, Write
// writing, and a file for another device type refused.
#include <gtest/gtest.h>

#include <QDialog>
#include <QListWidget>
#include <QPushButton>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "gui/app/configuration_files.h"
#include "gui_support.h"
#include "settings/optics_pump.h"

using namespace rivulet;
using namespace rivulet::gui;
using namespace rivulet::testing;

namespace {

// Each test opens the demo nitrate sensor and a fresh temporary folder. The dialog hook runs the
// progress window for real, answers the difference window with the button named by `choice`,
// records that window's lines in `shown`, and rejects every other window.
struct ConfigurationFiles : ::testing::Test {
    ScriptedDialogs dialogs;
    DemoSensors demo;
    // The process id in the folder name keeps concurrent test processes apart. TearDown removes
    // the whole folder.
    std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                ("rivulet_gui_config_" + std::to_string(::getpid()));
    const char* choice = "cancel_button";  // the difference window's answer
    QStringList shown;                     // the difference window's lines

    void SetUp() override {
        std::filesystem::create_directories(dir);
        ASSERT_TRUE(demo.link->open("virtual:nitrate", 1000));
        dialogs.on_dialog = [this](QDialog& d) -> int {
            if (d.objectName() == "configuration_progress") return d.exec();  // ends with the transfer
            if (d.objectName() == "configuration_difference") {
                // The lines are copied first. Then the chosen button is clicked, and the result it
                // left on the dialog is returned in place of running exec.
                auto* list = named<QListWidget>(d, "difference_list");
                shown.clear();
                for (int i = 0; i < list->count(); ++i) shown << list->item(i)->text();
                named<QPushButton>(d, choice)->click();
                return d.result();
            }
            return QDialog::Rejected;
        };
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    QString file(const char* name) const { return QString::fromStdString((dir / name).string()); }
    // Reads the pump defaults straight from the sensor, so the value is what was written, not what
    // a window showed. A non-zero status fails the test.
    uint32_t step_period() {
        PumpDefaults p;
        EXPECT_EQ(get_pump_defaults(*demo.link, p), 0);
        return p.step_period_us;
    }
    // The saved file with a change made by hand.
    void edit(const QString& path, const std::function<void(nlohmann::ordered_json&)>& change) {
        // ordered_json keeps the saved key order, so the rewritten file differs only in the
        // changed values. A file that does not parse throws and fails the test.
        std::ifstream in(path.toStdString());
        auto j = nlohmann::ordered_json::parse(in);
        change(j);
        std::ofstream(path.toStdString()) << j.dump(2);
    }
};

}  // namespace

TEST_F(ConfigurationFiles, LoadShowsTheChangesAndWritesOnlyOnWrite) {
    dialogs.file_answers.push_back({file("saved.json")});
    save_sensor_configuration(nullptr, demo.link);
    ASSERT_FALSE(dialogs.file_requests.empty());
    // The save dialog must propose exactly this file name.
    EXPECT_EQ(dialogs.file_requests.back().initial_path, "Nitrate Demo_1042.json");
    ASSERT_TRUE(std::filesystem::exists(file("saved.json").toStdString()));
    // The streamed text is built only when the expectation fails, that is when a message exists.
    // So front() is read only on a non-empty list.
    EXPECT_TRUE(dialogs.messages.empty()) << dialogs.messages.front().text;

    const uint32_t was = step_period();
    // Raising the period by 500 makes exactly one difference. With a period of 2000, the window
    // must list "Pump / step_period_us: 2000 -> 2500" and nothing else.
    edit(file("saved.json"), [&](auto& j) { j["pump"]["step_period_us"] = was + 500; });
    const QString expected = QStringLiteral("Pump / step_period_us: %1 -> %2").arg(was).arg(was + 500);

    dialogs.file_answers.push_back({file("saved.json")});
    // With the default Cancel answer, the load returns an empty result.
    EXPECT_FALSE(load_sensor_configuration(nullptr, demo.link));
    EXPECT_EQ(shown, QStringList{expected});
    EXPECT_EQ(step_period(), was) << "Cancel writes nothing";

    choice = "write_button";
    dialogs.file_answers.push_back({file("saved.json")});
    // Answering Write returns a result whose ok() reports success, and the sensor then holds the
    // edited period.
    const auto written = load_sensor_configuration(nullptr, demo.link);
    ASSERT_TRUE(written);
    EXPECT_TRUE(written->ok());
    EXPECT_EQ(step_period(), was + 500);
    ASSERT_FALSE(dialogs.messages.empty());
    EXPECT_EQ(dialogs.messages.back().caption, "Load");
    // Only the pump block changed, so the closing message names only Pump.
    EXPECT_EQ(dialogs.messages.back().text, "The configuration was written to the sensor.\nWritten: Pump.");
}

TEST_F(ConfigurationFiles, AFileForAnotherDeviceTypeOrAMalformedOneIsRefused) {
    dialogs.file_answers.push_back({file("saved.json")});
    save_sensor_configuration(nullptr, demo.link);
    edit(file("saved.json"), [](auto& j) {
        // The period change would reach the sensor if the type check let the file through, and the
        // check after the loop would catch it.
        j["sensor"]["device_type"] = 7323;
        j["pump"]["step_period_us"] = 1;
    });
    // A JSON text cut off inside an object, which cannot be parsed.
    std::ofstream(file("broken.json").toStdString()) << "{ \"format\": ";
    const uint32_t was = step_period();

    for (const char* name : {"saved.json", "broken.json"}) {
        dialogs.messages.clear();
        dialogs.dialogs_run.clear();
        dialogs.file_answers.push_back({file(name)});
        EXPECT_FALSE(load_sensor_configuration(nullptr, demo.link)) << name;
        ASSERT_EQ(dialogs.messages.size(), 1u) << name;
        EXPECT_EQ(dialogs.messages.back().caption, "Load");
        EXPECT_NE(dialogs.messages.back().text.find("Nothing was written."), std::string::npos)
            << dialogs.messages.back().text;
        // The other-type file is refused only after the sensor was read under the load window. The
        // malformed file is refused before any window runs.
        EXPECT_EQ(std::count(dialogs.dialogs_run.begin(), dialogs.dialogs_run.end(),
                             QString::fromLatin1(kLoadConfigurationTitle)),
                  std::string(name) == "saved.json" ? 1 : 0)
            << "only the read of the sensor ran; no difference was offered";
    }
    EXPECT_EQ(step_period(), was);
}

TEST_F(ConfigurationFiles, ClosingTheProgressWindowStopsTheReadAndSavesNothing) {
    dialogs.on_dialog = nullptr;  // every modal window closed at once
    save_sensor_configuration(nullptr, demo.link);
    // With every window closed at once, only the save progress window ran and the read stopped
    // there.
    EXPECT_EQ(dialogs.dialogs_run, std::vector<QString>{QString::fromLatin1(kSaveConfigurationTitle)});
    EXPECT_TRUE(dialogs.file_requests.empty()) << "no file is asked for after a stopped read";
    EXPECT_TRUE(dialogs.messages.empty());
}
