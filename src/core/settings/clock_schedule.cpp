/*
 * Reads and sets the sensor's real-time clock and measurement schedule over the HID link, and
 * converts those records to and from what the clock and schedule dialogs show. Each get_ function
 * overwrites its output only when the exchange returns OK, so on failure the caller keeps what it
 * had. The clock dialog is refreshed by a periodic worker with a 1000 ms period. The schedule
 * dialog moves data through schedule_read_controls and schedule_fill_controls; choosing an
 * interval or ticking the stop box goes through both, so the controls always show a record the
 * sensor could hold.
 */
#include "settings/clock_schedule.h"

#include <charconv>
#include <chrono>

#include "link/catalogue.h"
#include "link/command.h"
#include "util/format.h"
#include "util/worker.h"

namespace rivulet {

namespace {

// An interval edit's number: unsigned decimal, blanks around it allowed; nullopt when unreadable
// or above 65535.
std::optional<uint16_t> interval_number(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    // Only spaces are trimmed above. from_chars takes no sign, so "-5" or "+5" is unreadable. " 24
    // " gives 24, "12a" fails the end check, and "70000" fails the 0xFFFF check.
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value > 0xFFFF) return std::nullopt;
    return static_cast<uint16_t>(value);
}

// Clamps the seconds count into the 32-bit field instead of letting it wrap. A negative count
// gives 0, and one above 2^32-1 gives 2^32-1.
uint32_t seconds_of(const CalendarTime& t) {
    const int64_t s = seconds_from_calendar(t);
    if (s < 0) return 0;
    if (s > 0xFFFFFFFFll) return 0xFFFFFFFFu;
    return static_cast<uint32_t>(s);
}

}  // namespace

CalendarTime ClockTime::calendar() const { return CalendarTime{year, month, day, hour, minute, second}; }

// Each field is narrowed by a plain cast, so the calendar values are expected to fit: the year in
// 16 bits and the rest in 8.
ClockTime ClockTime::from_calendar(const CalendarTime& t) {
    ClockTime c;
    c.year = static_cast<uint16_t>(t.year);
    c.month = static_cast<uint8_t>(t.month);
    c.day = static_cast<uint8_t>(t.day);
    c.hour = static_cast<uint8_t>(t.hour);
    c.minute = static_cast<uint8_t>(t.minute);
    c.second = static_cast<uint8_t>(t.second);
    return c;
}

CommandStatus get_clock(HidLink& link, ClockTime& out) {
    // The reply buffer is sized to the record, and `out` is left untouched unless the status is
    // OK.
    std::array<uint8_t, ClockTime::kSize> reply{};
    const CommandStatus st = command_exchange(link, GET_CLOCK, {}, reply);
    if (st == status::kOk) out = ClockTime::from_bytes(reply.data());
    return st;
}

CommandStatus set_clock(HidLink& link, const ClockTime& time) {
    return command_exchange(link, SET_CLOCK, time.to_bytes());
}

CommandStatus get_schedule(HidLink& link, MeasurementSchedule& out) {
    std::array<uint8_t, MeasurementSchedule::kSize> reply{};
    const CommandStatus st = command_exchange(link, GET_SCHEDULE, {}, reply);
    if (st == status::kOk) out = MeasurementSchedule::from_bytes(reply.data());
    return st;
}

CommandStatus set_schedule(HidLink& link, const MeasurementSchedule& schedule) {
    return command_exchange(link, SET_SCHEDULE, schedule.to_bytes());
}

CommandStatus get_next_measurement(HidLink& link, NextMeasurement& out) {
    std::array<uint8_t, NextMeasurement::kSize> reply{};
    const CommandStatus st = command_exchange(link, GET_NEXT_MEASUREMENT, {}, reply);
    if (st == status::kOk) out = NextMeasurement::from_bytes(reply.data());
    return st;
}

// ---- Clock dialog ----

std::string clock_display_text(CommandStatus status, const ClockTime& time) {
    // Any non-OK status shows "ERROR", so a time that was never filled is never formatted.
    if (status != status::kOk) return "ERROR";
    return format("%02d/%02d/%04d %02d:%02d:%02d", time.day, time.month, time.year, time.hour, time.minute,
                  time.second);
}

std::string clock_query_text(HidLink& link) {
    ClockTime t;
    const CommandStatus st = get_clock(link, t);
    return clock_display_text(st, t);
}

bool clock_set_now(HidLink& link, UserMessages& ui, bool to_pc_clock, const CalendarTime& picked) {
    // When to_pc_clock is set, `picked` is ignored and the computer's local time is sent.
    const ClockTime t = ClockTime::from_calendar(to_pc_clock ? local_now() : picked);
    if (set_clock(link, t) != status::kOk) {
        ui.show("Save", "Failed to set RTC time");
        return false;
    }
    return true;
}

ClockDisplayWorker::ClockDisplayWorker(std::shared_ptr<HidLink> link, std::function<void(const std::string&)> show)
    // The body holds its own references, so a worker left to finish an exchange has what it uses.
    : worker_(std::make_unique<PeriodicWorker>(
          [link = std::move(link), show = std::move(show)](const std::stop_token& stop) {
              // The exchange runs before the stop check, so a text fetched while the worker is
              // being stopped is dropped instead of shown.
              const std::string text = clock_query_text(*link);
              if (!stop.stop_requested()) show(text);
          },
          std::chrono::milliseconds(1000))) {}

ClockDisplayWorker::~ClockDisplayWorker() = default;

void ClockDisplayWorker::wake() { worker_->wake(); }

// ---- Schedule dialog ----

ScheduleControls schedule_fill_controls(const MeasurementSchedule& s) {
    ScheduleControls c;
    c.start = calendar_from_seconds(s.start_time);
    // The half-hour kind has no radio of its own: it shows as the minutes radio with "30". Any
    // kind not listed here falls back to "continuously" with both edits left empty.
    switch (s.interval_kind) {
    case kIntervalHours:
        c.radio = kIntervalHours;
        c.hours_text = format("%u", s.interval_value);
        break;
    case kIntervalHalfHour:
        c.radio = kIntervalMinutes;
        c.minutes_text = "30";
        break;
    case kIntervalMinutes:
        c.radio = kIntervalMinutes;
        c.minutes_text = format("%u", s.interval_value);
        break;
    default:
        c.radio = kIntervalContinuously;
        break;
    }
    c.stop_enabled = s.stop_enabled != 0;
    // A disabled stop time is shown as the calendar time of 0 seconds, not as the stored value.
    c.stop = calendar_from_seconds(c.stop_enabled ? s.stop_time : 0);
    return c;
}

MeasurementSchedule schedule_read_controls(const ScheduleControls& c, uint8_t version) {
    MeasurementSchedule s;
    s.version = version;
    s.start_time = seconds_of(c.start);
    // The radio value is stored as the interval kind. For "continuously", interval_value keeps its
    // default.
    s.interval_kind = c.radio;
    if (c.radio == kIntervalHours) {
        s.interval_value = interval_number(c.hours_text).value_or(0);
    } else if (c.radio == kIntervalMinutes) {
        // Firmware of version 2 or lower only knows the half-hour interval, so the minutes radio
        // always saves as half-hour/30, whatever the minutes edit holds.
        if (version > 2) {
            s.interval_value = interval_number(c.minutes_text).value_or(0);
        } else {
            s.interval_kind = kIntervalHalfHour;
            s.interval_value = 30;
        }
    }
    s.stop_enabled = c.stop_enabled ? 1 : 0;
    // When the stop box is unticked, stop_time keeps its default.
    if (c.stop_enabled) s.stop_time = seconds_of(c.stop);
    return s;
}

ScheduleEnabling schedule_enabling(const ScheduleControls& c, uint8_t version) {
    ScheduleEnabling e;
    e.stop_pickers = c.stop_enabled;
    e.hours_edit = c.radio == kIntervalHours;
    e.minutes_edit = c.radio == kIntervalMinutes && version > 2;
    // Text that is unreadable, above 65535 or zero marks its edit red. For example, hours "0"
    // makes hours_red true and save false. An edit that is disabled is never red.
    const auto out_of_range = [](const std::string& text) {
        const auto n = interval_number(text);
        return !n || *n == 0;
    };
    e.hours_red = e.hours_edit && out_of_range(c.hours_text);
    e.minutes_red = e.minutes_edit && out_of_range(c.minutes_text);
    e.save = !e.hours_red && !e.minutes_red;
    return e;
}

ScheduleControls schedule_choose_interval(const ScheduleControls& c, uint8_t version, uint8_t kind) {
    ScheduleControls chosen = c;
    chosen.radio = kind;
    MeasurementSchedule s = schedule_read_controls(chosen, version);
    // Choosing a radio resets its number. Hours becomes 1. Minutes becomes 30 before version 3,
    // which read_controls has already turned into half-hour, and 1 from version 3 on.
    if (kind == kIntervalHours) s.interval_value = 1;
    if (kind == kIntervalMinutes) s.interval_value = version < 3 ? 30 : 1;
    return schedule_fill_controls(s);
}

ScheduleControls schedule_toggle_stop(const ScheduleControls& c, uint8_t version, bool ticked) {
    ScheduleControls toggled = c;
    toggled.stop_enabled = ticked;
    MeasurementSchedule s = schedule_read_controls(toggled, version);
    // Ticking the stop box starts the stop time at the start time. Unticking it stores 0.
    s.stop_time = ticked ? s.start_time : 0;
    return schedule_fill_controls(s);
}

std::optional<MeasurementSchedule> schedule_load(HidLink& link, UserMessages& ui) {
    MeasurementSchedule s;
    if (get_schedule(link, s) != status::kOk) {
        ui.show("Load Schedule", "Unable to retrieve schedule from sensor");
        return std::nullopt;
    }
    // Records older than version 2 are refused, so callers can rely on version >= 2.
    if (s.version < 2) {
        ui.show("Load Schedule", "Unable to get schedule because your sensor's firmware is too old for this version of the GUI.");
        return std::nullopt;
    }
    return s;
}

std::optional<ScheduleControls> schedule_save(HidLink& link, UserMessages& ui, const ScheduleControls& c,
                                              uint8_t version) {
    MeasurementSchedule back;
    // The schedule is read back after it is set, and the controls are refilled from the sensor's
    // copy rather than from what was typed. Either exchange failing counts as not saved.
    if (set_schedule(link, schedule_read_controls(c, version)) != status::kOk ||
        get_schedule(link, back) != status::kOk) {
        ui.show("Save", "Unable to save schedule to sensor");
        return std::nullopt;
    }
    const ScheduleControls refilled = schedule_fill_controls(back);
    NextMeasurement next;
    // The schedule is already saved at this point, so a failed next-measurement query only changes
    // the message and still returns the refilled controls.
    if (get_next_measurement(link, next) != status::kOk) {
        ui.show("Save", "New schedule saved.\n\nNow check sensor's clock.");
    } else if (next.stop_reached != 0) {
        ui.show("Save", format("New schedule saved.\n\n%s", "Next scheduled measurement: none (stop time reached)."));
    } else {
        const CalendarTime now = calendar_from_seconds(next.sensor_now);
        const CalendarTime at = calendar_from_seconds(next.next_measurement);
        const std::string detail =
            format("Sensor time now: %02d/%02d/%04d %02d:%02d:%02d.\nNext scheduled measurement: %02d/%02d/%04d "
                   "%02d:%02d:%02d.",
                   now.day, now.month, now.year, now.hour, now.minute, now.second, at.day, at.month, at.year,
                   at.hour, at.minute, at.second);
        ui.show("Save", format("New schedule saved.\n\n%s", detail.c_str()));
    }
    return refilled;
}

}  // namespace rivulet
