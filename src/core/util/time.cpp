/*
 * Converts between signed seconds since 1970 and proleptic Gregorian calendar fields, all as UTC,
 * and formats them under the display rules of the live views and the result lists.
 * calendar_from_seconds splits the seconds into whole days and a time of day and turns the days
 * into a date with civil_from_days. seconds_from_calendar normalises the month, takes
 * days_from_civil of the first of that month, and adds the other fields, so out-of-range days,
 * hours, minutes and seconds carry over by plain arithmetic.
 */
#include "util/time.h"

#include <chrono>
#include <ctime>

#include "util/format.h"

namespace rivulet {

namespace {
// Days since 1970-01-01 of a civil date, and back (Howard Hinnant's algorithms).
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
    // Counting years from March puts the leap day at the end of the year, so January and February
    // belong to the year before.
    y -= m <= 2;
    // Rounds the 400-year era down for negative years; each era has 146097 days.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void civil_from_days(int64_t z, int& y, int& m, int& d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t yy = static_cast<int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yy + (m <= 2));
}
}  // namespace

CalendarTime calendar_from_seconds(int64_t seconds) {
    // Division truncates toward zero, so a negative remainder borrows a day: -1 gives day -1 and
    // 86399 seconds, which is 31/12/1969 23:59:59.
    int64_t days = seconds / 86400;
    int64_t rem = seconds % 86400;
    if (rem < 0) {
        rem += 86400;
        --days;
    }
    CalendarTime t;
    civil_from_days(days, t.year, t.month, t.day);
    t.hour = static_cast<int>(rem / 3600);
    t.minute = static_cast<int>(rem / 60 % 60);
    t.second = static_cast<int>(rem % 60);
    return t;
}

int64_t seconds_from_calendar(const CalendarTime& t) {
    // Normalise the month first so that month 13 means January of the next year.
    int64_t y = t.year;
    int64_t m = t.month - 1;
    // For month 0: m is -1, y is unchanged, then m becomes 11 and y drops by one, which is
    // December of the year before.
    y += m / 12;
    m %= 12;
    if (m < 0) {
        m += 12;
        --y;
    }
    // Days past the month's end or below 1 just shift the day count: 32 January becomes 1
    // February.
    const int64_t days = days_from_civil(y, static_cast<unsigned>(m + 1), 1) + (t.day - 1);
    return days * 86400 + static_cast<int64_t>(t.hour) * 3600 + static_cast<int64_t>(t.minute) * 60 + t.second;
}

std::string format_calendar(const CalendarTime& t) {
    return format("%02d/%02d/%04d %02d:%02d:%02d", t.day, t.month, t.year, t.hour, t.minute, t.second);
}

std::optional<CalendarTime> live_calendar(uint32_t seconds) {
    // Values of 2^31 and above turn negative, so 0xFFFFFFFF is -1 and shows as 31/12/1969
    // 23:59:59; anything more than 12 hours before 1970 falls back to the number.
    const int32_t s = static_cast<int32_t>(seconds);
    if (s < -43200) return std::nullopt;
    return calendar_from_seconds(s);
}

std::string format_live_time(uint32_t seconds) {
    if (auto t = live_calendar(seconds)) return format_calendar(*t);
    return format("%u", seconds);
}

std::string format_file_time(uint32_t seconds) {
    if (seconds >= 0x80000000u) return format("%u", seconds);
    return format_calendar(calendar_from_seconds(seconds));
}

CalendarTime utc_now() {
    const auto now = std::chrono::system_clock::now();
    return calendar_from_seconds(std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count());
}

CalendarTime local_now() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    // The PC's own time zone applies here, unlike in the UTC conversions above.
    localtime_r(&now, &tm);
    return CalendarTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

}  // namespace rivulet
