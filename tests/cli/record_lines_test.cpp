// The lines monitor prints, and the CSV and JSON pieces they are made of.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "cli/record_lines.h"
#include "cli/text_out.h"
#include "params/chemistry_config.h"

namespace rivulet::cli {
namespace {

// csv_cell quotes a cell only when it holds a comma, a double quote or a line break, and doubles
// any quote inside. An empty cell stays empty.
TEST(CliTextOut, CsvCellsAreQuotedOnlyWhenTheyMustBe) {
    const std::pair<const char*, const char*> cases[] = {
        {"12.5", "12.5"}, {"", ""}, {"a,b", "\"a,b\""}, {"say \"hi\"", "\"say \"\"hi\"\"\""}, {"two\nlines", "\"two\nlines\""},
    };
    for (const auto& [cell, want] : cases) EXPECT_EQ(csv_cell(cell), want) << cell;
}

TEST(CliTextOut, JsonStringsAndNumbers) {
    // Non-ASCII UTF-8, such as the degree sign, passes through without escaping.
    EXPECT_EQ(json_string("plain \u00B0C"), "\"plain \u00B0C\"");
    EXPECT_EQ(json_string("q\"b\\n\n\x01"), "\"q\\\"b\\\\n\\n\\u0001\"");
    // Numbers print in their shortest text that reads back to the same double, so 65535*5/65536
    // keeps all its digits. NaN and infinity, which JSON cannot hold, become null.
    const std::pair<double, const char*> numbers[] = {
        {12.5, "12.5"}, {0.1, "0.1"}, {-3, "-3"}, {65535 * 5.0 / 65536, "4.9999237060546875"},
        {std::numeric_limits<double>::quiet_NaN(), "null"}, {std::numeric_limits<double>::infinity(), "null"},
    };
    for (const auto& [v, want] : numbers) EXPECT_EQ(json_number(v), want) << v;
    EXPECT_EQ(json_number(35.1f), "35.1");  // a float's own shortest text, not its double's
}

// Builds one raw record. The flag sets only platform_present, so the same values print with and
// without platform data.
RawRecord sample_raw(bool platform) {
    RawRecord r;
    r.counter = 42;
    r.state = 3;
    r.sensor_time = 1'700'000'615;  // 14/11/2023 22:23:35
    // These are millidegrees and millivolts. CSV prints them with one decimal, as 21.4 and 12.0,
    // while JSON prints 21.425 and 11.996.
    r.temperature_mdeg = 21'425;
    r.supply_mv = 11'996;
    // Each channel prints as count × 5 / 65536. Counts 8192 apart therefore print 0.625 apart, and
    // channel 7's count of 65535 prints as 4.99992 in CSV.
    for (std::size_t i = 0; i < 8; ++i) r.channels[i] = static_cast<uint16_t>(i * 8192);
    r.channels[7] = 65535;
    r.hall_inject = 150;
    r.hall_withdraw = 160;
    r.platform_present = platform ? 1 : 0;
    r.platform_salinity = 35.25f;
    r.platform_temperature = 12.5f;
    r.platform_oxygen = 6.2f;
    r.platform_depth = 5;
    r.platform_time = 1'700'000'605;
    return r;
}

TEST(CliRecordLines, RawLines) {
    // CSV prints channels with five decimals and platform values with three, so a depth of 5
    // becomes 5.000. The sensor time comes before the platform data and the platform time comes
    // last.
    EXPECT_EQ(raw_line(sample_raw(true), LineFormat::csv),
              "42,3,0.00000,0.62500,1.25000,1.87500,2.50000,3.12500,3.75000,4.99992,21.4,12.0,150,160,"
              "14/11/2023 22:23:35,35.250,12.500,6.200,5.000,14/11/2023 22:23:25");
    EXPECT_EQ(raw_line(sample_raw(true), LineFormat::jsonl),
              "{\"counter\":42,\"state\":3,\"sensor_time\":1700000615,\"sensor_time_text\":\"14/11/2023 22:23:35\","
              "\"channels\":[0,0.625,1.25,1.875,2.5,3.125,3.75,4.9999237060546875],\"temperature\":21.425,"
              "\"supply\":11.996,\"hall_inject\":150,\"hall_withdraw\":160,\"platform_salinity\":35.25,"
              "\"platform_temperature\":12.5,\"platform_oxygen\":6.2,\"platform_depth\":5,"
              "\"platform_time\":1700000605,\"platform_time_text\":\"14/11/2023 22:23:25\"}");
    // Without platform data: "n/a" in the list's cells, null in JSON.
    EXPECT_TRUE(raw_line(sample_raw(false), LineFormat::csv).ends_with(",n/a,n/a,n/a,n/a,n/a"));
    // In JSON, each platform field, including the platform time's text, becomes null without
    // platform data.
    EXPECT_TRUE(raw_line(sample_raw(false), LineFormat::jsonl)
                    .ends_with("\"platform_salinity\":null,\"platform_temperature\":null,\"platform_oxygen\":null,"
                               "\"platform_depth\":null,\"platform_time\":null,\"platform_time_text\":null}"));
}

// The degree sign in the headings is UTF-8 text, not an escape.
TEST(CliRecordLines, HeadingsAreUtf8) {
    EXPECT_NE(raw_heading().find(",Temp (\u00B0C),"), std::string::npos) << raw_heading();
    EXPECT_NE(processed_heading(kChemTa).find(",Platform Temperature (\u00B0C),"), std::string::npos);
}

TEST(CliRecordLines, ProcessedLines) {
    ProcessedRecord r;
    r.dive = 7;
    r.sensor_time = 1'700'000'615;
    r.platform_time = 1'700'000'605;
    r.salinity = 35.25f;
    r.temperature = 11.5f;
    r.depth = 110.25f;
    r.value = 12.5;
    r.validity = 2;
    r.direction = 3;
    r.p1 = 1.5f;
    r.p2 = 2.25f;
    r.p3 = -1;
    // Validity 2 prints as "bad" and direction 3 as "climbing" in both formats. In CSV the float
    // fields print with three decimals, so p3 = -1 becomes -1.000.
    EXPECT_EQ(processed_line(r, LineFormat::csv),
              "7,14/11/2023 22:23:35,14/11/2023 22:23:25,12.500,bad,110.250,climbing,35.250,11.500,1.500,2.250,-1.000");
    EXPECT_EQ(processed_line(r, LineFormat::jsonl),
              "{\"dive\":7,\"sensor_time\":1700000615,\"sensor_time_text\":\"14/11/2023 22:23:35\","
              "\"platform_time\":1700000605,\"platform_time_text\":\"14/11/2023 22:23:25\",\"value\":12.5,"
              "\"validity\":\"bad\",\"depth\":110.25,\"direction\":\"climbing\",\"salinity\":35.25,"
              "\"temperature\":11.5,\"p1\":1.5,\"p2\":2.25,\"p3\":-1}");
    // A NaN value becomes null in JSON, as json_number does.
    r.value = std::nan("");
    EXPECT_NE(processed_line(r, LineFormat::jsonl).find("\"value\":null,"), std::string::npos);
}

}  // namespace
}  // namespace rivulet::cli
