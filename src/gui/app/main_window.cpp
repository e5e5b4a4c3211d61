/*
 * Hosts a `Session` built around the HID link and acts as its observer: connection, flag and text
 * changes reported by the session drive the menu enabling, the five-part status bar and the single
 * hosted view. Menu actions all reach `run_command`, which rechecks `menu_command_enabled` against
 * the current flags before switching views or running a dialog. Dialogs that alter chemistry,
 * thermistors, start states or the whole configuration then ask the hosted view, and listeners of
 * `refresh_view`, to redraw. Device monitor events arrive through socket notifiers and are passed
 * to the session. `shutdown` runs once, from `closeEvent` or the destructor.
 */
#include "gui/app/main_window.h"

#include <QAction>
#include <QCloseEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMenuBar>
#include <QKeyEvent>
#include <QScreen>
#include <QStyle>
#include <QSocketNotifier>
#include <QStatusBar>
#include <QVBoxLayout>

#include "gui/app/compatibility_view.h"
#include "gui/app/configuration_files.h"
#include "gui/app/connect_view.h"
#include "gui/processing/batch_dialog.h"
#include "gui/processing/dic_dialog.h"
#include "gui/processing/nutrient_dialog.h"
#include "gui/processing/ph_dialog.h"
#include "gui/processing/ta_dialog.h"
#include "gui/app/report_window.h"
#include "gui/settings/chemistry_dialog.h"
#include "gui/simulator/simulator_window.h"
#include "gui/settings/clock_dialog.h"
#include "gui/settings/optics_dialog.h"
#include "gui/settings/platform_dialog.h"
#include "gui/settings/serial_dialogs.h"
#include "gui/settings/thermistors_dialog.h"
#include "gui/settings/schedule_dialog.h"
#include "gui/settings/start_states_dialog.h"
#include "gui/statemachine/state_machine_editor.h"
#include "gui/ui/dialogs.h"
#include "gui/ui/poster.h"
#include "gui/views/hosted_view.h"
#include "gui/views/diagnostics_view.h"
#include "gui/views/processed_graph_view.h"
#include "gui/views/processed_text_view.h"
#include "gui/views/raw_graph_view.h"
#include "gui/views/raw_text_view.h"
#include "gui/views/sensor_control.h"
#include "link/catalogue.h"
#include "link/command.h"
#include "monitor/sensor_control.h"

namespace rivulet::gui {

namespace {

// Pairs a command with its untranslated menu text; `tr` is applied when the action is created in
// `build_menu`.
struct MenuEntry {
    MenuCommand command;
    const char* text;
};

}  // namespace

MainWindow::MainWindow(std::shared_ptr<HidLink> link, QWidget* parent) : QMainWindow(parent) {
    // The session posts its callbacks through a `UiPoster` bound to this window and reports
    // through `messages_`. `messages_` is declared before `session_`, so it is constructed first
    // and destroyed last.
    session_ = std::make_unique<Session>(
        std::move(link), [poster = ui::UiPoster(this)](std::function<void()> fn) { poster.post(std::move(fn)); },
        messages_);
    session_->add_observer(this);
    // A sensor left with half a state machine by a save that ended early is not started unasked.
    session_->start_check = [this](const std::string& path) {
        return confirm_start_with_incomplete_table(editor_session_.incomplete_sensor_table(), path, messages_);
    };
    // Geometry and menu come first, because `apply_menu_state` below needs every action to exist.
    place_on_screen();
    build_menu();

    // `kStatusPartRightEdges` holds cumulative right edges, so each fixed width is the difference
    // from the previous edge. For example, edges 100 and 250 give widths 100 and 150. The last
    // part has no fixed width and takes stretch 1 to fill the rest of the bar.
    const int widths[kStatusParts - 1] = {kStatusPartRightEdges[0], kStatusPartRightEdges[1] - kStatusPartRightEdges[0],
                                          kStatusPartRightEdges[2] - kStatusPartRightEdges[1],
                                          kStatusPartRightEdges[3] - kStatusPartRightEdges[2]};
    for (int i = 0; i < kStatusParts; ++i) {
        parts_[i] = new QLabel(this);
        parts_[i]->setFrameShape(QFrame::StyledPanel);
        if (i < kStatusParts - 1) {
            parts_[i]->setFixedWidth(widths[i]);
            statusBar()->addWidget(parts_[i]);
        } else {
            statusBar()->addWidget(parts_[i], 1);
        }
    }
    statusBar()->setSizeGripEnabled(true);

    show_texts();
    apply_menu_state();
    // `kCmdDisconnect` matches none of the view commands in `show_view`, so its final branch
    // builds the `ConnectView`. It is in place before the session's first refresh.
    show_view(kCmdDisconnect);  // the Connect view
    session_->refresh();
}

// Does nothing when `closeEvent` has already shut down, because of the `shut_down_` guard.
MainWindow::~MainWindow() { shutdown(); }

void MainWindow::build_menu() {
    // Each action carries its command as data, triggers `run_command`, and is recorded in
    // `actions_` so `apply_menu_state` can enable it.
    auto add = [this](QMenu* menu, MenuEntry e) {
        QAction* a = menu->addAction(tr(e.text));
        a->setData(static_cast<int>(e.command));
        connect(a, &QAction::triggered, this, [this, c = e.command] { run_command(c); });
        actions_[e.command] = a;
    };
    QMenu* file = menuBar()->addMenu(tr("&File"));
    add(file, {kCmdDisconnect, "&Disconnect"});
    add(file, {kCmdMountAsDrive, "&Mount Sensor As Drive"});
    add(file, {kCmdLogConfiguration, "&Log Sensor Configuration..."});
    // Not a command of the table: the graph view shown saves its graph.
    save_graph_ = file->addAction(tr("Save &Graph As..."), this, [this] {
        if (view_) view_->save_graph();
    });
    save_graph_->setObjectName(QStringLiteral("save_graph_as"));
    save_graph_->setEnabled(false);
    // Not commands of the table either: a sensor's whole configuration kept as a file. Saving reads
    // only; loading changes the configuration, so it waits while the sensor runs.
    save_configuration_ = file->addAction(tr("&Save Sensor Configuration..."), this, [this] {
        // Saving needs only a connection. Loading re-checks the Chemistry rule, the same rule that
        // enables its action, because the flags can change after the menu was last updated.
        if (session_->connected()) save_sensor_configuration(this, session_->link());
    });
    save_configuration_->setObjectName(QStringLiteral("save_sensor_configuration"));
    load_configuration_ = file->addAction(tr("L&oad Sensor Configuration..."), this, [this] {
        if (!menu_command_enabled(kCmdChemistry, session_->flags())) return;
        const auto written = load_sensor_configuration(this, session_->link());
        // A state table written by the load is recorded by the editor session against the
        // connected path.
        if (written && written->state_table) editor_session_.note_table_write(session_->connected_path(), *written->state_table);
        if (view_) view_->refresh_view();
        emit refresh_view();
    });
    load_configuration_->setObjectName(QStringLiteral("load_sensor_configuration"));
    file->addSeparator();
    add(file, {kCmdProcessNutrient, "Process Raw &Nutrient File..."});
    add(file, {kCmdProcessNutrientMulti, "Process Raw N&utrient File (Multi)..."});
    add(file, {kCmdProcessPh, "Process Raw &pH File..."});
    add(file, {kCmdProcessTa, "Process Raw &TA File..."});
    add(file, {kCmdProcessDic, "Process Raw D&IC File..."});
    file->addSeparator();
    add(file, {kCmdExit, "E&xit"});

    QMenu* view = menuBar()->addMenu(tr("&View"));
    add(view, {kCmdRawGraph, "Raw Output (&graph)"});
    add(view, {kCmdRawText, "Raw Output (&text)"});
    add(view, {kCmdProcessedGraph, "&Processed Output (graph)"});
    add(view, {kCmdProcessedText, "&Processed Output (text)"});
    view->addSeparator();
    add(view, {kCmdDiagnostics, "&Diagnostics"});
    add(view, {kCmdCompatibility, "Firmware &Compatibility"});

    QMenu* configure = menuBar()->addMenu(tr("&Configure"));
    add(configure, {kCmdClock, "Real Time &Clock..."});
    add(configure, {kCmdRs232, "RS&232..."});
    add(configure, {kCmdStateMachine, "&State Machine..."});
    add(configure, {kCmdSchedule, "&Measurement Schedule..."});
    configure->addSeparator();
    add(configure, {kCmdChemistry, "C&hemistry..."});
    add(configure, {kCmdOptics, "&Optics, Valves && Pump..."});
    add(configure, {kCmdRs485, "RS&485..."});
    add(configure, {kCmdThermistors, "&Thermistors..."});
    add(configure, {kCmdPlatformDefaults, "&Platform Defaults..."});
    add(configure, {kCmdIdentification, "Sensor &Identification..."});
    add(configure, {kCmdStartStates, "State Machine Start St&ates..."});

    QMenu* tools = menuBar()->addMenu(tr("&Tools"));
    add(tools, {kCmdSimulator, "Platform &Simulator..."});

    QMenu* help = menuBar()->addMenu(tr("&Help"));
    add(help, {kCmdAbout, "&About..."});
    add(help, {kCmdPortPins, "Sensor &Port Pins..."});
}

QString MainWindow::status_text(int part) const {
    // A part outside 0 to `kStatusParts` - 1 yields an empty string instead of reaching the
    // session.
    return part >= 0 && part < kStatusParts ? ui::qs(session_->status_text(part)) : QString();
}

int MainWindow::status_bar_height() const { return statusBar()->height(); }

void MainWindow::show_texts() {
    setWindowTitle(ui::qs(session_->title()));
    for (int i = 0; i < kStatusParts; ++i) {
        const std::string& text = session_->status_text(i);
        QLabel* label = parts_[static_cast<std::size_t>(i)];
        // A leading tab centres the text in its part.
        const bool centred = !text.empty() && text.front() == '\t';
        label->setAlignment(centred ? Qt::AlignCenter : (Qt::AlignLeft | Qt::AlignVCenter));
        label->setText(ui::qs(centred ? std::string_view(text).substr(1) : std::string_view(text)));
    }
}

void MainWindow::apply_menu_state() {
    // Every table action is re-evaluated from the flags. The two configuration actions borrow the
    // Log Configuration and Chemistry rules.
    for (auto& [command, a] : actions_) a->setEnabled(menu_command_enabled(command, session_->flags()));
    save_configuration_->setEnabled(menu_command_enabled(kCmdLogConfiguration, session_->flags()));
    load_configuration_->setEnabled(menu_command_enabled(kCmdChemistry, session_->flags()));
}

// The menu is updated first, then the hosted view, then anyone connected to `connection_flags`.
void MainWindow::notify_flags() {
    apply_menu_state();
    if (view_) view_->connection_flags(session_->flags());
    emit connection_flags(session_->flags());
}

void MainWindow::show_view(MenuCommand which) {
    // The old view may be the sender of what brought us here (the Connect view reporting a
    // connection): it is cut off now and deleted once control is back in the event loop.
    if (view_widget_) {
        // The view is retired before it is removed; disconnecting in both directions ensures
        // nothing it emits while awaiting deletion reaches the window.
        view_->retire();
        QWidget* old = takeCentralWidget();
        old->hide();
        old->disconnect(this);
        disconnect(old);
        old->deleteLater();
        view_widget_ = nullptr;
        view_ = nullptr;
    }
    QWidget* w = nullptr;
    HostedView* hv = nullptr;
    const uint32_t flags = session_->flags();
    // Generic, so each concrete view type sets both the widget pointer and the `HostedView`
    // pointer from the one object.
    const auto host = [&](auto* v) {
        w = v;
        hv = v;
    };
    if (which == kCmdRawText) {
        host(new RawTextView(session_->link(), session_->ring(), flags, this));
    } else if (which == kCmdRawGraph) {
        // The raw graph asks the session for the platform each time it calls this lambda, not once
        // at construction.
        host(new RawGraphView(session_->link(), session_->ring(), [s = session_.get()] { return s->platform(); }, flags,
                              view_memory_, this));
    } else if (which == kCmdProcessedText) {
        host(new ProcessedTextView(session_->link(), flags, view_memory_, this));
    } else if (which == kCmdProcessedGraph) {
        host(new ProcessedGraphView(session_->link(), flags, this));
    } else if (which == kCmdDiagnostics) {
        host(new DiagnosticsView(session_->link(), flags, view_memory_, this));
    } else if (which == kCmdCompatibility) {
        auto* v = new CompatibilityView(session_->link(), flags, this);
        w = v;
        hv = v;
    } else {
        auto* v = new ConnectView(*session_, this);
        w = v;
        hv = v;
    }
    // Only views that return a sensor control group get start and stop wired to the session; the
    // others return null.
    if (SensorControlGroup* group = hv->sensor_control()) {
        connect(group, &SensorControlGroup::start_sensor, this, &MainWindow::start_sensor);
        connect(group, &SensorControlGroup::stop_sensor, this, &MainWindow::stop_sensor);
    }
    view_widget_ = w;
    view_ = hv;
    // `setCentralWidget` makes the window the widget's owner; `takeCentralWidget` above hands that
    // ownership back.
    setCentralWidget(w);
    // Save Graph As is enabled only for the raw and processed graph views, the two whose
    // `save_graph` the action calls.
    if (save_graph_) save_graph_->setEnabled(which == kCmdRawGraph || which == kCmdProcessedGraph);
}

// Connecting switches to the raw graph and disconnecting to the Connect view. Both then push the
// new flags to the menu and the view.
void MainWindow::session_connected() {
    show_view(kCmdRawGraph);
    notify_flags();
}

void MainWindow::session_disconnected() {
    show_view(kCmdDisconnect);
    notify_flags();
}

void MainWindow::flags_changed() { notify_flags(); }

void MainWindow::texts_changed() { show_texts(); }

void MainWindow::view_device_change(const DeviceEvent& event) {
    if (view_) view_->device_change(event);
}

void MainWindow::disconnect_sensor() { session_->disconnect(); }

// The state is narrowed to `uint8_t`, so values above 255 wrap; for example, 257 becomes 1.
void MainWindow::start_sensor(int state) { session_->start_sensor(static_cast<uint8_t>(state)); }

void MainWindow::stop_sensor() { session_->stop_sensor(); }

void MainWindow::device_change(const DeviceEvent& event) { session_->device_change(event); }

void MainWindow::watch(DeviceMonitor* monitor) {
    if (!monitor) return;
    // One notifier per descriptor: whichever becomes readable drains every pending event from the
    // monitor. The monitor pointer is captured raw, so it must stay valid while the notifiers are
    // enabled.
    for (const int fd : monitor->fds()) {
        auto* n = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        connect(n, &QSocketNotifier::activated, this, [this, monitor] {
            for (const DeviceEvent& e : monitor->take_events()) device_change(e);
        });
        notifiers_.push_back(n);
    }
}

void MainWindow::run_command(MenuCommand command) {
    const uint32_t flags = session_->flags();
    // Checked again here because this slot is public and the flags may have changed since the menu
    // was last enabled.
    if (!menu_command_enabled(command, flags)) return;
    const std::shared_ptr<HidLink>& link = session_->link();
    switch (command) {
        case kCmdDisconnect: disconnect_sensor(); break;
        case kCmdMountAsDrive: session_->mount_as_drive(); break;
        case kCmdLogConfiguration: ReportWindow::run(this, link); break;
        case kCmdExit: close(); break;
        case kCmdRawText:
        case kCmdRawGraph:
        case kCmdProcessedText:
        case kCmdProcessedGraph:
        case kCmdDiagnostics:
        case kCmdCompatibility:
            show_view(command);
            notify_flags();
            break;
        case kCmdIdentification:
            IdentificationDialog::run(this, link);
            // The session re-reads the identity after the dialog, so the title and status texts
            // can follow any change made there.
            session_->reread_identity();
            break;
        case kCmdStartStates:
            StartStatesDialog::run(this, link, false);
            if (view_) view_->refresh_view();
            emit refresh_view();
            break;
        case kCmdClock: ClockDialog::run(this, link); break;
        case kCmdChemistry:
            // The views' start modes and captions follow the chemistry.
            ChemistryDialog::run(this, link, chemistry_buffers_);
            if (view_) view_->refresh_view();
            emit refresh_view();
            break;
        case kCmdOptics: OpticsDialog::run(this, link); break;
        case kCmdRs232: Rs232Dialog::run(this, link); break;
        case kCmdRs485: Rs485Dialog::run(this, link); break;
        case kCmdPlatformDefaults: PlatformDefaultsDialog::run(this, link); break;
        case kCmdThermistors:
            // The raw graph's thermistor line uses the calibrations.
            ThermistorsDialog::run(this, link);
            if (view_) view_->refresh_view();
            emit refresh_view();
            break;
        case kCmdSchedule: ScheduleDialog::run(this, link); break;
        // The editor receives the connected bit of the flags, not the whole set.
        case kCmdStateMachine: StateMachineEditor::run(this, editor_session_, link, flags & kFlagConnected); break;
        case kCmdProcessNutrient: NutrientDialog::run(this); break;
        case kCmdProcessNutrientMulti: BatchNutrientDialog::run(this); break;
        case kCmdProcessPh: PhDialog::run(this, thermistors_); break;
        case kCmdProcessTa: TaDialog::run(this); break;
        case kCmdProcessDic: DicDialog::run(this, thermistors_); break;
        case kCmdSimulator: SimulatorWindow::open(this); break;
        case kCmdAbout: about(); break;
        case kCmdPortPins: ui::message(this, kPortPinsCaption, kPortPinsText); break;
        default: break;
    }
}

void MainWindow::about() {
    QDialog dialog(this);
    dialog.setWindowTitle(tr("About Rivulet"));
    auto* v = new QVBoxLayout(&dialog);
    // Device line, firmware line and program line, then an empty label as a spacer, then the
    // maker's name and web address.
    for (const std::string& line : {session_->about_device_line(), session_->about_firmware_line(), about_gui_line(),
                                    std::string(), std::string(kMakerName), std::string(kMakerWebAddress)})
        v->addWidget(new QLabel(ui::qs(line), &dialog));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &dialog);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    v->addWidget(buttons);
    ui::run_dialog(dialog);
}

void MainWindow::place_on_screen() {
    const QRect available = screen()->availableGeometry();
    // The frame the window manager adds is not known before the window is shown: leave room for
    // a title bar and borders, so that the status bar is never below the screen's edge.
    const QSize room = available.size() - QSize(16, 48);
    // For example, an available area of 1366 x 768 leaves room of 1350 x 720, giving 1280 x 720. A
    // 600 x 380 area leaves 584 x 332, which is then raised to the 640 x 400 minimum.
    const QSize size = QSize(1280, 800).boundedTo(room).expandedTo(QSize(640, 400));
    setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size, available));
}

void MainWindow::keyPressEvent(QKeyEvent* event) {
    // Escape reaches the window only when nothing inside took it (an open drop-down closes
    // itself): then it is the cancel command, which closes the window like Exit.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // The session is shut down before the close is accepted, so nothing the window observes
    // outlives it.
    shutdown();
    event->accept();
}

void MainWindow::shutdown() {
    if (shut_down_) return;
    // Notifiers are disabled first so no further device events reach the session. The window stops
    // observing before `shut_down`, so notifications raised during the shutdown do not reach it.
    // The view is deleted at once rather than with `deleteLater`, since no later pass through the
    // event loop is relied on.
    shut_down_ = true;
    for (auto* n : notifiers_) n->setEnabled(false);
    session_->remove_observer(this);
    session_->shut_down();
    if (view_widget_) {
        delete takeCentralWidget();
        view_widget_ = nullptr;
        view_ = nullptr;
    }
}

}  // namespace rivulet::gui
