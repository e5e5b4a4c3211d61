// rivulet-cli report against the virtual sensors of --demo.
#include <nlohmann/json.hpp>
#include <sstream>
#include <vector>

#include "cli_runner.h"
#include "emulator/virtual_provider.h"
#include "link/hid_link.h"
#include "report/config_report.h"

using rivulet::testing::CliTest;

namespace {

// The fixture adds a helper for comparing report text line by line with its clock lines blanked.
class ReportCli : public CliTest {
protected:
    // The lines of a text, the two clock readings (which follow the real clocks) blanked.
    static std::vector<std::string> without_times(const std::string& text) {
        std::vector<std::string> lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) {
            // rfind with position 0 tests whether the line starts with a clock label. Only the
            // label is kept, so two reports may differ in their times alone.
            for (const char* clock : {"PC time now: ", "Sensor time now: "})
                if (line.rfind(clock, 0) == 0) line = clock;
            lines.push_back(line);
        }
        return lines;
    }
};

}  // namespace

// The command's text must equal the report this process builds itself from the same demo sensor
// through HidLink, except for the two clock lines.
TEST_F(ReportCli, TextIsTheWindowsReport) {
    const Run r = run("report --demo --device virtual:nitrate");
    ASSERT_EQ(r.status, 0) << r.err;
    // The lines the window shows for the same sensor, made in this process.
    auto provider = std::shared_ptr<rivulet::VirtualProvider>(rivulet::make_demo_provider(
        std::make_shared<rivulet::ManualClock>(1'765'000'000), std::chrono::milliseconds(0)));
    // The in-process provider runs on a fixed manual clock, which is one reason the clock lines
    // are blanked before comparing.
    rivulet::HidLink link(provider);
    ASSERT_TRUE(link.open("virtual:nitrate", 2000));
    const auto report = rivulet::build_config_report(link);
    ASSERT_TRUE(report);
    std::string expected;
    for (const auto& line : rivulet::report_lines(*report)) expected += line + "\n";
    EXPECT_EQ(without_times(r.out), without_times(expected));
    EXPECT_NE(r.out.find("\nSensor Name: Nitrate Demo\n"), std::string::npos);
    EXPECT_NE(r.out.find("\nPC time now: "), std::string::npos);
    EXPECT_NE(r.out.find(" UTC\nSensor time now: "), std::string::npos);

    // Failures the sensor answers with are part of the report, not errors of the command.
    const Run boot = run("report --demo --device virtual:bootloader -o '" + path("boot.log") + "'");
    // A sensor in its bootloader still gives status 0, because the failed chemistry read is
    // written into the report. With -o the report goes only to the file, so standard output stays
    // empty.
    ASSERT_EQ(boot.status, 0) << boot.err;
    EXPECT_TRUE(boot.out.empty());
    const std::string saved = slurp(path("boot.log"));
    EXPECT_NE(saved.find("\nunable to read chemistry configuration from sensor (status=7)\n"),
              std::string::npos)
        << saved;
    EXPECT_NE(saved.find("\nSensor Name: Nitrate Spare\n"), std::string::npos) << saved;
}

// --format json writes one pretty-printed object of ten sections, with identification first.
// Numeric fields are JSON numbers, not strings.
TEST_F(ReportCli, JsonIsOneObjectWithNumbersAsNumbers) {
    const Run r =
        run("report --demo --device virtual:nitrate --format json -o '" + path("report.json") + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string text = slurp(path("report.json"));
    // ordered_json keeps the keys in the order the file has them, so begin() is the first section
    // written.
    const auto json = nlohmann::ordered_json::parse(text);  // throws, and fails the test, when malformed
    EXPECT_NE(text.find("\n  \"identification\": {"), std::string::npos) << "pretty-printed";
    ASSERT_EQ(json.size(), 10u);
    EXPECT_EQ(json.begin().key(), "identification");
    EXPECT_TRUE(json["identification"]["Sensor Serial Number"].is_number_integer());
    EXPECT_EQ(json["chemistry"]["Standard 1 Measurement Concentration (uM)"], 20.0);
    EXPECT_EQ(json["rs232"]["Parity"], "None");
    EXPECT_EQ(json["software"]["Firmware Version"], "RIVULET_2_8_3");

    const Run out = run("report --demo --device virtual:bootloader --format json");
    ASSERT_EQ(out.status, 0) << out.err;
    // A section that could not be read becomes an object holding the error text and the numeric
    // status.
    EXPECT_EQ(nlohmann::json::parse(out.out)["chemistry"],
              (nlohmann::json{{"error", "unable to read chemistry configuration from sensor (status=7)"},
                              {"status", 7}}));
}

// Bad options exit 2 and print the report usage. A device that cannot be opened, several demo
// sensors with no --device, or an unwritable output exit 1.
TEST_F(ReportCli, UsageErrorsAndMissingSensors) {
    for (const char* args : {"report --format xml", "report --format", "report -o", "report --bogus",
                             "report --device"}) {
        const Run r = run(args);
        EXPECT_EQ(r.status, 2) << args;
        EXPECT_NE(r.err.find("usage: rivulet-cli report"), std::string::npos) << args << "\n" << r.err;
    }
    const Run nowhere = run("report --demo --device virtual:nowhere");
    EXPECT_EQ(nowhere.status, 1);
    EXPECT_NE(nowhere.err.find("cannot open virtual:nowhere"), std::string::npos) << nowhere.err;
    const Run several = run("report --demo");
    EXPECT_EQ(several.status, 1) << "four demo sensors and no --device";

    const Run unwritable = run("report --demo --device virtual:nitrate -o /nonexistent-folder/r.log");
    EXPECT_EQ(unwritable.status, 1);
    EXPECT_NE(unwritable.err.find("cannot write /nonexistent-folder/r.log"), std::string::npos)
        << unwritable.err;

    // The general help lists the report command's synopsis among the others.
    const Run help = run("--help");
    EXPECT_NE(help.out.find("rivulet-cli report [--device PATH | --demo] [-o FILE] [--format text|json]"),
              std::string::npos)
        << help.out;
    // One command's usage, on standard output, as a request and not an error.
    for (const char* args : {"report --help", "report -h"}) {
        // "report --help" and "report -h" print only the report usage on standard output and exit
        // 0.
        const Run one = run(args);
        EXPECT_EQ(one.status, 0) << args;
        EXPECT_EQ(one.out.rfind("usage: rivulet-cli report [--device PATH | --demo] [-o FILE]", 0), 0u) << one.out;
        EXPECT_EQ(one.out.find("rivulet-cli list"), std::string::npos) << "only the one command";
    }
}
