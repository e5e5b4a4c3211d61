#include <gtest/gtest.h>

#include <cmath>

#include "helpers.h"
#include "processing/dic.h"
#include "processing/ta.h"

namespace rivulet {
namespace {

using test::LogCapture;
using test::record;

// Expected rows from tests/data/processing/make_fixtures.py, computed from the processing rules
// independently of this code.
TEST(Ta, FileGivesTheIndependentlyComputedRows) {
    // 17-field lines: TA takes the first 15 fields.
    FileSource src(test::fixture("ta.csv"));
    LineReader lines(src);
    const TaHeader h = read_ta_header(lines);
    ASSERT_TRUE(h.info.found);
    EXPECT_EQ(h.info.chemistry_type, 7);
    EXPECT_EQ(h.run.params.pka, 4.2f);
    ASSERT_TRUE(lines.rewind());
    ResultList list(ta_columns());
    LogCapture cap;
    ASSERT_TRUE(read_ta_records(lines, h.run, list, cap.log));
    EXPECT_EQ(test::joined_rows(list),
              (std::vector<std::string>{"27/10/2024 03:33:21,2095.787,0.355665,0.165964,24.045000",
                                        "27/10/2024 03:38:36,2115.721,0.396901,0.195844,23.795000"}));
    EXPECT_TRUE(cap.has("exited sample (led2) measurement state (5)"));
}

TaRunParams ta_params() {
    TaRunParams rp;
    TaParams& p = rp.params;
    p.measurement_channel = 0;
    p.sample_intake_state = 1;
    p.blank_state_led1 = 2;
    p.blank_state_led2 = 3;
    p.sample_state_led1 = 4;
    p.sample_state_led2 = 5;
    p.processing_trigger = 0;  // blank (LED1)
    p.acid_molarity = 0.1f;
    p.e2 = 1;
    return rp;
}

TEST(Ta, TriggerBeforeTheOtherWindowsGivesNonFiniteCells) {
    const TaRunParams rp = ta_params();
    TaProcessingState st;
    TaResult res;
    LogCapture cap;
    for (int i = 0; i < 3; ++i) process_ta_record(st, rp, record(2, {2.0}), res, cap.log);
    ASSERT_TRUE(process_ta_record(st, rp, record(0, {}), res, cap.log));
    const auto cells = ta_row_cells(res);
    EXPECT_EQ(cells[1], "nan");  // s1 = b2 = s2 = 0: the ratio is 0/0
    EXPECT_EQ(cells[2], "inf");  // -log10(0 / 2)
    EXPECT_EQ(cells[3], "nan");
    EXPECT_EQ(res.valid, 1);
}

TEST(Ta, FullWindowStopsAccumulatingButTheStateMovesOn) {
    const TaRunParams rp = ta_params();
    TaProcessingState st;
    TaResult res;
    ProcessingLog quiet;
    for (int i = 0; i < 1'000'000; ++i) process_ta_record(st, rp, record(2, {2.0}), res, quiet);
    for (int i = 0; i < 5; ++i) process_ta_record(st, rp, record(2, {50.0}), res, quiet);
    int rows = 0;
    for (int i = 0; i < 4; ++i) rows += process_ta_record(st, rp, record(9, {}), res, quiet);
    EXPECT_EQ(rows, 1);
    EXPECT_EQ(st.b1, 2.0);
    EXPECT_EQ(st.previous_state, 9);
}

TEST(Ta, ChannelAboveSevenFailsTheResultWithALogLine) {
    TaRunParams rp = ta_params();
    rp.params.measurement_channel = 8;
    rp.thermistors[1].input_channel = 200;
    TaProcessingState st;
    TaResult res;
    LogCapture cap;
    process_ta_record(st, rp, record(1, {}, 77), res, cap.log);
    process_ta_record(st, rp, record(2, {2.0}), res, cap.log);
    EXPECT_FALSE(process_ta_record(st, rp, record(0, {}), res, cap.log));
    EXPECT_TRUE(cap.has("measurement channel 8 out of range (0-7)"));
    EXPECT_TRUE(cap.has("thermistor 1 input channel 200 out of range (0-7)"));
    EXPECT_TRUE(cap.has("processed ta result at 77 failed"));
}

TEST(Dic, FileGivesTheIndependentlyComputedRows) {
    // A sample before any CRM is "bad"; the CRM window holds 45 values (mean of the last 30,
    // minimum of all 45); samples of 20 and 45 values follow, the last closed by the end marker.
    KeptThermistors kept;
    FileSource src(test::fixture("dic.csv"));
    LineReader lines(src);
    const DicHeader h = read_dic_header(lines, kept);
    ASSERT_TRUE(h.info.found);
    ASSERT_TRUE(lines.rewind());
    ResultList list(dic_columns());
    LogCapture cap;
    ASSERT_TRUE(read_dic_records(lines, DicRunParams{h.params, kept.cal[0]}, list, cap.log));
    EXPECT_EQ(test::joined_rows(list),
              (std::vector<std::string>{"19/02/2025 21:20:01,0,0.000,0.000,0.000,0.000,bad",
                                        "19/02/2025 21:20:59,2,1174.522,0.287,0.493,18.788,good",
                                        "19/02/2025 21:21:21,2,1894.938,0.463,0.493,19.568,good"}));
    EXPECT_TRUE(cap.has("processed DIC result at 1740000001 failed"));
    EXPECT_TRUE(cap.has("exited inlet 1 measurement state (3)"));
}

DicRunParams dic_params() {
    DicRunParams rp;
    rp.params.inlets[0] = DicInlet{kInletSample, 1, 2, 0};
    rp.params.inlets[1] = DicInlet{kInletCrm, 0, 3, 2000};
    rp.params.inlets[2] = DicInlet{kInletSample, 1, 3, 0};  // shares the CRM's state: inlet 1 decides
    return rp;
}

TEST(Dic, FailedSampleShowsZerosNotTheLastRow) {
    const DicRunParams rp = dic_params();
    DicProcessingState st;
    DicResult res;
    LogCapture cap;
    std::vector<DicResult> rows;
    auto feed = [&](uint8_t s, double v, int n = 1) {
        for (int i = 0; i < n; ++i)
            if (process_dic_record(st, rp, record(s, {v}, 500), res, cap.log)) rows.push_back(res);
    };
    feed(1, 0);
    feed(3, 1.0);
    feed(3, 1.5, 3);  // CRM step 1.375 - 1.0
    feed(2, 1.0);
    feed(2, 1.25, 3);  // step 1.1875 - 1.0: DIC 1000
    feed(3, 1.0);      // a CRM with one value: step 0, so the next sample fails
    feed(2, 1.0);
    feed(2, 1.3, 2);   // no intake between: as written, this row kept the last row's values
    feed(0, 0);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].validity, 1);
    EXPECT_DOUBLE_EQ(rows[0].dic, (1.1875 - 1.0) / (1.375 - 1.0) * 2000);
    EXPECT_EQ(dic_row_cells(rows[1]), (std::vector<std::string>{"01/01/1970 00:08:20", "0", "0.000", "0.000", "0.000",
                                                               "0.000", "bad"}));
    EXPECT_FALSE(cap.has("exited inlet 2 measurement state (3)"));
}

TEST(Dic, ThermistorChannelAboveSevenLeavesOnlyTheTemperatureUndefined) {
    DicRunParams rp = dic_params();
    rp.thermistor.input_channel = 9;
    DicProcessingState st;
    DicResult res;
    LogCapture cap;
    std::vector<DicResult> rows;
    for (const auto& [s, v] : {std::pair{3, 1.0}, {3, 2.0}, {1, 0.0}, {2, 1.0}, {2, 1.5}, {0, 0.0}})
        if (process_dic_record(st, rp, record(static_cast<uint8_t>(s), {v}), res, cap.log)) rows.push_back(res);
    ASSERT_EQ(rows.size(), 1u);
    const auto cells = dic_row_cells(rows[0]);
    EXPECT_EQ(cells[2], "1000.000");  // step 0.25 of the CRM's 0.5, times 2000
    EXPECT_EQ(cells[5], "nan");
    EXPECT_EQ(cells[6], "good");
    EXPECT_TRUE(cap.has("thermistor 0 input channel 9 out of range (0-7)"));
}

TEST(Dic, RingMeanOverTheLast30AndMinimumOverAll) {
    const DicRunParams rp = dic_params();
    DicProcessingState st;
    DicResult res;
    ProcessingLog quiet;
    process_dic_record(st, rp, record(3, {0.5}), res, quiet);  // the minimum, first of 45
    for (int k = 1; k < 45; ++k) process_dic_record(st, rp, record(3, {k < 15 ? 9.0 : 1.0 + k}), res, quiet);
    process_dic_record(st, rp, record(0, {}), res, quiet);
    // values 15..44 are 16..45: mean 30.5, minus the minimum 0.5
    EXPECT_DOUBLE_EQ(st.crm_step, 30.0);
}

TEST(Dic, AWindowPastTwoToThe31RecordsKeepsCounting) {
    // The window's count is unsigned 32-bit, as a nutrient window's: a CRM window that has taken
    // 2^31 - 10 records goes on past 2^31 (a signed count overflowed there and indexed the ring
    // with a negative number) and still averages its last 30 values.
    const DicRunParams rp = dic_params();
    DicProcessingState st;
    DicResult res;
    ProcessingLog quiet;
    process_dic_record(st, rp, record(3, {0.5}), res, quiet);  // enters the CRM window: the minimum
    st.count = 2147483647u - 10;
    for (int k = 1; k <= 30; ++k) process_dic_record(st, rp, record(3, {static_cast<double>(k)}), res, quiet);
    EXPECT_EQ(st.count, 2147483647u + 20);
    process_dic_record(st, rp, record(0, {}), res, quiet);
    EXPECT_DOUBLE_EQ(st.crm_step, 15.5 - 0.5);  // the mean of 1..30, minus the minimum
}

}  // namespace
}  // namespace rivulet
