// Nutrient and pH sensors process their raw records on board as they take them: their processed
// records, read through the link, are value by value what processing their raw file of the same
// run gives (as `rivulet-cli process` does), and that is the concentration their signals were set
// to.
#include <cmath>
#include <sstream>

#include "emulator/chemistry_signals.h"
#include "emulator/default_tables.h"
#include "emulator/raw_file_writer.h"
#include "processing/nutrient.h"
#include "processing/ph.h"
#include "sensor_fixture.h"
#include "util/time.h"

namespace rivulet::testing {
namespace {

constexpr uint8_t kErrorsAndInfo = kSeverityError | kSeverityInfo;

struct Processed {
    ResultList list;
    std::vector<std::string> log;
};

Processed process_nutrient_file(const std::string& text) {
    Processed p{ResultList(nutrient_columns()), {}};
    MemorySource source(text);
    LineReader lines(source);
    const NutrientHeader h = read_nutrient_header(lines);
    EXPECT_TRUE(h.info.found);
    EXPECT_TRUE(lines.rewind());
    ProcessingLog log([&](const std::string& line) { p.log.push_back(line); });
    EXPECT_TRUE(read_nutrient_records(lines, h.info.chemistry_type, h.params, p.list, log));
    return p;
}

Processed process_ph_file(const std::string& text) {
    Processed p{ResultList(ph_columns()), {}};
    MemorySource source(text);
    LineReader lines(source);
    KeptThermistors kept;
    const PhHeader h = read_ph_header(lines, kept);
    EXPECT_TRUE(h.info.found);
    EXPECT_EQ(ph_parameter_problem(h.params, h.sample_interval_ms), std::nullopt);
    EXPECT_TRUE(lines.rewind());
    ProcessingLog log([&](const std::string& line) { p.log.push_back(line); });
    EXPECT_TRUE(read_ph_records(lines, PhRunParams{h.params, h.sample_interval_ms, kept.cal}, p.list, log));
    return p;
}

// The row a processed nutrient record stands for in the nutrient result list.
std::vector<std::string> nutrient_cells(const ProcessedRecord& r) {
    NutrientResult n;
    n.sensor_time = r.sensor_time;
    n.platform_time = r.platform_time;
    n.salinity = r.salinity;
    n.temperature = r.temperature;
    n.depth = r.depth;
    n.path = {r.p1, r.p2, r.p3};
    return nutrient_row_cells(n);
}

class ProcessedTest : public SensorTest {
protected:
    void add(const std::string& name, const SensorProfile& profile, std::shared_ptr<const SignalModel> model) {
        link.close();
        sensor = provider.add_sensor(name, profile, std::move(model));
        ASSERT_TRUE(sensor);
        ASSERT_TRUE(link.open(VirtualProvider::path_for(name), 1000));
    }

    template <std::size_t N>
    void set_params(const std::array<uint8_t, N>& block) {
        std::vector<uint8_t> p(4);
        le::put_u32(p.data(), static_cast<uint32_t>(N));
        p.insert(p.end(), block.begin(), block.end());
        ASSERT_EQ(send(SET_CHEMISTRY_PARAMS, p).status, 0);
    }

    // The raw file of `cycles` measurement cycles, by the writer, which runs the sensor on the
    // test's clock.
    std::string raw_file(uint32_t cycles) {
        std::ostringstream out;
        std::string error;
        const auto summary = write_raw_file(*sensor, *clock, cycles, out, error);
        EXPECT_TRUE(summary) << error;
        return out.str();
    }

    std::vector<ProcessedRecord> processed() {
        std::vector<ProcessedRecord> records;
        EXPECT_EQ(send(OPEN_OUTPUT_STREAM, kOpenOutputRequest).status, 0);
        for (Reply r = send(READ_OUTPUT_RECORD, kReadOutputRequest); r.status == 0;
             r = send(READ_OUTPUT_RECORD, kReadOutputRequest)) {
            EXPECT_EQ(r.payload.size(), ProcessedRecord::kSize);
            records.push_back(ProcessedRecord::from_bytes(r.payload.data()));
        }
        return records;
    }

    std::vector<DiagnosticEntry> diagnostics() {
        std::vector<DiagnosticEntry> entries;
        EXPECT_EQ(send(OPEN_DIAGNOSTICS, kOpenDiagnosticsRequest).status, 0);
        for (Reply r = send(READ_DIAGNOSTICS, kReadDiagnosticsRequest); r.status == 0;
             r = send(READ_DIAGNOSTICS, kReadDiagnosticsRequest))
            entries.push_back(DiagnosticEntry::from_bytes(r.payload.data()));
        return entries;
    }
};

struct NutrientCase {
    const char* what;
    SensorProfile profile;
    std::optional<NutrientSignalSetup> setup;  // the factory's model and parameters when unset
    std::vector<uint8_t> validity;            // of each record, in order
};

NutrientSignalSetup adaptive_standard2() {
    // Standard 2, a low concentration, monitoring channels that drift correction divides by, and
    // the adaptive output, which selects no path: every result is "bad" with its paths set.
    NutrientSignalSetup s = default_nitrate_signal_setup();
    s.params.standard_adjustment = 1;
    s.params.standard2_nanomolar = 35'000;
    s.params.monitoring_channel = {5, 6, 7};
    s.params.output_channel = NutrientParams::kOutputAdaptive;
    s.concentration_um = 2.75;
    return s;
}

NutrientSignalSetup blank_trigger() {
    // Processed as each blank ends, with the sample of the cycle before: the first blank has no
    // sample to go with, so every path fails.
    NutrientSignalSetup s = default_nitrate_signal_setup();
    s.params.processing_trigger = 3;
    return s;
}

TEST_F(ProcessedTest, NutrientSensorsGiveWhatProcessingTheirRawFileGives) {
    const std::vector<uint8_t> good(6, 1);  // two samples in each of three cycles
    const NutrientCase cases[] = {
        {"nitrate", SensorProfile::current(kChemNitrate), std::nullopt, good},
        {"phosphate", SensorProfile::current(kChemPhosphate), std::nullopt, good},
        {"silicate", SensorProfile::current(kChemSilicate), std::nullopt, good},
        {"nitrite", SensorProfile::current(kChemNitrite), std::nullopt, good},
        {"iron", SensorProfile::current(kChemIron), std::nullopt, good},
        {"phosphate, older firmware's one-channel parameters", SensorProfile::older_firmware(kChemPhosphate),
         std::nullopt, good},
        {"adaptive output", SensorProfile::current(kChemNitrate), adaptive_standard2(), std::vector<uint8_t>(6, 2)},
        {"blank trigger", SensorProfile::current(kChemNitrate), blank_trigger(), {2, 1, 1}},
    };
    int n = 0;
    for (const NutrientCase& c : cases) {
        SCOPED_TRACE(c.what);
        const NutrientSignalSetup setup = c.setup.value_or(default_nutrient_signal_setup(c.profile.chemistry));
        const NutrientSignalModel model(setup);
        ASSERT_LT(model.tolerance_um(), 0.05 * setup.concentration_um) << "signals that say something";
        add(format("n%d", n++), c.profile, c.setup ? std::make_shared<NutrientSignalModel>(setup) : nullptr);
        if (c.setup) set_params(setup.params.to_bytes());

        const Processed file = process_nutrient_file(raw_file(3));
        const std::vector<ProcessedRecord> records = processed();
        ASSERT_EQ(records.size(), c.validity.size());
        ASSERT_EQ(file.list.size(), records.size());
        for (std::size_t i = 0; i < records.size(); ++i) {
            SCOPED_TRACE(i);
            const ProcessedRecord& r = records[i];
            EXPECT_EQ(nutrient_cells(r), file.list.rows()[i]);
            EXPECT_EQ(r.validity, c.validity[i]);
            EXPECT_EQ(r.dive, 1) << "the platform's";
            EXPECT_EQ(r.direction, 5) << "the platform's";
            const std::array<float, 3> paths{r.p1, r.p2, r.p3};
            const bool failed = r.validity == 2 && setup.params.output_channel != NutrientParams::kOutputAdaptive;
            for (float p : paths) {
                if (failed)
                    EXPECT_EQ(p, 0.0f);
                else
                    EXPECT_NEAR(p, setup.concentration_um, model.tolerance_um());
            }
            if (r.validity == 1) {
                // The value is the output path's result, before it was narrowed to a float.
                EXPECT_EQ(static_cast<float>(r.value), paths.at(setup.params.output_channel));
                EXPECT_NEAR(r.value, setup.concentration_um, model.tolerance_um());
            } else {
                EXPECT_EQ(r.value, 0.0);
            }
        }
    }
}

struct PhCase {
    const char* what;
    std::optional<PhSignalSetup> setup;  // the factory's model and parameters when unset
    int32_t platform_clock_offset = 0;   // platform time - sensor time
};

TEST_F(ProcessedTest, PhSensorsGiveWhatProcessingTheirRawFileGives) {
    // Another pH, a warm cell, an R adjustment, other platform values and a platform clock an hour
    // behind: all of them reach the records another way.
    PhSignalSetup warm = default_ph_signal_setup();
    warm.ph = 7.72;
    warm.cell_temperature = 21.5;
    warm.params.r_adjust_scale = 1.02f;
    warm.params.r_adjust_offset = -0.015f;
    warm.platform_salinity = 33.25f;
    warm.platform_temperature = 17.75f;
    warm.platform_oxygen = 5.5f;
    const PhCase cases[] = {{"pH sensor as it leaves the factory", std::nullopt, 0},
                            {"pH 7.72 at 21.5 degC with an R adjustment", warm, -3600}};
    int n = 0;
    for (const PhCase& c : cases) {
        SCOPED_TRACE(c.what);
        const PhSignalSetup setup = c.setup.value_or(default_ph_signal_setup());
        add(format("p%d", n++), SensorProfile::current(kChemPh),
            c.setup ? std::make_shared<PhSignalModel>(setup) : nullptr);
        if (c.setup) set_params(setup.params.to_bytes());
        std::vector<uint8_t> platform = emu::default_platform_defaults();
        le::put_f32(&platform[3], setup.platform_salinity);
        le::put_f32(&platform[7], setup.platform_temperature);
        le::put_f32(&platform[11], setup.platform_oxygen);
        le::put_i32(&platform[20], c.platform_clock_offset);
        ASSERT_EQ(send(SET_PLATFORM_DEFAULTS, platform).status, 0);

        const Processed file = process_ph_file(raw_file(2));
        const std::vector<ProcessedRecord> records = processed();
        ASSERT_EQ(records.size(), 2u) << "one measurement a cycle";
        ASSERT_EQ(file.list.size(), records.size());
        for (std::size_t i = 0; i < records.size(); ++i) {
            SCOPED_TRACE(i);
            const ProcessedRecord& r = records[i];
            const auto& row = file.list.rows()[i];
            // Exact where the record keeps the result's own type; the ratio and the temperature are
            // narrowed to floats, so their last printed digit may differ.
            EXPECT_EQ(format_file_time(r.sensor_time), row[0]);
            EXPECT_EQ(format_real("%.3f", r.value), row[1]);
            EXPECT_NEAR(r.p2, std::stod(row[2]), 0.5e-4 + 1e-6);
            EXPECT_NEAR(setup.params.r_adjust_scale * r.p2 + setup.params.r_adjust_offset, std::stod(row[3]),
                        0.5e-4 + 1e-6);
            EXPECT_NEAR(r.p3, std::stod(row[4]), 0.5e-3 + 1e-5);
            EXPECT_EQ(format_real("%.3f", r.salinity), row[5]);
            EXPECT_EQ(format_real("%.3f", r.temperature), row[6]);
            EXPECT_EQ(format_real("%.3f", r.p1), row[7]) << "P1 is the platform's oxygen";

            EXPECT_EQ(r.validity, 1);
            EXPECT_NEAR(r.value, setup.ph, PhSignalModel::kTolerance);
            EXPECT_NEAR(r.p3, setup.cell_temperature, 0.01) << "the thermistors' temperature";
            EXPECT_EQ(r.p1, setup.platform_oxygen);
            EXPECT_EQ(int64_t{r.platform_time}, int64_t{r.sensor_time} + c.platform_clock_offset);
            EXPECT_EQ(r.depth, 5.0f) << "the platform's";
        }
    }
}

TEST_F(ProcessedTest, ARunStoppedDuringTheSampleIsClosedAsTheEndOfItsFileCloses) {
    connect(SensorProfile::current(kChemNitrate));
    std::string error;
    const auto header = raw_file_header(*sensor, error);
    ASSERT_TRUE(header) << error;
    std::string text = *header;
    const uint8_t sample = emu::default_chemistry_params(kChemNitrate)[4];
    ASSERT_EQ(send(START_STATE_MACHINE, {1}).status, 0);
    // Two records into the first sample measurement, the way the writer records them.
    for (int in_sample = 0, seconds = 0; in_sample < 2; ++seconds) {
        ASSERT_LT(seconds, 100);
        clock->advance(1);
        const RawRecord r = live_record();
        text += raw_file_record_line(r) + "\n";
        if (r.state == sample) ++in_sample;
    }
    ASSERT_EQ(send(STOP_STATE_MACHINE).status, 0);

    const Processed file = process_nutrient_file(text);
    ASSERT_EQ(file.list.size(), 1u) << "the end of the file closes the sample";
    const std::vector<ProcessedRecord> records = processed();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(nutrient_cells(records[0]), file.list.rows()[0]);
    EXPECT_NEAR(records[0].value, 12.5, NutrientSignalModel(default_nitrate_signal_setup()).tolerance_um());
    clock->advance(100);
    EXPECT_EQ(processed().size(), 1u) << "nothing after the run";
}

TEST_F(ProcessedTest, TheProcessingTaskLogsEachResultAndWithItsDebugBitEveryStep) {
    connect(SensorProfile::current(kChemNitrate));
    std::vector<uint8_t> filters(kTaskFilterSize, 0);
    for (std::size_t i = 0; i < kTaskCount; ++i) filters[1 + i] = kErrorsAndInfo;
    filters[1 + 7] = kErrorsAndInfo | kSeverityDebug;  // Processing
    ASSERT_EQ(send(SET_TASKS, filters).status, 0);
    ASSERT_EQ(send(CLEAR_DIAGNOSTICS).status, 0);

    const Processed file = process_nutrient_file(raw_file(2));
    const std::vector<ProcessedRecord> records = processed();
    ASSERT_EQ(records.size(), 4u);
    std::vector<std::string> steps, results;
    for (const DiagnosticEntry& e : diagnostics()) {
        if (e.task != 7) continue;
        (e.severity == kSeverityDebug ? steps : results).push_back(e.message);
    }
    // The sensor's log is the file's, each line cut to what an entry holds.
    std::vector<std::string> cut;
    for (const std::string& line : file.log) cut.push_back(line.substr(0, 70));
    EXPECT_EQ(steps, cut);
    ASSERT_EQ(results.size(), records.size());
    for (std::size_t i = 0; i < records.size(); ++i)
        EXPECT_EQ(results[i], format("Nitrate %.3f uM, good", records[i].value));

    // Without the debug bit the steps are not logged; the results still are.
    filters[1 + 7] = kErrorsAndInfo;
    ASSERT_EQ(send(SET_TASKS, filters).status, 0);
    ASSERT_EQ(send(CLEAR_DIAGNOSTICS).status, 0);
    raw_file(1);
    int debug = 0, info = 0;
    for (const DiagnosticEntry& e : diagnostics())
        if (e.task == 7) ++(e.severity == kSeverityDebug ? debug : info);
    EXPECT_EQ(debug, 0);
    EXPECT_EQ(info, 2);
}

TEST(RecordReadBack, GivesWhatTheRecordsFileLineReadsBackToTheLastBit) {
    RecordReadBack read_back;
    // Codes over the whole range on every channel, reals of both signs with fractions that round
    // either way at a thousandth; each value comes more than once, from the remembered texts.
    for (uint32_t k = 0; k < 2 * 9363; ++k) {
        const uint32_t n = k % 9363;
        RawRecord r;
        r.counter = k;
        r.state = static_cast<uint8_t>(n);
        for (std::size_t i = 0; i < r.channels.size(); ++i) r.channels[i] = static_cast<uint16_t>(n * 7 + i * 8191);
        r.temperature_mdeg = static_cast<int32_t>(n * 37) - 100'000;
        r.supply_mv = static_cast<int32_t>(n * 3);
        r.hall_inject = static_cast<uint16_t>(n);
        r.hall_withdraw = static_cast<uint16_t>(2 * n);
        r.sensor_time = 1'700'000'000 + k;
        r.platform_salinity = static_cast<float>(n) * 0.0037f;
        r.platform_temperature = static_cast<float>(n) * -0.00215f + 10.0f;
        r.platform_oxygen = static_cast<float>(n) / 997.0f;
        r.platform_depth = static_cast<float>(n) * 0.2505f;
        r.platform_time = r.sensor_time - 3600;

        const RawFileRecord got = read_back(r);
        RawFileRecord want;
        ASSERT_EQ(scan_raw_record(raw_file_record_line(r), want), 20);
        ASSERT_EQ(got.counter, want.counter);
        ASSERT_EQ(got.state, want.state);
        ASSERT_EQ(got.channel, want.channel) << raw_file_record_line(r);
        ASSERT_EQ(got.aux_real, want.aux_real) << raw_file_record_line(r);
        ASSERT_EQ(got.aux_uint, want.aux_uint);
        ASSERT_EQ(got.sensor_time, want.sensor_time);
        const std::array<double, 4> got_platform{got.salinity, got.temperature, got.oxygen, got.depth};
        const std::array<double, 4> want_platform{want.salinity, want.temperature, want.oxygen, want.depth};
        ASSERT_EQ(got_platform, want_platform) << raw_file_record_line(r);
        ASSERT_EQ(got.platform_time, want.platform_time);
    }
}

// A model that pins every result, and a sensor that does not find its own.
class PinnedModel : public SignalModel {
public:
    MeasurementResult result(uint8_t, uint32_t cycle) const override { return {static_cast<double>(cycle)}; }
};

TEST_F(ProcessedTest, TheSensorKeepsItsNewest10000RecordsAndOpenRewindsToTheOldestKept) {
    add("pinned", SensorProfile::current(kChemNitrate), std::make_shared<PinnedModel>());
    // A result at each end of state 1, every 2 s.
    load_table({StateBuilder(kModeOperating).delay(1).next(1), StateBuilder(kModeOperating).delay(1).next(0)});
    NutrientParams p = default_nitrate_signal_setup().params;
    p.sample_measurement_state = 1;
    set_params(p.to_bytes());
    ASSERT_EQ(send(START_STATE_MACHINE, {0}).status, 0);
    clock->advance(2 * 10'005);  // results 0 to 10004

    // Straight to the sensor: ten thousand link exchanges would only slow the test.
    auto ask = [&](uint16_t code, std::span<const uint8_t> payload) {
        return *sensor->handle(CommandFrame::request(code, payload));
    };
    ASSERT_EQ(ask(OPEN_OUTPUT_STREAM, kOpenOutputRequest).status(), 0);
    std::vector<double> values;
    for (CommandFrame f = ask(READ_OUTPUT_RECORD, kReadOutputRequest); f.status() == 0;
         f = ask(READ_OUTPUT_RECORD, kReadOutputRequest))
        values.push_back(ProcessedRecord::from_bytes(f.payload()).value);
    ASSERT_EQ(values.size(), 10'000u);
    EXPECT_EQ(values.front(), 5.0);
    EXPECT_EQ(values.back(), 10'004.0);
}

}  // namespace
}  // namespace rivulet::testing
