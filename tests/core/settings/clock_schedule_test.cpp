// The clock and schedule records, their commands byte-exact through a scripted device, and the
// rules of the two dialogs.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <thread>

#include "eventually.h"
#include "link/catalogue.h"
#include "scripted_link.h"
#include "settings/clock_schedule.h"

using namespace rivulet;
using namespace rivulet::testing;

namespace {

// Covers the clock and schedule layer in three parts. The first is the byte layouts of
// MeasurementSchedule, ClockTime and NextMeasurement. The second is the schedule dialog's pure
// functions: filling controls from a record, choosing an interval, the enabling and red-edit
// rules, toggling the stop time, and reading the controls back into a record, with rules that
// differ between versions 2 and 3. The third is the link sequences for loading and saving a
// schedule and setting the clock, checked through a scripted device whose messages and captions
// are captured by ui. ClockScheduleLink passes 500 to ScriptedLinkTest. The last two cases run
// ClockDisplayWorker on its own thread, checking when it queries and that it holds the shared link
// while an exchange is in progress.
struct ClockScheduleLink : ScriptedLinkTest {
    ClockScheduleLink() : ScriptedLinkTest(500) {}
};

// Converts a calendar time into the 32-bit seconds count that the schedule records hold, via
// seconds_from_calendar.
uint32_t seconds(int y, int mo, int d, int h, int mi, int s) {
    return static_cast<uint32_t>(seconds_from_calendar(CalendarTime{y, mo, d, h, mi, s}));
}

}  // namespace

TEST(ScheduleRecords, BytesBothWays) {
    // Multi-byte fields are little-endian: 0x01020304 serialises as 04 03 02 01 and 0x1234 as 34
    // 12, and the interval kind kIntervalMinutes appears as the byte 5.
    const MeasurementSchedule s{3, kIntervalMinutes, 0x01020304, 1, 0x0A0B0C0D, 0x1234};
    const std::array<uint8_t, 13> b{3, 5, 0x04, 0x03, 0x02, 0x01, 1, 0x0D, 0x0C, 0x0B, 0x0A, 0x34, 0x12};
    EXPECT_EQ(s.to_bytes(), b);
    EXPECT_EQ(MeasurementSchedule::from_bytes(b.data()), s);
    // Year 2024 is 0x07E8, so it is sent low byte first as E8 07.
    const ClockTime t{0, 2024, 2, 29, 23, 59, 58};
    const std::array<uint8_t, 8> tb{0, 0xE8, 0x07, 2, 29, 23, 59, 58};
    EXPECT_EQ(t.to_bytes(), tb);
    EXPECT_EQ(ClockTime::from_bytes(tb.data()), t);
    // Nine bytes decode as two little-endian 32-bit values followed by one flag byte, here 1, 2
    // and 1.
    const std::array<uint8_t, 9> nb{1, 0, 0, 0, 2, 0, 0, 0, 1};
    EXPECT_EQ(NextMeasurement::from_bytes(nb.data()), (NextMeasurement{1, 2, 1}));
}

TEST(ScheduleDialog, Version2OffersOnlyHalfHours) {
    // A version 2 record that has a start time, a Continuously interval and no stop time.
    MeasurementSchedule loaded{2, kIntervalContinuously, seconds(2025, 3, 1, 12, 0, 0), 0, 0, 0};
    ScheduleControls c = schedule_fill_controls(loaded);
    EXPECT_EQ(c.radio, kIntervalContinuously);
    EXPECT_EQ(c.hours_text, "");
    // A disabled stop time shows the epoch, 1970-01-01 00:00:00.
    EXPECT_EQ(c.stop, (CalendarTime{1970, 1, 1, 0, 0, 0}));

    // Under version 2, choosing minutes seeds the edit with 30, the only minute interval that
    // version allows.
    c = schedule_choose_interval(c, 2, kIntervalMinutes);
    EXPECT_EQ(c.radio, kIntervalMinutes);
    EXPECT_EQ(c.minutes_text, "30");
    ScheduleEnabling e = schedule_enabling(c, 2);
    // The minutes edit stays disabled, so it can never turn red and saving stays allowed.
    EXPECT_FALSE(e.minutes_edit);
    EXPECT_FALSE(e.minutes_red);
    EXPECT_TRUE(e.save);
    c.minutes_text = "45";  // whatever the disabled edit holds
    // Whatever the text says, version 2 stores kind kIntervalHalfHour with value 30.
    const MeasurementSchedule saved = schedule_read_controls(c, 2);
    EXPECT_EQ(saved.interval_kind, kIntervalHalfHour);
    EXPECT_EQ(saved.interval_value, 30);
    EXPECT_EQ(saved.version, 2);
    // The start time survives the round trip from record to controls and back.
    EXPECT_EQ(saved.start_time, loaded.start_time);

    // Kind 1 from the sensor shows as minutes, 30.
    const ScheduleControls half = schedule_fill_controls(MeasurementSchedule{2, kIntervalHalfHour, 0, 0, 0, 30});
    EXPECT_EQ(half.radio, kIntervalMinutes);
    EXPECT_EQ(half.minutes_text, "30");
    // A kind no radio stands for shows "Continuously" and reads back as 0.
    const ScheduleControls odd = schedule_fill_controls(MeasurementSchedule{2, 3, 0, 0, 0, 9});
    EXPECT_EQ(odd.radio, kIntervalContinuously);
    EXPECT_EQ(schedule_read_controls(odd, 2).interval_kind, kIntervalContinuously);
    // The unknown kind 3 with value 9 is read back as kind 0 with value 0, so that value is lost.
    EXPECT_EQ(schedule_read_controls(odd, 2).interval_value, 0);
}

TEST(ScheduleDialog, Version3AnyMinutesAndRedEdits) {
    ScheduleControls c = schedule_fill_controls(MeasurementSchedule{3, kIntervalHours, 0, 0, 0, 6});
    EXPECT_EQ(c.hours_text, "6");
    // Choosing minutes under version 3 seeds the edit with 1 and clears the hours text.
    c = schedule_choose_interval(c, 3, kIntervalMinutes);
    EXPECT_EQ(c.minutes_text, "1");
    EXPECT_EQ(c.hours_text, "");
    EXPECT_TRUE(schedule_enabling(c, 3).minutes_edit);
    EXPECT_FALSE(schedule_enabling(c, 3).hours_edit);

    struct Case {
        const char* text;
        bool red;
    };
    // Zero, empty, non-numeric and 65536 (beyond the 16-bit interval field) turn the edit red and
    // block saving; 65535 and 45 are accepted.
    for (const Case& k : {Case{"0", true}, Case{"", true}, Case{"x5", true}, Case{"65536", true},
                          Case{"65535", false}, Case{"45", false}}) {
        c.minutes_text = k.text;
        const ScheduleEnabling e = schedule_enabling(c, 3);
        EXPECT_EQ(e.minutes_red, k.red) << k.text;
        EXPECT_EQ(e.save, !k.red) << k.text;
    }
    c.minutes_text = "45";
    const MeasurementSchedule s = schedule_read_controls(c, 3);
    EXPECT_EQ(s.interval_kind, kIntervalMinutes);
    EXPECT_EQ(s.interval_value, 45);

    // Switching to hours seeds 1; an hours value of 0 is red and blocks saving just as it does for
    // minutes.
    c = schedule_choose_interval(c, 3, kIntervalHours);
    EXPECT_EQ(c.hours_text, "1");
    c.hours_text = "0";
    EXPECT_TRUE(schedule_enabling(c, 3).hours_red);
    EXPECT_FALSE(schedule_enabling(c, 3).save);
    c = schedule_choose_interval(c, 3, kIntervalContinuously);
    // With Continuously chosen and the stop time off, both edits and the pickers are disabled and
    // nothing is red, so only one flag is true.
    EXPECT_EQ(schedule_enabling(c, 3), (ScheduleEnabling{false, false, false, false, false, true}));
}

TEST(ScheduleDialog, StopTimeStartsAtTheStartTime) {
    const uint32_t start = seconds(2025, 6, 1, 8, 30, 0);
    ScheduleControls c = schedule_fill_controls(MeasurementSchedule{3, kIntervalHours, start, 0, 0, 2});
    // Enabling the stop time seeds the pickers with the start time, 2025-06-01 08:30:00, rather
    // than the epoch.
    c = schedule_toggle_stop(c, 3, true);
    EXPECT_TRUE(c.stop_enabled);
    EXPECT_EQ(c.stop, (CalendarTime{2025, 6, 1, 8, 30, 0}));
    EXPECT_TRUE(schedule_enabling(c, 3).stop_pickers);
    // Moving the day from 1 to 3 moves the stored stop time two days later.
    c.stop.day = 3;
    EXPECT_EQ(schedule_read_controls(c, 3).stop_time, seconds(2025, 6, 3, 8, 30, 0));
    // Turning the stop time off resets the pickers to the epoch and writes stop_time 0 with the
    // enabled flag 0.
    c = schedule_toggle_stop(c, 3, false);
    EXPECT_EQ(c.stop, (CalendarTime{1970, 1, 1, 0, 0, 0}));
    EXPECT_EQ(schedule_read_controls(c, 3).stop_time, 0u);
    EXPECT_EQ(schedule_read_controls(c, 3).stop_enabled, 0);
}

TEST_F(ClockScheduleLink, LoadRefusesOldOrMissingSchedules) {
    // A bare status 3 answer fails the load with a generic message.
    script.reply(3);
    EXPECT_FALSE(schedule_load(link, ui));
    // A version 1 record is refused with the firmware-too-old message.
    reply(MeasurementSchedule{1, 0, 0, 0, 0, 0}.to_bytes());
    EXPECT_FALSE(schedule_load(link, ui));
    // Version 2 is the oldest version accepted, and it is returned exactly as read.
    const MeasurementSchedule v2{2, kIntervalHours, 100, 0, 0, 4};
    reply(v2.to_bytes());
    EXPECT_EQ(schedule_load(link, ui), v2);
    // Only the two refusals add messages, in the order they happened, and the successful load adds
    // none.
    EXPECT_EQ(ui.texts(), (std::vector<std::string>{
                            "Unable to retrieve schedule from sensor",
                            "Unable to get schedule because your sensor's firmware is too old for this version of the GUI."}));
    EXPECT_EQ(ui.captions()[0], "Load Schedule");
}

TEST_F(ClockScheduleLink, SaveWritesReadsBackAndReportsTheNextMeasurement) {
    const uint32_t start = seconds(2025, 1, 2, 3, 4, 5);
    ScheduleControls c = schedule_fill_controls(MeasurementSchedule{3, kIntervalMinutes, start, 0, 0, 15});
    const MeasurementSchedule expected{3, kIntervalMinutes, start, 0, 0, 15};

    // The next measurement is known.
    script.reply(0);
    reply(expected.to_bytes());
    reply(NextMeasurement{seconds(2025, 1, 2, 3, 10, 0), seconds(2025, 1, 2, 3, 19, 5), 0}.to_bytes());
    const auto refilled = schedule_save(link, ui, c, 3);
    ASSERT_TRUE(refilled);
    // On success the controls rebuilt from the reread record equal the ones that were saved.
    EXPECT_EQ(*refilled, c);
    const auto sent = script.sent();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].code(), SET_SCHEDULE);
    // 13 bytes: the serialised MeasurementSchedule shown in the byte layout above.
    EXPECT_EQ(sent[0].payload_length(), 13);
    const auto b = expected.to_bytes();
    EXPECT_TRUE(std::equal(b.begin(), b.end(), sent[0].payload()));
    EXPECT_EQ(sent[1].code(), GET_SCHEDULE);
    EXPECT_EQ(sent[2].code(), GET_NEXT_MEASUREMENT);

    // The stop time has passed; then 445 fails.
    script.reply(0);
    reply(expected.to_bytes());
    // A next-measurement record with its flag byte at 1 is reported as no measurement because the
    // stop time was reached.
    reply(NextMeasurement{1, 0, 1}.to_bytes());
    EXPECT_TRUE(schedule_save(link, ui, c, 3));
    script.reply(0);
    reply(expected.to_bytes());
    // Status 9 on the next-measurement query still counts as a save; the message tells the user to
    // check the clock instead.
    script.reply(9);
    EXPECT_TRUE(schedule_save(link, ui, c, 3));
    // The write fails: the dialog keeps what was entered.
    script.reply(2);
    EXPECT_FALSE(schedule_save(link, ui, c, 3));

    // Dates print day first: 2 January 2025 shows as 02/01/2025.
    EXPECT_EQ(ui.texts(),
              (std::vector<std::string>{
                  "New schedule saved.\n\nSensor time now: 02/01/2025 03:10:00.\nNext scheduled measurement: "
                  "02/01/2025 03:19:05.",
                  "New schedule saved.\n\nNext scheduled measurement: none (stop time reached).",
                  "New schedule saved.\n\nNow check sensor's clock.", "Unable to save schedule to sensor"}));
    // Every message from a save, success or failure, carries the caption Save.
    for (const auto& caption : ui.captions()) EXPECT_EQ(caption, "Save");
}

TEST_F(ClockScheduleLink, ClockTextsAndSetting) {
    // A failing status shows ERROR instead of any time.
    EXPECT_EQ(clock_display_text(14, ClockTime{}), "ERROR");
    // Fields print zero-padded as DD/MM/YYYY HH:MM:SS.
    EXPECT_EQ(clock_display_text(0, ClockTime{0, 2024, 3, 7, 9, 5, 1}), "07/03/2024 09:05:01");

    script.reply(0);
    EXPECT_TRUE(clock_set_now(link, ui, false, CalendarTime{2030, 12, 31, 23, 59, 59}));
    const auto sent = script.sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].code(), SET_CLOCK);
    EXPECT_EQ(sent[0].payload_length(), 8);
    // 2030 is 0x07EE; after the leading 0 come the year low byte first, then month, day, hours,
    // minutes and seconds.
    const std::array<uint8_t, 8> expected{0, 0xEE, 0x07, 12, 31, 23, 59, 59};
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), sent[0].payload()));
    script.reply(4);
    // A refused set (status 4) returns false and shows one message captioned Save.
    EXPECT_FALSE(clock_set_now(link, ui, true, CalendarTime{}));
    EXPECT_EQ(ui.texts(), std::vector<std::string>{"Failed to set RTC time"});
    EXPECT_EQ(ui.captions(), std::vector<std::string>{"Save"});
}

TEST_F(ClockScheduleLink, DisplayWorkerQueriesAtOnceAndWhenWoken) {
    std::mutex m;
    std::vector<std::string> shown;
    // Three queued answers, a time, status 14 and a later time, are taken one per worker query in
    // order.
    reply(ClockTime{0, 2024, 1, 1, 0, 0, 0}.to_bytes());
    script.reply(14);
    reply(ClockTime{0, 2024, 1, 1, 0, 0, 2}.to_bytes());
    // The display callback runs on the worker's thread, so counting takes the same mutex the
    // callback uses.
    const auto count = [&] {
        std::lock_guard lock(m);
        return shown.size();
    };
    // Polls for up to 500 ms and then returns the count, so an unexpected extra display would show
    // as a count above n.
    const auto wait_for = [&](std::size_t n) {
        eventually([&] { return count() >= n; }, std::chrono::milliseconds(500));
        return count();
    };
    // The worker shares ownership of the link it queries.
    const auto started = std::chrono::steady_clock::now();
    // Holding the worker in an optional lets the test choose the moment it is destroyed and time
    // that destruction.
    std::optional<ClockDisplayWorker> worker;
    worker.emplace(shared_link, [&](const std::string& text) {
        std::lock_guard lock(m);
        shown.push_back(text);
    });
    ASSERT_EQ(wait_for(1), 1u);  // at once, not after a second
    worker->wake();
    ASSERT_EQ(wait_for(2), 2u);
    worker->wake();
    ASSERT_EQ(wait_for(3), 3u);
    // Three displays within 900 ms show that the first query and the two wakes drove them, not a
    // once-a-second wait.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(900));
    const auto closing = std::chrono::steady_clock::now();
    worker.reset();
    // Destroying the worker must return within 150 ms, so closing never waits out a full interval.
    EXPECT_LT(std::chrono::steady_clock::now() - closing, std::chrono::milliseconds(150));
    std::lock_guard lock(m);
    EXPECT_EQ(shown, (std::vector<std::string>{"01/01/2024 00:00:00", "ERROR", "01/01/2024 00:00:02"}));
}

// A display closed while its worker is blocked in an exchange: the worker is left to finish on its
// own, and the link it shares must outlive the owner's reference to it.
TEST(ClockDisplayWorkerLifetime, WorkerLeftBlockedKeepsTheSharedLinkAndStaysSilent) {
    // The link owns the device, so that whichever thread lets go of it last destroys both.
    auto scripted = std::make_unique<ScriptedLink>(2000);
    ASSERT_TRUE(scripted->link.is_open());
    const std::array<uint8_t, 8> time = ClockTime{0, 2024, 1, 1, 0, 0, 0}.to_bytes();
    // The answer is held back by 300, keeping the worker inside its first exchange while its owner
    // is destroyed.
    scripted->script.reply_late(300, 0, time);
    // Taking a reference and then resetting the holder leaves the link as the only owner of the
    // device.
    std::shared_ptr<HidLink> link = scripted->shared_link;
    Script& script = scripted->script;  // lives as long as the link
    scripted.reset();
    std::atomic<int> shown{0};
    // A weak reference watches the link's lifetime without extending it.
    const std::weak_ptr<HidLink> weak = link;
    {
        // The worker takes the last strong reference; leaving the block destroys the worker while
        // its exchange is still pending.
        ClockDisplayWorker worker(std::move(link), [&](const std::string&) { ++shown; });
        ASSERT_TRUE(eventually([&] { return script.sent_count() == 1; }));  // inside the late exchange
    }
    EXPECT_FALSE(weak.expired()) << "the worker still in its exchange holds the link";
    // Once the late answer arrives, the worker's thread finishes and drops the last reference,
    // which destroys the link and device.
    EXPECT_TRUE(eventually([&] { return weak.expired(); }, std::chrono::seconds(3)))
        << "the worker ends and lets the link go";
    // The answer that arrives after the display closed never reaches the callback.
    EXPECT_EQ(shown.load(), 0) << "nothing is shown once the display is gone";
}
