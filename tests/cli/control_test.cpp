// rivulet-cli config, clock, start and stop: a save and a load meeting two virtual sensors in one
// process, and the programs' exit statuses and messages against the demo sensors.
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "cli/sensor_commands.h"
#include "cli_runner.h"
#include "config/configuration.h"
#include "emulator/virtual_provider.h"
#include "settings/optics_pump.h"

namespace rivulet::testing {
namespace {

// Adds file helpers over CliTest's temporary folder. These tests call the cli:: functions in the
// process as well as running the program.
class ControlCli : public CliTest {
protected:
    std::string text_of(const std::string& p) { return slurp(p); }
    // Binary mode writes the text byte for byte; the temporary stream closes at the end of the
    // statement, so the file is complete before the next read.
    void write_text(const std::string& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }
};

// Two nitrate sensors on one provider, as a technician copies one sensor's set-up to another.
struct TwoSensors {
    // One manual clock, fixed at its start value, is shared by both sensors on the provider.
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(1'700'000'000);
    VirtualProvider provider{clock};
    HidLink from{provider}, to{provider};
    TwoSensors() {
        SensorProfile second = SensorProfile::current(kChemNitrate);
        // The second sensor is the same current nitrate profile with another serial.
        second.serial = 2002;
        provider.add_sensor("from", SensorProfile::current(kChemNitrate));
        provider.add_sensor("to", second);
        // EXPECT rather than ASSERT: a constructor cannot return from the test.
        EXPECT_TRUE(from.open(VirtualProvider::path_for("from"), 5000));
        EXPECT_TRUE(to.open(VirtualProvider::path_for("to"), 5000));
    }
};

TEST_F(ControlCli, ConfigSaveThenLoadCopiesTheBlocksToAnotherSensor) {
    TwoSensors s;
    PumpDefaults pump;
    ASSERT_EQ(get_pump_defaults(s.from, pump), 0);
    // The original period is kept, and the source sensor is raised by 500, so the two sensors
    // differ in this one pump field.
    const uint32_t was = pump.step_period_us;
    pump.step_period_us = was + 500;
    ASSERT_EQ(set_pump_defaults(s.from, pump), 0);

    std::ostringstream out, err;
    ASSERT_EQ(cli::config_save(s.from, path("from.json"), out, err), 0) << err.str();
    // The saved JSON must hold the raised value in its "step_period_us": N form.
    EXPECT_NE(text_of(path("from.json")).find("\"step_period_us\": " + std::to_string(was + 500)), std::string::npos);

    // Without a terminal and without --yes: the difference, and nothing written.
    std::ostringstream out2, err2;
    // With default options (no confirmation, no terminal), the load prints the difference as old
    // -> new and exits 1.
    EXPECT_EQ(cli::config_load(s.to, path("from.json"), {}, out2, err2), 1);
    EXPECT_NE(out2.str().find("Pump / step_period_us: " + std::to_string(was) + " -> " + std::to_string(was + 500)),
              std::string::npos)
        << out2.str();
    EXPECT_NE(err2.str().find("nothing was written"), std::string::npos) << err2.str();
    ASSERT_EQ(get_pump_defaults(s.to, pump), 0);
    EXPECT_EQ(pump.step_period_us, was);

    // Asked on a terminal, "n" writes nothing, "y" writes.
    for (const auto& [answer, status] : {std::pair{"n\n", 1}, std::pair{"Y\n", 0}}) {
        // Each answer is read from `in`. "n\n" gives status 1; the upper-case "Y\n" is accepted
        // and gives 0, so the second pass writes.
        std::istringstream in(answer);
        std::ostringstream o, e;
        EXPECT_EQ(cli::config_load(s.to, path("from.json"), {false, true, &in}, o, e), status) << e.str();
        EXPECT_NE(e.str().find("Write these changes to the sensor? [y/N] "), std::string::npos);
    }
    ASSERT_EQ(get_pump_defaults(s.to, pump), 0);
    // After the accepted pass, the target holds the raised period.
    EXPECT_EQ(pump.step_period_us, was + 500);

    std::ostringstream out3, err3;
    ASSERT_EQ(cli::config_save(s.to, path("to.json"), out3, err3), 0) << err3.str();
    // Everything but the "sensor" entry must match once the target has loaded the source's file.
    auto blocks = [](std::string text) {
        auto j = nlohmann::ordered_json::parse(text);
        j.erase("sensor");
        return j;
    };
    EXPECT_EQ(blocks(text_of(path("to.json"))), blocks(text_of(path("from.json"))));
}

TEST_F(ControlCli, ABadFileWritesNothing) {
    TwoSensors s;
    const std::string before = configuration_to_json(read_sensor_configuration(s.to));
    std::ostringstream out, err;
    ASSERT_EQ(cli::config_save(s.from, path("good.json"), out, err), 0) << err.str();
    const std::string good = text_of(path("good.json"));
    auto pump_changed = nlohmann::ordered_json::parse(good);
    // The pump change makes the file differ from the target, so each case would otherwise have
    // something to write.
    pump_changed["pump"]["step_period_us"] = 777;

    struct Case {
        std::string text;
        const char* error;
    };
    auto out_of_range = pump_changed;
    out_of_range["optics"]["led_current_ua"][0] = 70000;
    auto missing = pump_changed;
    missing.erase("rs485");
    // Three rejections: the file cut in half, an LED current of 70000 above 65535, and the "rs485"
    // block removed.
    const Case cases[] = {
        {good.substr(0, good.size() / 2), "not valid JSON"},
        {out_of_range.dump(2), "optics.led_current_ua[0]: 70000 is out of range (0 to 65535)"},
        {missing.dump(2), "The file has no \"rs485\" block."},
    };
    for (const Case& c : cases) {
        write_text(path("bad.json"), c.text);
        std::ostringstream o, e;
        // Each load must fail with status 1, its own message and "Nothing was written.", even with
        // options that need no answer.
        EXPECT_EQ(cli::config_load(s.to, path("bad.json"), {true, false, nullptr}, o, e), 1) << c.error;
        EXPECT_NE(e.str().find(c.error), std::string::npos) << e.str();
        EXPECT_NE(e.str().find("Nothing was written."), std::string::npos) << e.str();
    }
    // After all three failures the target's configuration is exactly what it was before.
    EXPECT_EQ(configuration_to_json(read_sensor_configuration(s.to)), before);
}

TEST_F(ControlCli, LoadRefusesAnotherChemistryAndAsksOnlyOnATerminal) {
    const Run saved = run("config save '" + path("ph.json") + "' --demo --device virtual:ph");
    ASSERT_EQ(saved.status, 0) << saved.err;
    EXPECT_NE(saved.out.find("saved to"), std::string::npos);
    // Even with --yes, a file from a pH sensor is refused for a nitrate sensor.
    const Run refused = run("config load '" + path("ph.json") + "' --yes --demo --device virtual:nitrate");
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("The file holds the configuration of a pH sensor; this sensor is a Nitrate sensor."),
              std::string::npos)
        << refused.err;

    // A fresh demo sensor holds what a fresh demo sensor saved: one change makes a difference.
    ASSERT_EQ(run("config save '" + path("n.json") + "' --demo --device virtual:nitrate").status, 0);
    auto j = nlohmann::ordered_json::parse(text_of(path("n.json")));
    j["rs232"]["baud"] = 19200;
    write_text(path("n.json"), j.dump(2));
    // With stdin from /dev/null and no --yes, the load shows the difference and exits 1.
    const Run unconfirmed = run("config load '" + path("n.json") + "' --demo --device virtual:nitrate </dev/null");
    EXPECT_EQ(unconfirmed.status, 1);
    EXPECT_NE(unconfirmed.out.find("RS232 / baud: 9600 -> 19200"), std::string::npos) << unconfirmed.out;
    EXPECT_NE(unconfirmed.err.find("nothing was written"), std::string::npos) << unconfirmed.err;
    const Run confirmed = run("config load '" + path("n.json") + "' --yes --demo --device virtual:nitrate");
    EXPECT_EQ(confirmed.status, 0) << confirmed.err;
    // Only the RS232 block differs, so only it is reported as written.
    EXPECT_NE(confirmed.out.find("Written: RS232."), std::string::npos) << confirmed.out;

    // A bootloader device yields no readable block: exit 1, and no file is created.
    const Run bootloader = run("config save '" + path("b.json") + "' --demo --device virtual:bootloader");
    EXPECT_EQ(bootloader.status, 1);
    EXPECT_NE(bootloader.err.find("no block could be read"), std::string::npos) << bootloader.err;
    EXPECT_FALSE(std::filesystem::exists(path("b.json")));

    // Usage errors exit 2: no subcommand, an unknown subcommand, and --yes given to save.
    EXPECT_EQ(run("config").status, 2);
    EXPECT_EQ(run("config copy a.json --demo").status, 2);
    EXPECT_EQ(run("config save a.json --yes --demo").status, 2);
}

TEST_F(ControlCli, StartStopAndClockOnTheDemoSensor) {
    const Run start = run("start deploy --demo --device virtual:nitrate");
    EXPECT_EQ(start.status, 0) << start.err;
    EXPECT_NE(start.out.find("Sensor started: Deploy"), std::string::npos) << start.out;
    // Start-mode names are matched without regard to case.
    const Run upper = run("start DEPLOY --demo --device virtual:nitrate");
    EXPECT_EQ(upper.status, 0) << upper.err;
    const Run stop = run("stop --demo --device virtual:nitrate");
    EXPECT_EQ(stop.status, 0) << stop.err;
    EXPECT_NE(stop.out.find("Sensor stopped"), std::string::npos);

    const Run clock = run("clock --demo --device virtual:nitrate");
    EXPECT_EQ(clock.status, 0) << clock.err;
    // rfind(prefix, 0) == 0 checks that the output starts with the prefix.
    EXPECT_EQ(clock.out.rfind("Sensor time: ", 0), 0u) << clock.out;
    const Run set = run("clock --set-now --demo --device virtual:nitrate");
    EXPECT_EQ(set.status, 0) << set.err;
    EXPECT_EQ(set.out.rfind("Sensor time: ", 0), 0u) << set.out;

    // A mode name that matches no start state, a missing mode, an extra argument to stop and an
    // unknown clock option are usage errors (status 2).
    EXPECT_EQ(run("start sideways --demo --device virtual:nitrate").status, 2);
    EXPECT_EQ(run("start --demo --device virtual:nitrate").status, 2);
    EXPECT_EQ(run("stop now --demo").status, 2);
    EXPECT_EQ(run("clock --later --demo").status, 2);
}

TEST_F(ControlCli, StartFailuresSayWhyAndExitOne) {
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(1'700'000'000);
    VirtualProvider provider{clock};
    // The low-supply profile lets the start command reach the sensor's refusal.
    provider.add_sensor("low", SensorProfile::low_supply(kChemNitrate));
    HidLink link(provider);
    ASSERT_TRUE(link.open(VirtualProvider::path_for("low"), 5000));
    std::ostringstream out, err;
    EXPECT_EQ(cli::start_command(link, "Deploy", out, err), 1);
    // The sensor's reason comes back as a single line, prefixed by the program and command name.
    EXPECT_EQ(err.str(), "rivulet-cli start: Voltage too low to run state machine\n");

    std::ostringstream out2, err2;
    // The lower-case "special3" is reported back as Special3.
    EXPECT_EQ(cli::start_command(link, "special3", out2, err2), 1);
    EXPECT_NE(err2.str().find("the sensor has no start state for Special3"), std::string::npos) << err2.str();
}

}  // namespace
}  // namespace rivulet::testing
