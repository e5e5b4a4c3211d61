// Processing a raw file one line at a time gives what the file readers give: the same rows and the
// same log, on files with the lines the readers pass over (17 and 15 fields, comments, keys after
// the column heading, a file that ends inside a measurement).
#include "processing/record_stream.h"

#include <gtest/gtest.h>

#include <cmath>

#include "helpers.h"

namespace rivulet {
namespace {

using test::LogCapture;

struct Paths {
    std::vector<std::string> file_rows, stream_rows;
    std::vector<std::string> file_log, stream_log;
};

Paths nutrient_paths(const std::string& name) {
    Paths p;
    FileSource src(test::fixture(name));
    EXPECT_TRUE(src.is_open()) << name;
    LineReader lines(src);
    const NutrientHeader h = read_nutrient_header(lines);
    EXPECT_TRUE(lines.rewind());
    ResultList list(nutrient_columns());
    LogCapture file_log;
    EXPECT_TRUE(read_nutrient_records(lines, h.info.chemistry_type, h.params, list, file_log.log));
    p.file_rows = test::joined_rows(list);
    p.file_log = file_log.lines;

    EXPECT_TRUE(lines.rewind());
    NutrientRecordStream stream(h.info.chemistry_type, h.params);
    ResultList rows(nutrient_columns());
    LogCapture stream_log;
    std::string_view line;
    while (lines.next(line))
        if (const auto r = stream.take(line, stream_log.log)) rows.add_row(nutrient_row_cells(*r));
    if (const auto r = stream.finish(stream_log.log)) rows.add_row(nutrient_row_cells(*r));
    p.stream_rows = test::joined_rows(rows);
    p.stream_log = stream_log.lines;
    return p;
}

TEST(RecordStream, NutrientLinesOneAtATimeGiveTheFileReadersRowsAndLog) {
    for (const char* name : {"nutrient_nitrate.csv", "nutrient_iron_legacy.csv"}) {
        SCOPED_TRACE(name);
        const Paths p = nutrient_paths(name);
        ASSERT_EQ(p.file_rows.size(), 2u);
        EXPECT_EQ(p.stream_rows, p.file_rows);
        EXPECT_EQ(p.stream_log, p.file_log);
    }
}

TEST(RecordStream, PhLinesOneAtATimeGiveTheFileReadersRowsLogAndIntakeRecord) {
    KeptThermistors kept;
    FileSource src(test::fixture("ph.csv"));
    ASSERT_TRUE(src.is_open());
    LineReader lines(src);
    const PhHeader h = read_ph_header(lines, kept);
    ASSERT_FALSE(ph_parameter_problem(h.params, h.sample_interval_ms));
    const PhRunParams rp{h.params, h.sample_interval_ms, kept.cal};
    ASSERT_TRUE(lines.rewind());
    ResultList list(ph_columns());
    LogCapture file_log;
    ASSERT_TRUE(read_ph_records(lines, rp, list, file_log.log));
    ASSERT_EQ(list.size(), 1u);

    ASSERT_TRUE(lines.rewind());
    PhRecordStream stream(rp);
    std::vector<PhStreamResult> results;
    LogCapture stream_log;
    std::string_view line;
    while (lines.next(line))
        if (auto r = stream.take(line, stream_log.log)) results.push_back(*r);
    if (auto r = stream.finish(stream_log.log)) results.push_back(*r);
    ResultList rows(ph_columns());
    for (const auto& r : results) rows.add_row(ph_row_cells(r.result));
    EXPECT_EQ(test::joined_rows(rows), test::joined_rows(list));
    EXPECT_EQ(stream_log.lines, file_log.lines);

    // The row's time is field 15 of the intake record; the record itself comes along with field 20
    // (the fixture's platform clock runs a second behind) and the depth the result has no place for.
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].intake.state, h.params.sample_intake_state);
    EXPECT_EQ(results[0].intake.sensor_time, results[0].result.time);
    EXPECT_EQ(results[0].intake.platform_time, 1720000000u);
    EXPECT_EQ(results[0].intake.depth, 5.0);
}

TEST(RecordStream, APhResultKeepsItsIntakeWhenTheNextIntakeFollowsTheMeasurementAtOnce) {
    // Intake (3), measurement (4) straight into the next intake: the result made on that record
    // belongs to the first intake, not the one the same record starts.
    PhParams p = ph_header_defaults();
    p.sample_intake_state = 3;
    p.sample_measurement_state = 4;
    p.input_channel_434 = 0;
    p.input_channel_578 = 1;
    p.blank_start_offset_s = 0;
    p.blank_end_offset_s = 1;
    p.absorbance_max_578 = 0.5f;
    p.absorbance_min_434 = 0.05f;
    PhRunParams rp{p, 1000, {}};
    rp.thermistors[0].input_channel = 7;
    rp.thermistors[0].d = 20.0f;
    rp.thermistors[1] = rp.thermistors[0];
    PhRecordStream stream(rp);
    ProcessingLog log;
    auto line = [](int state, double i434, double i578, uint32_t time, uint32_t platform_time) {
        return format("1,%d,%f,%f,0,0,0,0,0,0,0,0,0,0,%u,35,20,6,%u,%u", state, i434, i578, time,
                      static_cast<unsigned>(time % 7), platform_time);
    };
    EXPECT_FALSE(stream.take(line(3, 2, 2, 100, 9100), log));
    // Blank window (indices 0 and 1), then a dye plug with y = 1.2 x that rises to its top and
    // falls through both targets in small steps.
    std::vector<double> plug{0.0, 0.0, 0.2, 0.4, 0.6};
    for (int k = 21; k >= 3; --k) plug.push_back(0.02 * k);
    uint32_t t = 101;
    for (double a : plug)
        EXPECT_FALSE(stream.take(line(4, 2 * std::pow(10.0, -a), 2 * std::pow(10.0, -1.2 * a), t++, 0), log));
    std::optional<PhStreamResult> got;
    got = stream.take(line(3, 2, 2, 200, 9200), log);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->result.time, 100u);
    EXPECT_EQ(got->intake.sensor_time, 100u);
    EXPECT_EQ(got->intake.platform_time, 9100u);
    EXPECT_EQ(got->intake.depth, 100 % 7);
    EXPECT_NEAR(got->result.r, 1.2, 1e-3);
}

}  // namespace
}  // namespace rivulet
