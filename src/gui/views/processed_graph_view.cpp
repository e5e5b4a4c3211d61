/*
 * Builds the processed-output graph view: the sensor control group and a display group in the side
 * panel, with the processed chart beside them. A stream reader decodes each processed record into
 * a (platform time, value) pair on its own thread. It hands batches through a poster to the
 * user-interface thread, where they are added to the chart, which is then repainted. The chart's
 * chemistry is taken from the control group's configuration at creation and follows each later
 * chemistry read.
 */
#include "gui/views/processed_graph_view.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "gui/charts/processed_chart_widget.h"
#include "gui/ui/poster.h"
#include "gui/views/raw_text_view.h"
#include "gui/views/sensor_control.h"
#include "monitor/processed_record.h"

namespace rivulet::gui {

ProcessedGraphView::ProcessedGraphView(std::shared_ptr<HidLink> link, uint32_t flags, QWidget* parent,
                                       std::chrono::milliseconds period)
    : QWidget(parent), link_(std::move(link)) {
    control_ = new SensorControlGroup(link_, flags, this);
    auto* display = new QGroupBox(tr("Display Control"), this);
    auto* reset = new QPushButton(tr("Reset Graph"), display);
    reset->setObjectName(QStringLiteral("reset_graph"));
    reset->setToolTip(tr("Show every point again, as before any zoom"));
    auto* save = new QPushButton(tr("Save Graph As..."), display);
    save->setObjectName(QStringLiteral("save_graph"));
    save->setToolTip(tr("Save the graph as shown, as a PNG or SVG file"));
    auto* dv = new QVBoxLayout(display);
    dv->addWidget(reset);
    dv->addWidget(save);

    chart_ = new ProcessedChartWidget(this);
    // config() is empty when no chemistry was read; the chart's chemistry is then left untouched
    // until a chemistry_read arrives.
    if (control_->config()) chart_->set_chemistry(control_->config()->chemistry_type);

    auto* h = new QHBoxLayout(this);
    h->addWidget(make_view_panel(tr("PROCESSED OUTPUT"), {control_, display}, this));
    h->addWidget(chart_, 1);

    connect(reset, &QPushButton::clicked, chart_, &ProcessedChartWidget::reset_zoom);
    connect(save, &QPushButton::clicked, this, &ProcessedGraphView::save_graph);
    connect(control_, &SensorControlGroup::refresh_requested, this, &ProcessedGraphView::refresh_view);
    connect(control_, &SensorControlGroup::chemistry_read, this,
            [this](const ChemistryConfig& c) { chart_->set_chemistry(c.chemistry_type); });

    const ui::UiPoster poster(this);
    // Unlike the text views, no pause flag is passed (nullptr), and no Pause box exists here.
    reader_ = std::make_unique<StreamReader<std::pair<uint32_t, double>>>(
        link_, processed_output_stream(), period, nullptr,
        [](const uint8_t* p) {
            // Runs on the reader thread for each record; only the platform time and value of the
            // record are kept as the point.
            const ProcessedRecord r = ProcessedRecord::from_bytes(p);
            return std::make_pair(r.platform_time, r.value);
        },
        [poster](std::function<void()> fn) { poster.post(std::move(fn)); },
        [this](std::vector<std::pair<uint32_t, double>> points) {
            // Runs on the user-interface thread through the poster, so the chart is only ever
            // touched there; all points of a batch are added before a single repaint.
            for (const auto& [t, v] : points) chart_->chart().add_point(t, v);
            chart_->update();
            emit points_added();
        });
}

// The reader is stopped in the destructor body, which runs before the QWidget base deletes the
// chart child that its callback writes to.
ProcessedGraphView::~ProcessedGraphView() { reader_->stop(); }

void ProcessedGraphView::connection_flags(uint32_t flags) { control_->connection_flags(flags); }

void ProcessedGraphView::refresh_view() { control_->refresh_view(); }

// This view always has a graph, so it always reports true after opening the chart's save dialog.
bool ProcessedGraphView::save_graph() {
    chart_->save_graph_as();
    return true;
}

}  // namespace rivulet::gui
