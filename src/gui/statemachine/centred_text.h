#pragma once
// One line of large text drawn centred on the dialog's button background: black, or grey when the
// widget is disabled. The editor's state number and the clock display.
#include <QWidget>

namespace rivulet::gui {

class CentredText : public QWidget {
    Q_OBJECT
public:
    CentredText(int pixel_height, QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const { return text_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    QFont font_;
};

}  // namespace rivulet::gui
