/*
 * Free helpers that move values between common Qt input widgets and the program's plain integer
 * and time types. Numbers are parsed strictly and saturated or clamped, combo entries carry an int
 * as item data, and the date and time pickers are driven in UTC. The list-view builder configures
 * a QTableView over a RowModel and sizes its columns from the model's column table;
 * widen_columns_to_contents can later grow them to fit the cells present.
 */
#include "gui/ui/widgets.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QHeaderView>
#include <QLineEdit>
#include <QTableView>
#include <QTimeEdit>
#include <QTimeZone>
#include <charconv>

#include "gui/ui/row_model.h"
#include "util/time.h"

namespace rivulet::ui {

uint64_t read_unsigned(const QString& text) {
    const QByteArray b = text.trimmed().toLatin1();
    uint64_t v = 0;
    // Only digits are accepted here: a sign, an empty string or trailing text such as "12a" gives
    // 0, while too many digits saturate at UINT64_MAX.
    auto [p, ec] = std::from_chars(b.data(), b.data() + b.size(), v);
    if (ec == std::errc::result_out_of_range) return UINT64_MAX;
    if (ec != std::errc() || p != b.data() + b.size()) return 0;
    return v;
}

uint32_t get_int_clamped(const QLineEdit* edit, uint32_t min, uint32_t max) {
    const uint64_t v = read_unsigned(edit->text());
    // When min equals max, the value is only capped to fit 32 bits: "5000000000" reads as
    // 4294967295.
    if (min == max) return static_cast<uint32_t>(std::min<uint64_t>(v, UINT32_MAX));
    return static_cast<uint32_t>(std::clamp<uint64_t>(v, min, max));
}

void fill_combo(QComboBox* combo, ComboEntries entries) {
    combo->clear();
    // Each label is read as Latin-1, and its int is stored as item data, which combo_value and
    // select_combo_value read back.
    for (const auto& [value, label] : entries) combo->addItem(QString::fromLatin1(label), value);
}

int combo_value(const QComboBox* combo) {
    const int i = combo->currentIndex();
    return i < 0 ? 0 : combo->itemData(i).toInt();
}

void select_combo_value(QComboBox* combo, int value) {
    const int i = combo->findData(value);
    // An unknown value falls back to the first entry, or to no selection (-1) when the combo is
    // empty.
    combo->setCurrentIndex(i >= 0 ? i : (combo->count() > 0 ? 0 : -1));
}

void set_utc_pickers(QDateEdit* date, QTimeEdit* time, uint32_t seconds) {
    const CalendarTime t = calendar_from_seconds(seconds);
    // The time spec is set before the values so that the pickers hold the given fields as UTC.
    date->setTimeSpec(Qt::UTC);
    time->setTimeSpec(Qt::UTC);
    date->setDate(QDate(t.year, t.month, t.day));
    time->setTime(QTime(t.hour, t.minute, t.second));
}

uint32_t read_utc_pickers(const QDateEdit* date, const QTimeEdit* time) {
    const QDate d = date->date();
    const QTime t = time->time();
    const int64_t s = seconds_from_calendar({d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second()});
    // The result is clamped to the uint32 range, so a negative count gives 0.
    return static_cast<uint32_t>(std::clamp<int64_t>(s, 0, UINT32_MAX));
}

void set_red(QWidget* widget, bool red) {
    QPalette p = widget->palette();
    // The normal colours come from the application palette for this widget, so calling with false
    // undoes an earlier red.
    const QColor normal = QApplication::palette(widget).color(QPalette::Text);
    p.setColor(QPalette::Text, red ? QColor(255, 0, 0) : normal);
    p.setColor(QPalette::WindowText, red ? QColor(255, 0, 0) : QApplication::palette(widget).color(QPalette::WindowText));
    widget->setPalette(p);
    // The state is also kept as the dynamic property "red", readable by anything holding the
    // widget.
    widget->setProperty("red", red);
}

QTableView* make_list_view(RowModel* model, QWidget* parent) {
    auto* v = new QTableView(parent);
    v->setModel(model);
    v->setSelectionBehavior(QAbstractItemView::SelectRows);
    v->setEditTriggers(QAbstractItemView::NoEditTriggers);
    v->setShowGrid(false);
    v->setWordWrap(false);
    v->verticalHeader()->hide();
    // Each row is the font height plus 4 pixels tall.
    v->verticalHeader()->setDefaultSectionSize(v->fontMetrics().height() + 4);
    v->horizontalHeader()->setHighlightSections(false);
    v->horizontalHeader()->setStretchLastSection(true);
    v->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Column widths are taken from the model's column table as it stands at this moment.
    RowModel::apply_widths(v, *model);
    return v;
}

}  // namespace rivulet::ui

namespace rivulet::ui {

void widen_columns_to_contents(QTableView* view) {
    const QAbstractItemView* items = view;  // where sizeHintForColumn is public
    // Only the cells present now are measured, so this is called after the rows are filled. The
    // max keeps any wider width already set.
    for (int c = 0; c < view->model()->columnCount(); ++c)
        view->setColumnWidth(c, std::max(view->columnWidth(c), items->sizeHintForColumn(c)));
}

}  // namespace rivulet::ui
