#pragma once
// The processed chart on screen: paints the chart's scene and forwards the mouse to it. A click
// marks the nearest point, shift-click a second one; a drag zooms along the axis it moves most on;
// a right click zooms out one level. Its context menu saves the graph as shown.
#include <QWidget>

#include "chart/processed_chart.h"

namespace rivulet::gui {

class ProcessedChartWidget : public QWidget {
    Q_OBJECT
public:
    explicit ProcessedChartWidget(QWidget* parent = nullptr);

    ProcessedChart& chart() { return chart_; }
    // chart_add_point: the point, then a repaint.
    void add_point(uint32_t time, double value);
    // chart_reset_zoom ("Reset Graph").
    void reset_zoom();
    // refresh_view: the chemistry's axis.
    void set_chemistry(uint8_t chemistry_type);
    // What is on screen now, at the widget's size, or at another size.
    Scene scene_now();
    Scene scene_at(int width, int height);
    // The save dialog, then the file ("Save Graph As...").
    void save_graph_as();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    ProcessedChart chart_;
    // A press waits to become a drag (it moves past the platform's drag distance) or a click.
    std::optional<QPoint> pressed_;
    bool shift_ = false;
};

}  // namespace rivulet::gui
