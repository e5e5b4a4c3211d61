// Drives the program's windows against the demo sensors and saves what they look like, for the
// documentation: rivulet-screenshots OUTPUT_DIR (run under xvfb-run).
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QTableView>
#include <QThread>
#include <QTimer>
#include <fstream>
#include <functional>
#include <iostream>

#include "emulator/raw_file_writer.h"
#include "emulator/virtual_provider.h"
#include "gui/processing/nutrient_dialog.h"
#include "gui/processing/processing_frame.h"
#include "gui/statemachine/state_machine_editor.h"
#include "gui/app/connect_view.h"
#include "gui/app/factory_dialog.h"
#include "gui/app/main_window.h"
#include "gui/app/report_window.h"
#include "gui/app/upgrade_dialog.h"
#include "gui/simulator/simulator_window.h"
#include "emulator/firmware_image.h"
#include "emulator/serial_peer.h"
#include "gui/ui/row_model.h"
#include "gui/charts/processed_chart_widget.h"
#include "gui/views/raw_graph_view.h"
#include "gui/views/raw_text_view.h"
#include "gui/views/sensor_control.h"
#include "link/hid_link.h"
#include "scripted_dialogs.h"
#include "shell/factory.h"
#include "util/messages.h"

using namespace rivulet;

namespace {

// Walks the main window, its dialogs and the platform simulator through a fixed sequence of scenes
// against the demo provider, and writes one PNG per scene into the output directory. Every scene
// ends in save, whose result is ANDed into ok; only a failed connection or a missing raw graph
// ends the run at once with exit code 1. Dialogs opened from inside the window are taken over
// through ScriptedDialogs, whose on_dialog callback shows, waits on and grabs each one. The order
// matters: the factory dialog uses the link directly and closes it before the window connects, and
// the sensor is stopped before the editor and the configuration dialogs. pump keeps the event loop
// running for a fixed time, handling events in slices of at most 20 ms with 5 ms sleeps between
// them.
void pump(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
}

// Checks the predicate before pumping, so a condition that already holds returns at once. The
// timeout is checked before each 20 ms pump, so a wait can run a little past ms before giving up
// with false.
bool wait_for(const std::function<bool()>& pred, int ms) {
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > ms) return false;
        pump(20);
    }
    return true;
}

// Message sink for load_factory_settings: every message goes to stderr and is answered Ok,
// whatever buttons it offers.
struct Silent : UserMessages {
    MessageAnswer show(std::string_view caption, std::string_view text, MessageButtons, MessageIcon) override {
        std::cerr << caption << ": " << text << "\n";
        return MessageAnswer::Ok;
    }
};

// The 300 ms pump lets pending layout and paint events run, so the grab shows the widget's latest
// state. The result is returned so callers can fold it into ok.
bool save(QWidget* w, const QString& path) {
    pump(300);
    const bool ok = w->grab().save(path);
    std::cout << (ok ? "saved " : "could not save ") << path.toStdString() << "\n";
    return ok;
}

// Waits up to 10 s for the session to go idle, then connects to the first listing row whose entry
// has this path. A nonzero window.flags() afterwards is taken as success; a timeout or no matching
// row gives false.
bool connect_to(gui::MainWindow& window, const std::string& path) {
    Session& session = window.session();
    if (!wait_for([&] { return !session.busy(); }, 10000)) return false;
    const ConnectListing& listing = session.listing();
    for (std::size_t r = 0; r < listing.rows.size(); ++r)
        if (listing.entry_of(listing.rows[r]).path == path) {
            session.select_row(r);
            session.connect_selected();
            return window.flags() != 0;
        }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("docs/screenshots");
    // The result of mkpath is not checked; a missing directory shows up later as "could not save"
    // lines.
    QDir().mkpath(out);

    // The sensors' clock is stepped, so that minutes of a deployment pass in a short while.
    auto clock = std::make_shared<ManualClock>(QDateTime::currentSecsSinceEpoch());
    // The same provider backs the link and the monitor the window watches, so the window sees the
    // sensors the link talks to.
    std::shared_ptr<VirtualProvider> provider = make_demo_provider(clock);
    auto link = std::make_shared<HidLink>(provider);
    gui::MainWindow window(link);
    window.watch(provider->monitor());
    window.resize(1280, 800);
    window.show();

    // The result of this wait is ignored, so the connect screenshot is taken even if the listing
    // never settles.
    wait_for([&] { return !window.session().busy(); }, 15000);
    window.session().select_row(0);
    bool ok = save(&window, out + "/connect.png");

    // A firmware upgrade of the sensor waiting in its bootloader, half-way.
    {
        const std::string image_path = QDir(out).absoluteFilePath(QStringLiteral("demo-firmware.bin")).toStdString();
        // The image is 128 * 1024 = 131072 bytes, written into the output directory and removed
        // again once the upgrade returns.
        const std::vector<uint8_t> image = emu::make_firmware_image("RIVULET_2_9_0", 128 * 1024);
        std::ofstream(image_path, std::ios::binary)
            .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
        testing::ScriptedDialogs dialogs;
        // Answers the file dialog that upgrade_firmware opens with the image just written.
        dialogs.file_answers.push_back({QString::fromStdString(image_path)});
        // Only the upgrade dialog is handled: it is grabbed once progressed has reported at least
        // 45 percent, then left to finish, up to 60 s, and its nonzero result is handed back.
        dialogs.on_dialog = [&](QDialog& d) {
            auto* upgrade = qobject_cast<gui::UpgradeDialog*>(&d);
            if (!upgrade) return 0;
            int percent = 0;
            QObject::connect(upgrade, &gui::UpgradeDialog::progressed, upgrade, [&](int p) { percent = p; });
            d.show();
            wait_for([&] { return percent >= 45; }, 30000);
            ok = save(&d, out + "/upgrade.png") && ok;
            wait_for([&] { return d.result() != 0; }, 60000);
            return d.result();
        };
        const ConnectListing& listing = window.session().listing();
        for (std::size_t r = 0; r < listing.rows.size(); ++r)
            if (listing.entry_of(listing.rows[r]).path == "virtual:bootloader") window.session().select_row(r);
        if (auto* view = qobject_cast<gui::ConnectView*>(window.centralWidget())) view->upgrade_firmware();
        QFile::remove(QString::fromStdString(image_path));
        // Waits for the session to be idle and no longer awaiting the application after the
        // upgrade, before the next scene uses the link.
        wait_for([&] { return !window.session().busy() && !window.session().awaiting_application(); }, 15000);
    }

    // The factory dialog, unlocked, for the nitrate sensor.
    Silent silent;
    // The link is opened here without connecting the window, and closed again before connect_to,
    // which opens it through the session.
    if (!link->open("virtual:nitrate", kMaintenanceWaitMs)) {
        std::cout << "could not open the demo sensor for the factory dialog\n";
        ok = false;
    } else if (auto state = load_factory_settings(*link, silent)) {
        gui::FactoryDialog dialog(link, *state, &window);
        // The password is typed into the field named password before the dialog is shown and
        // grabbed.
        dialog.findChild<QLineEdit*>(QStringLiteral("password"))->setText(QStringLiteral("kelpy"));
        dialog.show();
        ok = save(&dialog, out + "/factory.png") && ok;
        dialog.close();
    }
    link->close();

    // Connected and running: live raw rows.
    if (!connect_to(window, "virtual:nitrate")) {
        std::cerr << "could not connect to virtual:nitrate\n";
        return 1;
    }
    auto* graph = qobject_cast<gui::RawGraphView*>(window.centralWidget());
    if (!graph) {
        std::cerr << "the raw graph is not shown after connecting\n";
        return 1;
    }
    // The checkboxes are found by object name, so the graph plots these four series.
    for (const char* name : {"channel_1", "channel_2", "channel_4", "platform_data"})
        graph->findChild<QCheckBox*>(QString::fromLatin1(name))->setChecked(true);
    window.start_sensor(1);
    // Four minutes of the sensor's time, a second each time the poller has asked for the live
    // record (twice a second), so that it takes every record.
    for (int s = 0; s < 240; ++s) {
        clock->advance(1);
        pump(520);
    }
    ok = save(&window, out + "/raw_graph.png") && ok;
    window.run_command(kCmdRawText);
    pump(1500);
    ok = save(&window, out + "/raw_text.png") && ok;
    window.run_command(kCmdProcessedGraph);
    pump(2500);
    if (auto* chart = window.centralWidget()->findChild<gui::ProcessedChartWidget*>()) {
        // Zoomed in on the values (a drag from 30 uM down to the axis), one point marked.
        ProcessedChart& c = chart->chart();
        chart->scene_now();
        const ChartExtent e = c.full_extent();
        // The plot is taken to end 40 px above the widget's bottom and to be height - 79 px tall.
        // For a 600 px widget with values 0 to 60: plot_bottom 560, plot_height 521, at30 = 560 -
        // 260 = 300 (260.5 truncated), so the zoom drags from (100, 300) to (100, 560).
        const int plot_bottom = chart->height() - 40;
        const int plot_height = chart->height() - 79;
        const int at30 = plot_bottom - static_cast<int>((30 - e.value_from) / (e.value_to - e.value_from) * plot_height);
        c.zoom_in({100, at30}, {100, plot_bottom});
        chart->scene_now();
        // The fourth point is marked only when the chart has more than three points.
        if (c.size() > 3) c.pick({c.point(3).x, c.point(3).y});
        chart->update();
        pump(300);
    }
    ok = save(&window, out + "/processed_graph.png") && ok;
    window.run_command(kCmdProcessedText);
    pump(1500);
    ok = save(&window, out + "/processed_text.png") && ok;
    window.run_command(kCmdDiagnostics);
    pump(1500);
    ok = save(&window, out + "/diagnostics.png") && ok;
    // The state machine editor on the running sensor's table (stopped first: the table is not
    // edited while it runs).
    window.stop_sensor();
    {
        // Scoped so the editor and its session are destroyed before the next scene; its table load
        // gets up to 20 s.
        gui::EditorSession session;
        gui::StateMachineEditor editor(session, link, true, &window);
        editor.show();
        editor.open_table();
        wait_for([&] { return !editor.busy(); }, 20000);
        ok = save(&editor, out + "/state_machine_editor.png") && ok;
    }
    // The chemistry and optics dialogs and the configuration report of the stopped sensor.
    {
        testing::ScriptedDialogs dialogs;
        // grab_as only installs the callback; the run_command after it opens the dialog that the
        // callback then grabs. name is captured by value because the stored callback outlives each
        // grab_as call. A report window is enlarged and waited on, up to 20 s, until report_ready
        // fires.
        const auto grab_as = [&](const char* name) {
            dialogs.on_dialog = [&, name](QDialog& d) {
                d.show();
                if (auto* report = qobject_cast<gui::ReportWindow*>(&d)) {
                    d.resize(900, 700);
                    bool ready = false;
                    QObject::connect(report, &gui::ReportWindow::report_ready, [&] { ready = true; });
                    wait_for([&] { return ready; }, 20000);
                }
                ok = save(&d, out + "/" + name) && ok;
                return 0;
            };
        };
        // The configuration is not changed while the sensor runs: wait for the stop to be seen.
        wait_for([&] { return menu_command_enabled(kCmdChemistry, window.flags()); }, 15000);
        grab_as("chemistry.png");
        window.run_command(kCmdChemistry);
        grab_as("optics.png");
        window.run_command(kCmdOptics);
        grab_as("configuration_report.png");
        window.run_command(kCmdLogConfiguration);
    }
    window.run_command(kCmdDisconnect);

    // A nutrient raw file of the virtual sensor, processed.
    const std::string raw_path = (QDir(out).absoluteFilePath(QStringLiteral("demo-nitrate.csv"))).toStdString();
    std::string error;
    bool written = false;
    {
        std::ofstream file(raw_path, std::ios::binary);
        // The file counts as written only if the writer returned a value and the stream is still
        // good; the block closes the file before the dialog reads it.
        written = write_demo_raw_file(kChemNitrate, 4, 1765000000, file, error).has_value() && file.good();
    }
    if (written) {
        testing::ScriptedDialogs dialogs;
        dialogs.file_answers.push_back({QString::fromStdString(raw_path)});
        dialogs.on_dialog = [&](QDialog& d) {
            // A reference dynamic_cast throws std::bad_cast if any other dialog reaches this
            // callback.
            auto& nutrient = dynamic_cast<gui::NutrientDialog&>(d);
            nutrient.resize(1100, 760);
            nutrient.show();
            nutrient.process();
            const auto* frame = nutrient.findChild<gui::ProcessingFrame*>();
            // The grab waits up to 20 s for the processing frame to finish the run started by
            // process().
            wait_for([&] { return !frame->busy(); }, 20000);
            ok = save(&nutrient, out + "/nutrient_processing.png") && ok;
            return 0;
        };
        gui::NutrientDialog::run(&window);
        QFile::remove(QString::fromStdString(raw_path));
    } else {
        std::cerr << "could not write the demo raw file: " << error << "\n";
    }

    // The platform simulator playing a command-sentence platform against the sensor's side of the
    // protocol on a pseudo-terminal.
    {
        // The peer's pseudo-terminal path is typed into the simulator's port field below, so the
        // simulator talks to it.
        SerialPeer peer;
        gui::SimulatorWindow::open(&window);
        QMainWindow* simulator = nullptr;
        // The simulator is found among top-level widgets by object name; if several match, the
        // last one is used.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("platform_simulator")) simulator = qobject_cast<QMainWindow*>(w);
        if (simulator) {
            testing::ScriptedDialogs dialogs;
            auto* type = simulator->findChild<QComboBox*>(QStringLiteral("platform_type"));
            type->setCurrentIndex(type->findText(QStringLiteral("ETI")));
            simulator->findChild<QSpinBox*>(QStringLiteral("sample_interval"))->setValue(1);
            simulator->findChild<QComboBox*>(QStringLiteral("serial_port"))->setEditText(QString::fromStdString(peer.port_path()));
            simulator->findChild<QPushButton*>(QStringLiteral("start"))->click();
            // Eight seconds of running at the smallest sample interval give the simulator's view
            // time to fill before the grab.
            pump(8000);
            ok = save(simulator, out + "/simulator.png") && ok;
            simulator->findChild<QPushButton*>(QStringLiteral("stop"))->click();
            pump(500);
            // Queued before closing, so any question the simulator asks on close is answered Yes.
            dialogs.answers.push_back(MessageAnswer::Yes);
            simulator->close();
            pump(300);
        } else {
            std::cerr << "the platform simulator did not open\n";
            ok = false;
        }
    }

    // An older sensor's compatibility verdict, with its warnings.
    if (!connect_to(window, "virtual:legacy")) {
        std::cerr << "could not connect to virtual:legacy\n";
        return 1;
    }
    window.run_command(kCmdCompatibility);
    ok = save(&window, out + "/compatibility.png") && ok;
    window.run_command(kCmdDisconnect);
    // Exits with 0 only if every scene before this succeeded.
    return ok ? 0 : 1;
}
