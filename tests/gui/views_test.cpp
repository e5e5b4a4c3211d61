// The processed output views, the raw graph view and the diagnostics view against the demo's
// virtual sensors.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>

#include "chart/raw_strip.h"
#include "gui/charts/processed_chart_widget.h"
#include "gui/charts/raw_strip_widget.h"
#include "gui/ui/row_model.h"
#include "gui/views/diagnostics_view.h"
#include "gui/views/processed_graph_view.h"
#include "gui/views/processed_text_view.h"
#include "gui/views/raw_graph_view.h"
#include "gui_support.h"
#include "link/catalogue.h"
#include "monitor/live_poller.h"
#include "monitor/sensor_control.h"
#include "scripted_dialogs.h"
#include "settings/chemistry.h"

using namespace rivulet;
using namespace rivulet::gui;
using namespace rivulet::testing;
using namespace std::chrono_literals;

namespace {

// Each test gets a scripted backend, the demo sensors and a ViewMemory. Views built during one
// test share that memory, which keeps values such as the save path and the box states.
struct ViewFixture : ::testing::Test {
    ScriptedDialogs dialogs;
    DemoSensors demo;
    ViewMemory memory;

    // As an ASSERT inside a helper, a failed open returns only from this helper; the test goes on
    // after it.
    void open(const char* path) { ASSERT_TRUE(demo.link->open(path, 1000)); }
    // Runs the sensor's state machine until it has made processed records.
    void run_until_results() {
        // Starts the state machine with the argument 1 and requires kOk, then steps the demo clock
        // by 900 so that the sensor makes records; the tests then wait for at least two.
        ASSERT_EQ(command_exchange(*demo.link, START_STATE_MACHINE, std::array<uint8_t, 1>{1}), status::kOk);
        demo.clock->advance(900);
    }
};

}  // namespace

TEST_F(ViewFixture, ProcessedListReadsTheRecordsWithTheChemistrysCaptionsSavesAndClears) {
    open("virtual:nitrate");
    run_until_results();
    // 20ms is the period at which the view reads records.
    ProcessedTextView view(demo.link, kFlagConnected, memory, nullptr, 20ms);
    view.resize(1000, 600);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QLabel* title = named<QLabel>(view, "view_title");
    EXPECT_EQ(title->text(), "PROCESSED OUTPUT");
    // The title label must be at least as wide as its text's advance in the label's own font.
    EXPECT_GE(title->width(), title->fontMetrics().horizontalAdvance(title->text())) << "the title is not cut";
    ui::RowModel& rows = list_rows(view, "processed_list");
    // Column captions come from the nitrate chemistry. Column 8 has a degree sign, shown on screen
    // as Unicode and written to the saved file in the code page, as the header line below shows.
    EXPECT_EQ(rows.headerData(3, Qt::Horizontal, Qt::DisplayRole).toString(), "Nitrate (uM)");
    EXPECT_EQ(rows.headerData(9, Qt::Horizontal, Qt::DisplayRole).toString(), "Medium (uM)");
    EXPECT_EQ(rows.headerData(8, Qt::Horizontal, Qt::DisplayRole).toString(), QString::fromUtf8("Platform Temperature (\u00b0C)"));
    ASSERT_TRUE(eventually_with_events([&] { return rows.rowCount() >= 2; }));
    // Column 4 is Validity, and the demo's first record is good.
    EXPECT_EQ(rows.cell(0, 4), "good");

    // Save: the 12 captions, then the rows as shown; the path is offered again next time.
    QTemporaryDir dir;
    const QString path = dir.filePath("processed.csv");
    // save_file goes through open_files, so this queued path is returned and the request is logged
    // in file_requests.
    dialogs.file_answers.push_back({path});
    QTest::mouseClick(named<QPushButton>(view, "save_button"), Qt::LeftButton);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    EXPECT_EQ(lines[0], "Dive Number,Sensor Timestamp,Platform Timestamp,Nitrate (uM),Validity,Platform Depth (m),"
                        "Platform Direction,Platform Salinity (PSU),Platform Temperature (\xB0" "C),Medium (uM),"
                        "Short (uM),Long (uM)");
    // A data row has as many comma-separated fields as there are captions: 12.
    EXPECT_EQ(lines[1].split(',').size(), 12);
    ASSERT_FALSE(dialogs.messages.empty());
    EXPECT_EQ(dialogs.messages.back().caption, "Save Processed Output");
    // Compared as the screen shows it, with the full path.
    EXPECT_EQ(dialogs.messages.back().shown_text, "Processed Output saved to " + path);
    EXPECT_EQ(memory.processed_save_path, path);
    // An empty list cancels, so nothing is written; the request still offers the last saved path
    // as initial_path.
    dialogs.file_answers.push_back({});  // cancelled
    QTest::mouseClick(named<QPushButton>(view, "save_button"), Qt::LeftButton);
    EXPECT_EQ(dialogs.file_requests.back().initial_path, path);

    // Clear: No sends nothing; Yes wipes the sensor's records and the list.
    dialogs.answers.push_back(MessageAnswer::No);
    // The Clear question answered No leaves the rows in place.
    QTest::mouseClick(named<QPushButton>(view, "clear_button"), Qt::LeftButton);
    EXPECT_GE(rows.rowCount(), 2);
    dialogs.answers.push_back(MessageAnswer::Yes);
    QTest::mouseClick(named<QPushButton>(view, "clear_button"), Qt::LeftButton);
    EXPECT_EQ(dialogs.messages.back().caption, "Clear");
    // Yes empties the list at once, before the next read.
    EXPECT_EQ(rows.rowCount(), 0);
    // Stepping the clock again makes new records, which the reader picks up after the wipe.
    demo.clock->advance(600);
    ASSERT_TRUE(eventually_with_events([&] { return rows.rowCount() >= 1; })) << "reading goes on after the wipe";
}

TEST_F(ViewFixture, PausedTheListReadsNothingAndCatchesUpWhenUnpaused) {
    open("virtual:nitrate");
    ProcessedTextView view(demo.link, kFlagConnected, memory, nullptr, 20ms);
    // The view is paused before the sensor makes any records. 100 ms is five 20 ms reader periods,
    // and no row may appear in that time.
    tick(named<QCheckBox>(view, "pause"));
    run_until_results();
    QTest::qWait(100);  // several of the reader's periods
    ui::RowModel& rows = list_rows(view, "processed_list");
    EXPECT_EQ(rows.rowCount(), 0);
    // Unpausing reads what built up meanwhile: at least two rows.
    tick(named<QCheckBox>(view, "pause"));
    ASSERT_TRUE(eventually_with_events([&] { return rows.rowCount() >= 2; }));
}

TEST_F(ViewFixture, ProcessedGraphPlotsEveryRecordAtItsPlatformTime) {
    open("virtual:nitrate");
    run_until_results();
    ProcessedGraphView view(demo.link, kFlagConnected, nullptr, 20ms);
    ProcessedChart& chart = view.chart()->chart();
    ASSERT_TRUE(eventually_with_events([&] { return chart.size() >= 2; }));
    EXPECT_STREQ(chart.axis_title(), "Nitrate (uM)");
    // Points carry the record's value, and the extent spans distinct platform times, so time_to
    // must lie after time_from.
    EXPECT_GT(chart.point(0).value, 1.0);
    EXPECT_GT(chart.full_extent().time_to, chart.full_extent().time_from);
}

TEST_F(ViewFixture, RawGraphChannelsByChemistryKeptForTheRunAndAThermistorThatCannotBeRead) {
    open("virtual:ph");
    // One ring shared by both raw views, so the live buffer outlives each view.
    auto ring = std::make_shared<LiveRing>();
    {
        // Scoped so that this view is destroyed before the second one is built from the same
        // memory.
        RawGraphView view(demo.link, ring, {}, kFlagConnected, memory);
        EXPECT_TRUE(dialogs.messages.empty());
        // The pH chemistry names channels 0 and 1 by wavelength and shows channels 0, 1, 3, 4 and
        // 5 by default.
        EXPECT_EQ(named<QCheckBox>(view, "channel", 0)->text(), "434nm");
        EXPECT_EQ(named<QCheckBox>(view, "channel", 1)->text(), "578nm");
        const std::array<bool, 8> ph{true, true, false, true, true, true, false, false};
        EXPECT_EQ(view.options().channel_visible, ph);
        tick(named<QCheckBox>(view, "channel", 7));
        tick(named<QCheckBox>(view, "platform_data"));
    }
    RawGraphView again(demo.link, ring, {}, kFlagConnected, memory);
    EXPECT_TRUE(again.options().channel_visible[7]) << "the boxes keep their states for the run";
    EXPECT_TRUE(again.options().platform_data);

    // A sensor whose thermistor 1 cannot be read: one message, the default captions.
    demo.link->close();
    open("virtual:nitrate");
    // The provider refuses GET_THERMISTOR_CAL on the nitrate sensor for the arguments 1 and 3, so
    // reading thermistor 1's config fails.
    demo.provider->refuse("nitrate", GET_THERMISTOR_CAL, 1, 3);
    // A fresh memory, so the boxes kept for the pH view do not carry over to the nitrate view.
    ViewMemory fresh;
    RawGraphView nitrate(demo.link, ring, {}, kFlagConnected, fresh);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].caption, "Thermistor 1");
    EXPECT_EQ(dialogs.messages[0].text, "Unable to get thermistor(1) config");
    // Without the config the captions fall back to Channel N, and only channel 0 is visible:
    // std::array{true} sets element 0 and zeroes the rest.
    EXPECT_EQ(named<QCheckBox>(nitrate, "channel", 0)->text(), "Channel 0");
    EXPECT_EQ(nitrate.options().channel_visible, (std::array<bool, 8>{true}));
}

TEST_F(ViewFixture, DiagnosticsRowsColouredTasksAllBoxesAndTheRestartLog) {
    open("virtual:nitrate");
    DiagnosticsView view(demo.link, kFlagConnected, memory, nullptr, 20ms);
    ui::RowModel& rows = list_rows(view, "diagnostics_list");
    ASSERT_TRUE(eventually_with_events([&] { return rows.rowCount() >= 1; }));
    int blue = 0;
    // Every restart row, with Restarted after reset in column 5, must be blue, and at least one
    // such row must exist.
    for (int r = 0; r < rows.rowCount(); ++r)
        if (rows.cell(r, 5).contains("Restarted after reset")) {
            EXPECT_EQ(rows.row_colour(r), QColor(0, 0, 255));
            ++blue;
        }
    EXPECT_GE(blue, 1);

    // Tasks: the All box over Error follows the rows and sets them all; Save writes the filters.
    dialogs.on_dialog = [&](QDialog& d) {
        auto& tasks = dynamic_cast<TasksDialog&>(d);
        QCheckBox* all_error = named<QCheckBox>(tasks, "all_error");
        QCheckBox* first_error = named<QCheckBox>(tasks, "filter_0_0");
        // filter_0_0 is ticked first, then All is ticked; if that left All checked, one more tick
        // clears every Error box.
        if (!first_error->isChecked()) tick(first_error);
        tick(all_error);
        if (all_error->isChecked()) tick(all_error);  // now every Error box is clear
        EXPECT_FALSE(first_error->isChecked());
        tick(first_error);
        // Ticking All with one Error box of seventeen checked then checks them all.
        EXPECT_FALSE(all_error->isChecked()) << "one box checked of seventeen";
        tick(all_error);
        // filters() holds severity bits for each task, and each must now include kSeverityError.
        for (std::size_t i = 0; i < kTaskCount; ++i) EXPECT_TRUE(tasks.filters()[i] & kSeverityError) << i;
        QTest::mouseClick(named<QPushButton>(tasks, "save_button"), Qt::LeftButton);
        // The dialog returns 0 after Save; the save message still appears because the click itself
        // shows it.
        return 0;
    };
    QTest::mouseClick(named<QPushButton>(view, "tasks_button"), Qt::LeftButton);
    ASSERT_FALSE(dialogs.messages.empty());
    EXPECT_EQ(dialogs.messages.back().text, "Settings saved");

    dialogs.on_dialog = [&](QDialog& d) {
        // The restart log is filled by the time the dialog runs, so on_dialog can read its rows at
        // once.
        ui::RowModel& log = list_rows(d, "restart_list");
        EXPECT_GE(log.rowCount(), 1);
        EXPECT_TRUE(log.cell(0, 2).contains("(")) << log.cell(0, 2).toStdString();
        return 0;
    };
    QTest::mouseClick(named<QPushButton>(view, "restarts_button"), Qt::LeftButton);
    // dialogs_run records window titles, so its last entry names the log dialog that just ran.
    EXPECT_EQ(dialogs.dialogs_run.back(), "Sensor Firmware Restart Log (last 10 restarts)");
}
