// Reading back processed output files for plots: the value column, the chemistry, the times.
#include <gtest/gtest.h>

#include <sstream>

#include "cli/processed_file.h"
#include "params/chemistry_config.h"

namespace rivulet::cli {
namespace {

// parse_file_time accepts the day/month/year time the files write, or a plain count of seconds. It
// returns nothing for any other text.
TEST(CliProcessedFile, TimeCells) {
    // A count must fit in uint32_t. 4294967296 is 2^32, so it is refused. A missing seconds field,
    // dashes, month 13, hour 24, a non-digit and an empty cell are refused as well.
    const std::pair<const char*, std::optional<uint32_t>> cases[] = {
        {"14/11/2023 22:23:25", 1'700'000'605u},
        {"01/01/1970 00:00:00", 0u},
        {"2147483648", 2'147'483'648u},  // how the files write times from 2^31 on
        {"14/11/2023 22:23", std::nullopt},
        {"14-11-2023 22:23:25", std::nullopt},
        {"14/13/2023 22:23:25", std::nullopt},
        {"14/11/2023 24:00:00", std::nullopt},
        {"1a/11/2023 22:23:25", std::nullopt},
        {"4294967296", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(parse_file_time(text), want) << text;
}

// Each case is a one-row file. The reader picks the value column from the heading and derives the
// chemistry from it.
TEST(CliProcessedFile, TheValueColumnAndItsChemistry) {
    struct Case {
        const char* heading;
        const char* row;
        const char* value_heading;
        uint8_t chemistry;
        double value;
    };
    // The nitrate, silicate and generic Nutrient headings use their Medium column as the value.
    // pH, TA and DIC use their own value column, which for DIC is the third column.
    const Case cases[] = {
        {"Time (platform),Time (sensor),Nitrate (Medium.uM),Nitrate (Short.uM),Nitrate (Long.uM),Depth (m),S (PSU),"
         "T (degC)",
         "14/11/2023 22:23:25,14/11/2023 22:23:35,3.415,4.388,4.963,110.25,35.375,11.500", "Nitrate (Medium.uM)",
         kChemNitrate, 3.415},
        {"Time (platform),Time (sensor),Silicate (Medium.uM),Silicate (Short.uM),Silicate (Long.uM),Depth (m),"
         "S (PSU),T (degC),Sensor Name",
         "14/11/2023 22:23:25,14/11/2023 22:23:35,21.5,4.388,4.963,110.25,35.375,11.500,SI-1", "Silicate (Medium.uM)",
         kChemSilicate, 21.5},
        {"Time (platform),Time (sensor),Nutrient (Medium:uM),Nutrient (Short:uM),Nutrient (Long:uM),Depth (m),"
         "S (PSU),T (degC)",
         "14/11/2023 22:23:25,14/11/2023 22:23:35,1.25,4.388,4.963,110.25,35.375,11.500", "Nutrient (Medium:uM)",
         kChemGeneric, 1.25},
        {"Time (platform),pH,r,r (adjusted),T (thermistor),S (PSU),T (degC),DO (ml/l)",
         "14/11/2023 22:23:25,8.050,0.512,0.510,12.100,35.000,12.500,6.200", "pH", kChemPh, 8.05},
        {"Time (platform),TA (uM),Absorbance LED1,Absorbance LED2,Temperature (C)",
         "14/11/2023 22:23:25,2301.5,0.1,0.2,12.0", "TA (uM)", kChemTa, 2301.5},
        {"Time (platform),Meas State,DIC (umol/kg),Sample Step (V),CRM Step (V),Temperature (C),Validity",
         "14/11/2023 22:23:25,4,2010.25,0.5,0.6,12.0,good", "DIC (umol/kg)", kChemDic, 2010.25},
    };
    for (const auto& c : cases) {
        // Lines end in CRLF here, so the reader is checked on that line ending as well.
        std::istringstream in(std::string(c.heading) + "\r\n" + c.row + "\r\n");
        std::string error;
        const auto file = read_processed_file(in, error);
        ASSERT_TRUE(file) << c.heading << ": " << error;
        EXPECT_EQ(file->value_heading, c.value_heading);
        EXPECT_EQ(file->chemistry_type, c.chemistry) << c.heading;
        ASSERT_EQ(file->points.size(), 1u) << c.heading;
        // Every row's platform time reads as 1'700'000'605, so the cases differ only in the value.
        EXPECT_EQ(file->points[0], (ProcessedFilePoint{1'700'000'605u, c.value})) << c.heading;
        EXPECT_EQ(file->left_out, 0u);
    }
}

TEST(CliProcessedFile, RowsWithoutATimeOrValueAreLeftOut) {
    // The reader finds nine data lines after the heading. It keeps three and counts five as left
    // out: nan, -inf, an unreadable platform time, a missing value, and "4.0x". The blank line is
    // not counted.
    std::istringstream in(
        "Time (platform),Time (sensor),Nitrate (Medium.uM)\n"
        "14/11/2023 22:23:25,14/11/2023 22:23:35,3.5\n"
        "01/01/1970 00:00:00,14/11/2023 22:53:35,3.75\n"  // no platform time: the sensor's
        "14/11/2023 23:23:25,14/11/2023 23:23:35,nan\n"
        "14/11/2023 23:53:25,14/11/2023 23:53:35,-inf\n"
        "garbage,14/11/2023 23:53:35,3.5\n"
        "14/11/2023 23:53:25,14/11/2023 23:53:35\n"
        "\n"
        "14/11/2023 23:53:25,14/11/2023 23:53:35,4.0x\n"
        "15/11/2023 00:23:25,15/11/2023 00:23:35,4.25\n");
    std::string error;
    const auto file = read_processed_file(in, error);
    ASSERT_TRUE(file) << error;
    // The second point has the zero platform time, so it takes its sensor time instead. That time
    // is 30 minutes 10 seconds after the first row's platform time: 1'700'000'605 + 1810 =
    // 1'700'002'415. An unreadable platform time like "garbage" gets no such fallback.
    const std::vector<ProcessedFilePoint> want{{1'700'000'605u, 3.5}, {1'700'002'415u, 3.75}, {1'700'007'805u, 4.25}};
    EXPECT_EQ(file->points, want);
    EXPECT_EQ(file->left_out, 5u);
}

// Each refused input returns nothing and sets an error that contains the expected reason.
TEST(CliProcessedFile, OtherFilesAreRefused) {
    const std::pair<const char*, const char*> cases[] = {
        {"", "empty"},
        {"%RIVULET.HEADER_START\n1,2,3\n", "not a processed output file"},
        {"Time (platform),Time (sensor)\n14/11/2023 22:23:25,14/11/2023 22:23:35\n", "no value column"},
    };
    for (const auto& [text, message] : cases) {
        std::istringstream in(text);
        std::string error;
        EXPECT_FALSE(read_processed_file(in, error)) << text;
        EXPECT_NE(error.find(message), std::string::npos) << text << ": " << error;
    }
}

}  // namespace
}  // namespace rivulet::cli
