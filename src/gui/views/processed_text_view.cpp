/*
 * Builds the processed-output list view: the sensor control group and a display group with Pause,
 * Save and Clear, beside a row list with a fixed cap. A stream reader decodes processed records
 * into cell strings on its own thread, sharing the pause flag with the view. It delivers batches
 * through a poster to the user-interface thread, where they are appended and the list is scrolled
 * to the newest row. Column captions start from the control group's chemistry and are reapplied on
 * each chemistry read. Clear discards the reader, wipes the sensor's output, empties the list and
 * starts a new reader.
 */
#include "gui/views/processed_text_view.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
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
#include "processing/result_list.h"

namespace rivulet::gui {

namespace {

// Converts the fixed column descriptions into the row model's form, keeping title, width in
// characters and sample text, in column order.
std::vector<ui::RowModel::Column> model_columns(const std::array<ListColumn, kProcessedColumnCount>& columns) {
    std::vector<ui::RowModel::Column> out;
    for (const auto& c : columns) out.push_back({ui::qs(c.title), c.width_chars, ui::qs(c.sample)});
    return out;
}

// Texts for the save dialog and its messages; save_list replaces the spec's initial path with the
// remembered one on every call.
const ListFileTexts kSaveTexts{{QStringLiteral("Processed Results Output File"),
                                {QStringLiteral("CSV Files (*.csv)"), QStringLiteral("All Files (*.*)")},
                                QStringLiteral("csv"),
                                {}},
                               kSaveCaption,
                               kSavedFormat};

}  // namespace

ProcessedTextView::ProcessedTextView(std::shared_ptr<HidLink> link, uint32_t flags, ViewMemory& memory,
                                     QWidget* parent, std::chrono::milliseconds period)
    : QWidget(parent), link_(std::move(link)), memory_(memory), period_(period), columns_(processed_columns()) {
    control_ = new SensorControlGroup(link_, flags, this);
    auto* display = new QGroupBox(tr("Display Control"), this);
    pause_ = new QCheckBox(tr("Pause Display"), display);
    pause_->setObjectName(QStringLiteral("pause"));
    auto* save = new QPushButton(tr("Save"), display);
    save->setObjectName(QStringLiteral("save_button"));
    save->setToolTip(tr("Save sensor processed output from list to file on PC"));
    auto* clear = new QPushButton(tr("Clear"), display);
    clear->setObjectName(QStringLiteral("clear_button"));
    clear->setToolTip(tr("Clear all processed output from sensor"));
    auto* dv = new QVBoxLayout(display);
    dv->addWidget(pause_);
    dv->addWidget(save);
    dv->addWidget(clear);

    // Captions are set before the model is built, so it is created with them; without a
    // configuration the titles from processed_columns() stay.
    if (control_->config()) set_processed_captions(columns_, control_->config()->chemistry_type);
    model_ = new ui::RowModel(model_columns(columns_), kProcessedListCap, this);
    list_ = ui::make_list_view(model_, this);
    list_->setObjectName(QStringLiteral("processed_list"));

    auto* h = new QHBoxLayout(this);
    h->addWidget(make_view_panel(tr("PROCESSED OUTPUT"), {control_, display}, this));
    h->addWidget(list_, 1);

    // The flag lives behind a shared_ptr, so the reader thread reads the same atomic without
    // touching the widget.
    connect(pause_, &QCheckBox::toggled, this, [this](bool on) {
        paused_->store(on);
        if (!on && reader_) reader_->wake();  // what came meanwhile is read at once
    });
    connect(save, &QPushButton::clicked, this, &ProcessedTextView::save);
    connect(clear, &QPushButton::clicked, this, &ProcessedTextView::clear);
    connect(control_, &SensorControlGroup::refresh_requested, this, &ProcessedTextView::refresh_view);
    // After a new chemistry the titles change in columns_ first, then apply_columns pushes them
    // and their widths into the model and the table.
    connect(control_, &SensorControlGroup::chemistry_read, this, [this](const ChemistryConfig& c) {
        set_processed_captions(columns_, c.chemistry_type);
        apply_columns();
    });
    start_reader();
}

// Stops the reader thread before the QWidget base deletes the model and list its callback fills.
ProcessedTextView::~ProcessedTextView() {
    if (reader_) reader_->stop();
}

// Copies each column's title and width into the model by index, then resizes the table's columns
// from the model's widths.
void ProcessedTextView::apply_columns() {
    for (std::size_t i = 0; i < columns_.size(); ++i)
        model_->set_column(static_cast<int>(i), ui::qs(columns_[i].title), columns_[i].width_chars);
    ui::RowModel::apply_widths(list_, *model_);
}

// Builds the reader with the view's period and the shared pause flag; decoding runs on the reader
// thread, delivery on the user-interface thread through the poster.
void ProcessedTextView::start_reader() {
    const ui::UiPoster poster(this);
    reader_ = std::make_unique<StreamReader<ProcessedCells>>(
        link_, processed_output_stream(), period_, paused_,
        [](const uint8_t* p) { return processed_record_cells(ProcessedRecord::from_bytes(p)); },
        [poster](std::function<void()> fn) { poster.post(std::move(fn)); },
        [this](std::vector<ProcessedCells> items) {
            // Each record's cells become one QStringList row, and the whole batch is appended in
            // one call before scrolling and signalling.
            std::vector<QStringList> rows;
            rows.reserve(items.size());
            for (const auto& cells : items) {
                QStringList row;
                for (const auto& c : cells) row << ui::qs(c);
                rows.push_back(std::move(row));
            }
            model_->append_rows(std::move(rows));
            list_->scrollToBottom();
            emit rows_added();
        });
}

void ProcessedTextView::connection_flags(uint32_t flags) { control_->connection_flags(flags); }

void ProcessedTextView::refresh_view() { control_->refresh_view(); }

// All processed columns are written, and the chosen path is kept in memory_ rather than in the
// view.
void ProcessedTextView::save() {
    save_list(this, *model_, static_cast<int>(kProcessedColumnCount), kSaveTexts, memory_.processed_save_path);
}

// Nothing is stopped or wiped unless the user answers Yes.
void ProcessedTextView::clear() {
    if (ui::message(this, kClearCaption, kClearOutputQuestion, MessageButtons::YesNo, MessageIcon::Question) !=
        MessageAnswer::Yes)
        return;
    // The wipe never interleaves with a read of this view.
    reader_->stop();
    // The stopped reader is destroyed, so start_reader begins a new stream rather than continuing
    // the old one.
    reader_.reset();
    if (clear_output(*link_) != status::kOk)
        ui::message(this, kClearCaption, kClearOutputFailed, MessageButtons::Ok, MessageIcon::Warning);
    // Also after a failed wipe the list starts again empty: the new stream delivers the records the
    // sensor still holds from the first.
    model_->clear();
    // The new reader reuses period_ and the same paused_ flag, so a paused display stays paused
    // after Clear.
    start_reader();
}

}  // namespace rivulet::gui
