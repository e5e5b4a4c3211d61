// The configuration report against virtual sensors (and a scripted one where the order of the
// commands matters): its lines, its JSON object and its stop between commands.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "emulator/virtual_provider.h"
#include "link/identity.h"
#include "link/catalogue.h"
#include "params/chemistry_params.h"
#include "report/config_report.h"
#include "scripted_link.h"
#include "settings/chemistry.h"
#include "settings/clock_schedule.h"
#include "settings/optics_pump.h"
#include "settings/platform.h"
#include "settings/serial.h"
#include "settings/thermistors.h"

using namespace rivulet;
using rivulet::testing::ScriptedLink;

namespace {

// The manual clock starts here, so the sensor's own time in the report is the same on every run
// and the golden file can match it word for word.
constexpr int64_t kSensorClock = 1'765'000'000;                  // 06/12/2025 05:46:40
// build and each chemistry case install a pc_utc_now that returns this, so the PC time line never
// depends on when the test runs.
constexpr CalendarTime kPcTime{2025, 12, 6, 5, 47, 3};           // the PC's UTC time of the report

// tests/data/report/<name>.
std::string golden_path(const std::string& name) {
    // Joining with std::filesystem gives the separator that suits the platform; the caller gets a
    // plain string it can hand to ifstream or print in a failure message.
    return (std::filesystem::path(RIVULET_TEST_DATA_DIR) / "report" / name).string();
}

std::vector<std::string> read_lines(const std::string& path) {
    // Binary mode stops newline translation, so a stray '\r' left by getline stays on the line and
    // shows up as a mismatch against the expected lines.
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    // getline drops each '\n' and still returns a last line that has no break; a file that cannot
    // be opened gives an empty vector, which callers check.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The members are built in declaration order, and each one needs the one before it: the provider
// takes the clock, and the link takes the provider. Reordering them would pass objects that are
// not built yet.
class ReportTest : public ::testing::Test {
protected:
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(kSensorClock);
    VirtualProvider provider{clock};
    HidLink link{provider};
    // Stays null until connect runs, so a test that never connects works against a link that was
    // never opened.
    std::shared_ptr<VirtualSensor> sensor;

    void connect(const SensorProfile& profile) {
        // The sensor is registered under the name "s", and path_for turns that same name into the
        // path the link opens; refuse calls later use "s" to reach this sensor.
        sensor = provider.add_sensor("s", profile);
        ASSERT_TRUE(link.open(VirtualProvider::path_for("s"), 2000));
    }

    ConfigReport build(ReportOptions options = {}) {
        // Overwrites any pc_utc_now the caller set, but keeps its progress and stop members, so
        // the golden test's progress callback still takes effect.
        options.pc_utc_now = [] { return kPcTime; };
        auto report = build_config_report(link, options);
        // When the report fails, this records a failure, and value_or hands back an empty report
        // so the caller's later checks still run instead of crashing.
        EXPECT_TRUE(report.has_value());
        return report.value_or(ConfigReport{});
    }

    // The lines of one section's items (no rules, no heading).
    static std::vector<std::string> section(const ConfigReport& r, const std::string& key) {
        // Takes the first section whose key matches; the items' line() texts are collected, so the
        // heading and the rules never appear in the result.
        for (const auto& s : r.sections) {
            if (s.key != key) continue;
            std::vector<std::string> lines;
            for (const auto& item : s.items) lines.push_back(item.line());
            return lines;
        }
        // A missing key records a failure and gives an empty vector, so the caller's comparison
        // fails with a message instead of reading past anything.
        ADD_FAILURE() << "no section " << key;
        return {};
    }

    void set_nutrient(const NutrientParams& n) {
        // Status 0 means the sensor accepted the block; the bytes come from the same encoding that
        // nutrient_on_sensor decodes.
        ASSERT_EQ(set_chemistry_params(link, kChemNitrate, n.to_bytes()), 0);
    }
    NutrientParams nutrient_on_sensor() {
        // The buffer is zeroed and sized from NutrientParams itself, so decoding after a failed
        // read sees zeros and not leftover stack bytes.
        std::array<uint8_t, NutrientParams::kSize> b{};
        EXPECT_EQ(get_chemistry_params(link, kChemNitrate, b), 0);
        // Reading then writing back lets a test change a few fields and send every other field
        // unchanged.
        return NutrientParams::from_bytes(b.data());
    }
};

bool contains(const std::vector<std::string>& lines, const std::string& line) {
    // Matches whole lines only; a line that just starts with the text does not count.
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

}  // namespace

TEST_F(ReportTest, NitrateSensorGivesTheGoldenReport) {
    connect(SensorProfile::current(kChemNitrate));
    std::vector<int> progress;
    ReportOptions options;
    // The callback must see the same total on every call; the recorded indices show each section
    // reported once and in order.
    options.progress = [&](int section, int total) {
        EXPECT_EQ(total, kReportSections);
        progress.push_back(section);
    };
    const ConfigReport report = build(options);

    const std::vector<std::string> lines = report_lines(report);
    const std::vector<std::string> golden = read_lines(golden_path("nitrate_config.log"));
    ASSERT_FALSE(golden.empty()) << golden_path("nitrate_config.log");
    // The built lines must equal the golden file exactly, and each must also fit within the
    // report's line limit.
    EXPECT_EQ(lines, golden);
    for (const auto& line : lines) EXPECT_LE(line.size(), kReportLineLimit);

    EXPECT_EQ(progress, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(report.name, "Nitrate Sensor");
    // The file name is the sensor's name with "_config.log" appended.
    EXPECT_EQ(report_file_name(report.name), "Nitrate Sensor_config.log");

    // The file holds the window's lines, each ended by a line break.
    const std::string path = (std::filesystem::temp_directory_path() / "rivulet_report_golden.log").string();
    // Writing the lines and reading them back must give the golden lines again, so writing neither
    // adds nor drops lines.
    ASSERT_TRUE(write_report_file(path, lines));
    EXPECT_EQ(read_lines(path), golden);
    std::filesystem::remove(path);
    // A folder that does not exist makes the write return false instead of throwing.
    EXPECT_FALSE(write_report_file("/nonexistent-folder/report.log", lines));
}

TEST_F(ReportTest, NoSensorAnsweringGivesEveryFailureWithStatus14) {
    // A link that is not open fails every exchange, as a sensor that went away does.
    const ConfigReport report = build();
    const std::string rule(72, '=');
    // The time section still opens with the PC time, because that comes from pc_utc_now and not
    // from the sensor; only the sensor's own values fail.
    const std::vector<std::string> expected = {
        rule, "SENSOR IDENTIFICATION:", rule,
        "unable to read DEVICE state/configuration from sensor (status=14)",
        rule, "TIME CONFIGURATION:", rule,
        "PC time now: 06/12/2025 05:47:03 UTC",
        "unable to read DEVICE configuration from sensor (status=14)",
        rule, "CHEMISTRY CONFIGURATION:", rule,
        "unable to read chemistry configuration from sensor (status=14)",
        rule, "OPTICS, VALVES & PUMP DEFAULTS CONFIGURATION:", rule,
        "unable to read optics, valves and pump defaults configuration from sensor (status=14)",
        rule, "THERMISTORS CONFIGURATION:", rule,
        "unable to read thermistor 0 configuration from sensor (status=14)",
        "unable to read thermistor 1 configuration from sensor (status=14)",
        "unable to read thermistor 2 configuration from sensor (status=14)",
        rule, "RS232 CONFIGURATION:", rule,
        "unable to read RS232 configuration from sensor (status=14)",
        rule, "RS485 CONFIGURATION:", rule,
        "unable to read RS485 configuration from sensor (status=14)",
        rule, "PLATFORM DEFAULTS CONFIGURATION:", rule,
        "unable to read platform defaults configuration from sensor (status=14)",
        rule, "SCHEDULE CONFIGURATION:", rule,
        "unable to read schedule configuration from sensor (status=14)",
        rule, "SOFTWARE CONFIGURATION:", rule,
        "unable to read SOFTWARE configuration from sensor (status=14)",
    };
    EXPECT_EQ(report_lines(report), expected);
    // With no identity read, the name falls back to "RIVULET", and the file name is built from
    // that.
    EXPECT_EQ(report.name, "RIVULET");
    EXPECT_EQ(report_file_name(report.name), "RIVULET_config.log");

    const auto json = nlohmann::json::parse(report_json(report));
    // In JSON, a failed block becomes an object holding the same error text as the line, plus the
    // status as a number.
    EXPECT_EQ(json["rs232"],
              (nlohmann::json{{"error", "unable to read RS232 configuration from sensor (status=14)"},
                              {"status", 14}}));
    EXPECT_EQ(json["time"]["PC time now"], "06/12/2025 05:47:03 UTC");
    // Inside the time object only the sensor's member fails; the PC time member still holds its
    // text.
    EXPECT_EQ(json["time"]["Sensor time now"]["status"], 14);
    EXPECT_EQ(json["thermistors"]["Thermistor 2"]["error"],
              "unable to read thermistor 2 configuration from sensor (status=14)");
}

TEST_F(ReportTest, AFailedBlockIsOneLineWithItsStatusAndTheReportGoesOn) {
    connect(SensorProfile::current(kChemNitrate));
    // With this refusal, thermistor 0 still reads, while thermistors 1 and 2 each give a single
    // line with status 3, as the checks below show.
    provider.refuse("s", GET_THERMISTOR_CAL, 1, 3);
    const ConfigReport report = build();
    const auto thermistors = section(report, "thermistors");
    ASSERT_EQ(thermistors.size(), 3u);
    EXPECT_EQ(thermistors[0].rfind("Thermistor 0: input channel=7, ", 0), 0u) << thermistors[0];
    EXPECT_EQ(thermistors[1], "unable to read thermistor 1 configuration from sensor (status=3)");
    EXPECT_EQ(thermistors[2], "unable to read thermistor 2 configuration from sensor (status=3)");
    // The rs232 section still has its six lines, so one failed block does not stop the sections
    // after it.
    EXPECT_EQ(section(report, "rs232").size(), 6u) << "the sections after it are read";

    // Refusing only the processing parameters replaces that one line; the chemistry lines before
    // and after it are still read from the sensor.
    provider.refuse("s", GET_CHEMISTRY_PARAMS, 0, 3);
    const auto chemistry = section(build(), "chemistry");
    const std::vector<std::string> expected = {
        "Chemistry Type: Nitrate", "Sample Interval (ms): 1000", "Multiplexer: none",
        "unable to read chemistry processing parameters from sensor (status=3)",
        "Automatic Deployment Start State: disabled", "Manual Priming Start State: 10",
        "Manual Flushing Start State: 12", "Manual Deployment Start State: 1"};
    EXPECT_EQ(chemistry, expected);
}

TEST_F(ReportTest, AnUnknownChemistryEndsItsSectionAndReadsNoChemistryBlocks) {
    SensorProfile profile = SensorProfile::current(kChemDic);
    connect(profile);
    ChemistryConfig config;
    ASSERT_EQ(get_chemistry_config(link, config), 0);
    // 12 is a type the report does not know, so it prints the number in "unknown (12)" and reads
    // no chemistry blocks.
    config.chemistry_type = 12;
    ASSERT_EQ(set_chemistry_config(link, config), 0);
    const ConfigReport report = build();
    EXPECT_EQ(section(report, "chemistry"), std::vector<std::string>{"Chemistry Type: unknown (12)"});
    const auto optics = section(report, "optics");
    // The profile is DIC, but the report follows the type read from the sensor, so the optics
    // section ends at the spike time, with no conductivity block.
    EXPECT_EQ(optics.back(), "Valves Spike Time (ms): 50")
        << "no conductivity block for a type that is not DIC";
}

TEST_F(ReportTest, ChemistriesShapeTheirSections) {
    struct Case {
        const char* name;
        SensorProfile profile;
        const char* section;
        // Only as many lines as this list holds are compared, starting at `first`, so lines after
        // that point in the section do not matter.
        std::vector<std::string> lines;  // the section's lines from `first` on
        const char* first;
    };
    SensorProfile ammonia_without_pmt = SensorProfile::current(kChemAmmonia);
    // A profile without PMT commands makes the ammonia optics read fail as a whole, with status 8,
    // as the last case expects.
    ammonia_without_pmt.pmt_commands = false;
    const std::vector<Case> cases = {
        {"generic: eight channel lines, 0 to 7",
         SensorProfile::current(kChemGeneric),
         "chemistry",
         {"Sample Intake State: 7", "Sample Measurement State: 8", "Ch 0: scale=1.00000, offset=0.00000",
          "Ch 1: scale=1.00000, offset=0.00000", "Ch 2: scale=1.00000, offset=0.00000",
          "Ch 3: scale=1.00000, offset=0.00000", "Ch 4: scale=1.00000, offset=0.00000",
          "Ch 5: scale=1.00000, offset=0.00000", "Ch 6: scale=1.00000, offset=0.00000",
          "Ch 7: scale=1.00000, offset=0.00000", "Automatic Deployment Start State: disabled"},
         "Sample Intake State: 7"},
        {"pH",
         SensorProfile::current(kChemPh),
         "chemistry",
         {"Sensor Version: 0", "Input Channel (434nm): 0", "Input Channel (578nm): 1",
          "Sample Intake State: 2", "Sample Measurement State: 6", "Blank Start Offset (seconds): 50",
          "Blank End Offset (seconds): 70", "Absorbance Min (434nm): 0.10000",
          "Absorbance Max (578nm): 0.60000", "dpH/dT: -0.01582", "R-adjustment (scale): 1.00000",
          "R-adjustment (offset): 0.00000", "T1-adjustment (scale): 0.50000",
          "T2-adjustment (scale): 0.50000"},
         "Sensor Version: 0"},
        {"TA: the molarity is the float at 19, Ct the one at 11",
         SensorProfile::current(kChemTa),
         "chemistry",
         {"Processing Trigger: Sample (LED1)", "Titrant Acid Molarity (M): 0.1",
          "Temperature Coefficient (Ct): 0", "Monitoring Channel (LED1): 1", "Monitoring Channel (LED2): 2",
          "pKa: 4.35", "e1: 0.0069", "e2: 2.222", "e3: 0.0331"},
         "Processing Trigger: Sample (LED1)"},
        {"DIC inlets",
         SensorProfile::current(kChemDic),
         "chemistry",
         {"Sensor Version: 0", "Inlet 0 type: Sample", "Inlet 0 intake state: 7",
          "Inlet 0 measurement state: 8", "Inlet 1 type: CRM", "Inlet 1 measurement state: 5",
          "Inlet 1 CRM value (umol/kg): 2015.50", "Inlet 2 type: Unused",
          "Automatic Deployment Start State: disabled"},
         "Sensor Version: 0"},
        {"DIC: the conductivity block follows the pump",
         SensorProfile::current(kChemDic),
         "optics",
         {"Valves Spike Time (ms): 50", "DIC Frequency (kHz): 200", "DIC Excitation (%): 50",
          "DIC RXGAIN: OFF", "DIC Offset (V): 0.0125"},
         "Valves Spike Time (ms): 50"},
        {"ammonia: no parameter lines",
         SensorProfile::current(kChemAmmonia),
         "chemistry",
         {"Multiplexer: none", "Automatic Deployment Start State: disabled"},
         "Multiplexer: none"},
        {"ammonia: the PMT between the powers and the pump",
         SensorProfile::current(kChemAmmonia),
         "optics",
         {"Hall Sensors 5V Power: enabled", "PMT Instrument: None", "PMT Control: 0.80000",
          "Pump Current (mA): 400"},
         "Hall Sensors 5V Power: enabled"},
        {"ammonia whose PMT block cannot be read",
         ammonia_without_pmt,
         "optics",
         {"unable to read optics, valves and pump defaults configuration from sensor (status=8)"},
         "unable to read optics, valves and pump defaults configuration from sensor (status=8)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own provider and link, so a sensor from one case cannot affect the
        // next, and the fixture's own link stays unused. The clock is shared, so the sensor time
        // matches across cases.
        VirtualProvider fresh{clock};
        HidLink l{fresh};
        fresh.add_sensor("s", c.profile);
        ASSERT_TRUE(l.open(VirtualProvider::path_for("s"), 2000));
        ReportOptions options;
        options.pc_utc_now = [] { return kPcTime; };
        const auto report = build_config_report(l, options);
        ASSERT_TRUE(report);
        const auto lines = section(*report, c.section);
        const auto from = std::find(lines.begin(), lines.end(), c.first);
        ASSERT_NE(from, lines.end()) << c.first;
        // The min keeps the end iterator inside the section: a section shorter than expected gives
        // a shorter vector, and the comparison fails instead of reading past the end.
        const std::vector<std::string> got(
            from,
            from + std::min<std::ptrdiff_t>(lines.end() - from, static_cast<std::ptrdiff_t>(c.lines.size())));
        EXPECT_EQ(got, c.lines);
        const auto optics = section(*report, "optics");
        // Every case also checks that the conductivity block appears only for DIC, and the PMT
        // block only for ammonia with PMT commands.
        EXPECT_EQ(contains(optics, "DIC RXGAIN: OFF"), c.profile.chemistry == kChemDic);
        EXPECT_EQ(contains(optics, "PMT Control: 0.80000"),
                  c.profile.chemistry == kChemAmmonia && c.profile.pmt_commands);
    }
}

TEST_F(ReportTest, NutrientStandardsAndMonitoringChannels) {
    connect(SensorProfile::current(kChemNitrate));
    NutrientParams n = nutrient_on_sensor();
    // The concentrations are stored in nanomolar and shown in micromolar with three decimals:
    // 20500 becomes 20.500 and 40125 becomes 40.125.
    n.standard1_nanomolar = 20500;
    n.standard2_nanomolar = 40125;
    // kNoMonitor is shown as "None"; channel 0 is a real channel and shows as 0.
    n.monitoring_channel = {4, NutrientParams::kNoMonitor, 0};
    const std::string std1_state = "Standard 1 Measurement State: 5";
    const std::string std1 = "Standard 1 Measurement Concentration (uM): 20.500";
    const std::string std2_state = "Standard 2 Measurement State: 5";
    const std::string std2 = "Standard 2 Measurement Concentration (uM): 40.125";
    struct Case {
        uint8_t adjustment;
        const char* line;
        bool first, second;
    };
    // Adjustment 0 shows only standard 1, 1 only standard 2, and 2 (linear) shows both; an unknown
    // value such as 7 shows its number and both standards.
    for (const Case& c : {Case{0, "Standard Adjustment: Standard 1", true, false},
                          Case{1, "Standard Adjustment: Standard 2", false, true},
                          Case{2, "Standard Adjustment: Linear", true, true},
                          Case{7, "Standard Adjustment: unknown (7)", true, true}}) {
        SCOPED_TRACE(c.line);
        n.standard_adjustment = c.adjustment;
        // Each case writes the block and builds a new report, so every case reads what the sensor
        // holds at that moment.
        set_nutrient(n);
        const auto lines = section(build(), "chemistry");
        EXPECT_TRUE(contains(lines, c.line));
        EXPECT_EQ(contains(lines, std1_state), c.first);
        EXPECT_EQ(contains(lines, std1), c.first);
        EXPECT_EQ(contains(lines, std2_state), c.second);
        EXPECT_EQ(contains(lines, std2), c.second);
        for (const char* line : {"Medium Monitoring Channel: 4", "Short Monitoring Channel: None",
                                 "Long Monitoring Channel: 0"})
            EXPECT_TRUE(contains(lines, line)) << line;
    }
}

TEST_F(ReportTest, ScheduleIntervalsAndTimes) {
    connect(SensorProfile::current(kChemNitrate));
    struct Case {
        uint8_t kind;
        uint16_t count;
        const char* interval;
    };
    // Kind 0 measures continuously, 4 counts hours and 5 counts minutes; a count of 1 gives the
    // singular unit, so 1 hour but 6 hours.
    for (const Case& c :
         {Case{0, 0, "Interval: Measure Continuously"}, Case{4, 1, "Interval: Measure every 1 hour"},
          Case{4, 6, "Interval: Measure every 6 hours"}, Case{5, 1, "Interval: Measure every 1 minute"},
          Case{5, 45, "Interval: Measure every 45 minutes"}}) {
        SCOPED_TRACE(c.interval);
        MeasurementSchedule s;
        s.interval_kind = c.kind;
        s.interval_value = c.count;
        s.start_time = 1'609'459'200;
        // Only the hourly cases enable the stop, so the expected stop line switches between a time
        // and "disabled".
        s.stop_enabled = c.kind == 4;
        s.stop_time = 4'102'444'799;
        ASSERT_EQ(set_schedule(link, s), 0);
        const std::vector<std::string> expected = {
            "Start Time: 01/01/2021 00:00:00", c.interval,
            c.kind == 4 ? "Stop Time: 31/12/2099 23:59:59" : "Stop Time: disabled"};
        EXPECT_EQ(section(build(), "schedule"), expected);
    }
}

TEST_F(ReportTest, ValuesTheDialogsSaveAreNamedAndSignedValuesKeepTheirSign) {
    // A sensor with schedule format 2 saves "Minutes" as kind 1, every 30 minutes.
    connect(SensorProfile::older_firmware(kChemNitrate));
    MeasurementSchedule s;
    s.interval_kind = kIntervalHalfHour;
    s.interval_value = 30;
    ASSERT_EQ(set_schedule(link, s), 0);
    PumpDefaults pump;
    ASSERT_EQ(get_pump_defaults(link, pump), 0);
    // Stop condition 1 must be named ("Step Count"), not printed as a bare number.
    pump.stop_condition = 1;
    ASSERT_EQ(set_pump_defaults(link, pump), 0);
    PlatformDefaults platform;
    ASSERT_EQ(get_platform_defaults(link, platform), 0);
    // Negative values must keep their sign through the write and the read, so they print as -3600
    // and -7 and not as large unsigned numbers.
    platform.time_offset = -3600;
    platform.p1 = -7;
    ASSERT_EQ(set_platform_defaults(link, platform), 0);

    const ConfigReport report = build();
    EXPECT_TRUE(contains(section(report, "schedule"), "Interval: Measure every 30 minutes"));
    EXPECT_TRUE(contains(section(report, "optics"), "Pump Stop Condition: Step Count"));
    EXPECT_TRUE(contains(section(report, "platform"), "Time Offset (s): -3600"));
    EXPECT_TRUE(contains(section(report, "platform"), "P1: -7"));
    // The older identity commands still give the identification.
    EXPECT_TRUE(contains(section(report, "identification"), "Sensor Name: Nitrate Sensor"));
}

TEST_F(ReportTest, ParityLinesNameEveryParity) {
    struct Case {
        uint8_t parity;
        const char* name;
    };
    const Case cases[] = {{kParityNone, "None"}, {kParityEven, "Even"}, {kParityOdd, "Odd"},
                          {kParitySpace, "Space"}, {kParityMark, "Mark"}, {9, "unknown (9)"}};
    // Each known parity constant has a name; any other value, such as 9, shows as "unknown (9)".
    for (const auto& c : cases) EXPECT_EQ(report_parity_name(c.parity), c.name) << int{c.parity};

    connect(SensorProfile::current(kChemNitrate));
    Rs232Config rs232;
    ASSERT_EQ(get_rs232_config(link, rs232), 0);
    rs232.parity = kParityEven;
    // Protocol 3 has no name on RS232 and shows as "unknown or obsolete (3)"; on RS485, protocol 1
    // is named.
    rs232.protocol = 3;
    ASSERT_EQ(set_rs232_config(link, rs232), 0);
    Rs485Config rs485;
    ASSERT_EQ(get_rs485_config(link, rs485), 0);
    rs485.parity = kParityOdd;
    rs485.protocol = 1;
    rs485.slave_address = 64;
    rs485.poll_rate_s = 300;
    ASSERT_EQ(set_rs485_config(link, rs485), 0);

    const ConfigReport report = build();
    // RS232 ends with a Mode line, while RS485 ends with the slave address and poll rate, so the
    // two sections are compared as whole lists.
    EXPECT_EQ(section(report, "rs232"),
              (std::vector<std::string>{"Baud Rate: 9600", "Data Bits: 8", "Stop Bits: 1", "Parity: Even",
                                        "Protocol: unknown or obsolete (3)", "Mode: Normal"}));
    EXPECT_EQ(
        section(report, "rs485"),
        (std::vector<std::string>{"Baud Rate: 9600", "Data Bits: 8", "Stop Bits: 1", "Parity: Odd",
                                  "Protocol: SenseOCEAN Hub", "Slave Address: 64", "Poll Rate (s): 300"}));
}

TEST_F(ReportTest, JsonHasAMemberPerSectionWithNumbersAsNumbers) {
    connect(SensorProfile::current(kChemGeneric));
    // The platform read fails with status 11, so the JSON must still hold a platform member, as an
    // error object.
    provider.refuse("s", GET_PLATFORM_DEFAULTS, 0, 11);
    const ConfigReport report = build();
    // ordered_json keeps members in their written order, so the key list below also checks the
    // order of the sections.
    const auto json = nlohmann::ordered_json::parse(report_json(report));
    ASSERT_TRUE(json.is_object());
    std::vector<std::string> keys;
    for (const auto& [key, value] : json.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"identification", "time", "chemistry", "optics", "thermistors",
                                              "rs232", "rs485", "platform", "schedule", "software"}));

    const auto& id = json["identification"];
    // Integers stay JSON integers rather than text or floats, so the serial number is compared as
    // the number 1001.
    EXPECT_TRUE(id["Sensor Serial Number"].is_number_integer());
    EXPECT_EQ(id["Sensor Serial Number"], 1001);
    EXPECT_EQ(id["Sensor Name"], "Generic Sensor");
    EXPECT_EQ(json["chemistry"]["Chemistry Type"], "Generic");
    EXPECT_EQ(json["chemistry"]["Sample Interval (ms)"], 1000);
    // A channel line becomes an object with scale and offset, both stored as floats even when
    // their values are whole.
    EXPECT_EQ(json["chemistry"]["Ch 3"], (nlohmann::ordered_json{{"scale", 1.0}, {"offset", 0.0}}));
    EXPECT_TRUE(json["chemistry"]["Ch 3"]["scale"].is_number_float());
    // Reals carry the value the line shows.
    EXPECT_EQ(json["optics"]["LED 0 current (mA)"], 12.0);
    // Reals hold the rounded value the line prints, so an exact comparison with -15.95 holds.
    EXPECT_EQ(json["thermistors"]["Thermistor 1"]["volt"], -15.95);
    EXPECT_EQ(json["thermistors"]["Thermistor 1"]["input channel"], 6);
    EXPECT_EQ(json["optics"]["Pump Microstepping"], 16);
    EXPECT_EQ(json["chemistry"]["Manual Priming Start State"], 10);
    // Where a line shows a word instead of a number, the JSON keeps the word.
    EXPECT_EQ(json["chemistry"]["Automatic Deployment Start State"], "disabled");
    EXPECT_EQ(json["platform"],
              (nlohmann::ordered_json{
                  {"error", "unable to read platform defaults configuration from sensor (status=11)"},
                  {"status", 11}}));
    EXPECT_EQ(json["software"]["Firmware Version"], "RIVULET_2_8_3");

    // A compact form on request; the same object.
    const std::string compact = report_json(report, -1);
    EXPECT_EQ(compact.find('\n'), std::string::npos);
    EXPECT_EQ(nlohmann::ordered_json::parse(compact), json);
}

TEST_F(ReportTest, TheSensorsNameNamesTheFileAndIsUtf8InJson) {
    connect(SensorProfile::current(kChemNitrate));
    IdentityRecord id;
    ASSERT_EQ(get_identity(link, id), 0);
    // The name holds a single byte that the leading comment calls the code page's micro sign, plus
    // both path separators.
    ASSERT_TRUE(id.set_name("Bay \xB5" "A/B\\C"));  // the code page's micro sign, and path separators
    ASSERT_EQ(set_identity(link, id), 0);
    const ConfigReport report = build();
    // The report name and the identification line keep the raw bytes unchanged.
    EXPECT_EQ(report.name, "Bay \xB5" "A/B\\C");
    EXPECT_TRUE(contains(section(report, "identification"), "Sensor Name: Bay \xB5" "A/B\\C"));
    // For the file name, both '/' and '\' become '_', so the name cannot reach into another
    // folder; the other bytes are left as they are.
    EXPECT_EQ(report_file_name(report.name), "Bay \xB5" "A_B_C_config.log");
    // JSON must be UTF-8, so the single byte becomes U+00B5, while the separators stay as they
    // are.
    EXPECT_EQ(nlohmann::json::parse(report_json(report))["identification"]["Sensor Name"], "Bay \u00B5A/B\\C");

    // A sensor without a name keeps the default.
    ASSERT_TRUE(id.set_name(""));
    ASSERT_EQ(set_identity(link, id), 0);
    EXPECT_EQ(build().name, "RIVULET");
}

TEST(ReportStop, NoCommandIsSentOnceAStopIsRequested) {
    ScriptedLink s;
    // The scripted link answers every command with success unless told otherwise, so the report
    // could run to the end if it were not stopped.
    s.script.set_default_ok(true);
    std::stop_source stop;
    ReportOptions options;
    options.stop = stop.get_token();
    std::vector<int> seen;
    // Progress for a section is reported before that section's commands are sent, so stopping at
    // section 4 must leave the optics commands unsent.
    options.progress = [&](int section, int) {
        seen.push_back(section);
        if (section == 4) stop.request_stop();
    };
    // A stopped report gives no value at all, not a partial report.
    EXPECT_FALSE(build_config_report(s.link, options).has_value());
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4}));
    const auto codes = s.codes_sent();
    ASSERT_FALSE(codes.empty());
    // The last command sent belongs to the chemistry section, and no optics command went out, so
    // the stop is checked before the next section's first command.
    EXPECT_EQ(codes.back(), GET_CHEMISTRY_PARAMS) << "the chemistry section was the last one read";
    EXPECT_EQ(std::count(codes.begin(), codes.end(), GET_OPTICS_DEFAULTS), 0);
}
