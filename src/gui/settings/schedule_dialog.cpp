/*
 * Edits the sensor's measurement schedule. run loads it and builds the dialog only on success. The
 * widgets only display a ScheduleControls and read one back. The schedule_* helpers decide the
 * contents and enabling, and each call gets the version kept from the loaded schedule. A radio or
 * stop-box click reads the form, transforms it with a helper and refills it. Save sends the form
 * and refills from the result.
 */
#include "gui/settings/schedule_dialog.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QTimeEdit>
#include <QVBoxLayout>

#include "gui/ui/dialogs.h"
#include "gui/ui/widgets.h"

namespace rivulet::gui {

namespace {

QDateEdit* date_picker(QWidget* parent) {
    auto* d = new QDateEdit(parent);
    d->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    d->setCalendarPopup(true);
    // The seconds of a schedule's times are unsigned 32-bit.
    d->setDateRange(QDate(1970, 1, 1), QDate(2106, 2, 7));
    return d;
}

QTimeEdit* time_picker(QWidget* parent) {
    auto* t = new QTimeEdit(parent);
    t->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    return t;
}

// The fields are copied straight into QDate and QTime. The start and stop pickers are each set as
// a date-and-time pair from one CalendarTime.
void set_pickers(QDateEdit* date, QTimeEdit* time, const CalendarTime& t) {
    date->setDate(QDate(t.year, t.month, t.day));
    time->setTime(QTime(t.hour, t.minute, t.second));
}

CalendarTime read_pickers(const QDateEdit* date, const QTimeEdit* time) {
    const QDate d = date->date();
    const QTime t = time->time();
    // The separate date and time pickers are joined back into one CalendarTime, with fields in
    // year-to-second order.
    return CalendarTime{d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second()};
}

QLineEdit* interval_edit(QWidget* parent) {
    auto* e = new QLineEdit(parent);
    // Accepts zero to six digits, so at most 999999, and empty text is allowed. The validator is
    // parented to the edit, so it is deleted with it.
    e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,6}")), e));
    e->setFixedWidth(60);
    return e;
}

}  // namespace

void ScheduleDialog::run(QWidget* parent, const std::shared_ptr<HidLink>& link) {
    ui::Messages msgs(parent);
    const auto schedule = schedule_load(*link, msgs);
    if (!schedule) return;
    ScheduleDialog dialog(link, *schedule, parent);
    ui::run_dialog(dialog);
}

ScheduleDialog::ScheduleDialog(std::shared_ptr<HidLink> link, const MeasurementSchedule& schedule, QWidget* parent)
    : QDialog(parent), link_(std::move(link)), version_(schedule.version) {
    setWindowTitle(QString::fromLatin1(schedule_text::kTitle));
    auto* explanation = new QLabel(QString::fromLatin1(schedule_text::kExplanation), this);
    explanation->setWordWrap(true);

    start_date_ = date_picker(this);
    start_date_->setObjectName(QStringLiteral("start_date"));
    start_time_ = time_picker(this);
    start_time_->setObjectName(QStringLiteral("start_time"));

    // The three radios share the group box as parent, so Qt's auto-exclusivity lets only one be
    // checked at a time.
    auto* after = new QGroupBox(tr("After that, measure:"), this);
    continuously_ = new QRadioButton(tr("Continuously"), after);
    continuously_->setObjectName(QStringLiteral("continuously"));
    every_hours_ = new QRadioButton(tr("Every"), after);
    every_hours_->setObjectName(QStringLiteral("every_hours"));
    every_minutes_ = new QRadioButton(tr("Every"), after);
    every_minutes_->setObjectName(QStringLiteral("every_minutes"));
    hours_ = interval_edit(after);
    hours_->setObjectName(QStringLiteral("hours"));
    minutes_ = interval_edit(after);
    minutes_->setObjectName(QStringLiteral("minutes"));
    // Row 0 puts "Continuously" across three columns. The stretch in column 3 keeps the radios,
    // edits and unit labels packed to the left.
    auto* after_grid = new QGridLayout(after);
    after_grid->addWidget(continuously_, 0, 0, 1, 3);
    after_grid->addWidget(every_hours_, 1, 0);
    after_grid->addWidget(hours_, 1, 1);
    after_grid->addWidget(new QLabel(tr("Hours"), after), 1, 2);
    after_grid->addWidget(every_minutes_, 2, 0);
    after_grid->addWidget(minutes_, 2, 1);
    after_grid->addWidget(new QLabel(tr("Minutes"), after), 2, 2);
    after_grid->setColumnStretch(3, 1);

    stop_enabled_ = new QCheckBox(tr("Enable Stop Time"), this);
    stop_enabled_->setObjectName(QStringLiteral("stop_enabled"));
    stop_date_ = date_picker(this);
    stop_date_->setObjectName(QStringLiteral("stop_date"));
    stop_time_ = time_picker(this);
    stop_time_->setObjectName(QStringLiteral("stop_time"));
    save_ = new QPushButton(tr("Save"), this);
    save_->setObjectName(QStringLiteral("save_button"));
    save_->setDefault(true);

    auto* start = new QGridLayout;
    start->addWidget(new QLabel(tr("Start measuring at:"), this), 0, 0);
    start->addWidget(start_date_, 0, 1);
    start->addWidget(start_time_, 0, 2);
    start->setColumnStretch(3, 1);
    auto* stop = new QGridLayout;
    stop->addWidget(stop_enabled_, 0, 0, 1, 3);
    stop->addWidget(new QLabel(tr("Stop Measuring After:"), this), 1, 0);
    stop->addWidget(stop_date_, 1, 1);
    stop->addWidget(stop_time_, 1, 2);
    stop->setColumnStretch(3, 1);

    auto* v = new QVBoxLayout(this);
    v->addWidget(explanation);
    v->addLayout(start);
    v->addWidget(after);
    v->addLayout(stop);
    v->addWidget(save_, 0, Qt::AlignRight);
    setMinimumWidth(440);

    // These handlers use clicked rather than toggled, so the setChecked calls in fill_schedule do
    // not fire them again and cause recursion.
    connect(continuously_, &QRadioButton::clicked, this, [this] { choose_interval(kIntervalContinuously); });
    connect(every_hours_, &QRadioButton::clicked, this, [this] { choose_interval(kIntervalHours); });
    connect(every_minutes_, &QRadioButton::clicked, this, [this] { choose_interval(kIntervalMinutes); });
    connect(stop_enabled_, &QCheckBox::clicked, this, [this](bool ticked) {
        // The ticked state is passed along with the form read back, so the helper can rebuild the
        // stop fields for it.
        fill_schedule(schedule_toggle_stop(read_schedule(), version_, ticked));
    });
    // textChanged also fires on the setText calls in fill_schedule, which is why update_enabling
    // checks filling_.
    connect(hours_, &QLineEdit::textChanged, this, &ScheduleDialog::update_enabling);
    connect(minutes_, &QLineEdit::textChanged, this, &ScheduleDialog::update_enabling);
    connect(save_, &QPushButton::clicked, this, &ScheduleDialog::save);

    fill_schedule(schedule_fill_controls(schedule));
}

void ScheduleDialog::fill_schedule(const ScheduleControls& c) {
    // While this flag is set, update_enabling returns early, so the form is never judged
    // half-filled. The call at the end then runs it once on the finished form.
    filling_ = true;
    set_pickers(start_date_, start_time_, c.start);
    continuously_->setChecked(c.radio == kIntervalContinuously);
    every_hours_->setChecked(c.radio == kIntervalHours);
    every_minutes_->setChecked(c.radio == kIntervalMinutes);
    hours_->setText(ui::qs(c.hours_text));
    minutes_->setText(ui::qs(c.minutes_text));
    stop_enabled_->setChecked(c.stop_enabled);
    set_pickers(stop_date_, stop_time_, c.stop);
    filling_ = false;
    update_enabling();
}

ScheduleControls ScheduleDialog::read_schedule() const {
    ScheduleControls c;
    c.start = read_pickers(start_date_, start_time_);
    // If no radio is checked, the form reads as continuous.
    c.radio = every_hours_->isChecked()     ? kIntervalHours
              : every_minutes_->isChecked() ? kIntervalMinutes
                                            : kIntervalContinuously;
    c.hours_text = ui::latin1(hours_->text());
    c.minutes_text = ui::latin1(minutes_->text());
    c.stop_enabled = stop_enabled_->isChecked();
    c.stop = read_pickers(stop_date_, stop_time_);
    return c;
}

void ScheduleDialog::update_enabling() {
    if (filling_) return;
    // Enabling is worked out fresh from the current contents on every call, so nothing here keeps
    // state between edits.
    const ScheduleEnabling e = schedule_enabling(read_schedule(), version_);
    stop_date_->setEnabled(e.stop_pickers);
    stop_time_->setEnabled(e.stop_pickers);
    hours_->setEnabled(e.hours_edit);
    minutes_->setEnabled(e.minutes_edit);
    ui::set_red(hours_, e.hours_red);
    ui::set_red(minutes_, e.minutes_red);
    save_->setEnabled(e.save);
}

void ScheduleDialog::choose_interval(uint8_t kind) {
    fill_schedule(schedule_choose_interval(read_schedule(), version_, kind));
}

void ScheduleDialog::save() {
    ui::Messages msgs(this);
    // When schedule_save returns nothing, the form is left as typed.
    if (const auto refilled = schedule_save(*link_, msgs, read_schedule(), version_)) fill_schedule(*refilled);
}

}  // namespace rivulet::gui
