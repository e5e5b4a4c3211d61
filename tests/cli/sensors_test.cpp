// rivulet-cli list and info against the virtual sensors of --demo.
#include "cli_runner.h"

using rivulet::testing::CliTest;

namespace {
// The fixture adds nothing to CliTest; each run() gives a Run whose status, out and err the tests
// check.
class SensorsCli : public CliTest {};
}  // namespace

TEST_F(SensorsCli, ListShowsTheFourVirtualSensors) {
    const Run r = run("list --demo");
    ASSERT_EQ(r.status, 0) << r.err;
    // The failure message prints the missing path and the whole listing, so a renamed sensor shows
    // at once.
    for (const char* path : {"virtual:nitrate", "virtual:ph", "virtual:legacy", "virtual:bootloader"})
        EXPECT_NE(r.out.find(path), std::string::npos) << path << "\n" << r.out;
    EXPECT_NE(r.out.find("Bootloader (v"), std::string::npos);
    EXPECT_NE(r.out.find("Firmware"), std::string::npos);
    EXPECT_NE(r.out.find("Oxbowen Wet Chemical Sensor"), std::string::npos);

    const Run csv = run("list --demo --csv");
    ASSERT_EQ(csv.status, 0) << csv.err;
    // find('\n') ends the first line, so only the header row is compared.
    EXPECT_EQ(csv.out.substr(0, csv.out.find('\n')), "Name,Serial Number,State,Type,Path");
    int lines = 0;
    // One header plus one row for each of the four demo sensors gives 5 newline characters.
    for (char c : csv.out) lines += c == '\n';
    EXPECT_EQ(lines, 5);
}

TEST_F(SensorsCli, InfoNeedsExactlyOneSensor) {
    // With four demo sensors and no --device, info cannot choose one: status 1, and the error
    // names the option to use.
    const Run several = run("info --demo");
    EXPECT_EQ(several.status, 1);
    EXPECT_NE(several.err.find("--device"), std::string::npos) << several.err;

    const Run one = run("info --demo --device virtual:nitrate");
    ASSERT_EQ(one.status, 0) << one.err;
    // Labels that end in ": " only check that the field is printed, not its value.
    for (const char* line : {"Sensor Name: ", "Device Type: Oxbowen Wet Chemical Sensor (7310)", "Running Program: Firmware",
                             "Bootloader Version: ", "Firmware Version: RIVULET_2_8_3", "Supply Voltage: ", "Temperature: "})
        EXPECT_NE(one.out.find(line), std::string::npos) << line << "\n" << one.out;

    const Run legacy = run("info --demo --device virtual:legacy");
    ASSERT_EQ(legacy.status, 0) << legacy.err;
    EXPECT_NE(legacy.out.find("Firmware Version: RIVULET_2_7_19"), std::string::npos) << legacy.out;

    const Run boot = run("info --demo --device virtual:bootloader");
    ASSERT_EQ(boot.status, 0) << boot.err;
    EXPECT_NE(boot.out.find("Running Program: Bootloader"), std::string::npos) << boot.out;
}

TEST_F(SensorsCli, NoSensorIsAClearErrorWithStatusOne) {
    const Run info = run("info --device virtual:nowhere --demo");
    EXPECT_EQ(info.status, 1);
    EXPECT_NE(info.err.find("cannot open virtual:nowhere"), std::string::npos) << info.err;
    // Status 2 marks a usage error such as an unknown option or command, unlike status 1 for a
    // sensor that cannot be opened.
    const Run bad = run("list --bogus");
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.err.find("usage"), std::string::npos);
    const Run unknown = run("frobnicate");
    EXPECT_EQ(unknown.status, 2);
}

TEST_F(SensorsCli, DemoFilesProcessToTheirSetValues) {
    const Run nitrate = run("demo-file nitrate '" + path("n.csv") + "' --cycles 2");
    ASSERT_EQ(nitrate.status, 0) << nitrate.err;
    const Run processed = run("process nutrient '" + path("n.csv") + "'");
    ASSERT_EQ(processed.status, 0) << processed.err;
    // Heading plus two cycles, each with rows for its trigger; every concentration near 12.5 uM.
    EXPECT_NE(processed.out.find(",12.50"), std::string::npos) << processed.out;
    // A row of three zero concentrations would mean a cycle came out empty; no row may have one.
    EXPECT_EQ(processed.out.find(",0.000,0.000,0.000,"), std::string::npos) << processed.out;

    const Run ph = run("demo-file ph '" + path("p.csv") + "' --cycles 1");
    ASSERT_EQ(ph.status, 0) << ph.err;
    const Run ph_processed = run("process ph '" + path("p.csv") + "'");
    ASSERT_EQ(ph_processed.status, 0) << ph_processed.err;
    EXPECT_NE(ph_processed.out.find(",8.050,"), std::string::npos) << ph_processed.out;

    // "ta" is not a kind that demo-file accepts, so it is a usage error.
    EXPECT_EQ(run("demo-file ta '" + path("t.csv") + "'").status, 2);
}
