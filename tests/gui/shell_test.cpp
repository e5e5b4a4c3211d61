/*
 * Drives the main window against the demo sensors: the Connect list fills on a search, selecting a
 * row sets which buttons work, and connecting swaps the central widget to the raw graph view and
 * starts a poller whose results fill the status bar parts. Flags kFlagConnected and kFlagRunning
 * follow connect, start, stop and disconnect, and each menu action's enabled state follows them.
 * Device events from the demo monitor reach the window only when a test forwards them through
 * device_change. Separate tests cover the raw text view's backlog and pause, the start states
 * dialog and the factory dialog's password.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QHeaderView>
#include <QLabel>
#include <QScreen>
#include <QTableView>
#include <QTest>

#include "gui/app/compatibility_view.h"
#include "gui/app/connect_view.h"
#include "gui/app/factory_dialog.h"
#include "gui/app/main_window.h"
#include "gui/settings/start_states_dialog.h"
#include "gui/ui/row_model.h"
#include "gui/views/raw_graph_view.h"
#include "gui/views/raw_text_view.h"
#include "gui/views/sensor_control.h"
#include "gui_support.h"
#include "monitor/sensor_control.h"
#include "settings/chemistry.h"

using namespace rivulet;
using namespace rivulet::gui;
using namespace rivulet::testing;
using namespace std::chrono_literals;

namespace {

// Finds a device path's row by resolving each listing row through entry_of; returns -1 when the
// path is absent, which the callers' ASSERT_GE turns into a failure.
int row_with_path(const Session& session, const std::string& path) {
    const ConnectListing& l = session.listing();
    for (std::size_t r = 0; r < l.rows.size(); ++r)
        if (l.entry_of(l.rows[r]).path == path) return static_cast<int>(r);
    return -1;
}

// Members are built in declaration order, so demo exists before the window takes its link; with no
// further call the window starts the sensor search, which wait_listed then waits out.
struct WindowFixture : ::testing::Test {
    ScriptedDialogs dialogs;
    DemoSensors demo;
    std::unique_ptr<MainWindow> window = std::make_unique<MainWindow>(demo.link);

    // Returns nullptr while another view is central, which tests use to tell which view is
    // showing.
    ConnectView* connect_view() { return qobject_cast<ConnectView*>(window->centralWidget()); }
    // The menu action of `command`: each carries its command as its data.
    QAction* action(MenuCommand command) {
        // Actions with no data, such as separators, are skipped; the first action whose data
        // equals the command wins.
        for (QAction* a : window->findChildren<QAction*>())
            if (a->data().isValid() && a->data().toInt() == command) return a;
        return nullptr;
    }
    Session& session() { return window->session(); }
    QPushButton* button(const char* name) { return named<QPushButton>(connect_view(), name); }
    // An ASSERT failing in this void helper leaves only the helper, so callers go on with whatever
    // state the window has.
    void wait_listed() {
        ASSERT_TRUE(connect_view());
        ASSERT_TRUE(eventually_with_events([&] { return !session().busy(); }));
    }
    // Selects the row and connects through the view, as a user would; a path not listed stops only
    // this helper.
    void connect_to(const std::string& path) {
        wait_listed();
        const int row = row_with_path(session(), path);
        ASSERT_GE(row, 0) << path;
        connect_view()->select_row(row);
        connect_view()->connect_selected();
    }
    // Events the demo provider queues reach the window only through this, so a test controls
    // exactly when an arrival or removal is seen.
    void deliver_events() {
        for (const DeviceEvent& e : demo.provider->monitor()->take_events()) window->device_change(e);
    }
};

}  // namespace

TEST_F(WindowFixture, StartsNotConnectedWithOnlyTheAlwaysAvailableCommands) {
    EXPECT_EQ(window->windowTitle(), "not connected");
    EXPECT_EQ(window->status_text(0), "\tnot connected");
    for (int i = 1; i < kStatusParts; ++i) EXPECT_EQ(window->status_text(i), "");
    int offered = 0;
    for (MenuCommand c : kAllMenuCommands) {
        // Only these commands are enabled with no sensor connected; every other visible command
        // must be greyed.
        const bool always = c == kCmdAbout || c == kCmdPortPins || c == kCmdExit || c == kCmdProcessNutrient ||
                            c == kCmdProcessNutrientMulti || c == kCmdProcessPh || c == kCmdProcessTa ||
                            c == kCmdProcessDic || c == kCmdSimulator;
        QAction* a = action(c);
        ASSERT_TRUE(a) << c;
        // Commands hidden in this build are neither checked nor counted.
        if (!a->isVisible()) continue;  // not offered in this build
        ++offered;
        EXPECT_EQ(a->isEnabled(), always) << a->text().toStdString();
    }
    EXPECT_GE(offered, 15);
    wait_listed();
    // The demo provides four sensors, all listed.
    EXPECT_EQ(session().listing().rows.size(), 4u);
    EXPECT_EQ(list_rows(*connect_view(), "sensor_list").rowCount(), 4);
    EXPECT_FALSE(button("connect_button")->isEnabled()) << "nothing selected yet";
}

TEST_F(WindowFixture, OpensWithinTheAvailableScreenAreaWithRoomForItsFrame) {
    const QRect available = window->screen()->availableGeometry();
    const QRect placed = window->geometry();
    EXPECT_TRUE(available.contains(placed)) << placed.width() << "x" << placed.height();
    // 40 pixels are left above the window for its title bar; the width must reach 1280 or the
    // available width less 16, whichever is smaller.
    EXPECT_LE(placed.height(), available.height() - 40) << "room for a title bar above";
    EXPECT_GE(placed.width(), std::min(1280, available.width() - 16)) << "as wide as fits";
}

TEST_F(WindowFixture, SelectionRulesAndNothingSelected) {
    wait_listed();
    ConnectView& v = *connect_view();
    v.select_row(row_with_path(session(), "virtual:bootloader"));
    EXPECT_TRUE(button("connect_button")->isEnabled());
    EXPECT_TRUE(button("upgrade_button")->isEnabled()) << "a bootloader may be upgraded";
    EXPECT_TRUE(button("factory_button")->isEnabled());
    // A bootloader's third column starts with "Bootloader (" and goes on with further text.
    EXPECT_EQ(list_rows(v, "sensor_list").cell(row_with_path(session(), "virtual:bootloader"), 2).left(12),
              "Bootloader (");
    v.select_row(row_with_path(session(), "virtual:nitrate"));
    EXPECT_TRUE(button("connect_button")->isEnabled());
    EXPECT_FALSE(button("upgrade_button")->isEnabled());
    EXPECT_EQ(list_rows(v, "sensor_list").cell(row_with_path(session(), "virtual:nitrate"), 2), "Firmware");
    // Clearing the selection greys Connect, and calling connect_selected anyway shows a message
    // rather than doing nothing.
    v.select_row(std::nullopt);
    EXPECT_FALSE(button("connect_button")->isEnabled());
    v.connect_selected();
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].caption, "Connect");
    EXPECT_EQ(dialogs.messages[0].text, "Nothing selected");
}

// No heading or cell is cut off, and the Connect list's columns are not wider than what they show.
TEST_F(WindowFixture, ListColumnsFitTheirHeadingsAndValuesAndNoMore) {
    // A column passes when it is at least as wide as both its heading's hint and its widest cell's
    // hint.
    const auto check_fits = [](QTableView* list, const char* which) {
        // sizeHintForColumn is protected in QTableView but public in QAbstractItemView, hence the
        // call through a base pointer.
        const QAbstractItemView* items = list;
        for (int c = 0; c < list->model()->columnCount(); ++c) {
            EXPECT_GE(list->columnWidth(c), list->horizontalHeader()->sectionSizeHint(c)) << which << " heading " << c;
            EXPECT_GE(list->columnWidth(c), items->sizeHintForColumn(c)) << which << " cells " << c;
        }
    };
    wait_listed();
    auto* sensors = connect_view()->findChild<QTableView*>("sensor_list");
    ASSERT_TRUE(sensors);
    check_fits(sensors, "connect");
    // Two average character widths of slack: with 8 pixel characters, a column whose hint is 100
    // may be up to 116 wide.
    const int slack = 2 * sensors->fontMetrics().averageCharWidth();
    const QAbstractItemView* items = sensors;
    // Only the first three columns are checked against being too wide, since the last stretches.
    for (int c = 0; c < 3; ++c)  // the last column stretches to the window's edge
        EXPECT_LE(sensors->columnWidth(c),
                  std::max(sensors->horizontalHeader()->sectionSizeHint(c), items->sizeHintForColumn(c)) + slack)
            << "column " << c << " is wider than what it shows";

    connect_to("virtual:nitrate");
    window->run_command(kCmdRawText);
    auto* raw = qobject_cast<RawTextView*>(window->centralWidget());
    ASSERT_TRUE(raw);
    // The raw text view may take up to 4 seconds to show its first record before its columns are
    // checked.
    ASSERT_TRUE(eventually_with_events([&] { return list_rows(*raw, "raw_list").rowCount() >= 1; }, 4s));
    check_fits(named<QTableView>(*raw, "raw_list"), "raw");
}

TEST_F(WindowFixture, ConnectsShowsLiveRowsStartsStopsAndDisconnects) {
    connect_to("virtual:nitrate");
    ASSERT_EQ(window->flags(), kFlagConnected);
    // The identity is read off the window's thread; the title follows.
    EXPECT_TRUE(eventually_with_events([&] { return window->windowTitle().endsWith("(Oxbowen Wet Chemical Sensor)"); }))
        << window->windowTitle().toStdString();
    EXPECT_TRUE(window->status_text(0).endsWith(" connected"));
    auto* raw = qobject_cast<RawGraphView*>(window->centralWidget());
    // Every connection switches the central widget to the raw graph view and starts the poller.
    ASSERT_TRUE(raw) << "the raw graph is the view after every connection";
    ASSERT_TRUE(window->poller_running());
    EXPECT_TRUE(action(kCmdMountAsDrive)->isEnabled());
    EXPECT_TRUE(action(kCmdStartStates)->isEnabled());

    // The poller's first cycle runs at once: link status and an idle sensor.
    ASSERT_TRUE(eventually_with_events([&] { return window->status_text(1) == "\tUSB Comms OK"; }));
    EXPECT_TRUE(window->status_text(4).endsWith(QStringLiteral("\u00B0C")));
    EXPECT_EQ(window->status_text(2), "\tSensor Mode: Idle");
    // Live records land in the session's ring, which the views read.
    ASSERT_TRUE(eventually_with_events([&] { return session().ring()->count() >= 1; }, 4s)) << "live records arrive";

    SensorControlGroup* control = raw->sensor_control();
    ASSERT_GT(named<QComboBox>(*control, "start_modes")->count(), 0);
    EXPECT_TRUE(named<QPushButton>(*control, "start_button")->isEnabled());
    EXPECT_FALSE(named<QPushButton>(*control, "stop_button")->isEnabled());
    QTest::mouseClick(named<QPushButton>(*control, "start_button"), Qt::LeftButton);
    EXPECT_TRUE(dialogs.messages.empty()) << (dialogs.messages.empty() ? "" : dialogs.messages[0].text);
    EXPECT_EQ(window->flags(), kFlagConnected | kFlagRunning);
    // Each visible action's enabled state equals menu_command_enabled for the connected and
    // running flags, so the shared rule decides the menus.
    for (MenuCommand c : kAllMenuCommands) {
        QAction* a = action(c);
        if (a->isVisible()) {
            EXPECT_EQ(a->isEnabled(), menu_command_enabled(c, kFlagConnected | kFlagRunning)) << c;
        }
    }
    EXPECT_FALSE(action(kCmdMountAsDrive)->isEnabled()) << "configuration is greyed while running";
    EXPECT_FALSE(action(kCmdStateMachine)->isEnabled());
    EXPECT_TRUE(action(kCmdDisconnect)->isEnabled());
    EXPECT_FALSE(named<QPushButton>(*control, "start_button")->isEnabled());
    EXPECT_TRUE(named<QPushButton>(*control, "stop_button")->isEnabled());

    // The state machine moves in the sensor's clock; the poller reports it running.
    demo.clock->advance(30);
    // Advancing the demo sensor's clock by 30 lets its state machine reach Operating, which the
    // next poll shows.
    ASSERT_TRUE(eventually_with_events([&] { return window->status_text(2) == "\tSensor Mode: Operating"; }, 4s));

    QTest::mouseClick(named<QPushButton>(*control, "stop_button"), Qt::LeftButton);
    EXPECT_EQ(window->flags(), kFlagConnected);
    // Disconnect clears every flag, stops the poller and brings back the Connect view with the
    // unconnected title.
    window->run_command(kCmdDisconnect);
    EXPECT_EQ(window->flags(), 0u);
    EXPECT_FALSE(window->poller_running());
    EXPECT_TRUE(connect_view());
    EXPECT_EQ(window->windowTitle(), "not connected");
}

TEST_F(WindowFixture, RemovalOfAnotherDeviceKeepsTheConnectionRemovalOfOursEndsIt) {
    connect_to("virtual:nitrate");
    ASSERT_EQ(window->flags(), kFlagConnected);
    // Removing a different sensor leaves the connection, the view and the messages untouched.
    demo.provider->unplug("ph");
    deliver_events();
    EXPECT_EQ(window->flags(), kFlagConnected);
    EXPECT_TRUE(qobject_cast<RawGraphView*>(window->centralWidget()));
    EXPECT_TRUE(dialogs.messages.empty());

    // The path is compared ignoring letter case.
    window->device_change(DeviceEvent{kDeviceRemoveComplete, "VIRTUAL:NITRATE", true});
    // The removal path differs from the connected one only in letter case and still ends the
    // connection, with one "Sensor Disconnected" message.
    EXPECT_EQ(window->flags(), 0u);
    EXPECT_FALSE(window->poller_running());
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].caption, "Device Change");
    EXPECT_EQ(dialogs.messages[0].text, "Sensor Disconnected");
    EXPECT_TRUE(connect_view());
    EXPECT_EQ(window->status_text(0), "\tnot connected");
}

TEST_F(WindowFixture, BootloaderIsStartedAndConnectedOnArrival) {
    connect_to("virtual:bootloader");
    ASSERT_TRUE(connect_view());
    // Connecting to a bootloader starts its firmware instead: the Connect view stays, no flag is
    // set and the session waits for the application to arrive.
    EXPECT_TRUE(session().awaiting_application());
    EXPECT_EQ(window->flags(), 0u);
    // The sensor restarts into its firmware: a removal, then an arrival.
    ASSERT_TRUE(eventually_with_events([&] {
        // The removal and arrival come in over time, so each poll forwards whatever events have
        // queued before checking the flags.
        deliver_events();
        return window->flags() == kFlagConnected;
    }));
    // The firmware comes back on the same path the bootloader had.
    EXPECT_EQ(window->connected_path(), "virtual:bootloader");
    EXPECT_TRUE(dialogs.messages.empty()) << dialogs.messages[0].text;
}

TEST_F(WindowFixture, EscapeClosesAnOpenDropDownNotTheProgram) {
    connect_to("virtual:nitrate");
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    auto* raw = qobject_cast<RawGraphView*>(window->centralWidget());
    ASSERT_TRUE(raw);
    QComboBox* modes = named<QComboBox>(*raw->sensor_control(), "start_modes");
    modes->showPopup();
    QWidget* popup = QApplication::activePopupWidget();
    ASSERT_TRUE(popup);
    ASSERT_TRUE(popup->windowHandle());
    // The key goes to the popup's own window, so the popup's handling of Escape is what is tested.
    QTest::keyClick(popup->windowHandle(), Qt::Key_Escape);
    EXPECT_FALSE(QApplication::activePopupWidget()) << "the popup took its own Escape";
    EXPECT_TRUE(window->isVisible()) << "and the window stays open";
    EXPECT_EQ(window->flags(), kFlagConnected);

    // With no popup open, Escape is the window's cancel command, as Exit.
    QTest::keyClick(window->windowHandle(), Qt::Key_Escape);
    // With no popup open, Escape closes the window, and closing stops the poller.
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(window->poller_running()) << "closing shuts the connection down";
}

TEST_F(WindowFixture, AClickOnTheEmptyPartOfTheListClearsTheSelection) {
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    wait_listed();
    auto* list = connect_view()->findChild<QTableView*>("sensor_list");
    ASSERT_TRUE(list);
    // Clicks the centre of row 0, which selects it in the session and enables Connect.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(0, 0)).center());
    EXPECT_EQ(session().selected_row(), 0u);
    EXPECT_TRUE(button("connect_button")->isEnabled());
    // A point 5 pixels above the viewport's bottom; the ASSERT confirms no row reaches it before
    // the click.
    const QPoint below_rows(20, list->viewport()->height() - 5);
    ASSERT_FALSE(list->indexAt(below_rows).isValid());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, below_rows);
    // A click below the rows empties the selection and greys Connect and Factory.
    EXPECT_FALSE(session().selected_row());
    EXPECT_FALSE(button("connect_button")->isEnabled());
    EXPECT_FALSE(button("factory_button")->isEnabled());
}

// A sensor on a hub that sends no event: the Refresh button and F5 list the sensors again.
TEST_F(WindowFixture, RefreshAndF5ListTheSensorsAgain) {
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    wait_listed();
    demo.provider->unplug("legacy");
    // The queued removal is drained unread, so only a refresh can change the list.
    demo.provider->monitor()->take_events();  // the event that never came
    QTest::mouseClick(button("refresh_button"), Qt::LeftButton);
    // A refresh starts a search at once and greys Refresh until it ends.
    EXPECT_TRUE(session().busy());
    EXPECT_FALSE(button("refresh_button")->isEnabled()) << "while it searches";
    wait_listed();
    EXPECT_EQ(list_rows(*connect_view(), "sensor_list").rowCount(), 3);
    EXPECT_EQ(named<QLabel>(connect_view(), "connect_status")->text(), "3 sensors found.");

    demo.provider->plug("legacy");
    demo.provider->monitor()->take_events();
    // F5 is sent to the window, not the button, and starts the same search.
    QTest::keyClick(window->windowHandle(), Qt::Key_F5);
    EXPECT_TRUE(session().busy());
    wait_listed();
    EXPECT_EQ(list_rows(*connect_view(), "sensor_list").rowCount(), 4);
}

TEST_F(WindowFixture, ASensorRestartingFromItsBootloaderStaysListedAsRestarting) {
    // Arrivals are held back 300 ms, so the restart stays visible long enough to check.
    demo.provider->set_arrival_delay(std::chrono::milliseconds(300));
    connect_to("virtual:bootloader");
    ConnectView* v = connect_view();
    ASSERT_TRUE(v && session().awaiting_application());
    // Only the removal is delivered here; the arrival is still held back.
    deliver_events();  // the removal as the sensor leaves USB
    EXPECT_EQ(list_rows(*v, "sensor_list").rowCount(), 4) << "no row is lost while the sensor restarts";
    EXPECT_EQ(list_rows(*v, "sensor_list").cell(row_with_path(session(), "virtual:bootloader"), 2),
              "Restarting sensor...");
    EXPECT_EQ(named<QLabel>(*v, "connect_status")->text(), "Restarting sensor...");
    // Refresh stays greyed while the sensor restarts.
    EXPECT_FALSE(button("refresh_button")->isEnabled());
    ASSERT_TRUE(eventually_with_events([&] {
        deliver_events();
        return window->flags() == kFlagConnected;
    }));
    EXPECT_EQ(window->connected_path(), "virtual:bootloader");
}

TEST_F(WindowFixture, CompatibilityViewJudgesTheSensorsFirmware) {
    connect_to("virtual:nitrate");
    window->run_command(kCmdCompatibility);
    auto* view = qobject_cast<CompatibilityView*>(window->centralWidget());
    ASSERT_TRUE(view);
    ui::RowModel& verdict = list_rows(*view, "verdict");
    // Rows 0, 4 and 6 of the verdict are checked, so it needs at least seven.
    ASSERT_GE(verdict.rowCount(), 7);
    EXPECT_EQ(verdict.cell(0, 0), "Sensor's Firmware Version: RIVULET_2_8_3");
    EXPECT_EQ(verdict.cell(4, 0), "The firmware you are running is the latest supported by this GUI.");
    EXPECT_EQ(verdict.cell(6, 0), "All operations are safe.");
    // Row 6 is drawn in RGB (0, 128, 64).
    EXPECT_EQ(verdict.row_colour(6), QColor(0, 128, 64));
    int black = 0;
    for (int r = 0; r < list_rows(*view, "history").rowCount(); ++r)
        black += list_rows(*view, "history").row_colour(r) == QColor(0, 0, 0);
    EXPECT_EQ(list_rows(*view, "history").rowCount(), 95);
    EXPECT_EQ(black, 1);
}

TEST(RawTextViewTest, BacklogOfAThousandThenFollowsAndPauses) {
    ScriptedDialogs dialogs;
    auto ring = std::make_shared<LiveRing>();
    // Fills the ring with counters 1 to 1500 before the view exists, so the view starts with a
    // backlog.
    for (uint32_t i = 1; i <= 1500; ++i) {
        RawRecord r;
        r.counter = i;
        ring->insert(r);
    }
    // The link is never opened, so the view's constructor fails to read the chemistry, reports it
    // once, and leaves no start modes and Start greyed.
    DemoSensors demo;  // the link stays closed: the chemistry can't be read
    RawTextView view(demo.link, ring, kFlagConnected, nullptr, std::chrono::milliseconds(20));
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].caption, "Chemistry");
    EXPECT_EQ(dialogs.messages[0].text, "Unable to get current chemistry from sensor");
    EXPECT_EQ(named<QComboBox>(*view.sensor_control(), "start_modes")->count(), 0);
    EXPECT_FALSE(named<QPushButton>(*view.sensor_control(), "start_button")->isEnabled());

    // The backlog is cut to its newest 1000 records: of 1 to 1500, rows hold 501 to 1500.
    ASSERT_TRUE(eventually_with_events([&] { return list_rows(view, "raw_list").rowCount() == 1000; }));
    EXPECT_EQ(list_rows(view, "raw_list").cell(0, 0), "501");
    EXPECT_EQ(list_rows(view, "raw_list").cell(999, 0), "1500");
    named<QCheckBox>(view, "pause")->setChecked(true);
    RawRecord r;
    r.counter = 1501;
    ring->insert(r);
    int looks = 0;
    // looked counts the view's passes; three passes show it checked the ring while paused without
    // adding 1501.
    QObject::connect(&view, &RawTextView::looked, [&] { ++looks; });
    ASSERT_TRUE(eventually_with_events([&] { return looks >= 3; }));
    EXPECT_EQ(list_rows(view, "raw_list").rowCount(), 1000);
    named<QCheckBox>(view, "pause")->setChecked(false);
    r.counter = 1502;
    ring->insert(r);
    // After unpausing, 1502 is added and 1501 never is, so records that arrive while paused are
    // dropped.
    ASSERT_TRUE(eventually_with_events([&] { return list_rows(view, "raw_list").rowCount() == 1001; }));
    EXPECT_EQ(list_rows(view, "raw_list").cell(1000, 0), "1502")
        << "1501 arrived while paused and is never shown";
    r.counter = 1503;
    ring->insert(r);
    // 1503 takes row 1000 in place of 1502 rather than adding a row, so the count stays at 1001.
    ASSERT_TRUE(eventually_with_events([&] { return list_rows(view, "raw_list").cell(1000, 0) == "1503"; }));
    EXPECT_EQ(list_rows(view, "raw_list").rowCount(), 1001) << "the list keeps at most 1001 rows";
}

TEST(StartStatesDialogTest, ToggleAndReturnValue) {
    ScriptedDialogs dialogs;
    DemoSensors demo;
    ASSERT_TRUE(demo.link->open("virtual:nitrate", 1000));
    ChemistryConfig before;
    ASSERT_EQ(get_chemistry_config(*demo.link, before), status::kOk);
    // Automatic means the sensor's auto deploy start state is not kStartStateNone.
    const bool automatic = before.auto_deploy_start != kStartStateNone;

    // Closed without saving: the result reflects the toggled copy, the sensor is unchanged.
    EXPECT_EQ(StartStatesDialog::run(nullptr, demo.link, true), automatic ? 0 : 1);
    ChemistryConfig after;
    ASSERT_EQ(get_chemistry_config(*demo.link, after), status::kOk);
    EXPECT_EQ(after, before);

    // Saved: the sensor holds the toggled start state.
    dialogs.on_dialog = [](QDialog& d) {
        auto& dialog = dynamic_cast<StartStatesDialog&>(d);
        // Row 0's box is checked exactly when result_value is 1, and its edit is enabled only
        // while the box is checked.
        EXPECT_EQ(named<QCheckBox>(dialog, "row_box", 0)->isChecked(), dialog.result_value() == 1);
        EXPECT_EQ(named<QLineEdit>(dialog, "row_edit", 0)->isEnabled(),
                  named<QCheckBox>(dialog, "row_box", 0)->isChecked());
        // save writes the toggled state; returning result() passes the dialog's own result back to
        // run().
        dialog.save();
        return dialog.result();
    };
    EXPECT_EQ(StartStatesDialog::run(nullptr, demo.link, true), automatic ? 0 : 1);
    ASSERT_EQ(get_chemistry_config(*demo.link, after), status::kOk);
    // After saving, the sensor's auto start setting is the opposite of what it was.
    EXPECT_EQ(after.auto_deploy_start != kStartStateNone, !automatic);
}

TEST(FactoryDialogTest, PasswordIsLowerCasedAsTypedAndUnlocksTheGroups) {
    ScriptedDialogs dialogs;
    DemoSensors demo;
    FactoryState state;
    state.fram_present = true;
    state.driver_board_present = false;
    FactoryDialog dialog(demo.link, state);
    EXPECT_FALSE(named<QLineEdit>(dialog, "name")->isEnabled());
    // Upper-case typing is shown lower-cased, and the right password enables the name field and
    // the groups.
    QTest::keyClicks(named<QLineEdit>(dialog, "password"), "KELPY");
    EXPECT_EQ(named<QLineEdit>(dialog, "password")->text(), "kelpy");
    EXPECT_TRUE(named<QLineEdit>(dialog, "name")->isEnabled());
    EXPECT_TRUE(named<QPushButton>(dialog, "save_fram")->isEnabled());
    // Save Driver stays greyed because the state says no driver board is fitted.
    EXPECT_FALSE(named<QPushButton>(dialog, "save_driver")->isEnabled()) << "no driver board fitted";
    // Reset sets the stroke meter entry to "0".
    QTest::mouseClick(named<QPushButton>(dialog, "reset_meter"), Qt::LeftButton);
    EXPECT_EQ(named<QLineEdit>(dialog, "stroke_meter")->text(), "0");
    // One Backspace makes the password wrong again, which locks the groups at once.
    QTest::keyClick(named<QLineEdit>(dialog, "password"), Qt::Key_Backspace);
    EXPECT_FALSE(named<QLineEdit>(dialog, "name")->isEnabled());
}
