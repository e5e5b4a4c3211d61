// The platform simulator's window against the sensor's side of the protocols on a
// pseudo-terminal.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>

#include "emulator/serial_peer.h"
#include "gui/simulator/simulator_window.h"
#include "gui_support.h"

using namespace rivulet;
using namespace rivulet::gui;
using namespace rivulet::testing;
using namespace std::chrono_literals;

namespace {

// Returns the first visible top-level widget whose object name is "platform_simulator", or null
// when none is shown. SetUp uses it to find the window that open created, and TearDown uses it to
// see whether a test has already closed the window.
QMainWindow* simulator_window() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("platform_simulator") && w->isVisible()) return qobject_cast<QMainWindow*>(w);
    return nullptr;
}

// Each test starts with the simulator window open. TearDown closes it again, so the next test's
// open call builds a fresh window.
struct SimulatorWindowTest : ::testing::Test {
    // Tests queue answers here for the scripted message boxes and read back every message that was
    // shown.
    ScriptedDialogs dialogs;
    QMainWindow* window = nullptr;

    // The window is looked up by name after open, not taken from the call. The assertion stops the
    // test when no visible window named "platform_simulator" appeared.
    void SetUp() override {
        SimulatorWindow::open(nullptr);
        window = simulator_window();
        ASSERT_TRUE(window);
    }
    // A Yes is queued first because closing during a run asks "Stop simulation?", as the run test
    // shows. The QPointer becomes null once the window object is destroyed, which is what the wait
    // polls for.
    void TearDown() override {
        if (QPointer<QMainWindow> w = simulator_window()) {
            dialogs.answers.push_back(MessageAnswer::Yes);
            w->close();
            eventually_with_events([&] { return w.isNull(); });
        }
    }
    // Looks the named child up under the current window. Every name passed by these tests is one
    // the window is expected to have.
    bool enabled(const char* name) const { return named<QWidget>(*window, name)->isEnabled(); }
    // Sets the combo's edit text rather than choosing an item. That lets a path missing from the
    // port list, such as a pseudo-terminal, be used.
    void use_port(const std::string& path) const {
        named<QComboBox>(*window, "serial_port")->setEditText(QString::fromStdString(path));
    }
};

// Opening a second time must reuse the window. Counting top-level widgets by object name, visible
// or not, must give exactly one.
TEST_F(SimulatorWindowTest, OpensOnceWithTheDefaultsAndFollowsThePlatformType) {
    SimulatorWindow::open(nullptr);
    int windows = 0;
    for (QWidget* w : QApplication::topLevelWidgets()) windows += w->objectName() == QLatin1String("platform_simulator");
    EXPECT_EQ(windows, 1);
    EXPECT_EQ(window->windowTitle(), "Platform Simulator");
    // Both result lists are expected to hold at most 1001 rows.
    EXPECT_EQ(list_rows(*window, "samples_list").cap(), 1001u);
    EXPECT_EQ(list_rows(*window, "download_list").cap(), 1001u);
    EXPECT_EQ(list_rows(*window, "samples_list").columns().size(), 13u);

    EXPECT_EQ(named<QComboBox>(*window, "platform_type")->currentText(), "None");
    EXPECT_EQ(named<QGroupBox>(*window, "serial_group")->title(), "Serial Communication Parameters");
    EXPECT_EQ(named<QComboBox>(*window, "baud_rate")->currentText(), "9600");
    EXPECT_TRUE(enabled("platform_type"));
    // With platform "None", only the platform type can be changed. Run, download and serial
    // settings all stay disabled until a platform is chosen.
    for (const char* off : {"start", "stop", "download", "direction", "update_interval", "serial_port", "baud_rate"})
        EXPECT_FALSE(enabled(off)) << off;

    // Choosing BRIDGES relabels the serial group for RS232 and defaults the direction to
    // Alternating. It also enables the run and download controls, while salinity stays off for
    // this platform.
    choose(named<QComboBox>(*window, "platform_type"), "BRIDGES");
    EXPECT_EQ(named<QGroupBox>(*window, "serial_group")->title(), "RS232 Communication Parameters");
    EXPECT_EQ(named<QComboBox>(*window, "direction")->currentText(), "Alternating");
    EXPECT_TRUE(named<QCheckBox>(*window, "enable_sampling")->isChecked());
    for (const char* on : {"start", "download", "dive_number", "max_depth", "sample_interval"}) EXPECT_TRUE(enabled(on)) << on;
    EXPECT_FALSE(enabled("salinity"));

    // Surfaced disables the minimum depth and resets it to 0.
    choose(named<QComboBox>(*window, "direction"), "Surfaced");
    EXPECT_FALSE(enabled("min_depth"));
    EXPECT_EQ(named<QSpinBox>(*window, "min_depth")->value(), 0);

    tick(named<QCheckBox>(*window, "enable_sampling"));
    EXPECT_FALSE(enabled("sample_interval"));

    // SenseOCEAN switches to RS485 with its own defaults. Baud and slave address stay locked until
    // override_settings is ticked. Even then, start and download stay disabled for this platform.
    choose(named<QComboBox>(*window, "platform_type"), "SenseOCEAN");
    EXPECT_EQ(named<QGroupBox>(*window, "serial_group")->title(), "RS485 Communication Parameters");
    EXPECT_EQ(named<QComboBox>(*window, "baud_rate")->currentText(), "19200");
    EXPECT_EQ(named<QComboBox>(*window, "parity")->currentText(), "Even");
    EXPECT_EQ(named<QSpinBox>(*window, "slave_address")->value(), 71);
    EXPECT_FALSE(enabled("slave_address"));
    tick(named<QCheckBox>(*window, "override_settings"));
    EXPECT_TRUE(enabled("slave_address") && enabled("baud_rate"));
    EXPECT_FALSE(enabled("start") || enabled("download"));
}

// A port path that cannot be opened gives exactly one "Connect" message naming the path. The
// buttons are left as they were before Start.
TEST_F(SimulatorWindowTest, APortThatCannotBeOpenedIsReported) {
    choose(named<QComboBox>(*window, "platform_type"), "ETI");
    use_port("/dev/rivulet-no-such-port");
    QTest::mouseClick(named<QPushButton>(*window, "start"), Qt::LeftButton);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].caption, "Connect");
    EXPECT_EQ(dialogs.messages[0].text,
              "Can't open serial port /dev/rivulet-no-such-port - make sure no other application has it open");
    EXPECT_TRUE(enabled("start"));
    EXPECT_FALSE(enabled("stop"));
}

// The SerialPeer provides a pseudo-terminal whose path serves as the port. A 1-second sample
// interval lets a row arrive well inside the 15-second wait.
TEST_F(SimulatorWindowTest, CommandSentenceRunFillsTheListUntilStopped) {
    SerialPeer peer;
    choose(named<QComboBox>(*window, "platform_type"), "ETI");
    named<QSpinBox>(*window, "sample_interval")->setValue(1);
    use_port(peer.port_path());
    QTest::mouseClick(named<QPushButton>(*window, "start"), Qt::LeftButton);
    // The streamed message is evaluated only when the assertion fails, that is, when a message
    // exists. So messages[0] is read only then.
    ASSERT_TRUE(dialogs.messages.empty()) << dialogs.messages[0].text;
    EXPECT_TRUE(enabled("stop"));
    // While a run is going, the settings that shape it are locked.
    for (const char* off : {"start", "platform_type", "serial_port", "sample_interval"}) EXPECT_FALSE(enabled(off)) << off;

    ui::RowModel& rows = list_rows(*window, "samples_list");
    // The first row's cells come from the sensor side answering on the pseudo-terminal. Column 0
    // is expected to start counting at 0.
    ASSERT_TRUE(eventually_with_events([&] { return rows.rowCount() > 0; }, 15s));
    EXPECT_EQ(rows.cell(0, 0), "0");
    EXPECT_EQ(rows.cell(0, 2), "4.321");
    EXPECT_EQ(rows.cell(0, 8), "18.250");
    EXPECT_FALSE(window->statusBar()->currentMessage().isEmpty());

    // Closing while it runs asks first; No keeps the window and the run.
    dialogs.answers.push_back(MessageAnswer::No);
    window->close();
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].caption, "Exit");
    EXPECT_EQ(dialogs.messages[0].text, "Stop simulation?");
    EXPECT_TRUE(window->isVisible());

    // Stop unlocks Start and the platform choice again.
    QTest::mouseClick(named<QPushButton>(*window, "stop"), Qt::LeftButton);
    EXPECT_FALSE(enabled("stop"));
    EXPECT_TRUE(enabled("start") && enabled("platform_type"));
}

TEST_F(SimulatorWindowTest, DownloadEndsByItself) {
    SerialPeer peer;
    // Seaglider is a platform whose download runs over the same kind of pseudo-terminal port.
    choose(named<QComboBox>(*window, "platform_type"), "Seaglider");
    use_port(peer.port_path());
    QTest::mouseClick(named<QPushButton>(*window, "download"), Qt::LeftButton);
    // Download switches the result tabs to the download list straight away, before any line
    // arrives.
    EXPECT_EQ(named<QTabWidget>(*window, "results_tabs")->currentWidget()->objectName(), "download_list");
    // Three lines, then the read times out and the window cleans up as for Stop.
    ASSERT_TRUE(eventually_with_events([&] { return enabled("download"); }, 15s));
    EXPECT_EQ(list_rows(*window, "download_list").rowCount(), 3);
    EXPECT_FALSE(enabled("stop"));
}

}  // namespace
