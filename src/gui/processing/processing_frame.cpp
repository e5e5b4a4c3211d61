/*
 * Provides the shared machinery of the raw-data processing dialogs. open_raw_file lets the user
 * choose a raw file, opens it and judges its header. Free helpers build and read the parameter
 * edits and combos. ProcessingFrame shows the file path, the result table, the log, the progress
 * bar and the buttons. A run goes from process or process_batch to start, which creates a
 * ProcessingJob; the job's progress and end reach apply_progress and apply_end through a UiPoster.
 * set_busy switches the buttons and the locked widgets for the length of a run. apply_end keeps
 * the job's result list, which save then writes. process and process_batch do nothing while busy()
 * is true.
 */
#include "gui/processing/processing_frame.h"

#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTableView>
#include <QVBoxLayout>
#include <filesystem>

#include "gui/ui/dialogs.h"
#include "gui/ui/poster.h"
#include "gui/ui/row_model.h"
#include "gui/ui/widgets.h"
#include "processing/batch.h"
#include "processing/output_path.h"
#include "util/format.h"

namespace rivulet::gui {

namespace {

// The spec has a title, two filters and the default extension; initial_path is empty unless a
// proposed name is given.
ui::FileDialogSpec file_spec(const char* title, const char* const (&filters)[2], const QString& initial_path = {}) {
    return {QString::fromLatin1(title), {QString::fromLatin1(filters[0]), QString::fromLatin1(filters[1])},
            QString::fromLatin1(kFileDefaultExtension), initial_path};
}

std::vector<ui::RowModel::Column> model_columns(const std::vector<ResultColumn>& columns) {
    std::vector<ui::RowModel::Column> out;
    for (const auto& c : columns) out.push_back({ui::qs(c.heading), c.width});
    return out;
}

// Gives 0 when the size cannot be read; show_bytes then shows only the bytes read, with no
// fraction.
uint64_t size_of(const std::string& path) {
    std::error_code ec;
    const auto n = std::filesystem::file_size(path, ec);
    return ec ? 0 : static_cast<uint64_t>(n);
}

// A one-line label for a path: elided in its middle to the width it is given (it never widens its
// dialog), with the whole path as its tooltip.
class PathLabel : public QLabel {
public:
    // The Ignored horizontal policy lets the label shrink to any width, so a long path never
    // widens the dialog.
    explicit PathLabel(QWidget* parent) : QLabel(parent) {
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        setTextFormat(Qt::PlainText);
    }
    void set_path_text(const QString& text, const QString& path) {
        full_ = text;
        setToolTip(path);
        elide();
    }

protected:
    // The elided text depends on the width, so it is redone after each resize.
    void resizeEvent(QResizeEvent* e) override {
        QLabel::resizeEvent(e);
        elide();
    }

private:
    // full_ keeps the whole text, so every new elision starts from it and not from an already
    // elided text.
    void elide() { setText(fontMetrics().elidedText(full_, Qt::ElideMiddle, contentsRect().width())); }
    QString full_;
};

// The path as the C library opens it, and as a message shows it.
std::string native_path(const QString& path) { return QFile::encodeName(path).toStdString(); }

}  // namespace

std::optional<RawFileOpening> open_raw_file(QWidget* parent, const ChemistryTexts& texts,
                                            const std::function<HeaderInfo(LineReader&)>& read_header,
                                            const std::function<bool(uint8_t)>& type_accepted) {
    // An empty choice means the user cancelled, so no message is shown.
    const QString chosen = ui::open_file(parent, file_spec(kRawFileDialogTitle, kRawFileFilters));
    if (chosen.isEmpty()) return std::nullopt;
    RawFileOpening o;
    o.path = native_path(chosen);
    // The file is shared because the dialog's ProcessingFrame later runs the reader on the same
    // open file.
    o.file = std::make_shared<FileSource>(o.path);
    if (!o.file->is_open()) {
        ui::message(parent, texts.title, format(kCannotOpenFormat, native_path(chosen).c_str()), MessageButtons::Ok,
                    MessageIcon::Warning);
        return std::nullopt;
    }
    LineReader lines(*o.file);
    // The caller's lambda fills its own header object from the lines; only the info comes back
    // here.
    const HeaderInfo info = read_header(lines);
    // A read error is checked before the verdict, so a partly read header is never judged.
    if (lines.read_error()) {
        ui::message(parent, texts.io_caption, kIoErrorText, MessageButtons::Ok, MessageIcon::Warning);
        return std::nullopt;
    }
    // enter_by_hand opens the dialog empty after an information message; wrong_type refuses the
    // file; fill opens the dialog with the header's values.
    switch (header_verdict(info, type_accepted(info.chemistry_type))) {
        case HeaderVerdict::enter_by_hand:
            ui::message(parent, texts.title, texts.no_header, MessageButtons::Ok, MessageIcon::Information);
            o.fill = false;
            break;
        case HeaderVerdict::wrong_type:
            ui::message(parent, texts.title, wrong_type_text(texts.name), MessageButtons::Ok, MessageIcon::Warning);
            return std::nullopt;
        case HeaderVerdict::fill: o.fill = true; break;
    }
    return o;
}

QLineEdit* state_edit(QWidget* parent) {
    auto* e = new QLineEdit(parent);
    // The validator allows 0 to 10 digits and an empty text; limits on the value are left to the
    // code that reads the entry.
    e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,10}")), e));
    e->setMaximumWidth(90);
    return e;
}

QLineEdit* real_edit(QWidget* parent) {
    auto* e = new QLineEdit(parent);
    e->setMaximumWidth(120);
    return e;
}

// This form stores the caption and marks the edit red while its text is not a real number. The
// connection's context is the edit itself, and mark() runs once so an empty start shows red.
QLineEdit* real_edit(QWidget* parent, const QString& caption) {
    QLineEdit* e = real_edit(parent);
    e->setProperty("caption", caption);
    auto mark = [e] { ui::set_red(e, !real_from_entry(ui::latin1(e->text()))); };
    QObject::connect(e, &QLineEdit::textChanged, e, mark);
    mark();
    return e;
}

// The shown text and the exact value are stored together; read_real returns the value only while
// the text still matches.
void fill_real(QLineEdit* edit, float value, const std::string& text) {
    const QString shown = ui::qs(text);
    edit->setText(shown);
    edit->setProperty("filled_text", shown);
    edit->setProperty("filled_value", value);
}

std::optional<float> read_real(const QLineEdit* edit) {
    const QVariant filled = edit->property("filled_text");
    const auto typed = real_from_entry(ui::latin1(edit->text()));
    // The header's value only for a text that is a number: a header's "nan" is refused as typed.
    if (typed && filled.isValid() && filled.toString() == edit->text())
        return edit->property("filled_value").toFloat();
    // Any other text is parsed as typed. For example, an edit filled as "1.5" and left alone
    // returns the stored float, while a typed "1.50" is parsed again; text that is not a number
    // gives nullopt.
    return typed;
}

// Disabled edits are skipped. The first problem is shown under the dialog's window title, and the
// function then returns false.
bool check_reals(QWidget* dialog, const std::vector<const QLineEdit*>& edits) {
    for (const QLineEdit* e : edits) {
        if (!e->isEnabled()) continue;
        const auto problem =
            real_entry_problem(ui::latin1(e->property("caption").toString()), ui::latin1(e->text()));
        if (!problem) continue;
        ui::message(dialog, ui::latin1(dialog->windowTitle()), *problem, MessageButtons::Ok, MessageIcon::Warning);
        return false;
    }
    return true;
}

// A value the combo lacks is added as an item labelled with the number, so a header value such as
// sensor version 3 still shows as "3".
void select_or_add(QComboBox* combo, int value) {
    if (combo->findData(value) < 0) combo->addItem(QString::number(value), value);
    ui::select_combo_value(combo, value);
}

// The combo is cleared and then refilled with channels 0–7, with "None"
// (NutrientParams::kNoMonitor) first when asked for.
void fill_channel_combo(QComboBox* combo, bool with_none) {
    combo->clear();
    if (with_none) combo->addItem(QStringLiteral("None"), NutrientParams::kNoMonitor);
    for (int c = 0; c <= 7; ++c) combo->addItem(QString::number(c), c);
}

ProcessingFrame::ProcessingFrame(const char* io_caption, std::vector<ResultColumn> columns, std::size_t save_columns,
                                 bool with_process, QWidget* parent)
    : QWidget(parent), io_caption_(io_caption), save_columns_(save_columns), list_(std::move(columns)) {
    setObjectName(QStringLiteral("processing_frame"));
    raw_file_ = new PathLabel(this);
    raw_file_->setObjectName(QStringLiteral("raw_file_label"));
    // The result view is capped at ResultList::kMaxRows rows and the log at kLogCap rows.
    results_ = new ui::RowModel(model_columns(list_.columns()), ResultList::kMaxRows, this);
    result_view_ = ui::make_list_view(results_, this);
    result_view_->setObjectName(QStringLiteral("results"));
    log_ = new ui::RowModel({{tr("Processing Log"), 80}}, kLogCap, this);
    log_view_ = ui::make_list_view(log_, this);
    log_view_->setObjectName(QStringLiteral("log"));
    log_view_->horizontalHeader()->hide();

    progress_ = new QProgressBar(this);
    progress_->setObjectName(QStringLiteral("progress"));
    // A range of 0–1000 gives tenth-of-a-percent steps, matching the bytes × 1000 / total that
    // show_bytes computes.
    progress_->setRange(0, 1000);
    progress_->setValue(0);
    progress_->setTextVisible(true);
    progress_->setFormat(QString());
    cancel_ = new QPushButton(tr("Cancel"), this);
    cancel_->setObjectName(QStringLiteral("cancel_button"));
    cancel_->setToolTip(tr("Stop processing the file"));
    // The Process button exists only with with_process; every later use tests process_ before
    // touching it.
    if (with_process) process_ = new QPushButton(tr("Process"), this);
    save_ = new QPushButton(tr("Save"), this);
    save_->setObjectName(QStringLiteral("save_button"));
    close_ = new QPushButton(tr("Close"), this);
    close_->setObjectName(QStringLiteral("close_button"));

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(progress_, 1);
    buttons->addWidget(cancel_);
    buttons->addSpacing(16);
    if (process_) buttons->addWidget(process_);
    buttons->addWidget(save_);
    buttons->addWidget(close_);

    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->addWidget(raw_file_);
    v->addWidget(result_view_, 3);
    v->addWidget(new QLabel(tr("Processing Log"), this));
    v->addWidget(log_view_, 1);
    v->addLayout(buttons);

    if (process_) {
        process_->setObjectName(QStringLiteral("process_button"));
        process_->setDefault(true);
        connect(process_, &QPushButton::clicked, this, &ProcessingFrame::process_clicked);
    }
    connect(save_, &QPushButton::clicked, this, &ProcessingFrame::save);
    connect(cancel_, &QPushButton::clicked, this, &ProcessingFrame::cancel);
    // Closing and stopping a run are wired only when the parent is a QDialog.
    if (auto* dialog = qobject_cast<QDialog*>(parent)) {
        connect(close_, &QPushButton::clicked, dialog, &QDialog::reject);
        // Closed while a run goes on (the window's close box, Escape): the run is stopped.
        connect(dialog, &QDialog::finished, this, [this] {
            job_.reset();
            set_busy(false);
        });
    }
    // The frame starts idle, with Save off until a run ends whose verdict enables it.
    set_busy(false);
    save_->setEnabled(false);
}

ProcessingFrame::~ProcessingFrame() = default;

// Setting a file puts the frame back in single-file mode, with that file as the only raw path for
// save and progress.
void ProcessingFrame::set_file(std::shared_ptr<FileSource> file, const std::string& path) {
    file_ = std::move(file);
    path_ = path;
    raw_paths_ = {path};
    batch_ = false;
    show_raw_file(QFile::decodeName(path.c_str()), path);
}

void ProcessingFrame::show_raw_file(const QString& text, const std::string& path) {
    static_cast<PathLabel*>(raw_file_)->set_path_text(text, QFile::decodeName(path.c_str()));
}

void ProcessingFrame::set_heading(std::size_t column, const std::string& heading, int width) {
    // A column past the list's count is ignored.
    if (column >= list_.columns().size()) return;
    list_.set_heading(column, heading);
    results_->set_column(static_cast<int>(column), ui::qs(heading), width);
    ui::RowModel::apply_widths(result_view_, *results_);
}

// Busy turns off Process, Close and Save, turns on Cancel and locks the widgets in locked_. Going
// idle does not turn Save back on; apply_end decides that.
void ProcessingFrame::set_busy(bool busy) {
    if (process_) process_->setEnabled(!busy);
    close_->setEnabled(!busy);
    cancel_->setEnabled(busy);
    if (busy) save_->setEnabled(false);
    for (QWidget* w : locked_) w->setEnabled(!busy);
}

void ProcessingFrame::show_bytes(uint64_t bytes) {
    // Small files count in kB, so that their progress does not read "0.0 of 0.0".
    const bool mb = std::max(bytes, total_bytes_) >= 1024 * 1024;
    // Example: total 500 kB and 250 kB read gives a kB unit, a bar value of
    // 250·1024·1000/(500·1024) = 500 and the text "250.0 of 500.0 kB read".
    const double unit = mb ? 1024.0 * 1024.0 : 1024.0;
    const QString unit_name = mb ? tr("MB") : tr("kB");
    // With an unknown total the bar stays at 0 and only the bytes read are shown.
    if (total_bytes_ == 0) {
        progress_->setValue(0);
        progress_->setFormat(tr("%1 %2 read").arg(bytes / unit, 0, 'f', 1).arg(unit_name));
        return;
    }
    // The bytes are clamped to the total so the bar never goes past 1000.
    const uint64_t shown = std::min(bytes, total_bytes_);
    progress_->setValue(static_cast<int>(shown * 1000 / total_bytes_));
    progress_->setFormat(
        tr("%1 of %2 %3 read").arg(shown / unit, 0, 'f', 1).arg(total_bytes_ / unit, 0, 'f', 1).arg(unit_name));
}

void ProcessingFrame::fit_columns() {
    // The columns' widths are a minimum: a cell text that is wider (a time) widens its column.
    ui::widen_columns_to_contents(result_view_);
}

void ProcessingFrame::process(Reader reader) {
    // The log is cleared for each run; the result table is cleared in start.
    if (busy() || !file_) return;
    log_->clear();
    auto file = file_;
    start(
        [file, path = path_, reader = std::move(reader)](ProcessingJob::Context& ctx) {
            // WatchedSource reports the bytes read through ctx.watch. The file is rewound because
            // its header was already read when it was opened. A failed rewind or a failed reader
            // ends the run as not completed.
            WatchedSource watched(*file, ctx.watch);
            LineReader lines(watched);
            if (!lines.rewind() || !reader(lines, ctx.list, ctx.log)) return false;
            log_if_no_results(ctx.log, ctx.list.added(), path);
            return true;
        },
        size_of(path_), [](const JobEnd& end) { return EndVerdict{end.completed, !end.completed && !end.cancelled}; });
}

void ProcessingFrame::process_batch(std::vector<std::string> paths) {
    if (busy()) return;
    raw_paths_ = paths;
    batch_ = true;
    // Progress runs over all files: each file's bytes count after those of the files before it.
    auto offsets = std::make_shared<std::vector<uint64_t>>();
    uint64_t total = 0;
    for (const auto& p : paths) {
        offsets->push_back(total);
        total += size_of(p);
    }
    auto outcome = std::make_shared<BatchOutcome>();
    start(
        [paths = std::move(paths), offsets, outcome](ProcessingJob::Context& ctx) {
            *outcome = run_nutrient_batch(paths, ctx.list, ctx.log, [&](std::size_t file, uint64_t bytes) {
                // ctx.item tells apply_progress which file to name in the path label.
                ctx.item = file;
                return ctx.watch((*offsets)[file] + bytes);
            });
            // The body counts as successful unless the batch was cancelled.
            return !outcome->cancelled;
        },
        total,
        [outcome](const JobEnd&) {
            // Save follows the batch outcome, and any file that ended with a read error raises the
            // read-error message.
            EndVerdict v{outcome->save_enabled, false};
            for (const auto& f : outcome->files)
                if (f.status == BatchFileStatus::read_error) v.read_error = true;
            // The file the cancel stopped reads as a read error; it is not one.
            if (outcome->cancelled) v.read_error = false;
            return v;
        });
}

void ProcessingFrame::start(ProcessingJob::Body body, uint64_t total_bytes,
                            std::function<EndVerdict(const JobEnd&)> judge) {
    // The total is stored before show_bytes(0), so the first display already uses it.
    total_bytes_ = total_bytes;
    set_busy(true);
    show_bytes(0);
    // Every run starts from an empty list: a chemistry's reader empties it, and a batch dialog
    // runs once.
    results_->clear();
    // A new job replaces job_. Its callbacks are posted to the UI through a UiPoster, and the
    // judge turns the job's end into the save and read-error verdict.
    job_ = std::make_unique<ProcessingJob>(
        list_.columns(), std::move(body), [poster = ui::UiPoster(this)](std::function<void()> fn) { poster.post(std::move(fn)); },
        [this](JobProgress& p) { apply_progress(p); },
        [this, judge = std::move(judge)](JobEnd& end) { apply_end(end, judge(end)); });
}

void ProcessingFrame::apply_progress(const JobProgress& p) {
    // In a batch the label names the current file with a 1-based number, as in "File 2 of 5: ...".
    if (batch_ && p.item < raw_paths_.size()) {
        const std::string& path = raw_paths_[p.item];
        const QString shown = QFile::decodeName(path.c_str());
        show_raw_file(tr("File %1 of %2: %3").arg(p.item + 1).arg(raw_paths_.size()).arg(shown), path);
    }
    if (!p.rows.empty()) {
        // Columns are fitted to their contents only when the first rows arrive, not on every later
        // batch of rows.
        const bool first = results_->rowCount() == 0;
        std::vector<QStringList> rows;
        rows.reserve(p.rows.size());
        for (const auto& cells : p.rows) {
            QStringList row;
            row.reserve(static_cast<qsizetype>(cells.size()));
            for (const auto& c : cells) row << ui::qs(c);
            rows.push_back(std::move(row));
        }
        results_->append_rows(std::move(rows));
        if (first) fit_columns();
    }
    if (!p.log.empty()) {
        std::vector<QStringList> lines;
        lines.reserve(p.log.size());
        for (const std::string& l : p.log) lines.push_back({ui::qs(l)});
        log_->append_rows(std::move(lines));
        // The log follows its newest line.
        log_view_->scrollToBottom();
    }
    show_bytes(p.bytes);
    emit progressed();
}

void ProcessingFrame::apply_end(JobEnd& end, const EndVerdict& verdict) {
    // job_ is reset first, so busy() is already false when set_busy runs and when finished is
    // emitted.
    job_.reset();
    // Save writes what the run kept, under the headings the list shows now.
    const auto columns = list_.columns();
    list_ = std::move(end.list);
    list_.set_columns(columns);
    set_busy(false);
    // A cancelled run adds the cancelled line to the log; a finished run sets the bar to its full
    // total.
    if (end.cancelled) {
        log_->append_row({QString::fromLatin1(kCancelledText)});
        log_view_->scrollToBottom();
    } else {
        show_bytes(total_bytes_);
    }
    save_->setEnabled(verdict.enable_save);
    if (verdict.read_error) ui::message(this, io_caption_, kIoErrorText, MessageButtons::Ok, MessageIcon::Warning);
    emit finished();
}

void ProcessingFrame::cancel() {
    // Cancel only asks the job to stop; the end still arrives through apply_end.
    if (job_) job_->cancel();
}

void ProcessingFrame::save() {
    const QString proposed =
        raw_paths_.empty() ? QString() : QFile::decodeName(processed_output_name(raw_paths_.front()).c_str());
    const QString chosen = ui::save_file(this, file_spec(kSaveDialogTitle, kSaveFilters, proposed));
    if (chosen.isEmpty()) return;
    const std::string path = native_path(chosen);
    // An output path that names one of the run's raw files is refused, so the raw data is not
    // written over.
    if (raw_file_named_by(path, raw_paths_)) {
        ui::message(this, kSaveCaption, format(kOutputIsRawFormat, path.c_str()), MessageButtons::Ok,
                    MessageIcon::Warning);
        return;
    }
    if (!save_processed_output(path, list_, save_columns_)) {
        ui::message(this, kSaveCaption, format(kSaveFailedFormat, path.c_str()), MessageButtons::Ok,
                    MessageIcon::Warning);
        return;
    }
    // The saved message is shown only when the list has rows; an empty list is saved without a
    // message.
    if (list_.size() > 0)
        ui::message(this, kSaveCaption, format(kSavedFormat, path.c_str()), MessageButtons::Ok,
                    MessageIcon::Information);
}

}  // namespace rivulet::gui
