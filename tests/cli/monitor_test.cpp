// rivulet-cli monitor against the virtual sensors of --demo, run as a program.
#include <signal.h>

#include <sstream>
#include <string>
#include <vector>

#include "cli_runner.h"

namespace {

// Runs rivulet-cli as a separate program in CliTest's temporary folder.
class MonitorCli : public rivulet::testing::CliTest {};

const std::string kRawHeading =
    "Counter,State,Ch 0,Ch 1,Ch 2,Ch 3,Ch 4,Ch 5,Ch 6,Ch 7,Temp (\u00B0C),Voltage (V),Hall (I),Hall (W),"
    "Sensor Timestamp,Platform Salinity (PSU),Platform Temp (\u00B0C),Platform DO (ml/l),Platform Depth (m),"
    "Platform Timestamp";

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    // getline drops the final newline without adding an empty last line.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::vector<std::string> cells_of(const std::string& line) {
    std::vector<std::string> cells;
    std::istringstream in(line);
    // Empty cells between commas are kept, but a trailing comma adds no final empty cell.
    for (std::string cell; std::getline(in, cell, ',');) cells.push_back(cell);
    return cells;
}

// The number after "KEY": in a JSON line.
unsigned long json_unsigned(const std::string& line, const std::string& key) {
    const std::size_t at = line.find("\"" + key + "\":");
    EXPECT_NE(at, std::string::npos) << key << " in " << line;
    // The offset skips the opening quote, the key, the closing quote and the colon; stoul stops at
    // the next non-digit. Example: key "counter" in {"counter":12,...} starts parsing at '1' and
    // gives 12. A missing key returns 0 after the failed expectation.
    return at == std::string::npos ? 0 : std::stoul(line.substr(at + key.size() + 3));
}

TEST_F(MonitorCli, RawCsvIsTheHeadingThenARecordPerSecond) {
    const Run r = run("monitor --demo --device virtual:nitrate --seconds 3");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // A final newline shows the last record was written whole.
    ASSERT_TRUE(r.out.ends_with("\n"));
    const auto lines = lines_of(r.out);
    // The heading, then the records of three seconds: at least two, whatever the machine's load.
    ASSERT_GE(lines.size(), 3u) << r.out;
    EXPECT_EQ(lines[0], kRawHeading);
    unsigned long last = 0;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const auto cells = cells_of(lines[i]);
        ASSERT_EQ(cells.size(), 20u) << lines[i];
        const unsigned long counter = std::stoul(cells[0]);
        // Counters must rise strictly from record to record.
        EXPECT_GT(counter, last) << lines[i];
        last = counter;
        // Cell 14 is Sensor Timestamp, expected to be 19 characters long.
        EXPECT_EQ(cells[14].size(), 19u) << "a whole sensor timestamp: " << lines[i];
    }
}

TEST_F(MonitorCli, JsonLinesAreOneObjectPerRecord) {
    const Run r = run("monitor --demo --device virtual:ph --format jsonl --seconds 2");
    ASSERT_EQ(r.status, 0) << r.err;
    const auto lines = lines_of(r.out);
    ASSERT_GE(lines.size(), 2u) << r.out;
    unsigned long last = 0;
    for (const std::string& line : lines) {
        ASSERT_TRUE(line.starts_with("{") && line.ends_with("}")) << line;
        // Exactly one pair of braces: one flat object per line.
        EXPECT_EQ(std::count(line.begin(), line.end(), '{'), 1) << line;
        EXPECT_EQ(std::count(line.begin(), line.end(), '}'), 1) << line;
        for (const char* key : {"\"counter\":", "\"state\":", "\"sensor_time\":", "\"sensor_time_text\":\"",
                                "\"channels\":[", "\"temperature\":", "\"supply\":", "\"hall_inject\":",
                                "\"hall_withdraw\":", "\"platform_salinity\":", "\"platform_temperature\":",
                                "\"platform_oxygen\":", "\"platform_depth\":", "\"platform_time\":",
                                "\"platform_time_text\":"})
            EXPECT_NE(line.find(key), std::string::npos) << key << " in " << line;
        const std::size_t channels = line.find("\"channels\":[");
        // The text from "channels":[ up to the closing bracket; seven commas mean eight values.
        const std::string list = line.substr(channels, line.find(']', channels) - channels);
        EXPECT_EQ(std::count(list.begin(), list.end(), ','), 7) << "eight channels: " << list;
        const unsigned long counter = json_unsigned(line, "counter");
        EXPECT_GT(counter, last);
        last = counter;
        EXPECT_GT(json_unsigned(line, "sensor_time"), 0u);
    }
}

TEST_F(MonitorCli, ProcessedHeadingHasTheChemistrysCaptions) {
    const std::pair<const char*, std::string> cases[] = {
        {"virtual:nitrate",
         "Dive Number,Sensor Timestamp,Platform Timestamp,Nitrate (uM),Validity,Platform Depth (m),Platform Direction,"
         "Platform Salinity (PSU),Platform Temperature (\u00B0C),Medium (uM),Short (uM),Long (uM)"},
        {"virtual:ph",
         "Dive Number,Sensor Timestamp,Platform Timestamp,pH,Validity,Platform Depth (m),Platform Direction,"
         "Platform Salinity (PSU),Platform Temperature (\u00B0C),Platform DO (ml/l),r,Thermistor t (degC)"},
    };
    for (const auto& [device, heading] : cases) {
        const Run r = run(std::string("monitor --processed --demo --device ") + device + " --seconds 1");
        ASSERT_EQ(r.status, 0) << device << ": " << r.err;
        // at(0) makes empty output fail the test instead of indexing past the end.
        EXPECT_EQ(lines_of(r.out).at(0), heading) << device;
    }
}

TEST_F(MonitorCli, CountEndsAfterThatManyRecords) {
    const Run r = run("monitor --demo --device virtual:nitrate --count 2");
    ASSERT_EQ(r.status, 0) << r.err;
    const auto lines = lines_of(r.out);
    // With --count 2: the heading and exactly two records.
    ASSERT_EQ(lines.size(), 3u) << r.out;
    // stoul reads each line's first cell, the counter, and stops at the comma.
    EXPECT_LT(std::stoul(lines[1]), std::stoul(lines[2]));
}

// Started, stopped by a signal after its first record: a clean end with status 0, whole lines.
TEST_F(MonitorCli, InterruptOrTerminateEndsCleanly) {
    // The same check runs for both signals, each with a fresh child.
    for (const int sig : {SIGINT, SIGTERM}) {
        auto child = start("monitor --demo --device virtual:nitrate");
        ASSERT_TRUE(child);
        EXPECT_EQ(child->read_line(), kRawHeading);
        const auto first = child->read_line();
        ASSERT_TRUE(first) << "no record";
        EXPECT_EQ(cells_of(*first).size(), 20u);
        ASSERT_EQ(::kill(child->pid(), sig), 0);
        std::string rest;
        // After the signal the child must end on its own with status 0, within finish's time
        // limit.
        EXPECT_EQ(child->finish(rest), 0) << "signal " << sig << ": " << slurp(path("stderr"));
        EXPECT_TRUE(rest.empty() || rest.ends_with("\n")) << rest;
        for (const std::string& line : lines_of(rest)) EXPECT_EQ(cells_of(line).size(), 20u) << line;
        EXPECT_EQ(slurp(path("stderr")), "");
    }
}

TEST_F(MonitorCli, UsageErrorsExitTwo) {
    // Bad or missing values, a zero or oversized count of seconds, --raw with --processed, an
    // unknown option and a bare device path.
    const char* cases[] = {
        "--format xml",       "--format",         "--seconds 0",          "--seconds ten",
        "--seconds 99999999", "--count 0",        "--raw --processed",    "--verbose",
        "--device",           "virtual:nitrate",
    };
    for (const char* args : cases) {
        const Run r = run(std::string("monitor --demo ") + args);
        EXPECT_EQ(r.status, 2) << args;
        EXPECT_NE(r.err.find("usage: rivulet-cli monitor"), std::string::npos) << args << ": " << r.err;
        // A usage error prints nothing on standard output.
        EXPECT_EQ(r.out, "") << args;
    }
}

TEST_F(MonitorCli, ASensorItCannotWatchIsAFailure) {
    struct Case {
        const char* args;
        const char* message;
    };
    // No device chosen, a virtual path that does not exist, and a sensor in its bootloader.
    const Case cases[] = {
        {"--demo", "choose one with --device PATH"},
        {"--demo --device virtual:nowhere", "cannot open virtual:nowhere"},
        {"--demo --device virtual:bootloader", "runs its bootloader"},
    };
    for (const auto& c : cases) {
        const Run r = run(std::string("monitor --seconds 1 ") + c.args);
        // Each case fails with status 1 and writes nothing to standard output.
        EXPECT_EQ(r.status, 1) << c.args;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << ": " << r.err;
        EXPECT_EQ(r.out, "") << c.args;
    }
}

}  // namespace
