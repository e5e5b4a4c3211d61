/*
 * Edits the state table held in the shared EditorSession one state at a time, and moves it to and
 * from a sensor over HidLink on a background thread. Each shown state is turned into EditorFields
 * and copied into the widgets. Before a command, the widgets are read back and stored only if
 * editor_store_if_edited finds a change against that shown copy. Transfers run in a BackgroundTask
 * with the area and menus disabled. Their results return through a UiPoster and are applied only
 * while their transfer number is current. Closing first asks about unsaved edits or a running
 * write.
 */
#include "gui/statemachine/state_machine_editor.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QStatusBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "gui/settings/schedule_dialog.h"
#include "gui/statemachine/centred_text.h"
#include "gui/statemachine/definition_window.h"
#include "gui/statemachine/editor_dialogs.h"
#include "gui/ui/dialogs.h"
#include "util/worker.h"
#include "gui/ui/poster.h"
#include "statemachine/transfer.h"

namespace rivulet::gui {

namespace {

// A digit-only field of up to ten digits. The validator allows empty text, and the tooltip is set
// only when one is given.
QLineEdit* number_edit(QWidget* parent, const char* tip = nullptr, int width = 70) {
    auto* e = new QLineEdit(parent);
    e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,10}")), e));
    e->setFixedWidth(width);
    if (tip) e->setToolTip(QString::fromLatin1(tip));
    return e;
}

QComboBox* combo(QWidget* parent, std::initializer_list<const char*> items) {
    auto* c = new QComboBox(parent);
    for (const char* item : items) c->addItem(QString::fromLatin1(item));
    return c;
}

// Only differing text is set, so an unchanged field is left untouched.
void set_text(QLineEdit* e, const std::string& text) {
    const QString t = ui::qs(text);
    if (e->text() != t) e->setText(t);
}

std::string text_of(const QLineEdit* e) { return ui::latin1(e->text()); }

ui::FileDialogSpec state_file_spec() {
    // "*" rather than "*.*" so that names without an extension are listed too.
    return {QStringLiteral("State Machine File"),
            {QStringLiteral("SC2 State Machine Files (*.asm)"), QStringLiteral("SC1 State Machine Files (*.dat)"),
             QStringLiteral("All Files (*)")},
            QStringLiteral("asm"),
            {}};
}

// An empty choice means the file dialog was cancelled and becomes nullopt. Otherwise the path is
// converted with the file-system encoding.
std::optional<std::string> file_path(const QString& chosen) {
    if (chosen.isEmpty()) return std::nullopt;
    return QFile::encodeName(chosen).toStdString();
}

}  // namespace

// ---- Opening ------------------------------------------------------------------------------------

void StateMachineEditor::run(QWidget* parent, EditorSession& session, std::shared_ptr<HidLink> link, bool connected) {
    // The table is opened before the modal loop starts. When connected, open_table may only start
    // a read, whose result is then applied inside run_dialog.
    StateMachineEditor editor(session, std::move(link), connected, parent);
    editor.open_table();
    ui::run_dialog(editor);
}

StateMachineEditor::StateMachineEditor(EditorSession& session, std::shared_ptr<HidLink> link, bool connected,
                                       QWidget* parent)
    : QDialog(parent), session_(session), link_(std::move(link)), connected_(connected && link_ != nullptr) {
    setWindowTitle(QString::fromLatin1(editor_text::kTitle));
    menu_bar_ = new QMenuBar(this);
    build_menus();

    area_ = build_state_area();

    progress_row_ = new QWidget(this);
    progress_ = new QProgressBar(progress_row_);
    progress_->setTextVisible(true);
    stop_ = new QPushButton(tr("Stop"), progress_row_);
    stop_->setToolTip(tr("Stop the transfer"));
    auto* progress_layout = new QHBoxLayout(progress_row_);
    progress_layout->setContentsMargins(0, 0, 0, 0);
    progress_layout->addWidget(progress_, 1);
    progress_layout->addWidget(stop_);
    progress_row_->hide();
    progress_->setObjectName(QStringLiteral("transfer_progress"));
    stop_->setObjectName(QStringLiteral("stop_transfer"));
    // Stop only asks the worker to stop. The transfer ends when its posted result arrives.
    connect(stop_, &QPushButton::clicked, this, [this] {
        if (!task_) return;
        // A write needs confirmation before it is stopped; a read stops without asking.
        if (write_) {
            ui::Messages msgs(this);
            // The write may have ended while the question was open (which closed it).
            if (!editor_confirm_stop_saving(msgs) || !task_) return;
        }
        task_->request_stop();
    });

    auto* status_bar = new QStatusBar(this);
    status_bar->setSizeGripEnabled(false);
    status_ = new QLabel(status_bar);
    status_bar->addWidget(status_, 1);

    auto* v = new QVBoxLayout(this);
    v->setMenuBar(menu_bar_);
    v->addWidget(area_, 1);
    v->addWidget(progress_row_);
    v->addWidget(status_bar);
    // Shows the session's current state, so the widgets hold real values before open_table runs.
    show_current();
}

StateMachineEditor::~StateMachineEditor() = default;

void StateMachineEditor::build_menus() {
    // Each action is also added to the dialog, so its shortcut works without opening a menu.
    const auto make = [this](const QString& text, const QKeySequence& key, auto slot) {
        auto* a = new QAction(text, this);
        if (!key.isEmpty()) a->setShortcut(key);
        connect(a, &QAction::triggered, this, slot);
        addAction(a);
        return a;
    };
    const auto table = [&](TableCommand c, const QString& text, const QKeySequence& key) {
        QAction* a = make(text, key, [this, c] { table_command(c); });
        // Table actions are kept by command index, so action() and apply_enabling can reach them.
        table_actions_[static_cast<std::size_t>(c)] = a;
        return a;
    };

    QMenu* file = menu_bar_->addMenu(tr("&File"));
    load_action_ = make(tr("Load State Machine &From File..."), {}, [this] { load_from_file(); });
    load_action_->setObjectName(QStringLiteral("load"));
    save_file_action_ = make(tr("&Save to File..."), {}, [this] { save_to_file(); });
    save_file_action_->setObjectName(QStringLiteral("save_file"));
    // Exit goes through reject and so reaches done below, where the unsaved-edit and running-write
    // questions apply.
    exit_action_ = make(tr("E&xit..."), {}, [this] { reject(); });
    exit_action_->setObjectName(QStringLiteral("exit"));
    // The buttons carry shorter names than the menu entries.
    load_action_->setIconText(tr("Load from File"));
    save_file_action_->setIconText(tr("Save to File"));
    file->addAction(load_action_);
    file->addAction(save_file_action_);
    file->addSeparator();
    file->addAction(exit_action_);

    QMenu* edit = menu_bar_->addMenu(tr("&Edit"));
    edit->addAction(table(TableCommand::Undo, tr("&Undo"), QKeySequence(Qt::CTRL | Qt::Key_Z)));
    edit->addAction(table(TableCommand::Redo, tr("&Redo"), QKeySequence(Qt::CTRL | Qt::Key_Y)));
    edit->addSeparator();
    edit->addAction(table(TableCommand::InsertBefore, tr("Insert &Before"), QKeySequence(Qt::CTRL | Qt::Key_I)));
    edit->addAction(table(TableCommand::InsertAfter, tr("Insert &After"), QKeySequence(Qt::CTRL | Qt::Key_J)));
    edit->addAction(table(TableCommand::Delete, tr("&Delete"), QKeySequence(Qt::CTRL | Qt::Key_D)));
    edit->addSeparator();
    // Because these carry Shift, plain Ctrl+C, Ctrl+X and Ctrl+V stay with the line edits as text
    // keys.
    edit->addAction(table(TableCommand::Copy, tr("&Copy"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C)));
    edit->addAction(table(TableCommand::Cut, tr("Cu&t"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_X)));
    paste_action_ = make(tr("&Paste..."), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_V), [this] { paste(); });
    paste_action_->setObjectName(QStringLiteral("paste"));
    edit->addAction(paste_action_);
    edit->addSeparator();
    new_action_ = make(tr("&New"), {}, [this] { new_table(); });
    new_action_->setObjectName(QStringLiteral("new"));
    edit->addAction(new_action_);
    edit->addSeparator();
    edit->addAction(table(TableCommand::Previous, tr("Pre&vious State"), QKeySequence(Qt::CTRL | Qt::Key_P)));
    edit->addAction(table(TableCommand::Next, tr("Ne&xt State"), QKeySequence(Qt::CTRL | Qt::Key_N)));
    go_to_action_ = make(tr("&Go to State..."), {}, [this] { go_to_state(); });
    go_to_action_->setObjectName(QStringLiteral("go_to"));
    edit->addAction(go_to_action_);
}

QWidget* StateMachineEditor::build_state_area() {
    auto* area = new QWidget(this);

    // The commands as buttons, beside their menu entries and keys.
    auto* commands = new QHBoxLayout;
    const auto tool = [&](QAction* a) {
        auto* b = new QToolButton(area);
        // The button takes its text, enabling and trigger from the action, so the button and the
        // menu entry are enabled together.
        b->setDefaultAction(a);
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        commands->addWidget(b);
    };
    const auto gap = [&] { commands->addSpacing(12); };
    // build_menus must have run first, because these read the actions it created.
    tool(action(TableCommand::Undo));
    tool(action(TableCommand::Redo));
    gap();
    tool(action(TableCommand::InsertBefore));
    tool(action(TableCommand::InsertAfter));
    tool(action(TableCommand::Delete));
    gap();
    tool(action(TableCommand::Copy));
    tool(action(TableCommand::Cut));
    tool(paste_action_);
    gap();
    tool(new_action_);
    tool(load_action_);
    tool(save_file_action_);
    commands->addStretch(1);

    // Header: the state number and the count line.
    state_number_ = new CentredText(24, area);
    state_number_->setObjectName(QStringLiteral("state_number"));
    count_line_ = new QLabel(area);
    count_line_->setObjectName(QStringLiteral("count_line"));
    count_line_->setAlignment(Qt::AlignCenter);

    // Mode.
    auto* mode_box = new QGroupBox(tr("Mode"), area);
    mode_ = combo(mode_box, {"Idle", "Operating", "Sleeping", "Hibernating"});
    mode_->setObjectName(QStringLiteral("mode"));
    (new QHBoxLayout(mode_box))->addWidget(mode_);

    // Valves.
    auto* valve_box = new QGroupBox(tr("Valves Open"), area);
    auto* valve_grid = new QGridLayout(valve_box);
    for (int i = 0; i < 16; ++i) {
        auto* b = new QCheckBox(QString::number(i), valve_box);
        b->setObjectName(QStringLiteral("valve_%1").arg(i));
        // Only valve 0 gets a tooltip.
        if (i == 0) b->setToolTip(QString::fromLatin1(editor_text::kOpenValveTip));
        valves_[static_cast<std::size_t>(i)] = b;
        // Sixteen valves in two rows of eight; for example, valve 11 goes to row 1, column 3.
        valve_grid->addWidget(b, i / 8, i % 8);
    }

    // LEDs and supplies.
    auto* led_box = new QGroupBox(tr("LEDs"), area);
    auto* led_grid = new QGridLayout(led_box);
    for (int k = 0; k < 4; ++k) {
        const auto i = static_cast<std::size_t>(k);
        leds_[i] = combo(led_box, {"On", "Off"});
        leds_[i]->setObjectName(QStringLiteral("led_%1").arg(k));
        led_currents_[i] = new QLineEdit(led_box);
        led_currents_[i]->setObjectName(QStringLiteral("led_current_%1").arg(k));
        // LED currents are read-only here, but their text is still read back into the fields.
        led_currents_[i]->setReadOnly(true);
        led_currents_[i]->setFixedWidth(70);
        led_currents_[i]->setToolTip(QString::fromLatin1(editor_text::kLedCurrentTip));
        led_grid->addWidget(new QLabel(tr("LED %1").arg(k), led_box), k, 0);
        led_grid->addWidget(leds_[i], k, 1);
        led_grid->addWidget(led_currents_[i], k, 2);
        led_grid->addWidget(new QLabel(tr("mA"), led_box), k, 3);
    }
    auto* power_box = new QGroupBox(tr("Power"), area);
    photodiode_power_ = new QCheckBox(tr("Enable Photodiodes 5V Power"), power_box);
    photodiode_power_->setObjectName(QStringLiteral("photodiode_power"));
    hall_power_ = new QCheckBox(tr("Enable Hall Sensors 5V Power"), power_box);
    hall_power_->setObjectName(QStringLiteral("hall_power"));
    auto* power_layout = new QVBoxLayout(power_box);
    power_layout->addWidget(photodiode_power_);
    power_layout->addWidget(hall_power_);

    // Recording and synchronisation.
    auto* output_box = new QGroupBox(tr("Recording && Sync"), area);
    rec_ = combo(output_box, {"On", "Off"});
    rec_->setObjectName(QStringLiteral("rec"));
    send_sync_ = new QCheckBox(tr("Send Sync"), output_box);
    send_sync_->setObjectName(QStringLiteral("send_sync"));
    send_sync_->setToolTip(QString::fromLatin1(editor_text::kSendSyncTip));
    sync_value_ = number_edit(output_box, editor_text::kSyncValueTip);
    sync_value_->setObjectName(QStringLiteral("sync_value"));
    auto* output_grid = new QGridLayout(output_box);
    output_grid->addWidget(new QLabel(tr("Record"), output_box), 0, 0);
    output_grid->addWidget(rec_, 0, 1);
    output_grid->addWidget(send_sync_, 1, 0);
    output_grid->addWidget(sync_value_, 1, 1);
    output_grid->setColumnStretch(2, 1);

    // Pump.
    auto* pump_box = new QGroupBox(tr("Pump"), area);
    operate_pump_ = new QCheckBox(tr("Operate Pump"), pump_box);
    operate_pump_->setObjectName(QStringLiteral("operate_pump"));
    winding_current_ = number_edit(pump_box, editor_text::kWindingCurrentTip);
    winding_current_->setObjectName(QStringLiteral("winding_current"));
    step_period_ = number_edit(pump_box, editor_text::kStepPeriodTip);
    step_period_->setObjectName(QStringLiteral("step_period"));
    microstepping_ = combo(pump_box, {"16", "8", "4", "2", "1"});
    microstepping_->setObjectName(QStringLiteral("microstepping"));
    direction_ = combo(pump_box, {"Inject", "Withdraw"});
    direction_->setObjectName(QStringLiteral("direction"));
    stop_condition_ = combo(pump_box, {"Hall Sensors", "Timeout", "Step Count"});
    stop_condition_->setObjectName(QStringLiteral("stop_condition"));
    hall_stop_inject_ = number_edit(pump_box, editor_text::kHallStopInjectTip);
    hall_stop_inject_->setObjectName(QStringLiteral("hall_stop_inject"));
    // The Hall stop values and the step count are shown read-only, yet they are still read back by
    // read_state_fields.
    hall_stop_inject_->setReadOnly(true);
    hall_stop_withdraw_ = number_edit(pump_box, editor_text::kHallStopWithdrawTip);
    hall_stop_withdraw_->setObjectName(QStringLiteral("hall_stop_withdraw"));
    hall_stop_withdraw_->setReadOnly(true);
    stop_time_ = number_edit(pump_box, editor_text::kStopTimeTip);
    stop_time_->setObjectName(QStringLiteral("stop_time"));
    step_count_ = new QLineEdit(pump_box);
    step_count_->setObjectName(QStringLiteral("step_count"));
    step_count_->setFixedWidth(90);
    step_count_->setReadOnly(true);
    hall_timeout_next_ = number_edit(pump_box, editor_text::kHallTimeoutNextTip);
    hall_timeout_next_->setObjectName(QStringLiteral("hall_timeout_next"));
    auto* pump_form = new QFormLayout(pump_box);
    pump_form->addRow(operate_pump_);
    pump_form->addRow(tr("Winding current (mA)"), winding_current_);
    pump_form->addRow(QString::fromUtf8("Step period (\u00b5s)"), step_period_);
    pump_form->addRow(tr("Microstepping"), microstepping_);
    pump_form->addRow(tr("Direction"), direction_);
    pump_form->addRow(tr("Stop condition"), stop_condition_);
    pump_form->addRow(tr("Hall stop value (inject)"), hall_stop_inject_);
    pump_form->addRow(tr("Hall stop value (withdraw)"), hall_stop_withdraw_);
    pump_form->addRow(tr("Timeout / stop time (s)"), stop_time_);
    pump_form->addRow(tr("Step count"), step_count_);
    pump_form->addRow(tr("Next state on Hall timeout"), hall_timeout_next_);

    // Delay and next state.
    auto* delay_box = new QGroupBox(tr("Delay Before Next State"), area);
    wait_seconds_ = new QRadioButton(tr("Wait For This Many Seconds"), delay_box);
    wait_seconds_->setObjectName(QStringLiteral("wait_seconds"));
    wait_schedule_ = new QRadioButton(tr("Wait For Next Measurement Time"), delay_box);
    wait_schedule_->setObjectName(QStringLiteral("wait_schedule"));
    delay_ = number_edit(delay_box, editor_text::kDelayTimeTip, 90);
    delay_->setObjectName(QStringLiteral("delay"));
    schedule_ = new QPushButton(tr("Schedule..."), delay_box);
    schedule_->setObjectName(QStringLiteral("schedule_button"));
    auto* delay_grid = new QGridLayout(delay_box);
    delay_grid->addWidget(wait_seconds_, 0, 0);
    delay_grid->addWidget(delay_, 0, 1);
    delay_grid->addWidget(wait_schedule_, 1, 0);
    delay_grid->addWidget(schedule_, 1, 1);
    delay_grid->setColumnStretch(2, 1);

    auto* next_box = new QGroupBox(tr("Next State"), area);
    default_next_ = number_edit(next_box, editor_text::kDefaultNextTip);
    default_next_->setObjectName(QStringLiteral("default_next"));
    auto* next_form = new QFormLayout(next_box);
    next_form->addRow(tr("If no counter expires, go to state"), default_next_);

    // Counters.
    auto* counter_box = new QGroupBox(tr("Counters"), area);
    auto* counter_grid = new QGridLayout(counter_box);
    int column = 1;
    for (const QString& heading : {tr("Action"), tr("Increment"), tr("Max"), tr("Go to state")})
        counter_grid->addWidget(new QLabel(heading, counter_box), 0, column++);
    for (int j = 0; j < 6; ++j) {
        CounterRow& row = counters_[static_cast<std::size_t>(j)];
        row.kind = combo(counter_box, {"Inc Only", "Inc & Test", "Reset"});
        row.increment = number_edit(counter_box, editor_text::kCounterIncrementTip, 60);
        row.max_value = number_edit(counter_box, editor_text::kCounterMaxTip, 60);
        // Only the first two counter rows get a goto tooltip.
        row.goto_state = number_edit(counter_box, j == 0   ? editor_text::kCounterGotoTip
                                                  : j == 1 ? editor_text::kCounterGotoRow2Tip
                                                           : nullptr,
                                     60);
        row.kind->setObjectName(QStringLiteral("counter_kind_%1").arg(j));
        row.increment->setObjectName(QStringLiteral("counter_increment_%1").arg(j));
        row.max_value->setObjectName(QStringLiteral("counter_max_%1").arg(j));
        row.goto_state->setObjectName(QStringLiteral("counter_goto_%1").arg(j));
        counter_grid->addWidget(new QLabel(tr("Counter %1").arg(j + 1), counter_box), j + 1, 0);
        counter_grid->addWidget(row.kind, j + 1, 1);
        counter_grid->addWidget(row.increment, j + 1, 2);
        counter_grid->addWidget(row.max_value, j + 1, 3);
        counter_grid->addWidget(row.goto_state, j + 1, 4);
    }

    // Depth triggers.
    auto* depth_box = new QGroupBox(tr("Depth Triggers"), area);
    diving_ = combo(depth_box, {"No Trigger", "Below P1", "Below P2", "Below P3"});
    diving_->setObjectName(QStringLiteral("diving"));
    diving_goto_ = number_edit(depth_box, nullptr, 60);
    diving_goto_->setObjectName(QStringLiteral("diving_goto"));
    climbing_ = combo(depth_box, {"No Trigger", "Above P1", "Above P2", "Above P3"});
    climbing_->setObjectName(QStringLiteral("climbing"));
    climbing_goto_ = number_edit(depth_box, nullptr, 60);
    climbing_goto_->setObjectName(QStringLiteral("climbing_goto"));
    auto* depth_grid = new QGridLayout(depth_box);
    depth_grid->addWidget(new QLabel(tr("Diving"), depth_box), 0, 0);
    depth_grid->addWidget(diving_, 0, 1);
    depth_grid->addWidget(new QLabel(tr("go to state"), depth_box), 0, 2);
    depth_grid->addWidget(diving_goto_, 0, 3);
    depth_grid->addWidget(new QLabel(tr("Climbing"), depth_box), 1, 0);
    depth_grid->addWidget(climbing_, 1, 1);
    depth_grid->addWidget(new QLabel(tr("go to state"), depth_box), 1, 2);
    depth_grid->addWidget(climbing_goto_, 1, 3);
    depth_grid->setColumnStretch(4, 1);

    // Navigation and transfers.
    previous_ = new QPushButton(tr("Previous"), area);
    previous_->setObjectName(QStringLiteral("previous_button"));
    next_ = new QPushButton(tr("Next"), area);
    next_->setObjectName(QStringLiteral("next_button"));
    summary_ = new QPushButton(tr("Summary..."), area);
    summary_->setObjectName(QStringLiteral("summary_button"));
    summary_->setToolTip(QString::fromLatin1(editor_text::kSummaryTip));
    save_to_sensor_ = new QPushButton(tr("Save to Sensor"), area);
    save_to_sensor_->setObjectName(QStringLiteral("save_to_sensor_button"));
    save_to_sensor_->setToolTip(QString::fromLatin1(editor_text::kSaveToSensorTip));
    refresh_ = new QPushButton(tr("Refresh from Sensor"), area);
    refresh_->setObjectName(QStringLiteral("refresh_button"));
    refresh_->setToolTip(QString::fromLatin1(editor_text::kRefreshTip));
    // These buttons never become default on focus, so Enter in a field does not click them.
    for (QPushButton* b : {previous_, next_, summary_, save_to_sensor_, refresh_, schedule_}) b->setAutoDefault(false);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(previous_);
    buttons->addWidget(next_);
    buttons->addStretch(1);
    buttons->addWidget(summary_);
    buttons->addSpacing(12);
    buttons->addWidget(save_to_sensor_);
    buttons->addWidget(refresh_);

    auto* left = new QVBoxLayout;
    left->addWidget(mode_box);
    left->addWidget(valve_box);
    left->addWidget(led_box);
    left->addWidget(power_box);
    left->addWidget(output_box);
    left->addStretch(1);
    auto* middle = new QVBoxLayout;
    middle->addWidget(pump_box);
    middle->addWidget(delay_box);
    middle->addStretch(1);
    auto* right = new QVBoxLayout;
    right->addWidget(next_box);
    right->addWidget(counter_box);
    right->addWidget(depth_box);
    right->addStretch(1);
    auto* columns = new QHBoxLayout;
    columns->addLayout(left);
    columns->addLayout(middle);
    columns->addLayout(right);

    auto* v = new QVBoxLayout(area);
    v->setContentsMargins(0, 0, 0, 0);
    v->addLayout(commands);
    v->addWidget(state_number_);
    v->addWidget(count_line_);
    v->addLayout(columns, 1);
    v->addLayout(buttons);

    // Reactions. Filling the controls changes them too; those changes are not the user's.
    const auto enabling = [this] {
        // Guarded by showing_, because fill_state_fields changes many controls. show_current
        // recomputes enabling once at the end instead.
        if (!showing_) update_enabling();
    };
    connect(mode_, &QComboBox::currentIndexChanged, this, enabling);
    connect(direction_, &QComboBox::currentIndexChanged, this, enabling);
    connect(diving_, &QComboBox::currentIndexChanged, this, enabling);
    connect(climbing_, &QComboBox::currentIndexChanged, this, enabling);
    for (CounterRow& row : counters_) connect(row.kind, &QComboBox::currentIndexChanged, this, enabling);
    // clicked, unlike toggled, fires only on user clicks, so filling the box does not trigger it.
    connect(send_sync_, &QCheckBox::clicked, this, enabling);
    // These changes pass through editor_react into the stored state at once, and the state is
    // redrawn so dependent fields follow.
    connect(operate_pump_, &QCheckBox::clicked, this, [this] { react(EditorChange::OperatePump); });
    connect(stop_condition_, &QComboBox::currentIndexChanged, this, [this] { react(EditorChange::StopCondition); });
    for (QComboBox* led : leds_) connect(led, &QComboBox::currentIndexChanged, this, [this] { react(EditorChange::Other); });
    // The radios also use clicked, so only user clicks react.
    connect(wait_seconds_, &QRadioButton::clicked, this, [this] { react(EditorChange::Other); });
    connect(wait_schedule_, &QRadioButton::clicked, this, [this] { react(EditorChange::Other); });

    connect(previous_, &QPushButton::clicked, this, [this] { table_command(TableCommand::Previous); });
    connect(next_, &QPushButton::clicked, this, [this] { table_command(TableCommand::Next); });
    connect(summary_, &QPushButton::clicked, this, &StateMachineEditor::summary);
    connect(schedule_, &QPushButton::clicked, this, &StateMachineEditor::schedule);
    connect(save_to_sensor_, &QPushButton::clicked, this, &StateMachineEditor::save_to_sensor);
    connect(refresh_, &QPushButton::clicked, this, &StateMachineEditor::refresh_from_sensor);
    return area;
}

QAction* StateMachineEditor::action(TableCommand command) const {
    return table_actions_[static_cast<std::size_t>(command)];
}

void StateMachineEditor::open_table() {
    StateMachine& m = session_.machine;
    ui::Messages msgs(this);
    StatusTexts statuses;
    // editor_open_prepare decides whether the table is to be replaced, possibly asking the user
    // and offering a save path. Its statuses are shown first.
    const bool replace = editor_open_prepare(m, connected_, msgs, save_path_chooser(), statuses);
    set_statuses(statuses);
    // Without a connection, the table is opened locally or only the defaults are read, with no
    // link.
    if (!connected_) {
        if (replace)
            set_statuses(editor_open(m, nullptr));
        else
            state_machine_read_defaults(m, nullptr);
        show_current();
        return;
    }
    if (replace) set_status(QString::fromLatin1(kOpenLoadingText));
    struct Opened {
        StateMachineDefaults defaults;
        SensorTableRead read;
    };
    // The worker holds its own copy of the shared link, so the link stays valid even if the editor
    // is gone first.
    std::shared_ptr<HidLink> link = link_;
    run_transfer<Opened>(
        [link, replace](const TransferOptions& options) {
            Opened opened;
            // Defaults are always read; the table itself is read only when it is to be replaced.
            opened.defaults = read_state_machine_defaults(link.get());
            if (replace) opened.read = read_sensor_table(*link, options);
            return opened;
        },
        [this, replace, path = link_->path()](Opened opened) {
            session_.machine.set_defaults(opened.defaults);
            // Without replacement only the defaults change. run_transfer's own show_current then
            // redraws the state.
            if (!replace) return;
            set_statuses(editor_open_finish(session_.machine, opened.read));
            // When incomplete_status_on_open returns a text for this path, it is shown after the
            // opening statuses.
            if (const auto warning = incomplete_status_on_open(session_.incomplete_, path))
                set_status(ui::qs(*warning));
        });
}

// ---- The current state's controls ---------------------------------------------------------------

void StateMachineEditor::fill_state_fields(const EditorFields& f) {
    // showing_ is restored rather than cleared, so a nested call leaves an outer fill still
    // marked.
    const bool was_showing = showing_;
    showing_ = true;
    mode_->setCurrentIndex(f.mode);
    for (std::size_t i = 0; i < valves_.size(); ++i) valves_[i]->setChecked(f.valves[i]);
    for (std::size_t k = 0; k < leds_.size(); ++k) {
        leds_[k]->setCurrentIndex(f.led[k]);
        set_text(led_currents_[k], f.led_current[k]);
    }
    photodiode_power_->setChecked(f.photodiode_power);
    hall_power_->setChecked(f.hall_power);
    operate_pump_->setChecked(f.operate_pump);
    set_text(winding_current_, f.winding_current);
    set_text(step_period_, f.step_period);
    microstepping_->setCurrentIndex(f.microstepping);
    direction_->setCurrentIndex(f.direction);
    stop_condition_->setCurrentIndex(f.stop_condition);
    set_text(hall_stop_inject_, f.hall_stop_inject);
    set_text(hall_stop_withdraw_, f.hall_stop_withdraw);
    set_text(stop_time_, f.stop_time);
    set_text(step_count_, f.step_count);
    set_text(hall_timeout_next_, f.hall_timeout_next);
    rec_->setCurrentIndex(f.rec);
    send_sync_->setChecked(f.send_sync);
    set_text(sync_value_, f.sync_value);
    set_text(default_next_, f.default_next);
    for (std::size_t j = 0; j < counters_.size(); ++j) {
        counters_[j].kind->setCurrentIndex(f.counters[j].kind);
        set_text(counters_[j].increment, f.counters[j].increment);
        set_text(counters_[j].max_value, f.counters[j].max_value);
        set_text(counters_[j].goto_state, f.counters[j].goto_state);
    }
    diving_->setCurrentIndex(f.diving);
    set_text(diving_goto_, f.diving_goto);
    climbing_->setCurrentIndex(f.climbing);
    set_text(climbing_goto_, f.climbing_goto);
    wait_seconds_->setChecked(f.wait_seconds);
    // Both radios are set explicitly, so they always match f.wait_seconds.
    wait_schedule_->setChecked(!f.wait_seconds);
    set_text(delay_, f.delay);
    showing_ = was_showing;
}

// Reads every control back in the same layout fill_state_fields writes, so an untouched screen
// reads equal to shown_.
EditorFields StateMachineEditor::read_state_fields() const {
    EditorFields f;
    f.mode = mode_->currentIndex();
    for (std::size_t i = 0; i < valves_.size(); ++i) f.valves[i] = valves_[i]->isChecked();
    for (std::size_t k = 0; k < leds_.size(); ++k) {
        f.led[k] = leds_[k]->currentIndex();
        f.led_current[k] = text_of(led_currents_[k]);
    }
    f.photodiode_power = photodiode_power_->isChecked();
    f.hall_power = hall_power_->isChecked();
    f.operate_pump = operate_pump_->isChecked();
    f.winding_current = text_of(winding_current_);
    f.step_period = text_of(step_period_);
    f.microstepping = microstepping_->currentIndex();
    f.direction = direction_->currentIndex();
    f.stop_condition = stop_condition_->currentIndex();
    f.hall_stop_inject = text_of(hall_stop_inject_);
    f.hall_stop_withdraw = text_of(hall_stop_withdraw_);
    f.stop_time = text_of(stop_time_);
    f.step_count = text_of(step_count_);
    f.hall_timeout_next = text_of(hall_timeout_next_);
    f.rec = rec_->currentIndex();
    f.send_sync = send_sync_->isChecked();
    f.sync_value = text_of(sync_value_);
    f.default_next = text_of(default_next_);
    for (std::size_t j = 0; j < counters_.size(); ++j)
        f.counters[j] = EditorCounterFields{counters_[j].kind->currentIndex(), text_of(counters_[j].increment),
                                            text_of(counters_[j].max_value), text_of(counters_[j].goto_state)};
    f.diving = diving_->currentIndex();
    f.diving_goto = text_of(diving_goto_);
    f.climbing = climbing_->currentIndex();
    f.climbing_goto = text_of(climbing_goto_);
    f.wait_seconds = wait_seconds_->isChecked();
    f.delay = text_of(delay_);
    return f;
}

void StateMachineEditor::show_current() {
    const StateMachine& m = session_.machine;
    // shown_ keeps the fields as shown; store_fields compares against this baseline.
    shown_ = editor_show_state(m.current_state(), m.defaults());
    fill_state_fields(shown_);
    state_number_->setText(ui::qs(editor_state_title(m.current())));
    count_line_->setText(ui::qs(editor_count_line(m.last_index())));
    update_enabling();
}

void StateMachineEditor::store_fields() {
    StateMachine& m = session_.machine;
    // Stores only when the read fields differ from shown_, so merely viewing a state leaves the
    // table unchanged.
    if (const auto edited = editor_store_if_edited(shown_, read_state_fields(), m.current_state()))
        m.apply_edit(m.current(), *edited);
}

void StateMachineEditor::react(EditorChange change) {
    // Ignored while fields are being filled, so those changes are not applied as edits. Also
    // ignored during a transfer.
    if (showing_ || busy()) return;
    StateMachine& m = session_.machine;
    // editor_react returns the whole adjusted record built from the fields. It replaces the
    // current state, which is then redrawn.
    m.apply_edit(m.current(), editor_react(read_state_fields(), m.current_state(), change));
    show_current();
}

void StateMachineEditor::update_enabling() {
    // Uses the fields on screen rather than the stored state, so enabling follows changes that are
    // not yet stored.
    apply_enabling(editor_update_enabling(read_state_fields(), connected_, session_.machine.availability()));
}

void StateMachineEditor::apply_enabling(const EditorEnabling& e) {
    mode_->setEnabled(e.mode);
    default_next_->setEnabled(e.default_next);
    wait_seconds_->setEnabled(e.delay_radios);
    wait_schedule_->setEnabled(e.delay_radios);
    delay_->setEnabled(e.delay_time);
    schedule_->setEnabled(e.schedule);
    for (QCheckBox* b : valves_) b->setEnabled(e.valves);
    photodiode_power_->setEnabled(e.photodiode_power);
    hall_power_->setEnabled(e.hall_power);
    for (QComboBox* c : leds_) c->setEnabled(e.leds);
    for (QLineEdit* c : led_currents_) c->setEnabled(e.leds);
    operate_pump_->setEnabled(e.operate_pump);
    winding_current_->setEnabled(e.winding_current);
    step_period_->setEnabled(e.step_period);
    microstepping_->setEnabled(e.microstepping);
    direction_->setEnabled(e.direction);
    stop_condition_->setEnabled(e.stop_condition);
    hall_timeout_next_->setEnabled(e.hall_timeout_next);
    stop_time_->setEnabled(e.stop_time);
    step_count_->setEnabled(e.step_count);
    hall_stop_inject_->setEnabled(e.hall_stop_inject);
    hall_stop_withdraw_->setEnabled(e.hall_stop_withdraw);
    rec_->setEnabled(e.rec);
    send_sync_->setEnabled(e.send_sync);
    sync_value_->setEnabled(e.sync_value);
    for (std::size_t j = 0; j < counters_.size(); ++j) {
        counters_[j].kind->setEnabled(e.counter_kind[j]);
        counters_[j].increment->setEnabled(e.counter_increment[j]);
        counters_[j].max_value->setEnabled(e.counter_max[j]);
        counters_[j].goto_state->setEnabled(e.counter_goto[j]);
    }
    diving_->setEnabled(e.diving);
    diving_goto_->setEnabled(e.diving_goto);
    climbing_->setEnabled(e.climbing);
    climbing_goto_->setEnabled(e.climbing_goto);

    // Each button and its menu action get the same flag.
    next_->setEnabled(e.next);
    previous_->setEnabled(e.previous);
    action(TableCommand::Next)->setEnabled(e.next);
    action(TableCommand::Previous)->setEnabled(e.previous);
    save_to_sensor_->setEnabled(e.save_to_sensor);
    refresh_->setEnabled(e.refresh_from_sensor);
    action(TableCommand::InsertBefore)->setEnabled(e.insert_before);
    action(TableCommand::InsertAfter)->setEnabled(e.insert_after);
    action(TableCommand::Delete)->setEnabled(e.delete_state);
    action(TableCommand::Cut)->setEnabled(e.cut);
    action(TableCommand::Copy)->setEnabled(e.copy);
    action(TableCommand::Undo)->setEnabled(e.undo);
    action(TableCommand::Redo)->setEnabled(e.redo);
    paste_action_->setEnabled(e.paste);
    summary_->setEnabled(e.summary);
    new_action_->setEnabled(e.new_table);
    load_action_->setEnabled(e.load_from_file);
    save_file_action_->setEnabled(e.save_to_file);
}

// ---- Status ------------------------------------------------------------------------------------

void StateMachineEditor::set_status(const QString& text) {
    status_->setText(text);
    // Each text is also emitted as status_changed.
    emit status_changed(text);
}

void StateMachineEditor::set_statuses(const StatusTexts& texts) {
    // Texts are set in order, so only the last one stays visible, though each is emitted.
    for (const std::string& t : texts) set_status(ui::qs(t));
}

QString StateMachineEditor::status_text() const { return status_->text(); }

// ---- Commands ----------------------------------------------------------------------------------

std::optional<std::string> StateMachineEditor::choose_save_path() {
    return file_path(ui::save_file(this, state_file_spec()));
}

ChooseSavePath StateMachineEditor::save_path_chooser() {
    // Returns a callable, so the editor helpers ask for a save path only when they need one.
    return [this] { return choose_save_path(); };
}

void StateMachineEditor::table_command(TableCommand command) {
    if (busy()) return;
    // The fields on screen are stored before the command, so edits carry into undo, insert and
    // navigation.
    store_fields();
    if (const auto status = editor_table_command(session_.machine, command)) set_status(ui::qs(*status));
    show_current();
}

void StateMachineEditor::paste() {
    if (busy()) return;
    store_fields();
    // A cancel gives nullopt, which leaves the remembered options unchanged; editor_paste still
    // receives it.
    const std::optional<PasteOptions> options = PasteOptionsDialog::ask(this, session_.last_paste);
    if (options) session_.last_paste = *options;
    if (const auto status = editor_paste(session_.machine, options)) set_status(ui::qs(*status));
    show_current();
}

void StateMachineEditor::go_to_state() {
    if (busy()) return;
    // The dialog runs before the fields are stored. On cancel, editor_go_to receives nullopt.
    const std::optional<std::string> text = GotoStateDialog::ask(this, session_.machine.last_index());
    store_fields();
    if (const auto status = editor_go_to(session_.machine, text)) set_status(ui::qs(*status));
    show_current();
}

void StateMachineEditor::new_table() {
    if (busy()) return;
    store_fields();
    ui::Messages msgs(this);
    // editor_new may ask about edits first, using the chooser when a save path is needed.
    set_statuses(editor_new(session_.machine, msgs, save_path_chooser()));
    show_current();
}

void StateMachineEditor::load_from_file() {
    if (busy()) return;
    store_fields();
    // A cancelled open dialog passes nullopt to editor_load_from_file.
    const std::optional<std::string> path = file_path(ui::open_file(this, state_file_spec()));
    ui::Messages msgs(this);
    set_statuses(editor_load_from_file(session_.machine, path, msgs));
    show_current();
}

void StateMachineEditor::save_to_file() {
    if (busy()) return;
    store_fields();
    const std::optional<std::string> path = choose_save_path();
    ui::Messages msgs(this);
    // A cancelled save dialog passes nullopt. editor_save_to_file reports the outcome as statuses.
    set_statuses(editor_save_to_file(session_.machine, path, msgs));
    show_current();
}

void StateMachineEditor::summary() {
    if (busy()) return;
    store_fields();
    // Edits are stored first, so the summary lists what is on screen.
    DefinitionWindow window(session_.machine.states(), this);
    ui::run_dialog(window);
    show_current();
}

void StateMachineEditor::schedule() {
    // The schedule dialog needs the link, so it does nothing when not connected.
    if (busy() || !connected_) return;
    ScheduleDialog::run(this, link_);
}

void StateMachineEditor::save_to_sensor() {
    if (busy() || !connected_) return;
    store_fields();
    set_status(QString::fromLatin1(kSaveStartedText));
    std::shared_ptr<HidLink> link = link_;
    // The states are copied for the worker, so later changes to the table cannot alter what is
    // written.
    const auto shown = session_.machine.states();
    std::vector<StateRecord> states(shown.begin(), shown.end());
    // written counts the states the worker reports done. It is shared with write_, so a write
    // given up can still record how far it got.
    auto written = std::make_shared<std::atomic<int>>(0);
    // write_ marks a write as running; both done and the Stop button ask before ending it.
    write_ = RunningWrite{link_->path(), static_cast<int>(states.size()), written};
    run_transfer<SensorTableWrite>(
        [link, states = std::move(states), written](const TransferOptions& options) {
            TransferOptions counted = options;
            // Wraps the progress callback so it stores the done count before forwarding it.
            counted.progress = [written, progress = options.progress](int done, int total) {
                written->store(done);
                if (progress) progress(done, total);
            };
            // The stop token passes through in the copied options unchanged.
            return write_sensor_table(*link, states, counted);
        },
        [this](SensorTableWrite result) { finish_write(result); });
}

void StateMachineEditor::finish_write(const SensorTableWrite& result) {
    // A "Stop saving?" still open is moot now: it goes, and the result takes its place.
    ui::dismiss_messages(this);
    // The path comes from the running write when there is one, otherwise from the current link.
    const std::string path = write_ ? write_->path : link_->path();
    write_.reset();
    // The incomplete record is updated from the result before the statuses are shown.
    session_.incomplete_ = incomplete_after_write(session_.incomplete_, path, result);
    ui::Messages msgs(this);
    set_statuses(editor_save_to_sensor_finish(session_.machine, result, msgs));
}

void StateMachineEditor::refresh_from_sensor() {
    if (busy() || !connected_) return;
    store_fields();
    ui::Messages msgs(this);
    StatusTexts statuses;
    // editor_refresh_prepare may ask about unsaved edits. If it declines, the state is redrawn and
    // nothing is read.
    const bool go_on = editor_refresh_prepare(session_.machine, msgs, save_path_chooser(), statuses);
    set_statuses(statuses);
    if (!go_on) {
        show_current();
        return;
    }
    set_status(QString::fromLatin1(kRefreshStartedText));
    std::shared_ptr<HidLink> link = link_;
    run_transfer<SensorTableRead>(
        [link](const TransferOptions& options) { return read_sensor_table(*link, options); },
        [this](SensorTableRead read) {
            // A new Messages for this window, since the one from the prepare step no longer exists
            // when the result arrives.
            ui::Messages finish_msgs(this);
            set_statuses(editor_refresh_finish(session_.machine, read, finish_msgs));
        });
}

// ---- Transfers ---------------------------------------------------------------------------------

template <class Result>
void StateMachineEditor::run_transfer(std::function<Result(const TransferOptions&)> work,
                                      std::function<void(Result)> finish) {
    // The area and menus are disabled, and the progress row is shown, before the worker starts.
    set_busy(true);
    // The posted calls name `this`; the poster runs them only while this window exists, and the
    // transfer's number keeps those of a transfer given up (window closed) from being applied.
    const ui::UiPoster poster(this);
    // Each transfer gets a new number. done and any later transfer raise it, which voids every
    // posted call from an older transfer.
    const uint64_t id = ++transfer_id_;
    // Replacing task_ destroys any previous task, which stops it with a bounded wait.
    task_ = std::make_unique<BackgroundTask>(
        [this, poster, id, work = std::move(work), finish = std::move(finish)](std::stop_token stop) {
            TransferOptions options;
            options.stop = std::move(stop);
            options.progress = [this, poster, id](int done, int total) {
                poster.post([this, id, done, total] {
                    // Progress from an older transfer is dropped.
                    if (id == transfer_id_) show_progress(done, total);
                });
            };
            Result result = work(options);
            // The result is moved into the posted call, so finish runs on the UI thread.
            poster.post([this, id, finish, result = std::move(result)]() mutable {
                if (id != transfer_id_) return;
                // end_transfer runs first, so finish and show_current run with task_ released and
                // the controls enabled again.
                end_transfer();
                finish(std::move(result));
                show_current();
                emit transfer_finished();
            });
        });
}

void StateMachineEditor::set_busy(bool busy) {
    // The whole state area and the menus go grey together. The progress row shows only while busy.
    area_->setEnabled(!busy);
    menu_bar_->setEnabled(!busy);
    // Range 0 to 0 gives an indeterminate bar with no text until the first progress report.
    progress_->setRange(0, 0);
    progress_->setFormat(QString());
    progress_row_->setVisible(busy);
}

void StateMachineEditor::show_progress(int done, int total) {
    // For example, 3 done of 12 sets the range to 0–12 and the value to 3. The label text comes
    // from transfer_progress_text.
    progress_->setRange(0, total);
    progress_->setFormat(ui::qs(transfer_progress_text(done, total)));
    progress_->setValue(done);
}

void StateMachineEditor::end_transfer() {
    // Destroying the BackgroundTask waits, within its bound, for the worker thread, which has
    // already produced its result.
    task_.reset();
    set_busy(false);
}

void StateMachineEditor::done(int result) {
    // A running write needs confirmation; declining keeps the dialog open.
    if (write_) {
        ui::Messages msgs(this);
        if (!editor_confirm_stop_saving(msgs)) return;
        // The write may have ended while the question was open: that closed the question, and its
        // result has been applied.
        if (write_) abandon_write();
    } else if (!busy()) {
        // Closing during a read offers nothing: the read is given up, the table stays in memory as it
        // was, and the next opening asks about its edits.
        store_fields();
        ui::Messages msgs(this);
        StatusTexts statuses;
        // editor_may_close may ask to save edits. When it refuses, the state is redrawn and the
        // dialog stays open.
        const bool may_close = editor_may_close(session_.machine, msgs, save_path_chooser(), statuses);
        set_statuses(statuses);
        if (!may_close) {
            show_current();
            return;
        }
    }
    // A transfer still running is asked to stop; its result is never applied.
    ++transfer_id_;
    // Destroying the task asks it to stop and waits at most its bound. With the number raised, its
    // posted result is ignored.
    task_.reset();
    set_busy(false);
    QDialog::done(result);
}

void StateMachineEditor::abandon_write() {
    // write_ is cleared before the wait, so the editor no longer counts a write as running.
    const RunningWrite w = std::move(*write_);
    write_.reset();
    // Wait (boundedly) for the state in flight, so that it is counted. A worker that outlives the
    // wait may still add one state: the record then names one state too few, but still names the
    // sensor as incomplete.
    if (task_) task_->stop();
    SensorTableWrite given_up;
    given_up.total = w.total;
    given_up.written = w.written->load();
    // For example, 20 written of 20 counts as ok, while 12 of 20 counts as stopped.
    given_up.ok = given_up.written == given_up.total;
    given_up.stopped = !given_up.ok;
    session_.incomplete_ = incomplete_after_write(session_.incomplete_, w.path, given_up);
}

void StateMachineEditor::mouseDoubleClickEvent(QMouseEvent* event) {
    // Only the window's background: a double click on a (disabled) control is not meant for it.
    QWidget* under = childAt(event->position().toPoint());
    // Buttons, line edits, combo boxes and the menu bar count as controls. A double click anywhere
    // else, such as on a label or a group box, opens Go to state.
    const bool control = qobject_cast<QAbstractButton*>(under) || qobject_cast<QLineEdit*>(under) ||
                         qobject_cast<QComboBox*>(under) || qobject_cast<QMenuBar*>(under);
    if (event->button() == Qt::LeftButton && !control && !busy()) {
        go_to_state();
        return;
    }
    // Other double clicks go to the default handler.
    QDialog::mouseDoubleClickEvent(event);
}

}  // namespace rivulet::gui
