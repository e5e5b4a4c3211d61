/*
 * Checks the two seconds-to-text formatters, the calendar round trip and the printf-style format
 * helpers.
 */
#include <gtest/gtest.h>

#include "util/format.h"
#include "util/time.h"

using namespace rivulet;

TEST(Time, CalendarRoundTripAndDisplayRules) {
    struct Case {
        uint32_t seconds;
        const char* live;
        const char* file;
    };
    // Both print day/month/year, and a value from 2^31 up is shown as a plain number, except that
    // format_live_time reads values from 2^32 - 43200 up as negative seconds: 4294924096 is
    // -43200, noon on the day before the epoch, while 4294924095 is printed raw.
    const Case cases[] = {
        {0, "01/01/1970 00:00:00", "01/01/1970 00:00:00"},
        {951782400, "29/02/2000 00:00:00", "29/02/2000 00:00:00"},  // leap day of a century year
        {2147483647, "19/01/2038 03:14:07", "19/01/2038 03:14:07"},
        {2147483648u, "2147483648", "2147483648"},
        {4294967295u, "31/12/1969 23:59:59", "4294967295"},          // -1 s is within the live rule
        {4294967296ull - 43200, "31/12/1969 12:00:00", "4294924096"},  // the live rule's last accepted value
        {4294967296ull - 43201, "4294924095", "4294924095"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(format_live_time(c.seconds), c.live) << c.seconds;
        EXPECT_EQ(format_file_time(c.seconds), c.file) << c.seconds;
    }
    // Includes a negative time and 4102444800, which is beyond the signed 32-bit range.
    for (int64_t s : {int64_t{0}, int64_t{86399}, int64_t{1600000000}, int64_t{-43200}, int64_t{4102444800}})
        EXPECT_EQ(seconds_from_calendar(calendar_from_seconds(s)), s);
}

TEST(Format, GrowsPastSmallBufferAndLimits) {
    const std::string long_text(1000, 'x');
    // 1001 is the 1000 'x' plus '!': the result is not cut at any internal buffer size.
    EXPECT_EQ(format("%s!", long_text.c_str()).size(), 1001u);
    EXPECT_EQ(format_limited(255, "%s", long_text.c_str()).size(), 255u);
    // 12.04 rounds to 12.0 and 21.55 to 21.6; the byte above ASCII is copied unchanged.
    EXPECT_EQ(format("%.1fV/%.1f\xB0" "C", 12.04, 21.55), "12.0V/21.6\xB0" "C");
}
