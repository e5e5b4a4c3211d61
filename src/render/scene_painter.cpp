/*
 * Turns a chart Scene into QPainter calls and writes it to PNG or SVG files. paint_scene fills the
 * background and sets the scene font once. It then walks the items in order: lines are collected
 * into runs that share colour and width, and each run is drawn with one drawLines call. Any other
 * item first flushes the pending run, so the stacking order is kept, and is then drawn directly.
 * save_scene picks the output kind from the file name and paints through the same paint_scene,
 * inside a save/restore pair.
 */
#include "render/scene_painter.h"

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QSvgGenerator>
#include <QVector>
#include <optional>
#include <type_traits>
#include <utility>

#include "util/text.h"

namespace rivulet::render {

namespace {

QColor colour(Rgb c) { return QColor(c.r, c.g, c.b); }

QString text_of(const std::string& text) {
    const std::string utf8 = display_utf8(text);
    // The byte length is passed explicitly, so the conversion covers the whole string rather than
    // stopping at a null.
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

QFont font_of(const SceneFont& f) {
    QFont font(QString::fromStdString(f.family));
    font.setPixelSize(f.pixel_height);
    // The weight is cast straight to QFont::Weight, so scene weights must already be on Qt's
    // weight scale.
    font.setWeight(static_cast<QFont::Weight>(f.weight));
    return font;
}

// A box's right and bottom are exclusive.
QRect rect_of(const SceneRect& r) { return QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1)); }

}  // namespace

void paint_scene(QPainter& painter, const Scene& scene) {
    painter.save();
    // Antialiasing stays off for everything drawn here; restore() at the end gives the caller back
    // its own setting.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.fillRect(rect_of(scene.background_rect), colour(scene.background));
    painter.setFont(font_of(scene.font));
    // The metrics are taken once, from the scene font, and serve every text item's eliding; the
    // loop never changes the font.
    const QFontMetrics metrics(painter.font());
    // Consecutive lines of one pen (a channel's trace) go to the painter as one batch: setting a
    // pen and drawing line by line costs several times more.
    QVector<QLine> run;
    // Empty until the first line, so that line always starts a run; flush returns before reading
    // run_pen when no line is pending.
    std::optional<std::pair<Rgb, int>> run_pen;
    const auto flush = [&] {
        if (run.isEmpty()) return;
        QPen pen(colour(run_pen->first));
        pen.setWidth(run_pen->second);
        // Flat caps end each segment exactly at its endpoints, with no square cap reaching past
        // them by half the width.
        pen.setCapStyle(Qt::FlatCap);
        painter.setPen(pen);
        painter.drawLines(run);
        run.clear();
    };
    for (const SceneItem& item : scene.items) {
        if (const auto* line = std::get_if<SceneLine>(&item)) {
            const std::pair<Rgb, int> pen{line->colour, line->width};
            // Example: three red width-2 lines, then a blue width-2 line. The first three form one
            // run; the blue line flushes them as a single drawLines call and starts its own run.
            if (run_pen != pen) {
                flush();
                run_pen = pen;
            }
            run.append(QLine(line->from.x, line->from.y, line->to.x, line->to.y));
            continue;
        }
        // A circle or text ends the current run, so lines listed before it are painted beneath it.
        flush();
        std::visit(
            [&](const auto& i) {
                using T = std::decay_t<decltype(i)>;
                if constexpr (std::is_same_v<T, SceneCircle>) {
                    if (i.outline) {
                        QPen pen(colour(*i.outline));
                        pen.setWidth(i.outline_width);
                        painter.setPen(pen);
                    } else {
                        painter.setPen(Qt::NoPen);
                    }
                    painter.setBrush(colour(i.fill));
                    painter.drawEllipse(QPoint(i.centre.x, i.centre.y), i.radius, i.radius);
                    // The brush is cleared so the circle's fill does not carry over to later
                    // drawing.
                    painter.setBrush(Qt::NoBrush);
                } else if constexpr (std::is_same_v<T, SceneText>) {
                    const QRect box = rect_of(i.box);
                    QString text = text_of(i.text);
                    // With elide set, text wider than the box is cut to fit its width, with an
                    // ellipsis on the right.
                    if (i.elide) text = metrics.elidedText(text, Qt::ElideRight, box.width());
                    const Qt::Alignment h = i.align == HAlign::Left     ? Qt::AlignLeft
                                            : i.align == HAlign::Centre ? Qt::AlignHCenter
                                                                        : Qt::AlignRight;
                    painter.setPen(colour(i.colour));
                    painter.drawText(box, static_cast<int>(h | Qt::AlignVCenter | Qt::TextSingleLine), text);
                }
            },
            item);
    }
    // Draws the lines left pending after the last item.
    flush();
    painter.restore();
}

bool save_scene(const Scene& scene, const QString& path) {
    if (path.endsWith(QStringLiteral(".svg"), Qt::CaseInsensitive)) {
        QSvgGenerator svg;
        svg.setFileName(path);
        svg.setSize(QSize(scene.width, scene.height));
        // The view box equals the size, so scene coordinates map one to one onto SVG units.
        svg.setViewBox(QRect(0, 0, scene.width, scene.height));
        svg.setTitle(QStringLiteral("Rivulet chart"));
        QPainter painter;
        // Returns false when painting cannot begin on the generator; otherwise the result of end()
        // is returned.
        if (!painter.begin(&svg)) return false;
        paint_scene(painter, scene);
        return painter.end();
    }
    QImage image(scene.width, scene.height, QImage::Format_RGB32);
    // The image starts black before painting, so pixels outside background_rect are black.
    image.fill(Qt::black);
    {
        // The painter is scoped so that it has ended before the image is saved.
        QPainter painter(&image);
        paint_scene(painter, scene);
    }
    // The PNG format is given explicitly, so any name that does not end in ".svg" gets PNG data.
    return image.save(path, "PNG");
}

}  // namespace rivulet::render
