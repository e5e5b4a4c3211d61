/*
 * Runs the sensor configuration report dialog. The constructor builds a progress label, a
 * one-column list and a disabled Save button, then starts a BackgroundTask that calls
 * build_config_report on the shared link. The worker posts section progress and the finished
 * report back through a UiPoster, and each posted call checks the read number it captured against
 * read_id_. Because give_up_read raises that number, anything a stopped read still posts is
 * dropped. show_report stores the lines, lists them and enables Save, and copy_selection and save
 * both work from the stored lines_ rather than from the list's text.
 */
#include "gui/app/report_window.h"

#include <QAction>
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>

#include "gui/ui/dialogs.h"
#include "gui/ui/poster.h"
#include "gui/ui/row_model.h"
#include "gui/ui/widgets.h"
#include "report/config_report.h"
#include "util/worker.h"

namespace rivulet::gui {

// The window lives on this stack frame and run_dialog blocks until it closes, so its destructor
// gives up any read still running before run returns.
void ReportWindow::run(QWidget* parent, const std::shared_ptr<HidLink>& link) {
    ReportWindow window(link, parent);
    ui::run_dialog(window);
}

ReportWindow::ReportWindow(std::shared_ptr<HidLink> link, QWidget* parent)
    : QDialog(parent), link_(std::move(link)), report_name_(kReportDefaultName) {
    setWindowTitle(QString::fromLatin1(report_text::kWindowTitle));
    setObjectName(QStringLiteral("report_window"));
    setModal(true);

    progress_ = new QLabel(this);
    progress_->setObjectName(QStringLiteral("progress"));

    rows_ = new ui::RowModel({{tr("Sensor Configuration"), 90}}, 0, this);
    list_ = ui::make_list_view(rows_, this);
    list_->setObjectName(QStringLiteral("report_list"));
    list_->horizontalHeader()->hide();
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    // The minimum height is thirty default row heights, so about thirty report lines show without
    // scrolling.
    list_->setMinimumHeight(list_->verticalHeader()->defaultSectionSize() * 30);
    connect(list_, &QWidget::customContextMenuRequested, this, &ReportWindow::show_context_menu);

    save_ = new QPushButton(QString::fromLatin1(report_text::kSave), this);
    save_->setObjectName(QStringLiteral("save_button"));
    save_->setAutoDefault(false);
    save_->setEnabled(false);  // until there is a report to save
    connect(save_, &QPushButton::clicked, this, &ReportWindow::save);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(progress_, 1);
    buttons->addWidget(save_);
    auto* v = new QVBoxLayout(this);
    v->addWidget(list_, 1);
    v->addLayout(buttons);
    // Wide enough for the sections' rules; the longer lines (the thermistors') scroll.
    const int rule = list_->fontMetrics().horizontalAdvance(
        QString(static_cast<qsizetype>(kReportRuleWidth) + 4, QLatin1Char('=')));
    // The width is the larger of two values, the rule text (kReportRuleWidth plus four '=' in the
    // list's font) and the header's length, plus 60. The height stays the size hint's.
    resize(std::max(rule, list_->horizontalHeader()->length()) + 60, sizeHint().height());

    // The first section's progress text shows before the worker has reported anything.
    show_section(1, kReportSections);
    const ui::UiPoster poster(this);
    // The first read gets id 1. Any later give_up_read raises read_id_ past it, so the id checks
    // inside the posted calls then fail for this read.
    const uint64_t id = ++read_id_;
    // The posted calls name `this`: the poster runs them only while the window exists, and the
    // read's number keeps those of a read given up from being shown.
    task_ = std::make_unique<BackgroundTask>([this, poster, id, link = link_](std::stop_token stop) {
        ReportOptions options;
        options.stop = std::move(stop);
        options.progress = [this, poster, id](int section, int total) {
            poster.post([this, id, section, total] {
                if (id == read_id_) show_section(section, total);
            });
        };
        // This runs on the worker thread. An empty result posts nothing, so the window keeps its
        // last progress text and Save stays disabled.
        const std::optional<ConfigReport> report = build_config_report(*link, options);
        if (!report) return;
        // The report is copied into the posted call because the local optional is gone by the time
        // the GUI thread runs it.
        poster.post([this, id, report = *report] {
            if (id == read_id_) show_report(report);
        });
    });
}

ReportWindow::~ReportWindow() { give_up_read(); }

void ReportWindow::give_up_read() {
    // The worker stops before its next command; one still waiting for a reply is let go and
    // finishes on its own with the link it shares, showing nothing.
    ++read_id_;
    // read_id_ is raised even when there is no task, so calls already posted but not yet run are
    // dropped too.
    if (!task_) return;
    task_->request_stop();
    // The wait is zero, so closing the dialog never blocks on a worker that is still inside a
    // command.
    task_->stop(std::chrono::milliseconds(0));
    task_.reset();
}

void ReportWindow::show_section(int section, int total) {
    progress_->setText(ui::qs(report_progress_text(section, total)));
}

void ReportWindow::show_report(const ConfigReport& report) {
    // The worker has delivered its result, so releasing the task here leaves give_up_read nothing
    // to stop later.
    task_.reset();
    lines_ = report_lines(report);
    report_name_ = report.name;
    std::vector<QStringList> rows;
    rows.reserve(lines_.size());
    // Each report line becomes a one-cell row. lines_ keeps the strings as read, and qs converts
    // them only for display.
    for (const auto& line : lines_) rows.push_back({ui::qs(line)});
    rows_->append_rows(std::move(rows));
    ui::widen_columns_to_contents(list_);
    progress_->clear();
    save_->setEnabled(true);
    emit report_ready();
}

void ReportWindow::show_context_menu(const QPoint& pos) {
    // With nothing selected, no menu appears.
    if (!list_->selectionModel()->hasSelection()) return;
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("context_menu"));
    // The menu is heap-allocated and shown without blocking through popup, so it deletes itself
    // when closed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction* copy = menu->addAction(QString::fromLatin1(report_text::kCopy));
    copy->setObjectName(QStringLiteral("copy_action"));
    connect(copy, &QAction::triggered, this, &ReportWindow::copy_selection);
    menu->popup(list_->viewport()->mapToGlobal(pos));
}

void ReportWindow::copy_selection() {
    QModelIndexList selected = list_->selectionModel()->selectedRows();
    if (selected.isEmpty()) return;
    std::sort(selected.begin(), selected.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    std::vector<std::string> lines;
    for (const QModelIndex& index : selected)
        if (index.row() < static_cast<int>(lines_.size()))
            lines.push_back(lines_[static_cast<std::size_t>(index.row())]);
    QGuiApplication::clipboard()->setText(ui::qs(report_clipboard_text(lines)));
}

void ReportWindow::save() {
    ui::FileDialogSpec spec;
    spec.title = QString::fromLatin1(report_text::kSaveTitle);
    spec.filters = {QString::fromLatin1(report_text::kSaveFilter)};
    spec.default_suffix = QString::fromLatin1(report_text::kSaveSuffix);
    // The proposed file name comes from the report's name, which stays kReportDefaultName until a
    // report has been shown.
    spec.initial_path = ui::qs(report_file_name(report_name_));
    const QString path = ui::save_file(this, spec);
    if (path.isEmpty()) return;
    // encodeName turns the path into the local 8-bit file-system encoding for the std::string
    // write.
    if (!write_report_file(QFile::encodeName(path).toStdString(), lines_))
        ui::message(this, report_text::kSaveCaption, report_text::kCannotWrite, MessageButtons::Ok,
                    MessageIcon::Warning);
}

void ReportWindow::done(int result) {
    // The read is given up before the base class closes the dialog, so Escape, the close button
    // and any result all stop the worker first.
    give_up_read();
    QDialog::done(result);
}

}  // namespace rivulet::gui
