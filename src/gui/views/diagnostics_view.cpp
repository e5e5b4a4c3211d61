/*
 * Builds the diagnostics page: a sensor control group and a display-control box beside a capped
 * list of diagnostic log rows. Its buttons also open a tasks dialog and a restart-log dialog. A
 * StreamReader reads the diagnostics stream over the shared link, turns each entry into text cells
 * and a colour, and delivers batches through a UiPoster, so rows are appended on the UI thread and
 * only while the view exists. Clearing the log stops and discards the reader, wipes the sensor's
 * log and starts a fresh reader.
 */
#include "gui/views/diagnostics_view.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include "gui/ui/dialogs.h"
#include "gui/ui/poster.h"
#include "gui/ui/row_model.h"
#include "gui/ui/widgets.h"
#include "gui/views/list_files.h"
#include "gui/views/raw_text_view.h"
#include "gui/views/sensor_control.h"

namespace rivulet::gui {

namespace {

// Converts the shared column table into model columns, passing each title and sample through qs
// for display.
template <std::size_t N>
std::vector<ui::RowModel::Column> model_columns(const std::array<ListColumn, N>& columns) {
    std::vector<ui::RowModel::Column> out;
    for (const auto& c : columns) out.push_back({ui::qs(c.title), c.width_chars, ui::qs(c.sample)});
    return out;
}

// Black, and any value without its own case, maps to black.
QColor qcolour(DiagnosticColour c) {
    switch (c) {
        case DiagnosticColour::Blue: return QColor(0, 0, 255);
        case DiagnosticColour::Red: return QColor(255, 0, 0);
        case DiagnosticColour::Black: break;
    }
    return QColor(0, 0, 0);
}

// Texts for save_list: the file dialog's title, the .log and all-files filters, the default suffix
// "log" and an empty fourth field, followed by a caption and a message containing one %s.
const ListFileTexts kSaveTexts{{QStringLiteral("Diagnostics Log File"),
                                {QStringLiteral("LOG Files (*.log)"), QStringLiteral("All Files (*.*)")},
                                QStringLiteral("log"),
                                {}},
                               "Save Diagnostics",
                               "Diagnostics saved to %s"};

}  // namespace

DiagnosticsView::DiagnosticsView(std::shared_ptr<HidLink> link, uint32_t flags, ViewMemory& memory, QWidget* parent,
                                 std::chrono::milliseconds period)
    : QWidget(parent), link_(std::move(link)), memory_(memory), period_(period) {
    control_ = new SensorControlGroup(link_, flags, this);
    auto* display = new QGroupBox(tr("Display Control"), this);
    pause_ = new QCheckBox(tr("Pause Display"), display);
    pause_->setObjectName(QStringLiteral("pause"));
    // Makes a push button inside the display box with an object name and, when one is given, a
    // tool tip.
    const auto button = [display](const QString& text, const char* name, const QString& tip) {
        auto* b = new QPushButton(text, display);
        b->setObjectName(QString::fromLatin1(name));
        if (!tip.isEmpty()) b->setToolTip(tip);
        return b;
    };
    QPushButton* save = button(tr("Save..."), "save_button", tr("Save diagnostics to file on PC"));
    QPushButton* clear = button(tr("Clear..."), "clear_button", tr("Wipe diagnostics from sensor"));
    QPushButton* tasks = button(tr("Tasks..."), "tasks_button", {});
    QPushButton* led = button(tr("Toggle LED"), "toggle_led_button", {});
    QPushButton* restarts = button(tr("Restarts..."), "restarts_button", {});
    auto* dv = new QVBoxLayout(display);
    for (QWidget* w : std::initializer_list<QWidget*>{pause_, save, clear, tasks, led, restarts}) dv->addWidget(w);

    // The list model drops its oldest rows once kDiagnosticListCap rows are held.
    model_ = new ui::RowModel(model_columns(kDiagnosticColumns), kDiagnosticListCap, this);
    list_ = ui::make_list_view(model_, this);
    list_->setObjectName(QStringLiteral("diagnostics_list"));

    auto* h = new QHBoxLayout(this);
    h->addWidget(make_view_panel(tr("DIAGNOSTICS"), {control_, display}, this));
    h->addWidget(list_, 1);

    // The checkbox state is stored in the flag shared with the reader; unpausing also calls wake
    // on the reader.
    connect(pause_, &QCheckBox::toggled, this, [this](bool on) {
        paused_->store(on);
        if (!on && reader_) reader_->wake();
    });
    connect(save, &QPushButton::clicked, this, &DiagnosticsView::save);
    connect(clear, &QPushButton::clicked, this, &DiagnosticsView::clear);
    connect(tasks, &QPushButton::clicked, this, &DiagnosticsView::tasks);
    // The LED toggle is sent straight over the link, with no confirmation and no result shown.
    connect(led, &QPushButton::clicked, this, [this] { toggle_led(*link_); });
    connect(restarts, &QPushButton::clicked, this, &DiagnosticsView::restarts);
    connect(control_, &SensorControlGroup::refresh_requested, this, &DiagnosticsView::refresh_view);
    connection_flags(flags);
    // The reader starts last because its delivery callback writes to model_ and list_, which must
    // already exist.
    start_reader();
}

DiagnosticsView::~DiagnosticsView() {
    // Calls the reader posted earlier run on the UI thread, so none can run during this
    // destructor, and UiPoster drops them once the widget is gone.
    if (reader_) reader_->stop();
}

void DiagnosticsView::start_reader() {
    // The poster is made here on the UI thread and copied into the reader's post callback.
    const ui::UiPoster poster(this);
    reader_ = std::make_unique<StreamReader<Row>>(
        link_, diagnostics_stream(), period_, paused_,
        [](const uint8_t* p) {
            // Decodes one raw entry from the stream bytes into its display cells and colour.
            const DiagnosticEntry e = DiagnosticEntry::from_bytes(p);
            return Row{diagnostic_cells(e), diagnostic_colour(e)};
        },
        [poster](std::function<void()> fn) { poster.post(std::move(fn)); },
        [this](std::vector<Row> rows) {
            // This runs on the UI thread through the poster. Each row is appended separately with
            // its own colour, so the cap drops old rows as new ones arrive.
            for (const auto& [cells, colour] : rows) {
                QStringList row;
                for (const auto& c : cells) row << ui::qs(c);
                model_->append_row(std::move(row), qcolour(colour));
            }
            // Keeps the newest rows in view after every batch.
            list_->scrollToBottom();
            emit rows_added();
        });
}

void DiagnosticsView::connection_flags(uint32_t flags) {
    control_->connection_flags(flags);
    // The pause box can only be changed while the flags report a connection.
    pause_->setEnabled(flags & kFlagConnected);
}

void DiagnosticsView::refresh_view() { control_->refresh_view(); }

void DiagnosticsView::save() {
    // Only the first kDiagnosticColumnCount columns are written, with the save path held in
    // memory_.
    save_list(this, *model_, static_cast<int>(kDiagnosticColumnCount), kSaveTexts, memory_.diagnostics_save_path);
}

void DiagnosticsView::clear() {
    // Any answer other than Yes leaves the log untouched.
    if (ui::message(this, "Clear", kClearDiagnosticsQuestion, MessageButtons::YesNo, MessageIcon::Question) !=
        MessageAnswer::Yes)
        return;
    // The reader is stopped and destroyed before the wipe, so no stream read runs while the sensor
    // clears its log.
    reader_->stop();
    reader_.reset();
    if (clear_diagnostics(*link_) != status::kOk)
        ui::message(this, "Clear", kClearDiagnosticsFailed, MessageButtons::Ok, MessageIcon::Warning);
    // After a failed wipe too: the new stream delivers the log the sensor still holds again.
    model_->clear();
    // A new reader starts over on the stream and fills the emptied list.
    start_reader();
}

void DiagnosticsView::tasks() { TasksDialog::run(this, link_); }

void DiagnosticsView::restarts() { RestartLogDialog::run(this, link_); }

// ---- Tasks ---------------------------------------------------------------------------------------

void TasksDialog::run(QWidget* parent, std::shared_ptr<HidLink> link) {
    // The tasks are read once, before the dialog opens; a failed read shows a warning and opens
    // nothing.
    const auto tasks = read_tasks(*link);
    if (!tasks) {
        ui::message(parent, kTasksCaption, kTasksReadFailed, MessageButtons::Ok, MessageIcon::Warning);
        return;
    }
    TasksDialog dialog(std::move(link), *tasks, parent);
    // The dialog runs through run_dialog, so a replacement dialog backend can answer it instead of
    // exec.
    ui::run_dialog(dialog);
}

TasksDialog::TasksDialog(std::shared_ptr<HidLink> link, const std::array<TaskInfo, kTaskCount>& tasks, QWidget* parent)
    : QDialog(parent), link_(std::move(link)) {
    setWindowTitle(tr("Tasks"));
    auto* grid = new QGridLayout;
    // The seven headings fill row 1, columns 0 to 6, leaving column at 7, where the three filter
    // columns start.
    int column = 0;
    for (const QString& heading : {tr("Task ID"), tr("Task Name"), tr("Stack Start"), tr("Stack End"), tr("Stack Top"),
                                   tr("Stack Usage"), tr("Task State")})
        grid->addWidget(new QLabel(heading, this), 1, column++);
    // Row 0 holds "Log Filters" spanning the three filter columns, row 1 their names and row 2 the
    // All boxes. Task rows start at row 3.
    grid->addWidget(new QLabel(tr("Log Filters"), this), 0, column, 1, 3, Qt::AlignCenter);
    const char* filter_names[3] = {"Error", "Info", "Debug"};
    for (int f = 0; f < 3; ++f) {
        auto* all = new QCheckBox(tr("All"), this);
        all->setObjectName(QStringLiteral("all_%1").arg(QString::fromLatin1(filter_names[f]).toLower()));
        all_boxes_[static_cast<std::size_t>(f)] = all;
        grid->addWidget(new QLabel(QString::fromLatin1(filter_names[f]), this), 1, column + f, Qt::AlignCenter);
        grid->addWidget(all, 2, column + f, Qt::AlignCenter);
        // Clicking an All box sets or clears that filter for every task. update_all_boxes then
        // recomputes all three All boxes from the result.
        connect(all, &QCheckBox::clicked, this, [this, f](bool on) {
            for (auto& row : filter_boxes_) row[static_cast<std::size_t>(f)]->setChecked(on);
            update_all_boxes();
        });
    }
    const auto read_only = [this](const QString& text, int width) {
        auto* e = new QLineEdit(text, this);
        e->setReadOnly(true);
        e->setMinimumWidth(width);
        return e;
    };
    for (std::size_t i = 0; i < kTaskCount; ++i) {
        const TaskInfo& t = tasks[i];
        const TaskRowTexts texts = task_row_texts(t);
        const int row = static_cast<int>(i) + 3;
        grid->addWidget(read_only(QString::number(i), 30), row, 0);
        grid->addWidget(read_only(ui::qs(t.name), 140), row, 1);
        grid->addWidget(read_only(ui::qs(texts.stack_start), 70), row, 2);
        grid->addWidget(read_only(ui::qs(texts.stack_end), 70), row, 3);
        grid->addWidget(read_only(ui::qs(texts.stack_top), 70), row, 4);
        grid->addWidget(read_only(ui::qs(texts.stack_usage), 90), row, 5);
        grid->addWidget(read_only(ui::qs(texts.state), 60), row, 6);
        for (int f = 0; f < 3; ++f) {
            auto* box = new QCheckBox(this);
            box->setObjectName(QStringLiteral("filter_%1_%2").arg(i).arg(f));
            // Filter f is bit f of log_filter (Error 1, Info 2, Debug 4): a mask of 5 ticks Error
            // and Debug.
            box->setChecked(t.log_filter & (1u << f));
            filter_boxes_[i][static_cast<std::size_t>(f)] = box;
            grid->addWidget(box, row, column + f, Qt::AlignCenter);
            // The clicked signal fires only on user clicks, so setChecked calls made by an All box
            // do not call update_all_boxes once per box.
            connect(box, &QCheckBox::clicked, this, &TasksDialog::update_all_boxes);
        }
    }
    auto* save_button = new QPushButton(tr("Save"), this);
    save_button->setObjectName(QStringLiteral("save_button"));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->addButton(save_button, QDialogButtonBox::ActionRole);
    connect(save_button, &QPushButton::clicked, this, &TasksDialog::save);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* v = new QVBoxLayout(this);
    v->addLayout(grid);
    v->addWidget(buttons);
    // Brings the All boxes in line with the filters just loaded.
    update_all_boxes();
}

std::array<uint8_t, kTaskCount> TasksDialog::filters() const {
    // Rebuilds each task's mask from its three boxes, the reverse of the constructor: Error and
    // Debug ticked give 1 | 4 = 5.
    std::array<uint8_t, kTaskCount> f{};
    for (std::size_t i = 0; i < kTaskCount; ++i)
        for (std::size_t b = 0; b < 3; ++b)
            if (filter_boxes_[i][b]->isChecked()) f[i] = static_cast<uint8_t>(f[i] | (1u << b));
    return f;
}

void TasksDialog::update_all_boxes() {
    // task_all_boxes derives the three All states from the current masks.
    const auto all = task_all_boxes(filters());
    for (std::size_t b = 0; b < 3; ++b) all_boxes_[b]->setChecked(all[b]);
}

void TasksDialog::save() {
    // The masks for all tasks are sent together, and the dialog stays open after the result
    // message.
    const bool ok = set_tasks(*link_, filters()) == status::kOk;
    ui::message(this, "Save", ok ? "Settings saved" : "Failed to save settings");
}

// ---- Restart log ---------------------------------------------------------------------------------

void RestartLogDialog::run(QWidget* parent, const std::shared_ptr<HidLink>& link) {
    // The log is read before the dialog is built, and the dialog opens with whatever entries come
    // back.
    RestartLogDialog dialog(read_restart_log(*link), parent);
    ui::run_dialog(dialog);
}

RestartLogDialog::RestartLogDialog(const std::vector<RestartEntry>& entries, QWidget* parent) : QDialog(parent) {
    setWindowTitle(tr("Sensor Firmware Restart Log (last 10 restarts)"));
    // A cap of 0 keeps every entry returned.
    auto* model = new ui::RowModel(model_columns(kRestartColumns), 0, this);
    for (const RestartEntry& e : entries) {
        QStringList row;
        for (const auto& c : restart_cells(e)) row << ui::qs(c);
        model->append_row(std::move(row));
    }
    auto* list = ui::make_list_view(model, this);
    list->setObjectName(QStringLiteral("restart_list"));
    // Called after the rows are appended, so the widths fit their contents.
    ui::widen_columns_to_contents(list);
    auto* v = new QVBoxLayout(this);
    v->addWidget(list);
    resize(720, 320);
}

}  // namespace rivulet::gui
