/*
 * Shows the sensor's clock as text supplied by a ClockDisplayWorker, and sets that clock either to
 * a date and time picked in two editors or to the PC's clock. The constructor builds the widgets,
 * connects the radio button and the Set Now button, fills the pickers with the local time and only
 * then creates the worker, whose text reaches the display through a UiPoster. Set Now passes the
 * radio choice and the picked time to clock_set_now, and wakes the worker only if that call
 * succeeds.
 */
#include "gui/settings/clock_dialog.h"

#include <QDateEdit>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QTimeEdit>
#include <QVBoxLayout>

#include "gui/statemachine/centred_text.h"
#include "gui/ui/dialogs.h"
#include "gui/ui/poster.h"
#include "settings/clock_schedule.h"

namespace rivulet::gui {

void ClockDialog::run(QWidget* parent, const std::shared_ptr<HidLink>& link) {
    ClockDialog dialog(link, parent);
    ui::run_dialog(dialog);
}

ClockDialog::ClockDialog(std::shared_ptr<HidLink> link, QWidget* parent) : QDialog(parent), link_(std::move(link)) {
    setWindowTitle(QString::fromLatin1(clock_text::kTitle));
    display_ = new CentredText(38, this);
    display_->setObjectName(QStringLiteral("display"));
    display_->setMinimumWidth(display_->sizeHint().width());

    auto* set_time = new QGroupBox(tr("Set Time"), this);
    to_this_date_ = new QRadioButton(QString::fromLatin1(clock_text::kToThisDate), set_time);
    to_this_date_->setObjectName(QStringLiteral("to_this_date"));
    to_this_date_->setToolTip(QString::fromLatin1(clock_text::kToThisDateTip));
    to_pc_clock_ = new QRadioButton(QString::fromLatin1(clock_text::kToPcClock), set_time);
    to_pc_clock_->setObjectName(QStringLiteral("to_pc_clock"));
    to_pc_clock_->setToolTip(QString::fromLatin1(clock_text::kToPcClockTip));
    date_ = new QDateEdit(set_time);
    date_->setObjectName(QStringLiteral("date"));
    date_->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    date_->setCalendarPopup(true);
    // The editor refuses any date outside this range.
    date_->setDateRange(QDate(1970, 1, 1), QDate(2106, 2, 7));
    time_ = new QTimeEdit(set_time);
    time_->setObjectName(QStringLiteral("time"));
    time_->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    set_now_ = new QPushButton(QString::fromLatin1(clock_text::kSetNow), this);
    set_now_->setObjectName(QStringLiteral("set_now_button"));
    set_now_->setToolTip(QString::fromLatin1(clock_text::kSetNowTip));
    // With auto-default off, pressing Enter in the dialog does not set the sensor's clock.
    set_now_->setAutoDefault(false);

    auto* pickers = new QHBoxLayout;
    pickers->addSpacing(20);
    pickers->addWidget(date_);
    pickers->addWidget(time_);
    pickers->addStretch(1);
    auto* group = new QVBoxLayout(set_time);
    group->addWidget(to_this_date_);
    group->addLayout(pickers);
    group->addWidget(to_pc_clock_);
    auto* v = new QVBoxLayout(this);
    v->addWidget(display_);
    v->addWidget(set_time);
    v->addWidget(set_now_, 0, Qt::AlignRight);

    // The two radio buttons share a parent, so Qt makes them exclusive. Checking either one
    // toggles to_this_date_, which means this single connection also covers the PC-clock choice.
    connect(to_this_date_, &QRadioButton::toggled, this, &ClockDialog::update_pickers);
    connect(set_now_, &QPushButton::clicked, this, &ClockDialog::set_now);
    to_this_date_->setChecked(true);
    fill_picked_time(local_now());
    update_pickers();

    const ui::UiPoster poster(this);
    // The worker is created last because its callback writes to display_, which must already
    // exist. The text is converted to a QString before posting, so the closure holds its own copy
    // and does not depend on the worker's reference.
    worker_ = std::make_unique<ClockDisplayWorker>(link_, [this, poster](const std::string& text) {
        poster.post([this, shown = ui::qs(text)] {
            display_->setText(shown);
            emit display_updated(shown);
        });
    });
}

// Defined here so that the unique_ptr can destroy the ClockDisplayWorker, which the header only
// forward-declares. worker_ is the last member, so it is destroyed before the child widgets that
// its callback touches.
ClockDialog::~ClockDialog() = default;

void ClockDialog::fill_picked_time(const CalendarTime& t) {
    date_->setDate(QDate(t.year, t.month, t.day));
    time_->setTime(QTime(t.hour, t.minute, t.second));
}

CalendarTime ClockDialog::read_picked_time() const {
    const QDate d = date_->date();
    const QTime t = time_->time();
    return CalendarTime{d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second()};
}

void ClockDialog::update_pickers() {
    const bool on = clock_pickers_enabled(to_this_date_->isChecked());
    date_->setEnabled(on);
    time_->setEnabled(on);
}

void ClockDialog::set_now() {
    ui::Messages msgs(this);
    // Only a successful set wakes the worker. On failure, clock_set_now reports through msgs and
    // the display carries on as before.
    if (clock_set_now(*link_, msgs, to_pc_clock_->isChecked(), read_picked_time())) worker_->wake();
}

}  // namespace rivulet::gui
