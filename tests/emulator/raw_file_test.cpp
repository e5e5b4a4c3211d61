// Raw output files written by virtual sensors, read back with the project's own processing: the
// concentrations the signal models were set to, the header as the sensor holds it, and record
// lines that every reader takes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "emulator/chemistry_signals.h"
#include "emulator/default_tables.h"
#include "emulator/raw_file_writer.h"
#include "link/catalogue.h"
#include "processing/nutrient.h"
#include "processing/ph.h"
#include "util/le.h"

namespace rivulet {
namespace {

// Start time given to every clock in these tests; each rig and each demo file begins its sensor
// time here.
constexpr int64_t kStart = 1'700'000'000;

// A sensor on a ManualClock of its own, driven by request frames.
struct Rig {
    // Shared with the sensor, so a test moves the sensor's time by advancing this clock, and
    // write_raw_file is handed the same clock to drive it.
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(kStart);
    // Declared after clock, so clock is already built when the constructor's initializer list
    // passes it to VirtualSensor.
    std::shared_ptr<VirtualSensor> sensor;

    explicit Rig(const SensorProfile& profile, std::shared_ptr<const SignalModel> model = nullptr)
        : sensor(std::make_shared<VirtualSensor>(profile, clock, std::move(model))) {}

    uint8_t send(uint16_t code, const std::vector<uint8_t>& payload) {
        // A missing reply gives 0xFF, so checks that expect status 0 also fail when the sensor
        // does not answer.
        const auto reply = sensor->handle(CommandFrame::request(code, payload));
        return reply ? reply->status() : 0xFF;
    }
    template <std::size_t N>
    void set_params(const std::array<uint8_t, N>& block) {
        // The payload is a 4-byte little-endian length N followed by the N parameter bytes
        // themselves.
        std::vector<uint8_t> p(4);
        le::put_u32(p.data(), static_cast<uint32_t>(N));
        p.insert(p.end(), block.begin(), block.end());
        // ASSERT in a void helper only returns from set_params; the calling test carries on after
        // a refused block.
        ASSERT_EQ(send(SET_CHEMISTRY_PARAMS, p), 0);
    }
    std::string write(uint32_t cycles, RawFileSummary* summary = nullptr) {
        std::ostringstream out;
        std::string error;
        // The writer runs the sensor through `cycles` measurement cycles on this clock and returns
        // a summary, or nothing with `error` filled in.
        const auto s = write_raw_file(*sensor, *clock, cycles, out, error);
        EXPECT_TRUE(s) << error;
        // The summary is copied out only on success and only when the caller asked for it.
        if (s && summary) *summary = *s;
        return out.str();
    }
};

// Writes a demo raw file with no rig of the test's own and checks that the summary reports the
// requested cycle count.
std::string demo_file(uint8_t chemistry, uint32_t cycles) {
    std::ostringstream out;
    std::string error;
    const auto s = write_demo_raw_file(chemistry, cycles, kStart, out, error);
    EXPECT_TRUE(s) << error;
    if (s) {
        EXPECT_EQ(s->cycles, cycles);
    }
    return out.str();
}

ResultList process_nutrient(const std::string& text) {
    // The header is read first, for the chemistry type and parameters that the record reader
    // needs.
    MemorySource source(text);
    LineReader lines(source);
    const NutrientHeader h = read_nutrient_header(lines);
    EXPECT_TRUE(h.info.found);
    // Rewound so the record reader sees the whole text from its first line, header included.
    EXPECT_TRUE(lines.rewind());
    ResultList list(nutrient_columns());
    ProcessingLog log;
    EXPECT_TRUE(read_nutrient_records(lines, h.info.chemistry_type, h.params, list, log));
    return list;
}

ResultList process_ph(const std::string& text) {
    MemorySource source(text);
    LineReader lines(source);
    KeptThermistors kept;
    // Thermistor calibrations found while reading the header are collected in `kept` and passed on
    // to the record reader as kept.cal.
    const PhHeader h = read_ph_header(lines, kept);
    EXPECT_TRUE(h.info.found);
    EXPECT_EQ(h.info.chemistry_type, kChemPh);
    // The header's parameters and sample interval must pass the pH checks before any record is
    // processed.
    EXPECT_EQ(ph_parameter_problem(h.params, h.sample_interval_ms), std::nullopt);
    EXPECT_TRUE(lines.rewind());
    ResultList list(ph_columns());
    ProcessingLog log;
    EXPECT_TRUE(read_ph_records(lines, PhRunParams{h.params, h.sample_interval_ms, kept.cal}, list, log));
    return list;
}

// The three concentration cells of every row are within `tolerance` of `want`.
void expect_paths(const ResultList& list, double want, double tolerance) {
    // Columns 2, 3 and 4 of each row hold the concentration from the three paths.
    for (std::size_t row = 0; row < list.size(); ++row)
        for (std::size_t path = 0; path < 3; ++path)
            EXPECT_NEAR(std::stod(list.rows()[row].at(2 + path)), want, tolerance)
                << "row " << row << " path " << path;
}

TEST(RawFile, NitrateFilesProcessToTheSetConcentrationOnEveryPath) {
    {
        SCOPED_TRACE("the demo's nitrate sensor");
        const NutrientSignalModel model(default_nitrate_signal_setup());
        // Below 0.05 uM, so a result taken from the wrong standard or path would fall outside the
        // tolerance.
        ASSERT_LT(model.tolerance_um(), 0.05);
        const ResultList list = process_nutrient(demo_file(kChemNitrate, 3));
        // 3 cycles at two samples each give 6 rows.
        ASSERT_EQ(list.size(), 6u) << "two samples a cycle";
        expect_paths(list, 12.5, model.tolerance_um());
    }
    {
        // Standard 2, a low concentration, and monitoring channels that drift correction divides by.
        SCOPED_TRACE("standard 2 with monitoring channels");
        NutrientSignalSetup setup = default_nitrate_signal_setup();
        // Standard 2 at 35 uM, used for the adjustment, with adaptive output and monitoring
        // channels 5 to 7.
        setup.params.standard_adjustment = 1;
        setup.params.standard2_nanomolar = 35'000;
        setup.params.monitoring_channel = {5, 6, 7};
        setup.params.output_channel = NutrientParams::kOutputAdaptive;
        setup.concentration_um = 2.75;
        const auto model = std::make_shared<NutrientSignalModel>(setup);
        ASSERT_LT(model->tolerance_um(), 0.05);
        Rig rig(SensorProfile::current(kChemNitrate), model);
        // Without this the sensor would keep its default parameters, and the header would not
        // match the model's standards and channels.
        rig.set_params(setup.params.to_bytes());
        RawFileSummary summary;
        const ResultList list = process_nutrient(rig.write(2, &summary));
        EXPECT_EQ(summary.cycles, 2u);
        // 2 cycles at two samples each give 4 rows.
        ASSERT_EQ(list.size(), 4u);
        expect_paths(list, 2.75, model->tolerance_um());
    }
}

TEST(RawFile, PhFilesProcessToTheSetPh) {
    // The default table's sample measurement state must hold the blank window and the dye plug.
    const PhSignalModel demo(default_ph_signal_setup());
    // Byte 5 of the default pH parameters is used as the number of the sample measurement state.
    const uint8_t measured = emu::default_chemistry_params(kChemPh)[5];
    // That state's delay must last at least as long as the model's blank window and dye plug need.
    EXPECT_GE(emu::default_state_table(kChemPh).at(measured).delay_s, demo.measurement_seconds_needed());
    {
        SCOPED_TRACE("the demo's pH sensor");
        const ResultList list = process_ph(demo_file(kChemPh, 3));
        // pH gives one row per cycle: 3 cycles, 3 rows.
        ASSERT_EQ(list.size(), 3u);
        for (const auto& row : list.rows())
            EXPECT_NEAR(std::stod(row.at(1)), 8.05, PhSignalModel::kTolerance);
    }
    {
        // Another pH, a warm cell, an R adjustment and other platform values: all of them move the
        // ratio the dye must show.
        SCOPED_TRACE("pH 7.72 at 21.5 degC with an R adjustment");
        PhSignalSetup setup = default_ph_signal_setup();
        setup.ph = 7.72;
        setup.cell_temperature = 21.5;
        setup.params.r_adjust_scale = 1.02f;
        setup.params.r_adjust_offset = -0.015f;
        setup.platform_salinity = 33.25f;
        setup.platform_temperature = 17.75f;
        const auto model = std::make_shared<PhSignalModel>(setup);
        Rig rig(SensorProfile::current(kChemPh), model);
        rig.set_params(setup.params.to_bytes());
        // Salinity goes in as a little-endian float at byte 3 and temperature at byte 7 of the
        // platform defaults block.
        std::vector<uint8_t> platform = emu::default_platform_defaults();
        le::put_f32(&platform[3], setup.platform_salinity);
        le::put_f32(&platform[7], setup.platform_temperature);
        // The sensor must carry the same platform values as the model, because they shift the
        // ratio the dye must show.
        ASSERT_EQ(rig.send(SET_PLATFORM_DEFAULTS, platform), 0);
        const ResultList list = process_ph(rig.write(2));
        ASSERT_EQ(list.size(), 2u);
        for (const auto& row : list.rows()) {
            EXPECT_NEAR(std::stod(row.at(1)), 7.72, PhSignalModel::kTolerance);
            // Column 4 is the thermistor temperature, which must match the cell temperature of the
            // model.
            EXPECT_NEAR(std::stod(row.at(4)), 21.5, 0.01) << "thermistor temperature";
        }
    }
}

// The processing-relevant fields; the layout byte and the legacy drift bytes are not header keys.
NutrientParams comparable(NutrientParams p) {
    // Zeroed on both sides so that the comparison ignores fields the header does not carry.
    p.layout_version = 0;
    p.drift_correction = 0;
    p.drift_monitor_channel = 0;
    return p;
}

TEST(RawFile, TheHeaderRoundTripsThroughTheHeaderReaders) {
    NutrientParams n = default_nitrate_signal_setup().params;
    n.sensor_version = 3;
    n.output_channel = 1;
    n.measurement_channel = {4, 2, 0};
    n.monitoring_channel = {7, NutrientParams::kNoMonitor, 3};
    // The header states it in uM; turning 4.35 back into nanomolar must round rather than
    // truncate.
    n.standard1_nanomolar = 4350;  // 4.35 uM: must not come back as 4349 nM
    n.standard2_nanomolar = 12345;
    n.standard_adjustment = 2;
    n.processing_trigger = 3;
    n.optical_correction = 1;
    n.oc_sample_state = 11;
    n.oc_blank_state = 12;
    // Both parameter layouts: the current nitrate firmware with the full block, and older
    // phosphate firmware with the legacy block.
    const std::pair<SensorProfile, NutrientParams> nutrient_cases[] = {
        {SensorProfile::current(kChemNitrate), n},
        {SensorProfile::older_firmware(kChemPhosphate), n},
    };
    for (const auto& [profile, params] : nutrient_cases) {
        SCOPED_TRACE(profile.name);
        Rig rig(profile);
        NutrientParams expected = params;
        if (profile.legacy_nutrient_params) {
            // Older firmware: one channel and its drift monitor.
            std::array<uint8_t, NutrientParams::kLegacySize> legacy = params.to_legacy_bytes();
            // Bytes 21 and 22 of the legacy block are set by hand; the check below shows byte 22
            // lands in monitoring_channel[1].
            legacy[21] = 1;
            legacy[22] = 6;
            rig.set_params(legacy);
            // The expectation is rebuilt from the legacy bytes, so fields that the legacy layout
            // cannot hold drop out of the comparison.
            expected = NutrientParams::from_legacy_bytes(legacy.data());
            EXPECT_EQ(expected.monitoring_channel[1], 6);
        } else {
            rig.set_params(params.to_bytes());
        }
        std::string error;
        // Only the header is built here; no records are written and the clock is not advanced.
        const auto header = raw_file_header(*rig.sensor, error);
        ASSERT_TRUE(header) << error;
        MemorySource source(*header);
        LineReader lines(source);
        const NutrientHeader h = read_nutrient_header(lines);
        EXPECT_TRUE(h.info.found);
        EXPECT_EQ(h.info.chemistry_type, profile.chemistry);
        EXPECT_EQ(h.sensor_name, profile.name);
        EXPECT_EQ(comparable(h.params), comparable(expected));
    }

    PhParams p = default_ph_signal_setup().params;
    p.sensor_version = 2;
    p.input_channel_434 = 3;
    p.input_channel_578 = 4;
    p.blank_start_offset_s = 40;
    p.blank_end_offset_s = 65;
    p.absorbance_min_434 = 0.123456789f;
    p.dph_dt = -0.0161f;
    p.r_adjust_scale = 1.0234f;
    p.r_adjust_offset = -1e-5f;
    p.t2_adjust_scale = 0.25f;
    ThermistorCalibration t1;
    t1.input_channel = 2;
    t1.a = -0.00123f;
    t1.b = 1.3f;
    t1.c = -15.875f;
    t1.d = 47.0625f;
    Rig rig(SensorProfile::current(kChemPh));
    rig.set_params(p.to_bytes());
    // The leading 1 picks the calibration slot: the checks below find t1 in kept.cal[1] while slot
    // 0 keeps the default.
    std::vector<uint8_t> cal{1};
    const auto cal_bytes = t1.to_bytes();
    cal.insert(cal.end(), cal_bytes.begin(), cal_bytes.end());
    ASSERT_EQ(rig.send(SET_THERMISTOR_CAL, cal), 0);
    std::string error;
    const auto header = raw_file_header(*rig.sensor, error);
    ASSERT_TRUE(header) << error;
    MemorySource source(*header);
    LineReader lines(source);
    KeptThermistors kept;
    const PhHeader h = read_ph_header(lines, kept);
    EXPECT_TRUE(h.info.found);
    EXPECT_EQ(h.info.chemistry_type, kChemPh);
    EXPECT_EQ(h.sample_interval_ms, 1000u) << "one record a second";
    PhParams got = h.params;
    // Copied over so that the layout version takes no part in the round trip.
    got.layout_version = p.layout_version;
    EXPECT_EQ(got, p);
    // Slot 0 was never set, so it must come back as the emulator's default thermistor 0.
    EXPECT_EQ(kept.cal[0], ThermistorCalibration::from_bytes(emu::default_thermistor(0).data()));
    EXPECT_EQ(kept.cal[1], t1);
}

TEST(RawFile, RecordLinesAreTakenByEveryChemistrysRules) {
    for (const uint8_t chemistry : {kChemNitrate, kChemPh}) {
        SCOPED_TRACE(static_cast<int>(chemistry));
        const std::string text = demo_file(chemistry, 1);
        // Lines end in a bare LF and the file ends in one.
        EXPECT_EQ(text.find('\r'), std::string::npos);
        ASSERT_FALSE(text.empty());
        EXPECT_EQ(text.back(), '\n');
        std::istringstream in(text);
        std::string line;
        bool after_heading = false;
        uint32_t records = 0, previous_counter = 0, previous_time = 0;
        while (std::getline(in, line)) {
            if (line.starts_with("%")) {
                // Any `%` line once the column heading has been seen fails the test, because
                // records must follow the heading without a break.
                EXPECT_FALSE(after_heading) << "no comment or key among the records: " << line;
                // Only the column heading line sets after_heading; other `%` lines leave it false.
                after_heading = line.starts_with(kColumnHeading);
                continue;
            }
            ASSERT_TRUE(after_heading) << line;
            // A longer line would reach the readers as two pieces.
            EXPECT_LE(line.size(), LineReader::kPiece - 1) << line;
            RawFileRecord r;
            const int fields = scan_raw_record(line, r);
            // 20 fields, and 19 commas below, so every chemistry's reader accepts the same line.
            ASSERT_EQ(fields, 20) << line;
            EXPECT_TRUE(nutrient_accepts(fields) && ph_accepts(fields) && ta_dic_accepts(fields));
            EXPECT_EQ(std::count(line.begin(), line.end(), ','), 19) << line;
            if (records > 0) {
                // Counters and sensor times go up by exactly one from each record to the next,
                // with no gaps or repeats.
                EXPECT_EQ(r.counter, previous_counter + 1);
                EXPECT_EQ(r.sensor_time, previous_time + 1) << "one record a second";
            }
            previous_counter = r.counter;
            previous_time = r.sensor_time;
            // The volts give back the converter's codes.
            for (double v : r.channel) {
                // Volts are checked to be converter codes times 5 / 65536: code 32768 is 2.5 V,
                // and 2.5 * 65536 / 5 gives back 32768 exactly.
                const double code = v * 65536 / 5;
                EXPECT_NEAR(code, std::round(code), 1e-3) << line;
            }
            EXPECT_EQ(r.platform_time, r.sensor_time);
            EXPECT_EQ(r.salinity, 35.0);
            ++records;
        }
        // One cycle must produce more than 30 one-second records.
        EXPECT_GT(records, 30u);
    }
}

TEST(RawFile, SensorsWithoutARawFileAreRefused) {
    // Each refusal must name its reason: the error must contain the given text.
    const std::pair<SensorProfile, const char*> cases[] = {
        {SensorProfile::current(kChemTa), "nutrient and pH sensors only"},
        {SensorProfile::in_bootloader(kChemNitrate), "status 7"},
        {SensorProfile::low_supply(kChemPh), "did not start its state machine"},
    };
    for (const auto& [profile, why] : cases) {
        Rig rig(profile);
        std::ostringstream out;
        std::string error;
        // The writer gives nothing for these sensors, even for a single cycle.
        EXPECT_FALSE(write_raw_file(*rig.sensor, *rig.clock, 1, out, error));
        EXPECT_NE(error.find(why), std::string::npos) << error;
    }
}

}  // namespace
}  // namespace rivulet
