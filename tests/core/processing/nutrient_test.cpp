/*
 * Tests nutrient processing in two ways: whole fixture files through header and record reading,
 * and the per-record state machine fed with hand-built records. process_file drives the readers as
 * a caller does: read the header, rewind, then read records into a ResultList. run instead feeds
 * records one by one to process_nutrient_record and finishes with the end marker. Other tests set
 * NutrientProcessingState averages directly to check nutrient_concentration, or check the dialog
 * enabling, label and dilution helpers.
 */
#include "processing/nutrient.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "helpers.h"
#include "params/chemistry_config.h"

namespace rivulet {
namespace {

using test::LogCapture;
using test::record;

// Runs a whole file through header and records, as the dialog's Process does.
std::vector<std::string> process_file(const std::string& name, LogCapture* cap = nullptr) {
    // EXPECT rather than ASSERT lets a missing fixture report its name and go on, so the row
    // comparison fails as well.
    FileSource src(test::fixture(name));
    EXPECT_TRUE(src.is_open()) << name;
    LineReader lines(src);
    const NutrientHeader h = read_nutrient_header(lines);
    EXPECT_TRUE(h.info.found);
    // Reading the header consumes lines, so the reader is taken back to the start before the
    // records are read.
    EXPECT_TRUE(lines.rewind());
    ResultList list(nutrient_columns());
    ProcessingLog none;
    // Lines go to the capture when one is given, and otherwise to a default-built log that the
    // test never inspects.
    EXPECT_TRUE(read_nutrient_records(lines, h.info.chemistry_type, h.params, list, cap ? cap->log : none));
    return test::joined_rows(list);
}

// Expected rows computed once by tests/data/processing/make_fixtures.py from the processing rules,
// independently of this code.
TEST(Nutrient, NitrateFileGivesTheIndependentlyComputedRows) {
    // Standard 1 is 4.35 uM: taken as 4350 nM (the binary product 4349 would give 3.186 below).
    // 17-field and "99 ," lines are not records; a file ending in the sample state is closed by
    // the end marker (second row).
    EXPECT_EQ(process_file("nutrient_nitrate.csv"),
              (std::vector<std::string>{
                  "14/11/2023 22:13:25,14/11/2023 22:13:21,3.187,4.388,4.963,100.25,35.125,12.500",
                  "14/11/2023 22:23:25,14/11/2023 22:23:35,3.415,4.388,4.963,110.25,35.375,11.500"}));
}

TEST(Nutrient, LegacyIronFileWithDriftOpticalCorrectionAndLinearFit) {
    // Legacy header: channels 0/1/2, output Short, drift monitored on channel 4 for Short;
    // optical correction divided by Iron's 1.135; trigger Blank after the sample; 15-field lines.
    LogCapture cap;
    EXPECT_EQ(process_file("nutrient_iron_legacy.csv", &cap),
              (std::vector<std::string>{
                  "01/01/1970 00:00:00,09/03/2024 16:00:01,0.621,2.231,4.334,0.00,0.000,0.000",
                  "01/01/1970 00:00:00,09/03/2024 16:15:17,0.621,2.744,4.334,0.00,0.000,0.000"}));
    // These compare exact log wording, so changing a log message's format breaks these checks.
    EXPECT_TRUE(cap.has("exited optical correction blank measurement state (17)"));
    EXPECT_TRUE(cap.has("processed nutrient result (short) at 0 = 2.231391"));
}

// Describes count identical records with one state and channel values; an empty channel list keeps
// the record's default channels.
struct Step {
    uint8_t state;
    int count;
    std::initializer_list<double> channels;
};

// Passing the end marker last closes a window still open when the records stop, as a file ending
// in a measurement state needs.
std::vector<NutrientResult> run(const NutrientParams& p, std::initializer_list<Step> steps, LogCapture& cap,
                                uint8_t type = kChemNitrate) {
    NutrientProcessingState st;
    std::vector<NutrientResult> out;
    NutrientResult res;
    // res is reused across calls; a copy is pushed only when process_nutrient_record returns true.
    for (const Step& s : steps)
        for (int i = 0; i < s.count; ++i)
            if (process_nutrient_record(st, type, p, record(s.state, s.channels), res, cap.log)) out.push_back(res);
    if (process_nutrient_record(st, type, p, RawFileRecord::end_marker(), res, cap.log)) out.push_back(res);
    return out;
}

// States 1 to 5 are intake, blank, standard 1, sample and standard 2, and both optical-correction
// states share 6. The standards are 10000 and 20000 nM, which enter results as 10 and 20, the
// factors in the expected values below.
NutrientParams basic_params() {
    NutrientParams p = nutrient_header_defaults();
    p.sample_intake_state = 1;
    p.blank_measurement_state = 2;
    p.standard1_measurement_state = 3;
    p.sample_measurement_state = 4;
    p.standard2_measurement_state = 5;
    p.oc_blank_state = p.oc_sample_state = 6;
    p.measurement_channel = {0, 1, 2};
    p.standard1_nanomolar = 10000;
    p.standard2_nanomolar = 20000;
    p.processing_trigger = 2;
    return p;
}

TEST(Nutrient, FullWindowStopsAccumulatingButTheStateMovesOn) {
    NutrientParams p = basic_params();
    p.processing_trigger = 3;  // a row per blank exit
    LogCapture cap;
    NutrientProcessingState st;
    NutrientResult res;
    int rows = 0;
    auto feed = [&](uint8_t s, double ch0, int n) {
        for (int i = 0; i < n; ++i)
            if (process_nutrient_record(st, kChemNitrate, p, record(s, {ch0}), res, cap.log)) ++rows;
    };
    ProcessingLog quiet;
    // A million blank records push the blank window past its cap; a default-built log keeps the
    // test from storing a million lines.
    for (int i = 0; i < 1'000'000; ++i) process_nutrient_record(st, kChemNitrate, p, record(2, {2.0}), res, quiet);
    feed(2, 100.0, 5);  // past the cap: not summed
    feed(9, 0, 3);      // a state with no role
    feed(4, 1.0, 2);
    EXPECT_EQ(rows, 1);  // one blank exit, one row (as written: a row for each later record, 4 here)
    EXPECT_EQ(std::count(cap.lines.begin(), cap.lines.end(), "exited blank measurement state (2)"), 1);
    // The blank average stays 2.0, which shows the five 100.0 records after the cap were not
    // summed.
    EXPECT_EQ(st.averages[kWinBlank][0], 2.0);
    // previous_state tracks the last record's state, here 4, whatever the windows did with it.
    EXPECT_EQ(st.previous_state, 4);
}

TEST(Nutrient, ChannelsAboveSevenFailOnlyTheirPath) {
    NutrientParams p = basic_params();
    // Measurement channel 9 breaks only path 0, and monitor 12 on index 1 breaks only path 1; 255
    // on the others is the no-monitor value the header defaults use.
    p.measurement_channel = {9, 1, 2};
    p.monitoring_channel = {255, 12, 255};
    LogCapture cap;
    // One intake, two blanks at 2, two standard-1 records at 1.5 and two samples at 1.8; only the
    // end marker then yields a row.
    const auto rows = run(p, {{1, 1, {}}, {2, 2, {2, 2, 2}}, {3, 2, {1.5, 1.5, 1.5}}, {4, 2, {1.8, 1.8, 1.8}}}, cap);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_TRUE(cap.has("measurement channel 9 out of range (0-7)"));
    EXPECT_TRUE(cap.has("processed nutrient result (medium) at 0 failed"));
    EXPECT_TRUE(cap.has("monitoring channel 12 out of range (0-7)"));
    EXPECT_TRUE(cap.has("processed nutrient result (short) at 0 failed"));
    // A failed path holds 0 in the result rather than a value from earlier records.
    EXPECT_EQ(rows[0].path[0], 0.0f);
    EXPECT_EQ(rows[0].path[1], 0.0f);
    // long: (-log10(1.8/2) / -log10(1.5/2)) * 10
    EXPECT_NEAR(rows[0].path[2], 3.6624, 1e-4);
    EXPECT_EQ(rows[0].status, 2);  // output Medium failed
}

TEST(Nutrient, OutputSelectionStatusAndAdjustments) {
    LogCapture cap;
    const std::initializer_list<Step> cycle = {
        {1, 1, {}}, {2, 2, {2, 2, 2}}, {3, 2, {1.5, 1.5, 1.5}}, {5, 2, {1.2, 1.2, 1.2}}, {4, 2, {1.8, 1.8, 1.8}}};
    NutrientParams p = basic_params();
    p.output_channel = 1;
    // Every channel carries the same value, so each path gives 3.6624 and selected equals it
    // whichever path output 1 names.
    auto rows = run(p, cycle, cap);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].status, 1);
    EXPECT_NEAR(rows[0].selected, 3.6624, 1e-4);

    // The test expects adaptive selection to give status 2 and leave selected at 0, though path 0
    // holds 3.6624.
    p.output_channel = NutrientParams::kOutputAdaptive;
    rows = run(p, cycle, cap);
    EXPECT_EQ(rows[0].status, 2);
    EXPECT_EQ(rows[0].selected, 0.0);
    EXPECT_NEAR(rows[0].path[0], 3.6624, 1e-4);

    p.standard_adjustment = 1;  // Standard 2: (-log10(0.9) / -log10(0.6)) * 20
    cap.lines.clear();
    rows = run(p, cycle, cap);
    EXPECT_NEAR(rows[0].path[0], 4.12511, 1e-5);
    EXPECT_FALSE(cap.has("exited standard1 measurement state (3)"));  // not used with this trigger

    p.standard_adjustment = 2;  // linear fit through the origin
    rows = run(p, cycle, cap);
    // Here a is the sample absorbance and a1, a2 the standards'. The fitted slope through the
    // origin is (a1*c1 + a2*c2) / (c1^2 + c2^2) with c in uM, and 10^2 + 20^2 = 500.
    const double a = -std::log10(0.9), a1 = -std::log10(0.75), a2 = -std::log10(0.6);
    EXPECT_NEAR(rows[0].path[0], a / ((a1 * 10 + a2 * 20) / 500.0), 1e-5);

    p.standard1_nanomolar = p.standard2_nanomolar = 0;  // c1 = c2 = 0: no fit
    cap.lines.clear();
    rows = run(p, cycle, cap);
    // With both standards at 0 the fit's denominator is 0, so every path is refused and left at 0.
    EXPECT_EQ(rows[0].path, (std::array<float, 3>{0, 0, 0}));
    EXPECT_TRUE(cap.has("processed nutrient result (long) at 0 failed"));

    p.standard_adjustment = 7;
    cap.lines.clear();
    // An adjustment outside 0-2 is logged with its number; the message is compared exactly as the
    // code prints it.
    run(p, cycle, cap);
    EXPECT_TRUE(cap.has("Unknown nutrient standard ajustment 7"));
}

TEST(Nutrient, ConcentrationDriftLeavesAZeroMonitorUncorrected) {
    NutrientProcessingState st;
    NutrientParams p = basic_params();
    // Channel 0 is the measured channel and channel 3 the drift monitor; the other channels stay
    // 0.
    st.averages[kWinBlank] = {2.0, 0, 0, 4.0};
    st.averages[kWinSample] = {1.8, 0, 0, 3.6};  // the monitor fell 10 %: the sample is scaled back up
    st.averages[kWinStd1] = {1.5, 0, 0, 0.0};    // a zero monitor average: no correction
    ProcessingLog log;
    double v = 0;
    ASSERT_TRUE(nutrient_concentration(st, kChemNitrate, p, 0, 3, v, log));
    EXPECT_NEAR(v, 0.0, 1e-12);  // S = 1.8 * 4 / 3.6 = B
    // A monitor of 255 turns drift correction off, so the plain 1.8/2 and 1.5/2 ratios give the
    // usual 3.6624.
    ASSERT_TRUE(nutrient_concentration(st, kChemNitrate, p, 0, 255, v, log));
    EXPECT_NEAR(v, -std::log10(0.9) / -std::log10(0.75) * 10, 1e-12);
    // A zero sample average has no logarithm, so the call reports failure.
    st.averages[kWinSample][0] = 0;
    EXPECT_FALSE(nutrient_concentration(st, kChemNitrate, p, 0, 255, v, log));
}

TEST(Nutrient, DialogRules) {
    struct Case {
        uint8_t adjustment, trigger;
        bool s1_state, s2_state, s1_conc, s2_conc;
    };
    // These are the standard fields the dialog enables for each adjustment and trigger pair;
    // optical-correction fields are expected off in every case.
    const Case cases[] = {
        {0, 2, true, false, true, false},
        {0, 1, true, true, true, false},
        {1, 2, false, true, false, true},
        {1, 0, true, true, false, true},
        {2, 3, true, true, true, true},
    };
    for (const auto& c : cases) {
        NutrientParams p;
        p.standard_adjustment = c.adjustment;
        p.processing_trigger = c.trigger;
        const NutrientEnabling e = nutrient_enabling(p);
        EXPECT_EQ(e.standard1_state, c.s1_state) << int(c.adjustment) << "/" << int(c.trigger);
        EXPECT_EQ(e.standard2_state, c.s2_state) << int(c.adjustment) << "/" << int(c.trigger);
        EXPECT_EQ(e.standard1_concentration, c.s1_conc);
        EXPECT_EQ(e.standard2_concentration, c.s2_conc);
        EXPECT_FALSE(e.optical_correction_fields);
    }
    std::string title = "unchanged";
    std::array<std::string, 3> headings;
    // nutrient_labels fills the title and headings for a nutrient chemistry and returns false for
    // pH, leaving the title untouched.
    ASSERT_TRUE(nutrient_labels(kChemPhosphate, title, headings));
    EXPECT_EQ(title, "Process Raw Phosphate Data");
    EXPECT_EQ(headings[1], "Phosphate (Short.uM)");
    title = "unchanged";
    EXPECT_FALSE(nutrient_labels(kChemPh, title, headings));
    EXPECT_EQ(title, "unchanged");
    // The chemistry's dilution factor is printed with three decimals, 1.000 for TA.
    EXPECT_EQ(dilution_text(kChemIron), "1:1.135");
    EXPECT_EQ(dilution_text(kChemTa), "1:1.000");
}

}  // namespace
}  // namespace rivulet
