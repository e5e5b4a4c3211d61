// The upgrade dialog offscreen: the Connect view's Upgrade Firmware on the demo's bootloader
// sensor (question, progress to 100 %, completion, the sensor back with the image's version), and
// the cancel rules of a firmware and a bootloader upgrade.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <filesystem>
#include <fstream>

#include "emulator/firmware_image.h"
#include "gui/app/connect_view.h"
#include "gui/app/factory_dialog.h"
#include "gui/app/main_window.h"
#include "gui/app/upgrade_dialog.h"
#include "gui_support.h"
#include "link/identity.h"
#include "util/sha256.h"

using namespace rivulet;
using namespace rivulet::gui;
using namespace rivulet::testing;

namespace {

// A firmware image written to a temporary file for the file dialog to return, and removed on
// destruction. The name carries the process id and the version, so parallel test processes and
// images of different versions do not share a file.
struct ImageFile {
    std::filesystem::path path;
    std::vector<uint8_t> bytes;
    ImageFile(const char* version, std::size_t size)
        : path(std::filesystem::temp_directory_path() /
               ("rivulet_upgrade_" + std::to_string(::getpid()) + "_" + version + ".bin")),
          bytes(emu::make_firmware_image(version, size)) {
        // A temporary ofstream that closes at the end of this statement, so the file is complete
        // before any dialog reads it.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    ~ImageFile() { std::filesystem::remove(path); }
    // The form that file_answers expects: a list of one path, as if the user had picked this file.
    QStringList answer() const { return {QString::fromStdString(path.string())}; }
};

// Runs the upgrade dialog when it is asked for: `act` once the first block is acknowledged, then
// waits for the dialog to close and gives its result. The highest percentage shown is kept.
struct DialogRunner {
    // -1 until the first progressed signal, so the runner's first wait takes any value of 0 or
    // more as the first acknowledged block.
    int top_percent = -1;
    QString last_status;
    std::function<void(UpgradeDialog&)> act;
    int operator()(QDialog& d) {
        auto* up = qobject_cast<UpgradeDialog*>(&d);
        EXPECT_TRUE(up);
        if (!up) return int(QDialog::Rejected);
        // The dialog is the connection's context, so the connection ends with the dialog. Keeping
        // the maximum means a later, lower value cannot hide that 100 was reached.
        QObject::connect(up, &UpgradeDialog::progressed, up,
                         [this](int p) { top_percent = std::max(top_percent, p); });
        // The wait also ends if the dialog has already set a non-zero result before any progress
        // arrived.
        EXPECT_TRUE(eventually_with_events([&] { return top_percent >= 0 || d.result() != 0; }));
        if (act) act(*up);
        // The run counts as ended only when the dialog has set a non-zero result; a dialog that
        // ended with 0 would make this wait time out.
        EXPECT_TRUE(eventually_with_events([&] { return d.result() != 0; }));
        // The status label is read while the dialog still exists, before its result is handed
        // back.
        last_status = named<QLabel>(d, "upgrade_status")->text();
        return d.result();
    }
};

// The message captions in the order they were asked, so a test can compare the whole sequence at
// once.
std::vector<std::string> captions(const ScriptedDialogs& dialogs) {
    std::vector<std::string> out;
    for (const auto& m : dialogs.messages) out.push_back(m.caption);
    return out;
}

}  // namespace

TEST(UpgradeDialogTest, ConnectViewUpgradesTheBootloaderSensorWhichComesBackRunningTheNewVersion) {
    ScriptedDialogs dialogs;
    DemoSensors demo;
    MainWindow window(demo.link);
    auto* view = qobject_cast<ConnectView*>(window.centralWidget());
    ASSERT_TRUE(view);
    Session& session = window.session();
    // The first listing must finish before rows are looked up by path.
    ASSERT_TRUE(eventually_with_events([&] { return !session.busy(); }));
    // Finds the listing row whose entry has the given path, or -1. It reads the listing afresh on
    // each call, so it stays valid after a re-listing.
    const auto row_of = [&](const std::string& path) {
        const ConnectListing& l = session.listing();
        for (std::size_t r = 0; r < l.rows.size(); ++r)
            if (l.entry_of(l.rows[r]).path == path) return static_cast<int>(r);
        return -1;
    };
    view->select_row(row_of("virtual:bootloader"));
    auto* upgrade = named<QPushButton>(view, "upgrade_button");
    EXPECT_TRUE(upgrade->isVisibleTo(view));
    ASSERT_TRUE(upgrade->isEnabled());

    const ImageFile image("RIVULET_2_9_0", 20000);
    // Queued before the click, because the upgrade asks for its file within click(), as the
    // assertions right after it show.
    dialogs.file_answers = {image.answer()};
    DialogRunner runner;
    // std::ref makes the backend call this runner, so its results can be read here; std::function
    // would otherwise call a copy of it.
    dialogs.on_dialog = std::ref(runner);
    upgrade->click();

    ASSERT_EQ(dialogs.file_requests.size(), 1u);
    EXPECT_EQ(dialogs.file_requests[0].title, "Firmware Binary File");
    EXPECT_EQ(dialogs.file_requests[0].filters, QStringList{"Firmware Binary Files (*.bin)"});
    // Two messages: the question naming the chosen file's size and SHA-256, answered Yes by
    // default, then the completion.
    ASSERT_EQ(captions(dialogs), (std::vector<std::string>{"Upgrade Firmware", "Upgrade"}));
    EXPECT_NE(dialogs.messages[0].text.find("Size: 20000 bytes\nSHA-256: " + sha256_hex(image.bytes)),
              std::string::npos);
    EXPECT_EQ(dialogs.messages[1].text, "Upgrade complete, 20000 bytes written");
    EXPECT_EQ(dialogs.dialogs_run, std::vector<QString>{"Upgrade Firmware"});
    EXPECT_EQ(runner.top_percent, 100);
    EXPECT_EQ(runner.last_status, "Upgrade complete, 20000 bytes written");

    // The sensor restarts into its application: a removal and an arrival, then it is listed again.
    ASSERT_TRUE(eventually_with_events([&] {
        // Each look drains the monitor's queued device events into the window, then checks that
        // the sensor is listed again in the Firmware state.
        for (const DeviceEvent& e : demo.provider->monitor()->take_events()) window.device_change(e);
        const int row = row_of("virtual:bootloader");
        return !session.busy() && row >= 0 &&
               session.listing().rows[static_cast<std::size_t>(row)].state == "Firmware";
    }));
    // A second link on the same provider reads the version without going through the window's
    // link.
    HidLink check(demo.provider);
    ASSERT_TRUE(check.open("virtual:bootloader", 3000));
    FirmwareVersion version;
    ASSERT_EQ(get_firmware_version(check, version), 0);
    EXPECT_EQ(version.text(), "RIVULET_2_9_0");
}

TEST(UpgradeDialogTest, AFirmwareUpgradeStopsOnlyAfterYes) {
    ScriptedDialogs dialogs;
    DemoSensors demo;
    // Each exchange with the bootloader takes 1 ms, so the 40000-byte transfer lasts long enough
    // for both Cancel clicks to land during it.
    demo.provider->set_latency("bootloader", std::chrono::milliseconds(1));
    ASSERT_TRUE(demo.link->open("virtual:bootloader", kMaintenanceWaitMs));
    const ImageFile image("RIVULET_2_9_0", 40000);
    dialogs.file_answers = {image.answer()};
    // Go on with the image; No to the first Cancel, Yes to the second.
    dialogs.answers = {MessageAnswer::Yes, MessageAnswer::No, MessageAnswer::Yes};
    DialogRunner runner;
    bool running_after_no = false;
    runner.act = [&](UpgradeDialog& d) {
        named<QPushButton>(d, "cancel_button")->click();
        // After No the dialog must still be running, which means it has no result yet.
        running_after_no = d.result() == 0;
        named<QPushButton>(d, "cancel_button")->click();
    };
    dialogs.on_dialog = std::ref(runner);

    // A stopped run ends with 2, while the completed runs in the other tests end with 1.
    EXPECT_EQ(run_upgrade_dialog(nullptr, demo.link, kRunningBootloader), 2);
    EXPECT_TRUE(running_after_no);
    // The last status is Stopping... rather than a completion, and progress never reached 100.
    EXPECT_EQ(runner.last_status, "Stopping...");
    EXPECT_LT(runner.top_percent, 100);
    EXPECT_EQ(captions(dialogs), (std::vector<std::string>{"Upgrade Firmware", "Cancel", "Cancel"}))
        << "a cancelled upgrade shows no failure";
    DeviceInfo info;
    ASSERT_EQ(get_device_info(*demo.link, info), 0);
    EXPECT_EQ(info.running_program, kRunningBootloader) << "the image was never closed";
}

TEST(UpgradeDialogTest, AnUpgradeEndingWhileCancelIsAskedClosesTheQuestionAndShowsItsResult) {
    ScriptedDialogs dialogs;
    DemoSensors demo;
    demo.provider->set_latency("bootloader", std::chrono::milliseconds(1));
    ASSERT_TRUE(demo.link->open("virtual:bootloader", kMaintenanceWaitMs));
    const ImageFile image("RIVULET_2_9_0", 4000);
    dialogs.file_answers = {image.answer()};
    // Go on with the image; the Cancel question would be answered Yes, but stays open (as a user
    // would leave it) until the upgrade has ended.
    dialogs.answers = {MessageAnswer::Yes, MessageAnswer::Yes};
    // Waiting inside on_message keeps the Cancel question open until a third message arrives, that
    // is, until the upgrade has ended and reported while the question was still asked.
    dialogs.on_message = [&](const ScriptedDialogs::Shown& shown) {
        if (shown.caption == "Cancel") {
            EXPECT_TRUE(eventually_with_events([&] { return dialogs.messages.size() >= 3; }));
        }
    };
    DialogRunner runner;
    // Only one Cancel click, and its question stays open through the callback above.
    runner.act = [&](UpgradeDialog& d) { named<QPushButton>(d, "cancel_button")->click(); };
    dialogs.on_dialog = std::ref(runner);

    // The run completes with 1: the dismissed question answers with its escape button instead of
    // the queued Yes.
    EXPECT_EQ(run_upgrade_dialog(nullptr, demo.link, kRunningBootloader), 1);
    ASSERT_EQ(captions(dialogs), (std::vector<std::string>{"Upgrade Firmware", "Cancel", "Upgrade"}));
    EXPECT_TRUE(dialogs.messages[1].dismissed) << "the moot question is closed, not left for an answer";
    EXPECT_EQ(dialogs.messages[2].text, "Upgrade complete, 4000 bytes written");
    EXPECT_EQ(runner.top_percent, 100);
}

TEST(UpgradeDialogTest, ABootloaderUpgradeCannotBeCancelled) {
    ScriptedDialogs dialogs;
    DemoSensors demo;
    // Latency on the nitrate sensor, which runs firmware and therefore takes a bootloader image.
    demo.provider->set_latency("nitrate", std::chrono::milliseconds(1));
    ASSERT_TRUE(demo.link->open("virtual:nitrate", kMaintenanceWaitMs));
    const ImageFile image("RIVULET_BOOT", 8000);
    dialogs.file_answers = {image.answer()};
    DialogRunner runner;
    runner.act = [&](UpgradeDialog& d) {
        named<QPushButton>(d, "cancel_button")->click();
        // Both the Cancel button and Escape are tried, and each must be refused while the upgrade
        // goes on.
        QTest::keyClick(&d, Qt::Key_Escape);
    };
    dialogs.on_dialog = std::ref(runner);

    EXPECT_EQ(run_upgrade_dialog(nullptr, demo.link, kRunningFirmware), 1);
    // After the two Upgrade Bootloader messages come two Cancel messages, one for the button and
    // one for Escape, and then the completion.
    EXPECT_EQ(captions(dialogs), (std::vector<std::string>{"Upgrade Bootloader", "Upgrade Bootloader",
                                                           "Cancel", "Cancel", "Upgrade"}));
    EXPECT_EQ(dialogs.messages[0].text, kBootloaderUpgradeQuestion);
    EXPECT_EQ(dialogs.messages[2].text, kBootloaderCancelRefused);
    EXPECT_EQ(dialogs.messages[4].text, "Upgrade complete, 8000 bytes written");
    // The file is asked for as a bootloader binary because the sensor runs firmware.
    EXPECT_EQ(dialogs.file_requests.at(0).title, "Bootloader Binary File");
    EXPECT_EQ(runner.top_percent, 100);
}

TEST(UpgradeDialogTest, TheFactoryDialogsBootloaderUpgradeAsksFirst) {
    ScriptedDialogs dialogs;
    DemoSensors demo;
    // A sensor running firmware with FRAM present and bootloader upgrades allowed: the state in
    // which the Upgrade button is shown.
    FactoryState state;
    state.info.running_program = kRunningFirmware;
    state.fram_present = state.bootloader_upgrade_allowed = true;
    FactoryDialog dialog(demo.link, state);
    auto* upgrade = named<QPushButton>(dialog, "upgrade");
    EXPECT_TRUE(upgrade->isVisibleTo(&dialog));
    EXPECT_FALSE(upgrade->isEnabled());
    // Typing the password enables Upgrade; until then the button is visible but disabled.
    QTest::keyClicks(named<QLineEdit>(dialog, "password"), "kelpy");
    ASSERT_TRUE(upgrade->isEnabled());
    // No to the first question ends the upgrade before any file is asked for.
    dialogs.answers = {MessageAnswer::No};
    upgrade->click();
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].caption, "Upgrade Bootloader");
    EXPECT_EQ(dialogs.messages[0].text, kBootloaderUpgradeQuestion);
    EXPECT_TRUE(dialogs.file_requests.empty()) << "No ends it";
}
