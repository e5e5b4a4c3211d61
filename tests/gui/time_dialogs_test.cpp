// The real-time clock and measurement schedule dialogs against the demo sensors.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimeEdit>

#include "gui/settings/clock_dialog.h"
#include "gui/settings/schedule_dialog.h"
#include "gui/statemachine/centred_text.h"
#include "gui_support.h"
#include "settings/clock_schedule.h"

using namespace rivulet;
using namespace rivulet::gui;
using namespace rivulet::testing;
using namespace std::chrono_literals;

namespace {

// Reads a date picker and a time picker into one CalendarTime, field by field, so that a test can
// compare both pickers in one expectation.
CalendarTime picked(const QDateEdit* d, const QTimeEdit* t) {
    return {d->date().year(), d->date().month(), d->date().day(), t->time().hour(), t->time().minute(),
            t->time().second()};
}

// The backend is declared first, so it is installed before the demo sensors exist and restored
// only after they are destroyed.
struct TimeDialogs : ::testing::Test {
    ScriptedDialogs dialogs;
    DemoSensors demo;
    // As an ASSERT inside a helper, a failed open returns only from this helper; the test body
    // goes on after it.
    void open(const char* path) { ASSERT_TRUE(demo.link->open(path, 1000)); }
    // The schedule the sensor holds now. A non-zero result from get_schedule fails the test and
    // returns the default-constructed schedule.
    MeasurementSchedule on_sensor() {
        MeasurementSchedule s;
        EXPECT_EQ(get_schedule(*demo.link, s), 0);
        return s;
    }
};

}  // namespace

TEST_F(TimeDialogs, ClockShowsTheSensorsTimeSetsItAndShowsErrorWhenTheLinkIsGone) {
    open("virtual:nitrate");
    // The expected display text is taken from the sensor before the dialog exists; the demo clock
    // moves only when a test steps it, so the dialog's first query should read the same text.
    const QString now = QString::fromStdString(clock_query_text(*demo.link));
    // Held by unique_ptr so that the test can time the dialog's destruction at its end.
    auto owned = std::make_unique<ClockDialog>(demo.link);
    ClockDialog& dialog = *owned;
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    // The 500 ms bound makes a dialog that waited for a timer tick before its first query fail.
    EXPECT_TRUE(
        eventually_with_events([&] { return named<CentredText>(dialog, "display")->text() == now; }, 500ms))
        << "the first query is made at once";

    EXPECT_TRUE(named<QRadioButton>(dialog, "to_this_date")->isChecked());
    EXPECT_TRUE(named<QDateEdit>(dialog, "date")->isEnabled());
    // Choosing the PC clock disables both pickers, and choosing a date enables them again.
    tick(named<QRadioButton>(dialog, "to_pc_clock"));
    EXPECT_FALSE(named<QDateEdit>(dialog, "date")->isEnabled());
    EXPECT_FALSE(named<QTimeEdit>(dialog, "time")->isEnabled());
    tick(named<QRadioButton>(dialog, "to_this_date"));
    EXPECT_TRUE(named<QTimeEdit>(dialog, "time")->isEnabled());
    EXPECT_EQ(named<QPushButton>(dialog, "set_now_button")->toolTip(), "Set the RTC time now");

    // "Set Now" with a picked time wakes the display at once, well before its next second.
    dialog.fill_picked_time(CalendarTime{2030, 6, 15, 12, 34, 56});
    QElapsedTimer t;
    t.start();
    QTest::mouseClick(named<QPushButton>(dialog, "set_now_button"), Qt::LeftButton);
    // The display formats a CalendarTime as dd/mm/yyyy hh:mm:ss, so {2030, 6, 15, 12, 34, 56}
    // shows as 15/06/2030 12:34:56.
    EXPECT_TRUE(eventually_with_events(
        [&] { return named<CentredText>(dialog, "display")->text() == "15/06/2030 12:34:56"; }, 2s));
    EXPECT_LT(t.elapsed(), 800);
    // A successful set shows no message.
    EXPECT_TRUE(dialogs.messages.empty());

    // With the link closed under the open dialog, the display's next query fails and it shows
    // ERROR within 2.5 s.
    demo.link->close();
    EXPECT_TRUE(eventually_with_events(
        [&] { return named<CentredText>(dialog, "display")->text() == "ERROR"; }, 2500ms));
    // A Set Now click on the closed link reports through the scripted backend as one Save message;
    // the default Ok answer returns at once, so the click does not block.
    QTest::mouseClick(named<QPushButton>(dialog, "set_now_button"), Qt::LeftButton);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].caption, "Save");
    EXPECT_EQ(dialogs.messages[0].text, "Failed to set RTC time");

    t.restart();
    owned.reset();
    EXPECT_LT(t.elapsed(), 200) << "closing waits for the display thread only briefly";
}

TEST_F(TimeDialogs, ScheduleVersion2OffersOnlyThirtyMinutes) {
    open("virtual:legacy");
    // The legacy demo sensor must report schedule version 2 for the rest of the test to check the
    // version-2 rules.
    ASSERT_EQ(on_sensor().version, 2);
    bool checked = false;
    // run() shows the dialog modally through the backend, so the checks run inside on_dialog while
    // the dialog is open; checked proves that the callback ran.
    dialogs.on_dialog = [&](QDialog& d) {
        auto* s = qobject_cast<ScheduleDialog*>(&d);
        EXPECT_TRUE(s);
        if (!s) return int(QDialog::Rejected);
        // On version 2, choosing every-minutes fixes the value at 30 and locks the field; the
        // hours field is emptied and locked too.
        tick(named<QRadioButton>(*s, "every_minutes"));
        EXPECT_EQ(named<QLineEdit>(*s, "minutes")->text(), "30");
        EXPECT_FALSE(named<QLineEdit>(*s, "minutes")->isEnabled());
        EXPECT_EQ(named<QLineEdit>(*s, "hours")->text(), "");
        EXPECT_FALSE(named<QLineEdit>(*s, "hours")->isEnabled());
        EXPECT_TRUE(named<QPushButton>(*s, "save_button")->isEnabled());
        // Save writes to the sensor and shows its message while the dialog is still open, so
        // returning Rejected afterwards does not undo it.
        QTest::mouseClick(named<QPushButton>(*s, "save_button"), Qt::LeftButton);
        checked = true;
        return int(QDialog::Rejected);
    };
    ScheduleDialog::run(nullptr, demo.link);
    ASSERT_TRUE(checked);
    const MeasurementSchedule s = on_sensor();
    EXPECT_EQ(s.interval_kind, kIntervalHalfHour);
    EXPECT_EQ(s.interval_value, 30);
    EXPECT_EQ(s.version, 2) << "sent back unchanged";
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].caption, "Save");
    // rfind with position 0 finds the text only at its start, so the expectation checks the
    // message's prefix and leaves the rest free.
    EXPECT_EQ(dialogs.messages[0].text.rfind("New schedule saved.\n\n", 0), 0u) << dialogs.messages[0].text;
}

TEST_F(TimeDialogs, ScheduleVersion3MinutesRedEntriesAndStopTime) {
    open("virtual:nitrate");
    const auto loaded = on_sensor();
    ASSERT_EQ(loaded.version, 3);
    // Built directly with the loaded schedule rather than through run(), so that the test drives
    // it without on_dialog.
    ScheduleDialog dialog(demo.link, loaded);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));

    // On version 3 the minutes are free: the field starts at 1 and stays editable.
    tick(named<QRadioButton>(dialog, "every_minutes"));
    EXPECT_EQ(named<QLineEdit>(dialog, "minutes")->text(), "1");
    EXPECT_TRUE(named<QLineEdit>(dialog, "minutes")->isEnabled());
    // 0 minutes is refused. The field gets the red property and Save is disabled; retyping 15
    // clears both.
    retype(named<QLineEdit>(dialog, "minutes"), "0");
    EXPECT_TRUE(named<QLineEdit>(dialog, "minutes")->property("red").toBool());
    EXPECT_FALSE(named<QPushButton>(dialog, "save_button")->isEnabled());
    retype(named<QLineEdit>(dialog, "minutes"), "15");
    EXPECT_FALSE(named<QLineEdit>(dialog, "minutes")->property("red").toBool());
    EXPECT_TRUE(named<QPushButton>(dialog, "save_button")->isEnabled());

    // Switching the kind resets the fields: hours gets 1 while minutes empties and locks. Minutes
    // must therefore be retyped after switching back.
    tick(named<QRadioButton>(dialog, "every_hours"));
    EXPECT_EQ(named<QLineEdit>(dialog, "hours")->text(), "1");
    EXPECT_EQ(named<QLineEdit>(dialog, "minutes")->text(), "");
    EXPECT_FALSE(named<QLineEdit>(dialog, "minutes")->isEnabled());
    tick(named<QRadioButton>(dialog, "every_minutes"));
    retype(named<QLineEdit>(dialog, "minutes"), "15");

    // The stop pickers follow the box and start at the start time.
    named<QDateEdit>(dialog, "start_date")->setDate(QDate(2031, 3, 4));
    named<QTimeEdit>(dialog, "start_time")->setTime(QTime(5, 6, 7));
    EXPECT_FALSE(named<QDateEdit>(dialog, "stop_date")->isEnabled());
    // Ticking the stop box copies the start, 2031-03-04 05:06:07, into the stop pickers and
    // enables them. The stop date is then moved one day on, to 2031-03-05.
    tick(named<QCheckBox>(dialog, "stop_enabled"));
    EXPECT_TRUE(named<QDateEdit>(dialog, "stop_date")->isEnabled());
    EXPECT_EQ(picked(named<QDateEdit>(dialog, "stop_date"), named<QTimeEdit>(dialog, "stop_time")),
              (CalendarTime{2031, 3, 4, 5, 6, 7}));
    named<QDateEdit>(dialog, "stop_date")->setDate(QDate(2031, 3, 5));

    QTest::mouseClick(named<QPushButton>(dialog, "save_button"), Qt::LeftButton);
    // The sensor holds the start and stop as seconds_from_calendar values, with stop_enabled
    // stored as 1.
    const MeasurementSchedule s = on_sensor();
    EXPECT_EQ(s.interval_kind, kIntervalMinutes);
    EXPECT_EQ(s.interval_value, 15);
    EXPECT_EQ(s.start_time, static_cast<uint32_t>(seconds_from_calendar({2031, 3, 4, 5, 6, 7})));
    EXPECT_EQ(s.stop_enabled, 1);
    EXPECT_EQ(s.stop_time, static_cast<uint32_t>(seconds_from_calendar({2031, 3, 5, 5, 6, 7})));
    ASSERT_EQ(dialogs.messages.size(), 1u);
    // The save message gives the next measurement as the start time in dd/mm/yyyy hh:mm:ss form.
    EXPECT_NE(dialogs.messages[0].text.find("Next scheduled measurement: 04/03/2031 05:06:07."), std::string::npos)
        << dialogs.messages[0].text;

    // Unticking clears the stop time.
    tick(named<QCheckBox>(dialog, "stop_enabled"));
    // Unticking resets the stop pickers to 1970-01-01 00:00:00 and disables them.
    EXPECT_EQ(picked(named<QDateEdit>(dialog, "stop_date"), named<QTimeEdit>(dialog, "stop_time")),
              (CalendarTime{1970, 1, 1, 0, 0, 0}));
    EXPECT_FALSE(named<QTimeEdit>(dialog, "stop_time")->isEnabled());
}

TEST_F(TimeDialogs, ScheduleThatCannotBeReadClosesWithItsMessage) {
    open("virtual:nitrate");
    // With the sensor disconnected in the provider, the schedule read fails. run() then shows only
    // its error message and never opens the dialog, so dialogs_run stays empty.
    demo.provider->disconnect("nitrate");
    ScheduleDialog::run(nullptr, demo.link);
    EXPECT_TRUE(dialogs.dialogs_run.empty());
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].caption, "Load Schedule");
    EXPECT_EQ(dialogs.messages[0].text, "Unable to retrieve schedule from sensor");
}
