/*
 * Draws the processed chart and turns mouse input into chart actions. Every paint asks chart_ for
 * a scene at the widget's size and paints it. A left press is held in pressed_ until the mouse
 * either moves past the start-drag distance, which begins a zoom drag with the mouse grabbed, or
 * is released, which picks the pressed point (the second pick with shift). A right click zooms
 * out, and saving renders the current scene to the chosen file.
 */
#include "gui/charts/processed_chart_widget.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFile>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

#include "gui/charts/graph_files.h"
#include "render/scene_painter.h"
#include "gui/ui/dialogs.h"

namespace rivulet::gui {

namespace {
ScenePoint point_of(const QPoint& p) { return {p.x(), p.y()}; }
}  // namespace

ProcessedChartWidget::ProcessedChartWidget(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("processed_chart"));
    setMinimumSize(200, 150);
    setMouseTracking(false);
    setCursor(Qt::ArrowCursor);
}

void ProcessedChartWidget::add_point(uint32_t time, double value) {
    chart_.add_point(time, value);
    update();
}

void ProcessedChartWidget::reset_zoom() {
    chart_.reset_zoom();
    update();
}

void ProcessedChartWidget::set_chemistry(uint8_t chemistry_type) {
    chart_.refresh_view(chemistry_type);
    update();
}

Scene ProcessedChartWidget::scene_now() { return chart_.scene(width(), height()); }

Scene ProcessedChartWidget::scene_at(int w, int h) {
    Scene s = chart_.scene(w, h);
    // The points' screen positions must stay those of the screen, for picking.
    chart_.scene(width(), height());
    return s;
}

void ProcessedChartWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    render::paint_scene(painter, chart_.scene(width(), height()));
}

void ProcessedChartWidget::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) {
        // The widget repaints only when zoom_out reports a change.
        if (chart_.zoom_out()) update();
        return;
    }
    if (event->button() != Qt::LeftButton) return;
    pressed_ = event->position().toPoint();
    // Shift is read at the press, not at the release, so letting go of shift before the button
    // still makes a second pick.
    shift_ = event->modifiers() & Qt::ShiftModifier;
}

void ProcessedChartWidget::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton)) return;
    const QPoint p = event->position().toPoint();
    if (pressed_ && !chart_.dragging()) {
        // Example: with a drag distance of 10, a move of 3 right and 4 down (Manhattan length 7)
        // is still a click.
        if ((p - *pressed_).manhattanLength() < QApplication::startDragDistance()) return;
        // If the chart refuses to start a drag, pressed_ stays set, so later moves try again and a
        // release without a drag picks as a click.
        if (!chart_.begin_drag(point_of(*pressed_))) return;
        // Grabbing the mouse keeps move and release events coming even after the pointer leaves
        // the widget.
        grabMouse();
    }
    if (chart_.dragging()) {
        chart_.drag_to(point_of(p));
        update();
    }
}

void ProcessedChartWidget::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const QPoint p = event->position().toPoint();
    if (chart_.dragging()) {
        releaseMouse();
        const ZoomResult r = chart_.end_drag(point_of(p));
        update();
        // Only a refused zoom shows a message; every other outcome just repaints.
        if (r.outcome == ZoomOutcome::Refused) ui::message(this, r.caption, r.message);
    } else if (pressed_) {
        if (shift_)
            chart_.pick_second(point_of(*pressed_));
        else
            chart_.pick(point_of(*pressed_));
        update();
    }
    // pressed_ is cleared on every left release, so later moves without a fresh press cannot start
    // a drag.
    pressed_.reset();
}

void ProcessedChartWidget::contextMenuEvent(QContextMenuEvent* event) {
    // The right button zooms out; the menu comes with the keyboard's menu key or shift+right click.
    if (event->reason() == QContextMenuEvent::Mouse && !(event->modifiers() & Qt::ShiftModifier)) return;
    QMenu menu(this);
    menu.addAction(tr("Save Graph As..."), this, &ProcessedChartWidget::save_graph_as);
    menu.exec(event->globalPos());
}

void ProcessedChartWidget::save_graph_as() {
    const QString path = ui::save_file(this, graph_file_spec(QStringLiteral("processed_graph")));
    if (path.isEmpty()) return;
    // The file gets the scene at the widget's current size, so it matches what is on screen.
    if (!render::save_scene(scene_now(), path))
        ui::message(this, "Save Graph", "Unable to write " + QFile::encodeName(path).toStdString(),
                    MessageButtons::Ok, MessageIcon::Warning);
}

}  // namespace rivulet::gui
