#pragma once
// "PROCESSED OUTPUT" as a graph: the sensor's processed records as points (platform time, value)
// on the processed chart, read by the view's own thread (back to back, then every second), with
// "Reset Graph", "Save Graph As..." and the "Sensor Control" group.
#include <QWidget>
#include <memory>
#include <utility>

#include "gui/views/hosted_view.h"
#include "link/hid_link.h"
#include "monitor/stream_reader.h"

namespace rivulet::gui {

class ProcessedChartWidget;

class ProcessedGraphView : public QWidget, public HostedView {
    Q_OBJECT
public:
    ProcessedGraphView(std::shared_ptr<HidLink> link, uint32_t flags, QWidget* parent = nullptr,
                       std::chrono::milliseconds period = std::chrono::milliseconds(1000));
    ~ProcessedGraphView() override;

    void connection_flags(uint32_t flags) override;
    void refresh_view() override;
    SensorControlGroup* sensor_control() override { return control_; }
    bool save_graph() override;

    ProcessedChartWidget* chart() const { return chart_; }

signals:
    // Points were added to the chart (tests wait on it).
    void points_added();

private:
    std::shared_ptr<HidLink> link_;
    SensorControlGroup* control_;
    ProcessedChartWidget* chart_;
    std::unique_ptr<StreamReader<std::pair<uint32_t, double>>> reader_;
};

}  // namespace rivulet::gui
