/*
 * Runs the platform simulator window, one instance at a time, kept in a QPointer that empties when
 * the window deletes itself on close. Widgets and a SimulatorSetup move back and forth through
 * fill_controls and read_controls. A change of platform or direction reads the form, asks the core
 * for a new setup, refills the form and reapplies enabling, and filling_ keeps that refill from
 * re-entering those handlers. Start and Download open the chosen serial port and create a
 * SimulatorRun whose events reach the status bar and the two row lists through a UiPoster. Stop,
 * the run's own finish and closing all go through stop_run, and the destructor stops any run left.
 */
#include "gui/simulator/simulator_window.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>
#include <limits>

#include "gui/ui/dialogs.h"
#include "gui/ui/poster.h"
#include "gui/ui/row_model.h"
#include "gui/ui/widgets.h"
#include "serial/port_list.h"

namespace rivulet::gui {

namespace {

QPointer<SimulatorWindow>& the_window() {
    // A function-local static created on first use; as a QPointer it becomes null when the window
    // is deleted, so open() then builds a new one.
    static QPointer<SimulatorWindow> window;
    return window;
}

QComboBox* choice_combo(std::span<const SimulatorChoice> choices, const char* name, QWidget* parent) {
    auto* combo = new QComboBox(parent);
    combo->setObjectName(QString::fromLatin1(name));
    // Each item's data is the choice's code, which select_code and code_of use in place of the
    // index.
    for (const SimulatorChoice& c : choices) combo->addItem(QString::fromLatin1(c.text), c.code);
    return combo;
}

void select_code(QComboBox* combo, uint32_t code) {
    const int i = combo->findData(code);
    // A code not among the items (findData gives -1) selects the first item instead of leaving the
    // combo empty.
    combo->setCurrentIndex(i >= 0 ? i : 0);
}

// With no current item the data is an invalid QVariant, which reads as 0.
uint32_t code_of(const QComboBox* combo) { return combo->currentData().toUInt(); }

QSpinBox* int_box(const char* name, int min, int max, QWidget* parent) {
    auto* box = new QSpinBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setRange(min, max);
    return box;
}

QSpinBox* signed_box(const char* name, QWidget* parent) {
    // Covers the whole int32_t range, so any stored signed value fits without the box clamping it.
    return int_box(name, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), parent);
}

QDoubleSpinBox* real_box(const char* name, int decimals, QWidget* parent) {
    auto* box = new QDoubleSpinBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setDecimals(decimals);
    // QDoubleSpinBox::setValue clamps to this range, so fill_controls shows values beyond ±99999
    // at the limit.
    box->setRange(-99999.0, 99999.0);
    return box;
}

ui::RowModel* make_results_model(QObject* parent) {
    std::vector<ui::RowModel::Column> columns;
    for (const SimulatorColumn& c : simulator_columns()) {
        ui::RowModel::Column column{QString::fromLatin1(c.title), c.width_chars};
        // Only the column titled exactly "Time (platform)" gets a sample string; renaming that
        // title in simulator_columns silently drops it.
        if (std::string_view(c.title) == "Time (platform)") column.sample = QStringLiteral("00/00/0000 00:00:00");
        columns.push_back(column);
    }
    return new ui::RowModel(std::move(columns), kSimulatorListCap, parent);
}

}  // namespace

void SimulatorWindow::open(QWidget* parent) {
    QPointer<SimulatorWindow>& window = the_window();
    if (!window) {
        // The window is created with the caller's parent only once; later calls reuse it, whatever
        // parent they pass.
        window = new SimulatorWindow(parent);
        // Room for the result lists, whose thirteen columns are the point of a run.
        window->resize(window->sizeHint().expandedTo(QSize(1000, 760)));
    }
    window->show();
    // raise and activateWindow bring an already open window, possibly behind others, to the front.
    window->raise();
    window->activateWindow();
}

SimulatorWindow::SimulatorWindow(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("platform_simulator"));
    // Qt::Window keeps it a separate top-level window although it has a parent; WA_DeleteOnClose
    // deletes it on close, which is what resets the_window().
    setWindowFlag(Qt::Window);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QString::fromLatin1(kSimulatorTitle));

    auto* central = new QWidget(this);
    auto* top = new QVBoxLayout(central);

    auto* type_row = new QFormLayout;
    platform_type_ = choice_combo(platform_type_choices(), "platform_type", central);
    type_row->addRow(tr("Platform Type"), platform_type_);
    top->addLayout(type_row);

    auto* settings_row = new QHBoxLayout;
    auto* platform_group = new QGroupBox(tr("Platform"), central);
    platform_group->setObjectName(QStringLiteral("platform_group"));
    auto* pf = new QFormLayout(platform_group);
    dive_number_ = int_box("dive_number", 0, static_cast<int>(kSimulatorDiveNumberMax), platform_group);
    direction_ = choice_combo(direction_choices(), "direction", platform_group);
    min_depth_ = signed_box("min_depth", platform_group);
    max_depth_ = signed_box("max_depth", platform_group);
    dive_rate_ = signed_box("dive_rate", platform_group);
    climb_rate_ = signed_box("climb_rate", platform_group);
    salinity_ = real_box("salinity", 2, platform_group);
    temperature_ = real_box("temperature", 3, platform_group);
    p1_ = signed_box("p1", platform_group);
    p2_ = signed_box("p2", platform_group);
    p3_ = signed_box("p3", platform_group);
    update_interval_ = int_box("update_interval", kSimulatorIntervalMin, kSimulatorIntervalMax, platform_group);
    enable_sampling_ = new QCheckBox(tr("Enable Sampling"), platform_group);
    enable_sampling_->setObjectName(QStringLiteral("enable_sampling"));
    sample_interval_ = int_box("sample_interval", kSimulatorIntervalMin, kSimulatorIntervalMax, platform_group);
    pf->addRow(tr("Dive Number"), dive_number_);
    pf->addRow(tr("Direction"), direction_);
    pf->addRow(tr("Min Depth (m)"), min_depth_);
    pf->addRow(tr("Max Depth (m)"), max_depth_);
    pf->addRow(tr("Dive Rate (cm/s)"), dive_rate_);
    pf->addRow(tr("Climb Rate (cm/s)"), climb_rate_);
    pf->addRow(tr("Salinity (PSU)"), salinity_);
    pf->addRow(QString::fromUtf8("Temperature (\u00B0C)"), temperature_);
    pf->addRow(tr("P1"), p1_);
    pf->addRow(tr("P2"), p2_);
    pf->addRow(tr("P3"), p3_);
    pf->addRow(tr("Update Interval (s)"), update_interval_);
    pf->addRow(QString(), enable_sampling_);
    pf->addRow(tr("Sample Interval (s)"), sample_interval_);
    settings_row->addWidget(platform_group);

    serial_group_ = new QGroupBox(central);
    serial_group_->setObjectName(QStringLiteral("serial_group"));
    auto* sf = new QFormLayout(serial_group_);
    serial_port_ = new QComboBox(serial_group_);
    serial_port_->setObjectName(QStringLiteral("serial_port"));
    // A port that is not listed (a pseudo-terminal, say) can be typed as its path.
    serial_port_->setEditable(true);
    // NoInsert keeps typed text out of the list, so port_path() must itself turn text that matches
    // no item into a path.
    serial_port_->setInsertPolicy(QComboBox::NoInsert);
    for (const SerialPortInfo& port : serial_list_ports())
        serial_port_->addItem(ui::qs(serial_port_label(port)), ui::qs(port.path));
    override_settings_ = new QCheckBox(tr("Override Settings"), serial_group_);
    override_settings_->setObjectName(QStringLiteral("override_settings"));
    baud_rate_ = choice_combo(baud_rate_choices(), "baud_rate", serial_group_);
    data_bits_ = choice_combo(data_bits_choices(), "data_bits", serial_group_);
    stop_bits_ = choice_combo(stop_bits_choices(), "stop_bits", serial_group_);
    parity_ = choice_combo(parity_choices(), "parity", serial_group_);
    slave_address_ = int_box("slave_address", 0, static_cast<int>(kSimulatorSlaveAddressMax), serial_group_);
    sf->addRow(tr("Serial Port"), serial_port_);
    sf->addRow(QString(), override_settings_);
    sf->addRow(tr("Baud Rate"), baud_rate_);
    sf->addRow(tr("Data Bits"), data_bits_);
    sf->addRow(tr("Stop Bits"), stop_bits_);
    sf->addRow(tr("Parity"), parity_);
    sf->addRow(tr("Slave Address"), slave_address_);

    auto* buttons = new QHBoxLayout;
    start_ = new QPushButton(tr("Start"), central);
    start_->setObjectName(QStringLiteral("start"));
    stop_ = new QPushButton(tr("Stop"), central);
    stop_->setObjectName(QStringLiteral("stop"));
    download_ = new QPushButton(tr("Download"), central);
    download_->setObjectName(QStringLiteral("download"));
    buttons->addWidget(start_);
    buttons->addWidget(stop_);
    buttons->addWidget(download_);
    auto* right = new QVBoxLayout;
    right->addWidget(serial_group_);
    right->addLayout(buttons);
    right->addStretch();
    settings_row->addLayout(right);
    top->addLayout(settings_row);

    tabs_ = new QTabWidget(central);
    tabs_->setObjectName(QStringLiteral("results_tabs"));
    // Both models are parented to the window and live as long as it does; model() picks between
    // them.
    samples_ = make_results_model(this);
    downloads_ = make_results_model(this);
    samples_view_ = ui::make_list_view(samples_, tabs_);
    samples_view_->setObjectName(QStringLiteral("samples_list"));
    downloads_view_ = ui::make_list_view(downloads_, tabs_);
    downloads_view_->setObjectName(QStringLiteral("download_list"));
    ui::RowModel::apply_widths(samples_view_, *samples_);
    ui::RowModel::apply_widths(downloads_view_, *downloads_);
    tabs_->addTab(samples_view_, tr("Samples"));
    tabs_->addTab(downloads_view_, tr("Downloaded"));
    top->addWidget(tabs_, 1);
    setCentralWidget(central);

    statusBar()->setObjectName(QStringLiteral("status_bar"));
    statusBar()->setSizeGripEnabled(true);

    // The form is filled from the setup for no platform before any signal is connected, so this
    // first fill runs neither change handler.
    fill_controls(setup_for_platform(PlatformType::None, {}));
    apply_enabling();

    connect(platform_type_, &QComboBox::currentIndexChanged, this, [this] { platform_changed(); });
    connect(direction_, &QComboBox::currentIndexChanged, this, [this] { direction_changed(); });
    connect(override_settings_, &QCheckBox::toggled, this, [this] { apply_enabling(); });
    connect(enable_sampling_, &QCheckBox::toggled, this, [this] { apply_enabling(); });
    // A platform type with no start kind leaves the button doing nothing; the same holds for
    // Download below.
    connect(start_, &QPushButton::clicked, this, [this] {
        if (auto kind = start_run_kind(read_controls().settings.platform_type)) start_run(*kind);
    });
    connect(download_, &QPushButton::clicked, this, [this] {
        if (auto kind = download_run_kind(read_controls().settings.platform_type)) start_run(*kind);
    });
    connect(stop_, &QPushButton::clicked, this, [this] { stop_run(); });
}

SimulatorWindow::~SimulatorWindow() {
    // After closeEvent run_ is already empty; this covers a window destroyed while still holding a
    // run.
    if (run_) run_->stop();
}

void SimulatorWindow::fill_controls(const SimulatorSetup& setup) {
    // filling_ tells platform_changed and direction_changed to ignore the index changes that
    // select_code causes, so refilling doesn't recurse.
    filling_ = true;
    const SimulatorSettings& s = setup.settings;
    select_code(platform_type_, static_cast<uint32_t>(s.platform_type));
    dive_number_->setValue(s.dive_number);
    min_depth_->setValue(s.min_depth_m);
    max_depth_->setValue(s.max_depth_m);
    dive_rate_->setValue(s.dive_rate_cm_s);
    climb_rate_->setValue(s.climb_rate_cm_s);
    select_code(direction_, static_cast<uint32_t>(s.direction));
    salinity_->setValue(s.salinity_psu);
    temperature_->setValue(s.temperature_c);
    p1_->setValue(s.p1);
    p2_->setValue(s.p2);
    p3_->setValue(s.p3);
    update_interval_->setValue(s.update_interval_s);
    enable_sampling_->setChecked(s.sampling_enabled);
    sample_interval_->setValue(s.sample_interval_s);

    const SimulatorSerial& c = setup.serial;
    // A port index outside the current list, such as -1, keeps the combo's present selection.
    if (c.port_index >= 0 && c.port_index < serial_port_->count()) serial_port_->setCurrentIndex(c.port_index);
    override_settings_->setChecked(c.override_settings);
    select_code(baud_rate_, c.baud);
    select_code(data_bits_, c.data_bits);
    select_code(stop_bits_, c.stop_bits);
    select_code(parity_, c.parity);
    slave_address_->setValue(static_cast<int>(c.slave_address));
    // The serial group's title follows the platform type of the setup being shown.
    serial_group_->setTitle(QString::fromLatin1(serial_group_title(s.platform_type)));
    filling_ = false;
}

SimulatorSetup SimulatorWindow::read_controls() const {
    SimulatorSetup setup;
    SimulatorSettings& s = setup.settings;
    s.platform_type = static_cast<PlatformType>(code_of(platform_type_));
    // The spin box value goes through clamp_dive_number, and then the whole setup goes through
    // clamp_simulator_setup, so callers get the clamped setup, not the raw widget values.
    s.dive_number = clamp_dive_number(static_cast<uint64_t>(dive_number_->value()));
    s.min_depth_m = min_depth_->value();
    s.max_depth_m = max_depth_->value();
    s.dive_rate_cm_s = dive_rate_->value();
    s.climb_rate_cm_s = climb_rate_->value();
    s.direction = static_cast<DiveDirection>(code_of(direction_));
    s.salinity_psu = salinity_->value();
    s.temperature_c = temperature_->value();
    s.p1 = p1_->value();
    s.p2 = p2_->value();
    s.p3 = p3_->value();
    s.update_interval_s = update_interval_->value();
    s.sampling_enabled = enable_sampling_->isChecked();
    s.sample_interval_s = sample_interval_->value();

    SimulatorSerial& c = setup.serial;
    // Only the index is stored; a typed path has no index and is read separately through
    // port_path().
    c.port_index = serial_port_->currentIndex();
    c.override_settings = override_settings_->isChecked();
    c.baud = code_of(baud_rate_);
    c.data_bits = code_of(data_bits_);
    c.stop_bits = code_of(stop_bits_);
    c.parity = code_of(parity_);
    c.slave_address = static_cast<uint32_t>(slave_address_->value());
    clamp_simulator_setup(setup);
    return setup;
}

std::string SimulatorWindow::port_path() const {
    const QString text = serial_port_->currentText().trimmed();
    const int i = serial_port_->findText(text);
    // Text matching an item's label yields that item's path, and any other text is taken as the
    // path itself: a typed /dev/pts/3 not in the list is opened as written, and an empty field
    // gives an empty path, which start_run refuses.
    return i >= 0 ? serial_port_->itemData(i).toString().toStdString() : text.toStdString();
}

void SimulatorWindow::apply_enabling() {
    // Enabling depends on the current form and on whether a run exists, so this must be called
    // again after each change to either.
    const SimulatorControlStates on = simulator_control_states(read_controls(), run_ != nullptr);
    platform_type_->setEnabled(on.platform_type);
    dive_number_->setEnabled(on.dive_number);
    // Several widgets share one flag: pressures for P1–P3, rates for both rates, line_settings for
    // the four line settings.
    p1_->setEnabled(on.pressures);
    p2_->setEnabled(on.pressures);
    p3_->setEnabled(on.pressures);
    direction_->setEnabled(on.direction);
    min_depth_->setEnabled(on.min_depth);
    max_depth_->setEnabled(on.max_depth);
    dive_rate_->setEnabled(on.rates);
    climb_rate_->setEnabled(on.rates);
    salinity_->setEnabled(on.salinity);
    temperature_->setEnabled(on.temperature);
    update_interval_->setEnabled(on.update_interval);
    serial_port_->setEnabled(on.serial_port);
    override_settings_->setEnabled(on.override_settings);
    enable_sampling_->setEnabled(on.enable_sampling);
    sample_interval_->setEnabled(on.sample_interval);
    baud_rate_->setEnabled(on.line_settings);
    data_bits_->setEnabled(on.line_settings);
    stop_bits_->setEnabled(on.line_settings);
    parity_->setEnabled(on.line_settings);
    slave_address_->setEnabled(on.slave_address);
    start_->setEnabled(on.start);
    download_->setEnabled(on.download);
    stop_->setEnabled(on.stop);
}

void SimulatorWindow::platform_changed() {
    // Ignores index changes made by fill_controls itself.
    if (filling_) return;
    // setup_for_platform receives the current form as well as the new type, and its result
    // replaces every control.
    const SimulatorSetup current = read_controls();
    fill_controls(setup_for_platform(current.settings.platform_type, current));
    apply_enabling();
}

void SimulatorWindow::direction_changed() {
    if (filling_) return;
    const SimulatorSetup current = read_controls();
    // Follows the same pattern as platform_changed, with setup_for_direction choosing the new
    // values.
    fill_controls(setup_for_direction(current.settings.direction, current));
    apply_enabling();
}

ui::RowModel* SimulatorWindow::model(SimulatorList list) const {
    // Any list other than Samples maps to the downloads model.
    return list == SimulatorList::Samples ? samples_ : downloads_;
}

void SimulatorWindow::start_run(SimulatorRunKind kind) {
    // Only one run exists at a time: a second Start or Download while one exists does nothing.
    if (run_) return;
    const SimulatorSetup setup = read_controls();
    const std::string path = port_path();
    // An empty path skips serial_open and falls into the failure message below, with the empty
    // path in its text.
    SerialHandle port = path.empty() ? nullptr : serial_open(path, simulator_serial_settings(setup.serial));
    if (!port) {
        ui::message(this, kSimulatorOpenCaption, simulator_open_failure_text(path), MessageButtons::Ok,
                    MessageIcon::Error);
        return;
    }
    const ui::UiPoster poster(this);
    SimulatorEvents events;
    // Each event posts its work through poster rather than touching widgets itself; the closures
    // capture the text, list and row by value (the row is moved), so nothing depends on the
    // caller's arguments after the event returns.
    events.status = [poster, this](const std::string& text) {
        poster.post([this, text] { statusBar()->showMessage(ui::qs(text)); });
    };
    events.clear = [poster, this](SimulatorList list) { poster.post([this, list] { model(list)->clear(); }); };
    events.add_row = [poster, this](SimulatorList list, SimulatorRow row) {
        poster.post([this, list, row = std::move(row)] {
            QStringList cells;
            for (const std::string& cell : row) cells << ui::qs(cell);
            // After appending, the view of that same list scrolls to its last row.
            model(list)->append_row(std::move(cells));
            (list == SimulatorList::Samples ? samples_view_ : downloads_view_)->scrollToBottom();
        });
    };
    // A run that ends by itself goes through the same stop_run as the Stop button; if the user
    // stopped it first, run_ is empty and the posted call does nothing.
    events.finished = [poster, this] { poster.post([this] { stop_run(); }); };
    // Before the run starts, this switches to the list that this kind of run fills: downloads for
    // Download, samples otherwise.
    tabs_->setCurrentWidget(kind == SimulatorRunKind::Download ? downloads_view_ : samples_view_);
    // run_ is set before apply_enabling so the controls are enabled for a running simulation.
    run_ = std::make_unique<SimulatorRun>(kind, std::move(port), setup.settings, std::move(events));
    apply_enabling();
}

void SimulatorWindow::stop_run() {
    if (!run_) return;
    run_->stop();
    // stop() is called before the reset, and apply_enabling after it, so the controls see no run.
    run_.reset();
    apply_enabling();
}

void SimulatorWindow::closeEvent(QCloseEvent* event) {
    // While a run exists, closing needs a Yes; any other answer ignores the event, and the window
    // stays open with the run going.
    if (run_ && ui::message(this, kSimulatorExitCaption, kSimulatorExitQuestion, MessageButtons::YesNo,
                            MessageIcon::Question) != MessageAnswer::Yes) {
        event->ignore();
        return;
    }
    // stop_run does nothing when no run exists; accepting then closes the window, and
    // WA_DeleteOnClose deletes it.
    stop_run();
    event->accept();
}

}  // namespace rivulet::gui
