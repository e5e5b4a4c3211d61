#include "render/scene_painter.h"

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QSvgGenerator>
#include <type_traits>

#include "util/text.h"

namespace rivulet::render {

namespace {

QColor colour(Rgb c) { return QColor(c.r, c.g, c.b); }

QString text_of(const std::string& text) {
    const std::string utf8 = display_utf8(text);
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

QFont font_of(const SceneFont& f) {
    QFont font(QString::fromStdString(f.family));
    font.setPixelSize(f.pixel_height);
    font.setWeight(static_cast<QFont::Weight>(f.weight));
    return font;
}

// A box's right and bottom are exclusive.
QRect rect_of(const SceneRect& r) { return QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1)); }

}  // namespace

void paint_scene(QPainter& painter, const Scene& scene) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.fillRect(rect_of(scene.background_rect), colour(scene.background));
    painter.setFont(font_of(scene.font));
    const QFontMetrics metrics(painter.font());
    for (const SceneItem& item : scene.items) {
        std::visit(
            [&](const auto& i) {
                using T = std::decay_t<decltype(i)>;
                if constexpr (std::is_same_v<T, SceneLine>) {
                    QPen pen(colour(i.colour));
                    pen.setWidth(i.width);
                    pen.setCapStyle(Qt::FlatCap);
                    painter.setPen(pen);
                    painter.drawLine(i.from.x, i.from.y, i.to.x, i.to.y);
                } else if constexpr (std::is_same_v<T, SceneCircle>) {
                    if (i.outline) {
                        QPen pen(colour(*i.outline));
                        pen.setWidth(i.outline_width);
                        painter.setPen(pen);
                    } else {
                        painter.setPen(Qt::NoPen);
                    }
                    painter.setBrush(colour(i.fill));
                    painter.drawEllipse(QPoint(i.centre.x, i.centre.y), i.radius, i.radius);
                    painter.setBrush(Qt::NoBrush);
                } else {
                    const QRect box = rect_of(i.box);
                    QString text = text_of(i.text);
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
    painter.restore();
}

bool save_scene(const Scene& scene, const QString& path) {
    if (path.endsWith(QStringLiteral(".svg"), Qt::CaseInsensitive)) {
        QSvgGenerator svg;
        svg.setFileName(path);
        svg.setSize(QSize(scene.width, scene.height));
        svg.setViewBox(QRect(0, 0, scene.width, scene.height));
        svg.setTitle(QStringLiteral("Rivulet chart"));
        QPainter painter;
        if (!painter.begin(&svg)) return false;
        paint_scene(painter, scene);
        return painter.end();
    }
    QImage image(scene.width, scene.height, QImage::Format_RGB32);
    image.fill(Qt::black);
    {
        QPainter painter(&image);
        paint_scene(painter, scene);
    }
    return image.save(path, "PNG");
}

}  // namespace rivulet::render
