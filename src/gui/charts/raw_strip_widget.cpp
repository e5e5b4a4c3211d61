/*
 * Paints the raw strip chart straight from the shared live ring. On every paint it asks the
 * options callback for the view's settings and adds the point where the left button is held. The
 * held point follows the mouse while the left button is down and is cleared on release, and each
 * change repaints. Saving writes the scene at the widget's current size to the chosen file.
 */
#include "gui/charts/raw_strip_widget.h"

#include <QContextMenuEvent>
#include <QFile>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

#include "gui/charts/graph_files.h"
#include "render/scene_painter.h"
#include "gui/ui/dialogs.h"

namespace rivulet::gui {

RawStripWidget::RawStripWidget(std::shared_ptr<LiveRing> ring, std::function<RawStripOptions()> options,
                               QWidget* parent)
    : QWidget(parent), ring_(std::move(ring)), options_(std::move(options)) {
    setObjectName(QStringLiteral("raw_strip_chart"));
    setMinimumSize(200, 150);
    setCursor(Qt::ArrowCursor);
}

Scene RawStripWidget::scene_at(int w, int h) const {
    // Without a callback, the default options are used.
    RawStripOptions o = options_ ? options_() : RawStripOptions{};
    // The held point overrides whatever the callback returned for it.
    o.held_mouse = held_;
    // With no ring, an empty span of records is drawn.
    if (!ring_) return raw_strip_scene(w, h, std::span<const RawRecord>(), o);
    return raw_strip_scene(w, h, *ring_, ring_->feeding(), o);
}

void RawStripWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    render::paint_scene(painter, scene_at(width(), height()));
}

void RawStripWidget::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const QPoint p = event->position().toPoint();
    held_ = ScenePoint{p.x(), p.y()};
    update();
}

void RawStripWidget::mouseMoveEvent(QMouseEvent* event) {
    // A move counts only while the left button is down.
    if (!(event->buttons() & Qt::LeftButton)) return;
    const QPoint p = event->position().toPoint();
    held_ = ScenePoint{p.x(), p.y()};
    update();
}

void RawStripWidget::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    held_.reset();
    update();
}

// Unlike the processed chart, the right button opens this menu directly.
void RawStripWidget::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    menu.addAction(tr("Save Graph As..."), this, &RawStripWidget::save_graph_as);
    menu.exec(event->globalPos());
}

void RawStripWidget::save_graph_as() {
    const QString path = ui::save_file(this, graph_file_spec(QStringLiteral("raw_graph")));
    if (path.isEmpty()) return;
    if (!render::save_scene(scene_at(width(), height()), path))
        ui::message(this, "Save Graph", "Unable to write " + QFile::encodeName(path).toStdString(),
                    MessageButtons::Ok, MessageIcon::Warning);
}

}  // namespace rivulet::gui
