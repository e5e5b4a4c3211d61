/*
 * Tests the simulator's setup rules and its sentence helpers. Choosing a platform resets the
 * serial fields and picks the dive direction and sampling, while leaving the other fields alone.
 * Entries are clamped into their ranges, and the surfaced direction zeroes the minimum depth.
 * Control enabling is checked for each platform, direction and running state. Sentences are framed
 * with a CRC-16/ARC checksum, and replies are parsed with scanf-style formats.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "simulator/sentence.h"
#include "simulator/settings.h"

using namespace rivulet;

namespace {

// Prints the checksum as uppercase hex padded with zeros to at least four digits, so 1 becomes
// "0001". The expected sentence texts below are built from this, so they match the way the
// checksum is written.
std::string format_crc(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "%04X", v);
    return text;
}

// Table-driven: each row gives what setup_for_platform must produce for one platform. SenseOcean
// is the only row with RS485, 19200 baud, parity 2 and slave address 71.
TEST(SimulatorSettings, PlatformTypeSetsItsSerialDefaultsDirectionAndSampling) {
    struct Case {
        PlatformType type;
        uint32_t baud, parity, slave;
        DiveDirection direction;
        bool sampling;
        const char* group;
    };
    const Case cases[] = {
        {PlatformType::None, 9600, 0, 0, DiveDirection::Fixed, false, "Serial Communication Parameters"},
        {PlatformType::Seaglider, 9600, 0, 0, DiveDirection::Alternating, false, "RS232 Communication Parameters"},
        {PlatformType::Bridges, 9600, 0, 0, DiveDirection::Alternating, true, "RS232 Communication Parameters"},
        {PlatformType::StormLogger, 9600, 0, 0, DiveDirection::Fixed, false, "RS232 Communication Parameters"},
        {PlatformType::Eti, 9600, 0, 0, DiveDirection::Fixed, false, "RS232 Communication Parameters"},
        {PlatformType::SlocumGlider, 9600, 0, 0, DiveDirection::Alternating, false, "RS232 Communication Parameters"},
        {PlatformType::SenseOcean, 19200, 2, 71, DiveDirection::Fixed, false, "RS485 Communication Parameters"},
    };
    for (const Case& c : cases) {
        // The enum is cast to int so that a failure message names the row that failed.
        SCOPED_TRACE(static_cast<int>(c.type));
        // Start from a setup that differs in every field the type decides.
        SimulatorSetup before;
        before.serial = {3, true, 115200, 5, 2, 3, 9};
        before.settings.direction = DiveDirection::Hovering;
        before.settings.sampling_enabled = true;
        before.settings.min_depth_m = 17;
        // The previous setup is passed in and a new one comes back. Port index, override flag,
        // data bits and stop bits come back the same for every platform, and min_depth_m 17 passes
        // through untouched.
        const SimulatorSetup after = setup_for_platform(c.type, before);
        EXPECT_EQ(after.serial.port_index, 0);
        EXPECT_FALSE(after.serial.override_settings);
        EXPECT_EQ(after.serial.baud, c.baud);
        EXPECT_EQ(after.serial.parity, c.parity);
        EXPECT_EQ(after.serial.data_bits, 8u);
        EXPECT_EQ(after.serial.stop_bits, 0u);
        EXPECT_EQ(after.serial.slave_address, c.slave);
        EXPECT_EQ(after.settings.direction, c.direction);
        EXPECT_EQ(after.settings.sampling_enabled, c.sampling);
        EXPECT_EQ(after.settings.min_depth_m, 17) << "fields the type does not decide are kept";
        // The group title depends only on the platform type, not on the setup.
        EXPECT_STREQ(serial_group_title(c.type), c.group);
    }
}

// Intervals are held to 1..99999, so -5, 0 and 1 all give 1 and 100000 gives 99999. Dive numbers
// are capped at 65535 and slave addresses at 255.
TEST(SimulatorSettings, ClampsPutEntriesIntoTheirRanges) {
    EXPECT_EQ(clamp_simulator_interval(-5), 1);
    EXPECT_EQ(clamp_simulator_interval(0), 1);
    EXPECT_EQ(clamp_simulator_interval(1), 1);
    EXPECT_EQ(clamp_simulator_interval(99999), 99999);
    EXPECT_EQ(clamp_simulator_interval(100000), 99999);
    EXPECT_EQ(clamp_dive_number(65535), 65535);
    EXPECT_EQ(clamp_dive_number(70000), 65535);
    EXPECT_EQ(clamp_slave_address(255), 255u);
    EXPECT_EQ(clamp_slave_address(300), 255u);

    SimulatorSetup setup;
    setup.settings.update_interval_s = 0;
    setup.settings.sample_interval_s = 123456;
    setup.serial.baud = 12345;
    setup.serial.data_bits = 9;
    setup.serial.stop_bits = 1;
    setup.serial.parity = 7;
    setup.serial.slave_address = 1000;
    // The whole-setup clamp does more than cap. A baud rate of 12345 falls back to 9600, 9 data
    // bits to 8, stop bits 1 to 0 and parity 7 to 0.
    clamp_simulator_setup(setup);
    EXPECT_EQ(setup.settings.update_interval_s, 1);
    EXPECT_EQ(setup.settings.sample_interval_s, 99999);
    EXPECT_EQ(setup.serial.baud, 9600u);
    EXPECT_EQ(setup.serial.data_bits, 8u);
    EXPECT_EQ(setup.serial.stop_bits, 0u);
    EXPECT_EQ(setup.serial.parity, 0u);
    EXPECT_EQ(setup.serial.slave_address, 255u);
}

// Only Surfaced forces the minimum depth to 0. Diving keeps the 25 it was given.
TEST(SimulatorSettings, SurfacedSetsTheMinimumDepthToZero) {
    SimulatorSetup setup;
    setup.settings.min_depth_m = 25;
    EXPECT_EQ(setup_for_direction(DiveDirection::Diving, setup).settings.min_depth_m, 25);
    EXPECT_EQ(setup_for_direction(DiveDirection::Surfaced, setup).settings.min_depth_m, 0);
}

TEST(SimulatorSettings, EnablingRules) {
    // Starts from the platform's own defaults (empty previous setup), then overrides direction,
    // sampling and the serial override. The false argument means not running; the running case
    // further down passes true.
    auto states = [](PlatformType type, DiveDirection dir = DiveDirection::Alternating, bool sampling = false,
                     bool override_settings = false) {
        SimulatorSetup s = setup_for_platform(type, {});
        s.settings.direction = dir;
        s.settings.sampling_enabled = sampling;
        s.serial.override_settings = override_settings;
        return simulator_control_states(s, false);
    };
    // With no platform, the platform choice is the only control left enabled.
    const auto none = states(PlatformType::None, DiveDirection::Fixed);
    EXPECT_TRUE(none.platform_type);
    EXPECT_FALSE(none.direction || none.update_interval || none.serial_port || none.override_settings || none.start ||
                 none.download || none.sample_interval || none.stop);

    const auto glider = states(PlatformType::Seaglider);
    EXPECT_TRUE(glider.dive_number && glider.pressures && glider.direction && glider.min_depth && glider.max_depth &&
                glider.rates && glider.enable_sampling && glider.start && glider.download);
    EXPECT_FALSE(glider.salinity || glider.temperature || glider.sample_interval || glider.line_settings);
    // For a Seaglider the sample interval turns on only when sampling is ticked.
    EXPECT_TRUE(states(PlatformType::Seaglider, DiveDirection::Alternating, true).sample_interval);

    // Surfaced disables both depths and the rates. Hovering re-enables the minimum depth alone.
    const auto surfaced = states(PlatformType::Bridges, DiveDirection::Surfaced);
    EXPECT_FALSE(surfaced.min_depth || surfaced.max_depth || surfaced.rates);
    const auto hovering = states(PlatformType::Bridges, DiveDirection::Hovering);
    EXPECT_TRUE(hovering.min_depth);
    EXPECT_FALSE(hovering.max_depth || hovering.rates);

    const auto eti = states(PlatformType::Eti, DiveDirection::Fixed);
    EXPECT_TRUE(eti.start && eti.salinity && eti.temperature && eti.sample_interval && eti.min_depth);
    EXPECT_FALSE(eti.download || eti.enable_sampling || eti.dive_number || eti.pressures);

    const auto logger = states(PlatformType::StormLogger, DiveDirection::Fixed);
    EXPECT_FALSE(logger.direction || logger.min_depth || logger.start || logger.download);
    EXPECT_TRUE(logger.sample_interval && logger.update_interval);

    // With the override ticked, Slocum gets its line settings. The slave address is enabled only
    // for SenseOcean, and only with the override ticked.
    const auto slocum = states(PlatformType::SlocumGlider, DiveDirection::Alternating, false, true);
    EXPECT_TRUE(slocum.line_settings && slocum.salinity && slocum.dive_number);
    EXPECT_FALSE(slocum.slave_address || slocum.start || slocum.enable_sampling);
    EXPECT_TRUE(states(PlatformType::SenseOcean, DiveDirection::Fixed, false, true).slave_address);
    EXPECT_FALSE(states(PlatformType::SenseOcean, DiveDirection::Fixed, false, false).slave_address);

    // While running, Stop is enabled, and the platform choice, start, download, dive number and
    // serial port are locked.
    SimulatorSetup running = setup_for_platform(PlatformType::Seaglider, {});
    const auto r = simulator_control_states(running, true);
    EXPECT_TRUE(r.stop);
    EXPECT_FALSE(r.platform_type || r.start || r.download || r.dive_number || r.serial_port);
}

// A sentence that checks out gives an empty optional. A mismatch gives the computed and received
// checksums. build_sentence appends '*', four hex digits and CRLF.
TEST(SimulatorSentence, Crc16ArcCheckValueAndSentences) {
    EXPECT_EQ(crc16_arc("123456789"), 0xBB3D);  // the algorithm's published check value
    EXPECT_EQ(crc16_arc(""), 0x0000);
    const std::string s = build_sentence("$CMD,0");
    EXPECT_EQ(s, "$CMD,0*" + format_crc(crc16_arc("$CMD,0")) + "\r\n");
    EXPECT_FALSE(check_sentence(s));
    EXPECT_FALSE(check_sentence("$CMD,1,3*" + format_crc(crc16_arc("$CMD,1,3")) + "\r\n"));

    const auto bad = check_sentence("$CMD,0*0001\r\n");
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->computed, crc16_arc("$CMD,0"));
    EXPECT_EQ(bad->received, 1u);
    EXPECT_EQ(crc_mismatch_text(*bad), "Invalid CRC (" + format_crc(bad->computed) + " != 0001");
    // A sentence with no '*' checksum part is reported as a failure too, not accepted.
    EXPECT_TRUE(check_sentence("$CMD,0\r\n")) << "no checksum at all";
}

// scan_reply returns how many conversions it filled, as sscanf would. %x accepts the lowercase
// "bb3d".
TEST(SimulatorSentence, ScanReplyFollowsTheConversions) {
    int32_t cmd = 0, temp = 0;
    uint32_t state = 0, supply = 0, crc = 0;
    EXPECT_EQ(scan_reply("$CMD,0,1,121,-215*bb3d\r\n", "$CMD,%d,%u,%u,%d*%x", {&cmd, &state, &supply, &temp, &crc}), 5);
    EXPECT_EQ(cmd, 0);
    EXPECT_EQ(state, 1u);
    EXPECT_EQ(supply, 121u);
    EXPECT_EQ(temp, -215);
    EXPECT_EQ(crc, 0xBB3Du);
    // The text ends after two fields, so the count is 2 and crc is left as it was.
    EXPECT_EQ(scan_reply("$CMD,1,2\r\n", "$CMD,%d,%u*%x", {&cmd, &state, &crc}), 2) << "stops where the text ends";
    // A literal prefix that differs stops the scan before any conversion, giving 0.
    EXPECT_EQ(scan_reply("$XYZ,1", "$CMD,%d", {&cmd}), 0);
    double d = 0;
    // A leading space in the format skips the newline and the space in the text; %lf writes into
    // the double.
    EXPECT_EQ(scan_reply("\n 7,1.5", " %u,%lf", {&state, &d}), 2);
    EXPECT_EQ(state, 7u);
    EXPECT_DOUBLE_EQ(d, 1.5);
}

}  // namespace
