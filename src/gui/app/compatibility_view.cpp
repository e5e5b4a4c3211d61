/*
 * Builds the compatibility page: a bold title on the left, and on the right a verdict list above a
 * version-history list. The constructor asks the sensor for its firmware version once and passes
 * the text to compatibility_report. If the request does not return OK, it passes nothing. Both
 * lists are then filled from the report, each row in its own colour. When the report carries a
 * failure, a message is shown and the lists stay empty.
 */
#include "gui/app/compatibility_view.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QTableView>
#include <QVBoxLayout>

#include "firmware/compatibility.h"
#include "gui/ui/dialogs.h"
#include "gui/ui/row_model.h"
#include "gui/ui/widgets.h"
#include "link/identity.h"

namespace rivulet::gui {

namespace {
// Turns a report row colour into a QColor through its RGB triple, so the row model can paint the
// row.
QColor to_qcolor(RowColour c) {
    const Rgb rgb = row_rgb(c);
    return QColor(rgb.red, rgb.green, rgb.blue);
}
QString view_text(std::string_view s) { return ui::qs(s); }
}  // namespace

CompatibilityView::CompatibilityView(std::shared_ptr<HidLink> link, uint32_t flags, QWidget* parent)
    : QWidget(parent), flags_(flags) {
    auto* title = new QLabel(tr("COMPATIBILITY"), this);
    QFont f = title->font();
    f.setPointSizeF(f.pointSizeF() * 1.6);
    f.setBold(true);
    title->setFont(f);
    title->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    title->setFixedWidth(220);

    verdict_ = new ui::RowModel({{tr("Compatibility"), ui::chars_from_dbu(80)}}, 0, this);
    history_ = new ui::RowModel({{tr("Firmware Version"), ui::chars_from_dbu(16)},
                                 {tr("Date"), ui::chars_from_dbu(12)},
                                 {tr("Changes"), ui::chars_from_dbu(64)}},
                                0, this);
    auto* upper = ui::make_list_view(verdict_, this);
    upper->setObjectName(QStringLiteral("verdict"));
    auto* lower = ui::make_list_view(history_, this);
    lower->setObjectName(QStringLiteral("history"));
    auto* lists = new QVBoxLayout;
    lists->addWidget(upper, 1);
    lists->addWidget(lower, 1);
    auto* h = new QHBoxLayout(this);
    h->addWidget(title);
    h->addLayout(lists, 1);

    FirmwareVersion version;
    std::optional<std::string> text;
    // Any status other than OK leaves text empty, so the report is built with no version rather
    // than an unread one.
    if (get_firmware_version(*link, version) == status::kOk) text = version.text();
    const CompatibilityReport report = compatibility_report(text);
    // The early return also skips widening the history columns; the view stays laid out, only
    // empty.
    if (report.failure) {
        ui::message(this, report.failure->caption, report.failure->text);
        return;
    }
    for (const auto& line : report.verdict) verdict_->append_row({view_text(line.text)}, to_qcolor(line.colour));
    for (const auto& row : report.history)
        history_->append_row({view_text(row.name), view_text(row.date), view_text(row.change)}, to_qcolor(row.colour));
    // Only the history list is widened to its contents; the verdict keeps its single 80-character
    // column.
    ui::widen_columns_to_contents(lower);
}

}  // namespace rivulet::gui
