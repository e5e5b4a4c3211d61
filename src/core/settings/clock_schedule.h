#pragma once
// The sensor's real-time clock and its one measurement schedule, with the rules of the two dialogs
// that edit them. Times are seconds of the sensor's own wall clock, converted as UTC.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "link/frame.h"
#include "link/hid_link.h"
#include "util/messages.h"
#include "util/record_layout.h"
#include "util/time.h"

namespace rivulet {

// GET_CLOCK reply / SET_CLOCK request, 8 bytes.
struct ClockTime {
    static constexpr std::size_t kSize = 8;
    uint8_t reserved0 = 0;
    uint16_t year = 1970;
    uint8_t month = 1;
    uint8_t day = 1;
    uint8_t hour = 0;
    uint8_t minute = 0;
    uint8_t second = 0;

    static constexpr auto kFields =
        std::make_tuple(layout::field(&ClockTime::reserved0, 0), layout::field(&ClockTime::year, 1),
                        layout::field(&ClockTime::month, 3), layout::field(&ClockTime::day, 4),
                        layout::field(&ClockTime::hour, 5), layout::field(&ClockTime::minute, 6),
                        layout::field(&ClockTime::second, 7));

    CalendarTime calendar() const;
    static ClockTime from_calendar(const CalendarTime& t);
    std::array<uint8_t, kSize> to_bytes() const { return layout::encode(*this); }
    static ClockTime from_bytes(const uint8_t* p) { return layout::decode<ClockTime>(p); }
    bool operator==(const ClockTime&) const = default;
};

inline constexpr uint8_t kIntervalContinuously = 0;
inline constexpr uint8_t kIntervalHalfHour = 1;  // the only minute interval of schedule format 2
inline constexpr uint8_t kIntervalHours = 4;
inline constexpr uint8_t kIntervalMinutes = 5;

// GET_SCHEDULE reply / SET_SCHEDULE request, 13 bytes.
struct MeasurementSchedule {
    static constexpr std::size_t kSize = 13;
    uint8_t version = 0;  // the firmware's schedule format; sent back unchanged
    uint8_t interval_kind = kIntervalContinuously;
    uint32_t start_time = 0;
    uint8_t stop_enabled = 0;
    uint32_t stop_time = 0;
    uint16_t interval_value = 0;

    static constexpr auto kFields = std::make_tuple(layout::field(&MeasurementSchedule::version, 0),
                                                    layout::field(&MeasurementSchedule::interval_kind, 1),
                                                    layout::field(&MeasurementSchedule::start_time, 2),
                                                    layout::field(&MeasurementSchedule::stop_enabled, 6),
                                                    layout::field(&MeasurementSchedule::stop_time, 7),
                                                    layout::field(&MeasurementSchedule::interval_value, 11));

    std::array<uint8_t, kSize> to_bytes() const { return layout::encode(*this); }
    static MeasurementSchedule from_bytes(const uint8_t* p) { return layout::decode<MeasurementSchedule>(p); }
    bool operator==(const MeasurementSchedule&) const = default;
};

// GET_NEXT_MEASUREMENT reply, 9 bytes.
struct NextMeasurement {
    static constexpr std::size_t kSize = 9;
    uint32_t sensor_now = 0;
    uint32_t next_measurement = 0;
    uint8_t stop_reached = 0;

    static constexpr auto kFields = std::make_tuple(layout::field(&NextMeasurement::sensor_now, 0),
                                                    layout::field(&NextMeasurement::next_measurement, 4),
                                                    layout::field(&NextMeasurement::stop_reached, 8));

    std::array<uint8_t, kSize> to_bytes() const { return layout::encode(*this); }
    static NextMeasurement from_bytes(const uint8_t* p) { return layout::decode<NextMeasurement>(p); }
    bool operator==(const NextMeasurement&) const = default;
};

CommandStatus get_clock(HidLink& link, ClockTime& out);
CommandStatus set_clock(HidLink& link, const ClockTime& time);
CommandStatus get_schedule(HidLink& link, MeasurementSchedule& out);
CommandStatus set_schedule(HidLink& link, const MeasurementSchedule& schedule);
CommandStatus get_next_measurement(HidLink& link, NextMeasurement& out);

// ---- Real-time clock dialog ----------------------------------------------------------------

namespace clock_text {
inline constexpr const char* kTitle = "Configure Sensor's Real Time Clock";
inline constexpr const char* kToThisDate = "To This Date/Time";
inline constexpr const char* kToPcClock = "To PC's Clock Time";
inline constexpr const char* kSetNow = "Set Now";
inline constexpr const char* kToThisDateTip = "Set sensor's RTC to this time when you hit Set Now";
inline constexpr const char* kToPcClockTip = "Set sensor's RTC to this PC's time when you hit Set Now";
inline constexpr const char* kSetNowTip = "Set the RTC time now";
}  // namespace clock_text

// What the clock display shows after one GET_CLOCK: the time, or "ERROR" when it failed.
std::string clock_display_text(CommandStatus status, const ClockTime& time);
// One query of the display.
std::string clock_query_text(HidLink& link);

// "Set Now": the picked date and time, or the PC's local time. Shows "Failed to set RTC time" on
// failure and returns false; on success the caller wakes the display.
bool clock_set_now(HidLink& link, UserMessages& ui, bool to_pc_clock, const CalendarTime& picked);
// The pickers are enabled for "To This Date/Time" only.
inline bool clock_pickers_enabled(bool to_this_date) { return to_this_date; }

// The display's worker: queries the clock at once and then once a second, handing each text to
// `show` (called on the worker thread; it must post to the user interface, never touch a widget).
// wake() makes it query at once. Destruction waits at most 100 ms; a worker still blocked in an
// exchange then finishes on its own, holding only what it shares with this object, and calls
// `show` no more.
class PeriodicWorker;

class ClockDisplayWorker {
public:
    // The worker shares the link, so one left to finish an exchange after its owner has gone still
    // has it.
    ClockDisplayWorker(std::shared_ptr<HidLink> link, std::function<void(const std::string&)> show);
    ~ClockDisplayWorker();
    ClockDisplayWorker(const ClockDisplayWorker&) = delete;
    ClockDisplayWorker& operator=(const ClockDisplayWorker&) = delete;
    void wake();

private:
    std::unique_ptr<PeriodicWorker> worker_;  // stops within 100 ms when destroyed
};

// ---- Measurement schedule dialog -------------------------------------------------------------

namespace schedule_text {
inline constexpr const char* kTitle = "Configure Measurement Schedule";
inline constexpr const char* kExplanation =
    "This Measurement Schedule is used by State Machine states with the Wait For Next Measurement Time "
    "option set. There is only one Measurement Schedule per sensor so typically only one state at the "
    "start of the measurement cycle will use this option.";
}  // namespace schedule_text

// The dialog's controls as values.
struct ScheduleControls {
    CalendarTime start;
    uint8_t radio = kIntervalContinuously;  // the selected radio's kind: 0, 4 (hours) or 5 (minutes)
    std::string hours_text;
    std::string minutes_text;
    bool stop_enabled = false;
    CalendarTime stop;
    bool operator==(const ScheduleControls&) const = default;
};

struct ScheduleEnabling {
    bool stop_pickers = false;
    bool hours_edit = false;
    bool minutes_edit = false;
    bool hours_red = false;
    bool minutes_red = false;
    bool save = true;
    bool operator==(const ScheduleEnabling&) const = default;
};

ScheduleControls schedule_fill_controls(const MeasurementSchedule& s);
MeasurementSchedule schedule_read_controls(const ScheduleControls& c, uint8_t version);
ScheduleEnabling schedule_enabling(const ScheduleControls& c, uint8_t version);
// A radio chosen (kind 0, 4 or 5): the controls to show next.
ScheduleControls schedule_choose_interval(const ScheduleControls& c, uint8_t version, uint8_t kind);
// "Enable Stop Time" ticked or unticked: the controls to show next.
ScheduleControls schedule_toggle_stop(const ScheduleControls& c, uint8_t version, bool ticked);

// Opening: the schedule to edit, or nullopt after the message when the dialog must close.
std::optional<MeasurementSchedule> schedule_load(HidLink& link, UserMessages& ui);
// "Save": writes, reads back and reports; the controls refilled from the sensor, or nullopt after
// "Unable to save schedule to sensor" (the dialog keeps what the user entered).
std::optional<ScheduleControls> schedule_save(HidLink& link, UserMessages& ui, const ScheduleControls& c,
                                              uint8_t version);

}  // namespace rivulet
