/*
 * Provides the side panel shared by the views, and the raw-output list view. The list view never
 * reads the link for its rows. Instead, a periodic worker asks a feeder over the live ring what is
 * new, passing the pause state. It then posts the formatted rows to the user-interface thread,
 * where the model is cleared if asked, rows are appended and the list is scrolled to the bottom.
 */
#include "gui/views/raw_text_view.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollBar>
#include <QTableView>
#include <QVBoxLayout>

#include "gui/ui/dialogs.h"
#include "gui/ui/poster.h"
#include "gui/ui/row_model.h"
#include "gui/ui/widgets.h"
#include "gui/views/sensor_control.h"
#include "monitor/raw_list.h"

namespace rivulet::gui {

// Stacks a bold title at 1.6 times the label font over the given groups in a fixed-width column;
// the closing stretch keeps them at the top.
QWidget* make_view_panel(const QString& title, std::initializer_list<QWidget*> groups, QWidget* parent) {
    constexpr int kPanelWidth = 220;
    auto* panel = new QWidget(parent);
    panel->setFixedWidth(kPanelWidth);
    auto* v = new QVBoxLayout(panel);
    auto* label = new QLabel(title, panel);
    label->setObjectName(QStringLiteral("view_title"));
    QFont f = label->font();
    f.setPointSizeF(f.pointSizeF() * 1.6);
    f.setBold(true);
    // A long title ("PROCESSED OUTPUT") is made smaller rather than cut at the panel's edge.
    const QMargins margins = v->contentsMargins();
    const int room = kPanelWidth - margins.left() - margins.right() - 2;
    const int wide = QFontMetrics(f).horizontalAdvance(title);
    // The font is scaled by room over width; for example, 200 pixels of room and a title 250 wide
    // scale it by 0.8.
    if (wide > room) f.setPointSizeF(f.pointSizeF() * room / wide);
    label->setFont(f);
    v->addWidget(label);
    for (QWidget* g : groups) v->addWidget(g);
    v->addStretch(1);
    return panel;
}

namespace {
std::vector<ui::RowModel::Column> raw_columns() {
    std::vector<ui::RowModel::Column> cols;
    for (const auto& c : kRawColumns) cols.push_back({ui::qs(c.title), c.width_chars, ui::qs(c.sample)});
    return cols;
}
}  // namespace

RawTextView::RawTextView(std::shared_ptr<HidLink> link, std::shared_ptr<LiveRing> ring, uint32_t flags,
                         QWidget* parent, std::chrono::milliseconds period)
    : QWidget(parent) {
    control_ = new SensorControlGroup(link, flags, this);
    auto* display = new QGroupBox(tr("Display Control"), this);
    pause_ = new QCheckBox(tr("Pause Display"), display);
    pause_->setObjectName(QStringLiteral("pause"));
    (new QVBoxLayout(display))->addWidget(pause_);
    // The model's row cap is the feeder's kListCap.
    model_ = new ui::RowModel(raw_columns(), RawListFeeder::kListCap, this);
    list_ = ui::make_list_view(model_, this);
    list_->setObjectName(QStringLiteral("raw_list"));

    auto* h = new QHBoxLayout(this);
    h->addWidget(make_view_panel(tr("RAW OUTPUT"), {control_, display}, this));
    h->addWidget(list_, 1);

    // The lambda captures the shared flag rather than this, so it writes the same atomic the
    // worker reads.
    connect(pause_, &QCheckBox::toggled, this, [p = paused_](bool on) { p->store(on); });
    connect(control_, &SensorControlGroup::refresh_requested, this, &RawTextView::refresh_view);
    connection_flags(flags);

    // The display thread looks at the ring once a second and formats the rows; the list is filled
    // here, on the user-interface thread.
    auto feeder = std::make_shared<RawListFeeder>(std::move(ring));
    ui::UiPoster poster(this);
    display_ = std::make_unique<PeriodicWorker>(
        [feeder, poster, paused = paused_, this](const std::stop_token&) {
            RawListUpdate update = feeder->look(paused->load());
            // The update is moved into the posted task, so the model is touched only on the
            // user-interface thread; looked is emitted even when nothing was added.
            poster.post([this, update = std::move(update)]() mutable {
                if (update.clear) model_->clear();
                if (!update.rows.empty()) {
                    std::vector<QStringList> rows;
                    rows.reserve(update.rows.size());
                    for (const auto& cells : update.rows) {
                        QStringList row;
                        for (const auto& c : cells) row << ui::qs(c);
                        rows.push_back(std::move(row));
                    }
                    model_->append_rows(std::move(rows));
                    list_->scrollToBottom();
                }
                emit looked();
            });
        },
        period);
}

// The worker is stopped in the destructor body, before the QWidget base deletes the model and list
// that its posted tasks use.
RawTextView::~RawTextView() { display_->stop(); }

void RawTextView::connection_flags(uint32_t flags) {
    control_->connection_flags(flags);
    pause_->setEnabled(flags & kFlagConnected);
}

void RawTextView::refresh_view() { control_->refresh_view(); }

}  // namespace rivulet::gui
