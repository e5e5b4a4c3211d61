/*
 * Builds the raw-output graph view: eight channel check boxes with colour swatches, Platform Data,
 * Thermistor Temps, Pause and Save, beside a strip chart that is given the live ring. Nothing is
 * pushed to the chart. Instead, a timer repaints it every kRepaintMs unless paused, and the chart
 * calls options() for what to draw. Channel visibility and the two data boxes are written to the
 * view memory passed in. Thermistor calibrations are read over the link at creation and on
 * refresh, and the channel captions follow the sensor's chemistry.
 */
#include "gui/views/raw_graph_view.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "gui/charts/raw_strip_widget.h"
#include "gui/ui/dialogs.h"
#include "gui/views/raw_text_view.h"
#include "gui/views/sensor_control.h"
#include "settings/thermistors.h"
#include "util/format.h"

namespace rivulet::gui {

RawGraphView::RawGraphView(std::shared_ptr<HidLink> link, std::shared_ptr<LiveRing> ring,
                           std::function<PlatformSnapshot()> platform, uint32_t flags, ViewMemory& memory,
                           QWidget* parent)
    : QWidget(parent), link_(std::move(link)), platform_(std::move(platform)), memory_(memory) {
    control_ = new SensorControlGroup(link_, flags, this);

    auto* display = new QGroupBox(tr("Display Control"), this);
    auto* grid = new QGridLayout(display);
    // Row i of the grid holds channel i's box and swatch; rows 8 to 11 below are spanned by the
    // other controls.
    for (int i = 0; i < 8; ++i) {
        auto* box = new QCheckBox(tr("Channel %1").arg(i), display);
        box->setObjectName(QStringLiteral("channel_%1").arg(i));
        // Text and background share the channel colour, so the label shows a solid block two X
        // glyphs wide.
        auto* swatch = new QLabel(QStringLiteral("X"), display);
        const Rgb c = kChannelColours[static_cast<std::size_t>(i)];
        swatch->setStyleSheet(QStringLiteral("QLabel { color: rgb(%1,%2,%3); background: rgb(%1,%2,%3); }")
                                  .arg(c.r)
                                  .arg(c.g)
                                  .arg(c.b));
        swatch->setFixedWidth(swatch->fontMetrics().horizontalAdvance(QStringLiteral("XX")));
        swatch->setAlignment(Qt::AlignCenter);
        grid->addWidget(box, i, 0);
        grid->addWidget(swatch, i, 1);
        channels_[static_cast<std::size_t>(i)] = box;
    }
    platform_box_ = new QCheckBox(tr("Platform Data"), display);
    platform_box_->setObjectName(QStringLiteral("platform_data"));
    thermistor_box_ = new QCheckBox(tr("Thermistor Temps"), display);
    thermistor_box_->setObjectName(QStringLiteral("thermistor_temps"));
    pause_ = new QCheckBox(tr("Pause Display"), display);
    pause_->setObjectName(QStringLiteral("pause"));
    auto* save = new QPushButton(tr("Save Graph As..."), display);
    save->setObjectName(QStringLiteral("save_graph"));
    save->setToolTip(tr("Save the graph as shown, as a PNG or SVG file"));
    grid->addWidget(platform_box_, 8, 0, 1, 2);
    grid->addWidget(thermistor_box_, 9, 0, 1, 2);
    grid->addWidget(pause_, 10, 0, 1, 2);
    grid->addWidget(save, 11, 0, 1, 2);

    // The chart calls back into options(), so check box changes take effect on its next repaint
    // without being copied anywhere.
    chart_ = new RawStripWidget(std::move(ring), [this] { return options(); }, this);

    auto* h = new QHBoxLayout(this);
    h->addWidget(make_view_panel(tr("RAW OUTPUT"), {control_, display}, this));
    h->addWidget(chart_, 1);

    // Creation: the calibrations only after a good chemistry read, stopping at the first that
    // fails; the captions only when all three were read.
    const std::optional<ChemistryConfig>& config = control_->config();
    // Calibrations are read only when a chemistry configuration exists, and at creation a failure
    // is reported.
    if (config) read_thermistors(true);
    // Defaults from the chemistry (or none) are used only while the memory holds no visibility; a
    // later view built on the same memory reuses the stored choice.
    if (!memory_.channel_visible)
        memory_.channel_visible = raw_channel_defaults(config ? std::optional<uint8_t>(config->chemistry_type) : std::nullopt);
    for (std::size_t i = 0; i < 8; ++i) {
        channels_[i]->setChecked((*memory_.channel_visible)[i]);
        // Each box's index is captured by value; toggling writes the memory, then repaints the
        // chart.
        connect(channels_[i], &QCheckBox::toggled, this, [this, i](bool on) {
            (*memory_.channel_visible)[i] = on;
            chart_->update();
        });
    }
    platform_box_->setChecked(memory_.platform_data);
    thermistor_box_->setChecked(memory_.thermistor_temps);
    connect(platform_box_, &QCheckBox::toggled, this, [this](bool on) { memory_.platform_data = on; });
    connect(thermistor_box_, &QCheckBox::toggled, this, [this](bool on) { memory_.thermistor_temps = on; });
    connect(save, &QPushButton::clicked, this, &RawGraphView::save_graph);
    connect(control_, &SensorControlGroup::refresh_requested, this, &RawGraphView::refresh_view);
    connect(control_, &SensorControlGroup::chemistry_read, this,
            [this](const ChemistryConfig& c) { set_captions(c.chemistry_type); });
    // Run once here, so that the Pause box's enabled state matches the initial flags.
    connection_flags(flags);

    // A timer that is a child of the view, so it stops with it; a paused display simply skips the
    // repaint.
    repaint_ = new QTimer(this);
    connect(repaint_, &QTimer::timeout, this, [this] {
        if (!pause_->isChecked()) chart_->update();
    });
    repaint_->start(kRepaintMs);
}

// A failed read stores a default calibration at that index. With report_failure, the first failure
// shows a message and returns, leaving later entries unread. For example, a failure at index 1
// keeps index 0's new value, resets 1, and leaves 2 as before. Without report_failure, every index
// is tried silently.
void RawGraphView::read_thermistors(bool report_failure) {
    bool all = true;
    for (uint8_t i = 0; i < kThermistorCount; ++i) {
        ThermistorCalibration cal;
        if (get_thermistor_calibration(*link_, i, cal) == status::kOk) {
            thermistors_[i] = cal;
            continue;
        }
        thermistors_[i] = ThermistorCalibration{};
        all = false;
        if (report_failure) {
            // At creation the first failure is told and ends the reading.
            ui::message(this, format("Thermistor %u", i), format("Unable to get thermistor(%u) config", i));
            return;
        }
    }
    // Captions are set here only at creation and only when every read succeeded; on refresh they
    // follow chemistry_read instead.
    if (all && report_failure && control_->config()) set_captions(control_->config()->chemistry_type);
}

void RawGraphView::set_captions(uint8_t chemistry_type) {
    const auto captions = raw_channel_captions(chemistry_type);
    for (std::size_t i = 0; i < 8; ++i) channels_[i]->setText(QString::fromLatin1(captions[i]));
}

// Built fresh on each call from the boxes; a platform snapshot is taken only when Platform Data is
// checked and a source was given.
RawStripOptions RawGraphView::options() const {
    RawStripOptions o;
    for (std::size_t i = 0; i < 8; ++i) o.channel_visible[i] = channels_[i]->isChecked();
    o.platform_data = platform_box_->isChecked();
    if (o.platform_data && platform_) o.platform = platform_();
    o.thermistor_temps = thermistor_box_->isChecked();
    o.thermistors = thermistors_;
    return o;
}

void RawGraphView::connection_flags(uint32_t flags) {
    control_->connection_flags(flags);
    // Pause is enabled only while the connected bit is set in the flags.
    pause_->setEnabled(flags & kFlagConnected);
}

void RawGraphView::refresh_view() {
    control_->refresh_view();  // on success the captions follow (chemistry_read)
    read_thermistors(false);
}

bool RawGraphView::save_graph() {
    chart_->save_graph_as();
    return true;
}

}  // namespace rivulet::gui
