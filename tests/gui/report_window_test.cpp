// The "Sensor Configuration Log" window against the demo sensors: the report read on a worker and
// listed, copying selected lines, saving, and closing during the read.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableView>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

#include "gui/app/report_window.h"
#include "gui_support.h"
#include "link/identity.h"
#include "report/config_report.h"

using namespace rivulet;
using namespace rivulet::gui;
using namespace rivulet::testing;
using namespace std::chrono_literals;

namespace {

struct ReportWindowTest : ::testing::Test {
    ScriptedDialogs dialogs;
    DemoSensors demo;
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("rivulet_report_window_" + std::to_string(::getpid()));
    void SetUp() override { std::filesystem::create_directories(dir); }
    void TearDown() override { std::filesystem::remove_all(dir); }

    static QStringList shown(const ui::RowModel& rows) {
        QStringList lines;
        for (int r = 0; r < rows.rowCount(); ++r) lines << rows.cell(r, 0);
        return lines;
    }
    // Right-clicks the list and returns the context menu that opened, or nullptr.
    static QMenu* right_click(ReportWindow& window) {
        auto* list = named<QTableView>(window, "report_list");
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(10, 10),
                                list->viewport()->mapToGlobal(QPoint(10, 10)));
        QApplication::sendEvent(list->viewport(), &event);
        return window.findChild<QMenu*>(QStringLiteral("context_menu"));
    }
    static std::string slurp(const std::filesystem::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
};

}  // namespace

TEST_F(ReportWindowTest, ListsTheReportCopiesSelectedLinesAndSaves) {
    ASSERT_TRUE(demo.link->open("virtual:nitrate", 1000));
    ReportWindow window(demo.link);
    window.show();
    EXPECT_EQ(window.windowTitle(), "Sensor Configuration Log");
    EXPECT_TRUE(named<QLabel>(window, "progress")->text().startsWith("Reading section "));
    EXPECT_FALSE(named<QPushButton>(window, "save_button")->isEnabled())
        << "nothing to save before the report";

    ui::RowModel& rows = list_rows(window, "report_list");
    ASSERT_TRUE(eventually_with_events([&] { return rows.rowCount() > 0; }));
    EXPECT_TRUE(named<QPushButton>(window, "save_button")->isEnabled());
    EXPECT_TRUE(named<QLabel>(window, "progress")->text().isEmpty());

    // The lines are the report's, as core makes them for this sensor (the PC's clock aside).
    ReportOptions options;
    const QStringList lines = shown(rows);
    const int pc_row = static_cast<int>(lines.indexOf(QRegularExpression("^PC time now: .* UTC$")));
    ASSERT_GE(pc_row, 0);
    const QDateTime pc =
        QDateTime::fromString(lines[pc_row].mid(13, 19), QStringLiteral("dd/MM/yyyy HH:mm:ss"));
    ASSERT_TRUE(pc.isValid()) << lines[pc_row].toStdString();
    options.pc_utc_now = [d = pc.date(), t = pc.time()] {
        return CalendarTime{d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second()};
    };
    const auto report = build_config_report(*demo.link, options);
    ASSERT_TRUE(report);
    QStringList expected;
    for (const auto& line : report_lines(*report)) expected << QString::fromStdString(line);
    EXPECT_EQ(lines, expected);

    // Copy: the selected lines in list order, each followed by CR LF; nothing without a selection.
    auto* list = named<QTableView>(window, "report_list");
    EXPECT_EQ(right_click(window), nullptr) << "no menu without a selection";
    const int name_row = static_cast<int>(lines.indexOf("Sensor Name: Nitrate Demo"));
    ASSERT_GT(name_row, 0);
    list->selectionModel()->select(rows.index(name_row + 1, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    list->selectionModel()->select(rows.index(name_row - 1, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QApplication::clipboard()->clear();
    QMenu* menu = right_click(window);
    ASSERT_NE(menu, nullptr);
    named<QAction>(menu, "copy_action")->trigger();
    EXPECT_EQ(named<QAction>(menu, "copy_action")->text(), "Copy");
    EXPECT_EQ(QApplication::clipboard()->text(),
              "Sensor Device: Oxbowen Wet Chemical Sensor\r\nSensor Serial Number: 1042\r\n");
    menu->close();

    // Save: the default name from the sensor's name, every line followed by a line break.
    const auto saved = dir / "nitrate.txt";
    dialogs.file_answers.push_back({QString::fromStdString(saved.string())});
    QTest::mouseClick(named<QPushButton>(window, "save_button"), Qt::LeftButton);
    ASSERT_EQ(dialogs.file_requests.size(), 1u);
    EXPECT_EQ(dialogs.file_requests[0].title, "Save Sensor Report File");
    EXPECT_EQ(dialogs.file_requests[0].filters, QStringList{"TXT Files (*.txt)"});
    EXPECT_EQ(dialogs.file_requests[0].default_suffix, "txt");
    EXPECT_EQ(dialogs.file_requests[0].initial_path, "Nitrate Demo_config.log");
    EXPECT_EQ(QString::fromStdString(slurp(saved)), lines.join('\n') + '\n');
    EXPECT_TRUE(dialogs.messages.empty());

    // A file that cannot be written is said so, and the report stays.
    dialogs.file_answers.push_back({QString::fromStdString((dir / "missing" / "r.txt").string())});
    QTest::mouseClick(named<QPushButton>(window, "save_button"), Qt::LeftButton);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].caption, "Save");
    EXPECT_EQ(dialogs.messages[0].text, "Couldn't write to file");
    EXPECT_EQ(shown(rows), lines);

    // Cancelled: nothing written, nothing said.
    QTest::mouseClick(named<QPushButton>(window, "save_button"), Qt::LeftButton);
    EXPECT_EQ(dialogs.file_requests.size(), 3u);
    EXPECT_EQ(dialogs.messages.size(), 1u);
}

TEST_F(ReportWindowTest, WithoutASensorEverySectionFailsAndTheNameStaysRivulet) {
    ReportWindow window(demo.link);  // never opened: every exchange fails at once
    ui::RowModel& rows = list_rows(window, "report_list");
    ASSERT_TRUE(eventually_with_events([&] { return rows.rowCount() > 0; }));
    EXPECT_EQ(rows.cell(3, 0), "unable to read DEVICE state/configuration from sensor (status=14)");
    EXPECT_EQ(rows.cell(rows.rowCount() - 1, 0),
              "unable to read SOFTWARE configuration from sensor (status=14)");

    QTest::mouseClick(named<QPushButton>(window, "save_button"), Qt::LeftButton);
    ASSERT_EQ(dialogs.file_requests.size(), 1u);
    EXPECT_EQ(dialogs.file_requests[0].initial_path, "RIVULET_config.log");

    // The entry point runs the window as a modal dialog.
    ReportWindow::run(nullptr, demo.link);
    EXPECT_EQ(dialogs.dialogs_run, std::vector<QString>{"Sensor Configuration Log"});
}

TEST_F(ReportWindowTest, ClosingDuringTheReadGivesItUp) {
    // About 40 exchanges of 40 ms: the read is well under way, and far from done, at section 3.
    demo.provider->set_latency("nitrate", 20ms);
    ASSERT_TRUE(demo.link->open("virtual:nitrate", 1000));
    auto window = std::make_unique<ReportWindow>(demo.link);
    bool ready = false;
    QObject::connect(window.get(), &ReportWindow::report_ready, [&] { ready = true; });
    window->show();
    const QRegularExpression later(QStringLiteral("^Reading section ([3-9]|10) of 10\\.\\.\\.$"));
    ASSERT_TRUE(eventually_with_events(
        [&] { return later.match(named<QLabel>(*window, "progress")->text()).hasMatch(); }));
    ASSERT_EQ(list_rows(*window, "report_list").rowCount(), 0) << "still reading";
    window->reject();
    EXPECT_FALSE(window->isVisible());
    // The window never shows the report it gave up, even once the sensor has answered later
    // requests (that the worker sends no further command is the core report's own test).
    IdentityRecord id;
    ASSERT_TRUE(eventually_with_events([&] { return get_identity(*demo.link, id) == 0; }));
    for (int i = 0; i < 20; ++i) process_events();
    EXPECT_FALSE(ready);
    EXPECT_EQ(list_rows(*window, "report_list").rowCount(), 0);
    window.reset();
}
