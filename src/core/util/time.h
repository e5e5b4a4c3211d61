#pragma once
// Times on the link and in files are unsigned seconds since 1970 of the sensor's clock, with no
// time zone applied. They are converted to calendar fields as UTC.
#include <cstdint>
#include <optional>
#include <string>

namespace rivulet {

struct CalendarTime {
    int year = 1970;
    int month = 1;  // 1-12
    int day = 1;    // 1-31
    int hour = 0;
    int minute = 0;
    int second = 0;
    bool operator==(const CalendarTime&) const = default;
};

// Calendar fields of a signed count of seconds since 1970 (proleptic Gregorian, UTC).
CalendarTime calendar_from_seconds(int64_t seconds);
// Seconds since 1970 of calendar fields taken as UTC. Fields out of range are normalised.
int64_t seconds_from_calendar(const CalendarTime& t);

// "%02d/%02d/%04d %02d:%02d:%02d" (day, month, year, hours, minutes, seconds).
std::string format_calendar(const CalendarTime& t);

// Display rule of the live views: the value is read as a signed 32-bit count and values below
// -43200 are rejected (shown as the unsigned number).
std::optional<CalendarTime> live_calendar(uint32_t seconds);
std::string format_live_time(uint32_t seconds);

// Display rule of the processing result lists: any value of 2^31 or more is shown as the number.
std::string format_file_time(uint32_t seconds);

// The PC's current UTC and local time as calendar fields.
CalendarTime utc_now();
CalendarTime local_now();

}  // namespace rivulet
