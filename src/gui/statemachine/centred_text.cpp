/*
 * Paints one line of text centred in a fixed pixel-height font. setText repaints only when the
 * text changes. sizeHint measures a sample date-and-time string while the text is empty, so the
 * widget has room before its first text arrives.
 */
#include "gui/statemachine/centred_text.h"

#include <QPainter>

namespace rivulet::gui {

CentredText::CentredText(int pixel_height, QWidget* parent) : QWidget(parent), font_(QStringLiteral("Arial")) {
    // Arial where it is installed, otherwise the nearest sans-serif face.
    font_.setStyleHint(QFont::SansSerif);
    font_.setPixelSize(pixel_height);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Button);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void CentredText::setText(const QString& text) {
    // Equal text returns early, so filling the same value again causes no repaint.
    if (text == text_) return;
    text_ = text;
    update();
}

QSize CentredText::sizeHint() const {
    const QFontMetrics m(font_);
    return {m.horizontalAdvance(text_.isEmpty() ? QStringLiteral("00/00/0000 00:00:00") : text_) + 16,
            m.height() + 8};
}

void CentredText::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setFont(font_);
    p.setPen(isEnabled() ? QColor(0, 0, 0) : QColor(150, 150, 150));
    p.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text_);
}

}  // namespace rivulet::gui
