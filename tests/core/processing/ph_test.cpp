#include "processing/ph.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "helpers.h"

namespace rivulet {
namespace {

using test::LogCapture;

TEST(Ph, FileGivesTheIndependentlyComputedRow) {
    // Expected values from tests/data/processing/make_fixtures.py (computed from the processing
    // rules, independently of this code). The header has no R adjustment scale (1.0 is used),
    // dpH/dT is changed by a key after the column heading, a 15-field line in the measurement is
    // not a pH record, and the second measurement is too short for a fit.
    KeptThermistors kept;
    FileSource src(test::fixture("ph.csv"));
    LineReader lines(src);
    const PhHeader h = read_ph_header(lines, kept);
    ASSERT_TRUE(h.info.found);
    EXPECT_EQ(h.params.dph_dt, -0.02f);
    ASSERT_FALSE(ph_parameter_problem(h.params, h.sample_interval_ms));
    ASSERT_TRUE(lines.rewind());
    ResultList list(ph_columns());
    LogCapture cap;
    ASSERT_TRUE(read_ph_records(lines, PhRunParams{h.params, h.sample_interval_ms, kept.cal}, list, cap.log));
    EXPECT_EQ(test::joined_rows(list),
              (std::vector<std::string>{"03/07/2024 09:46:41,7.813,1.0983,1.0993,20.527,34.750,18.500,6.125"}));
    EXPECT_TRUE(cap.has("num samples = 15"));
    EXPECT_TRUE(cap.has("time=1720000001,pH=7.772419"));
    EXPECT_TRUE(cap.has("Too few samples for regression (4<=10)"));
    EXPECT_TRUE(cap.has("blank_start_index=2, blank_end_index=4"));
}

TEST(Ph, FromRatio) {
    PhParams p = ph_header_defaults();
    double ph = 0;
    // Reference values from the same independent script.
    ASSERT_TRUE(ph_from_ratio(p, 35.0, 1.0, 25.0, ph));
    EXPECT_NEAR(ph, 7.670834190488, 1e-9);
    ASSERT_TRUE(ph_from_ratio(p, 20.0, 0.5, 10.0, ph));
    EXPECT_NEAR(ph, 7.580903397719, 1e-9);
    EXPECT_FALSE(ph_from_ratio(p, 35.0, 0.005, 25.0, ph));  // ratio below e1
    p.r_adjust_scale = 0;  // what a missing scale used to be: every pH fails
    EXPECT_FALSE(ph_from_ratio(p, 35.0, 1.0, 25.0, ph));
}

TEST(Ph, BlankWindowAndRefusedParameters) {
    PhParams p = ph_header_defaults();
    p.blank_start_offset_s = 50;
    p.blank_end_offset_s = 70;
    const auto w = ph_blank_window(p, 100);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->start, 500u);
    EXPECT_EQ(w->end, 700u);
    EXPECT_FALSE(ph_parameter_problem(p, 100));
    EXPECT_EQ(ph_parameter_problem(p, 0).value_or(""), "The sample interval must not be 0 ms.");
    p.blank_end_offset_s = 40;
    EXPECT_EQ(ph_parameter_problem(p, 100).value_or(""),
              "The blank end offset (40 s) must not be before the blank start offset (50 s).");
    // The step itself stays safe with such parameters: no points, no division.
    PhProcessingState st;
    PhResult res;
    LogCapture cap;
    const PhRunParams rp{p, 0, {}};
    for (int i = 0; i < 3; ++i) process_ph_record(st, rp, test::record(0, {1, 1}), res, cap.log);
    EXPECT_FALSE(process_ph_record(st, rp, RawFileRecord::end_marker(), res, cap.log));
}

// A measurement: the blank record (index 0), then points with the given 434 and 578 nm absorbances.
struct Point {
    double x, y;
};

std::vector<PhResult> measure(const PhParams& p, const std::vector<Point>& pts, LogCapture& cap,
                              const std::array<ThermistorCalibration, 2>& th = {}) {
    const PhRunParams rp{p, 1000, th};
    PhProcessingState st;
    std::vector<PhResult> out;
    PhResult res;
    auto feed = [&](const RawFileRecord& r) {
        if (process_ph_record(st, rp, r, res, cap.log)) out.push_back(res);
    };
    RawFileRecord intake = test::record(1, {}, 1234);
    intake.salinity = 35;
    intake.temperature = 25;
    feed(intake);
    feed(test::record(2, {0, 2.0, 2.0}));
    for (const Point& q : pts) feed(test::record(2, {0, 2.0 * std::pow(10, -q.x), 2.0 * std::pow(10, -q.y)}));
    feed(RawFileRecord::end_marker());
    return out;
}

PhParams window_params(double amin, double amax) {
    PhParams p = ph_header_defaults();
    p.input_channel_434 = 1;
    p.input_channel_578 = 2;
    p.sample_intake_state = 1;
    p.sample_measurement_state = 2;
    p.blank_start_offset_s = 0;
    p.blank_end_offset_s = 0;
    p.absorbance_min_434 = static_cast<float>(amin);
    p.absorbance_max_578 = static_cast<float>(amax);
    p.dph_dt = 0;
    return p;
}

TEST(Ph, TenPointsAreTooFewElevenAreFitted) {
    // The first point is the 578 nm peak; every later one comes nearer the 434 nm target (0) and
    // extends the window. y = 1.2 x + 0.3 x^2 exactly, so the fit gives r = 1.2.
    for (int n : {10, 11}) {
        std::vector<Point> pts;
        for (int k = 0; k < n; ++k) {
            const double x = 0.6 - 0.04 * k;
            pts.push_back({x, 1.2 * x + 0.3 * x * x});
        }
        LogCapture cap;
        const auto rows = measure(window_params(0.0, 10.0), pts, cap);
        if (n == 10) {
            EXPECT_TRUE(rows.empty());
            EXPECT_TRUE(cap.has("Too few samples for regression (10<=10)"));
        } else {
            ASSERT_EQ(rows.size(), 1u);
            EXPECT_NEAR(rows[0].r, 1.2, 1e-9);
            EXPECT_EQ(rows[0].time, 1234u);
            double ph = 0;
            ASSERT_TRUE(ph_from_ratio(window_params(0, 10), 35, rows[0].r, 0.0, ph));
            EXPECT_EQ(rows[0].ph, ph);  // dpH/dT 0: the pH at the thermistor temperature (0 here)
        }
    }
}

TEST(Ph, AWindowPastTwoToThe31RecordsIsCountedWhole) {
    // The window's count is unsigned 32-bit, as a nutrient window's: past 2^31 records it neither
    // overflows nor turns negative (and so "too few for the regression").
    const PhRunParams rp{window_params(0.0, 10.0), 1000, {}};
    PhProcessingState st;
    PhResult res;
    LogCapture cap;
    auto point = [&](double x, double y) {
        process_ph_record(st, rp, test::record(2, {0, 2.0 * std::pow(10, -x), 2.0 * std::pow(10, -y)}), res, cap.log);
    };
    process_ph_record(st, rp, test::record(1, {}, 1234), res, cap.log);
    process_ph_record(st, rp, test::record(2, {0, 2.0, 2.0}), res, cap.log);  // the blank
    point(0.6, 1.0);  // the 578 nm peak
    point(0.5, 0.9);
    st.m.running.n = st.m.window.n = 2147483647u;
    point(0.4, 0.8);  // nearer the 434 nm target: the window takes it
    process_ph_record(st, rp, RawFileRecord::end_marker(), res, cap.log);
    EXPECT_TRUE(cap.has("num samples = 2147483648"));
    EXPECT_EQ(std::count_if(cap.lines.begin(), cap.lines.end(),
                            [](const std::string& l) { return l.starts_with("Too few samples"); }),
              0);
}

TEST(Ph, TiesAreNotImprovementsAndTheMaxTargetRestartsTheWindow) {
    LogCapture cap;
    // Peak at index 1; index 2 ties the peak's y; index 3 nears the 434 target; index 4 ties it.
    measure(window_params(0.2, 10.0), {{0.5, 0.8}, {0.6, 0.8}, {0.3, 0.5}, {0.3, 0.4}}, cap);
    EXPECT_TRUE(cap.has("abs578max(i,x,y,t) = (1,0.500000,0.800000,0.000000)"));
    EXPECT_TRUE(cap.has("absmin(i,x,y,t) = (3,0.300000,0.500000,0.000000)"));
    EXPECT_TRUE(cap.has("num samples = 3"));  // the points up to the last accepted one

    // Past the peak, a point nearer the 578 target restarts the window though its x is far off.
    cap.lines.clear();
    measure(window_params(0.2, 0.5), {{0.5, 0.8}, {0.25, 0.6}, {0.9, 0.55}}, cap);
    EXPECT_TRUE(cap.has("absmax(i,x,y,t) = (3,0.900000,0.550000,0.000000)"));
    EXPECT_TRUE(cap.has("num samples = 1"));
}

TEST(Ph, ChannelsAboveSevenAreLoggedOnceAndTheRunGoesOn) {
    PhParams p = window_params(0.0, 10.0);
    p.input_channel_578 = 8;
    LogCapture cap;
    EXPECT_TRUE(measure(p, {{0.5, 0.6}, {0.4, 0.5}}, cap).empty());
    EXPECT_EQ(std::count(cap.lines.begin(), cap.lines.end(), "578nm input channel 8 out of range (0-7)"), 1);
    EXPECT_TRUE(cap.has("num samples = 0"));

    // A thermistor on a channel outside the record fails the points, unless its scale is 0.
    std::array<ThermistorCalibration, 2> th{};
    th[1].input_channel = 9;
    cap.lines.clear();
    measure(window_params(0.0, 10.0), {{0.5, 0.6}}, cap, th);
    EXPECT_TRUE(cap.has("thermistor 1 input channel 9 out of range (0-7)"));
    p = window_params(0.0, 10.0);
    p.t2_adjust_scale = 0;
    cap.lines.clear();
    measure(p, {{0.5, 0.6}}, cap, th);
    EXPECT_TRUE(cap.has("num samples = 1"));
}

TEST(Ph, ShortRecordsAreNotPhRecords) {
    std::string text = "%RIVULET.HEADER_START\n%RIVULET.CHEMISTRY.SAMPLE_MEASUREMENT_STATE=2\n";
    for (int i = 0; i < 50; ++i) text += "1,2,0.5,0.5,0.5,0.5,0.5,0.5,0.5,0.5,0,0,0,0,1700000000\n";
    MemorySource src(text);
    LineReader lines(src);
    KeptThermistors kept;
    const PhHeader h = read_ph_header(lines, kept);
    lines.rewind();
    ResultList list(ph_columns());
    LogCapture cap;
    ASSERT_TRUE(read_ph_records(lines, PhRunParams{h.params, h.sample_interval_ms, kept.cal}, list, cap.log));
    EXPECT_EQ(list.size(), 0u);
    EXPECT_TRUE(cap.lines.empty());
}

}  // namespace
}  // namespace rivulet
