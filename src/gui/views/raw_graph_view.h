#pragma once
// "RAW OUTPUT" as a graph, the view shown after every connection: the raw strip chart of the newest
// records in the live ring, repainted ten times a second, with a check box and colour swatch per
// channel (captioned for the sensor's chemistry), "Platform Data", "Thermistor Temps", "Pause
// Display", "Save Graph As..." and the "Sensor Control" group.
#include <QWidget>
#include <array>
#include <functional>
#include <memory>

#include "chart/raw_strip.h"
#include "gui/views/hosted_view.h"
#include "gui/views/view_memory.h"
#include "link/hid_link.h"
#include "monitor/live_ring.h"

class QCheckBox;
class QTimer;

namespace rivulet::gui {

class RawStripWidget;

class RawGraphView : public QWidget, public HostedView {
    Q_OBJECT
public:
    RawGraphView(std::shared_ptr<HidLink> link, std::shared_ptr<LiveRing> ring, std::function<PlatformSnapshot()> platform,
                 uint32_t flags, ViewMemory& memory, QWidget* parent = nullptr);

    void connection_flags(uint32_t flags) override;
    void refresh_view() override;
    SensorControlGroup* sensor_control() override { return control_; }
    bool save_graph() override;

    // What the chart draws now (the check boxes, the platform data, the calibrations).
    RawStripOptions options() const;
    // Ten times a second the chart is repainted, unless the display is paused.
    static constexpr int kRepaintMs = 100;

private:
    void read_thermistors(bool report_failure);
    void set_captions(uint8_t chemistry_type);

    std::shared_ptr<HidLink> link_;
    std::function<PlatformSnapshot()> platform_;
    ViewMemory& memory_;
    std::array<ThermistorCalibration, 3> thermistors_{};
    SensorControlGroup* control_;
    std::array<QCheckBox*, 8> channels_{};
    QCheckBox* platform_box_;
    QCheckBox* thermistor_box_;
    QCheckBox* pause_;
    RawStripWidget* chart_;
    QTimer* repaint_;
};

}  // namespace rivulet::gui
