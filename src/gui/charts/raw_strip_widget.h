#pragma once
// The raw strip chart on screen: the newest records of the live ring, one per pixel column, with
// the options its view decides. It keeps no data of its own; repaint() draws what the ring holds.
#include <QWidget>
#include <functional>
#include <memory>

#include "chart/raw_strip.h"
#include "monitor/live_ring.h"

namespace rivulet::gui {

class RawStripWidget : public QWidget {
    Q_OBJECT
public:
    // `options` is asked at every paint (the view's check boxes and thermistor calibrations).
    RawStripWidget(std::shared_ptr<LiveRing> ring, std::function<RawStripOptions()> options, QWidget* parent = nullptr);

    Scene scene_at(int width, int height) const;
    void save_graph_as();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    std::shared_ptr<LiveRing> ring_;
    std::function<RawStripOptions()> options_;
    std::optional<ScenePoint> held_;
};

}  // namespace rivulet::gui
