// Sensor configurations kept as files: read from one virtual sensor, written to another, the file
// format's checks, the refusal of a file for another sensor, and a write that fails part-way.
#include "config/configuration.h"

#include <gtest/gtest.h>

#include <bit>
#include <limits>
#include <nlohmann/json.hpp>

#include "emulator/virtual_provider.h"
#include "link/catalogue.h"
#include "link/command.h"
#include "settings/chemistry.h"
#include "settings/thermistors.h"
#include "state_builder.h"

namespace rivulet::testing {
namespace {

using Json = nlohmann::ordered_json;

// A write that skips the blocks `sensor` already holds.
ConfigurationTransferOptions against(const SensorConfiguration& sensor) {
    ConfigurationTransferOptions o;
    // The options keep a pointer to `sensor`, not a copy, so the configuration passed in must
    // outlive every write that uses these options.
    o.current = &sensor;
    return o;
}

// Each test gets a fresh fixture from gtest, so sensor changes and provider refusals made in one
// test never carry into the next.
class ConfigurationTest : public ::testing::Test {
protected:
    // The clock is shared with the provider and starts at a fixed count, so the virtual sensors
    // never depend on the real time of the run.
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(1'700'000'000);
    VirtualProvider provider{clock};
    // The links are declared after `provider`, so they are built after it and destroyed before it.
    HidLink a{provider}, b{provider};

    void SetUp() override {
        // Sensor "b" differs from "a" only in name and serial 2002, so a configuration copied from
        // one to the other shows whether identity fields stay out of a write.
        SensorProfile second = SensorProfile::current(kChemNitrate);
        second.name = "Second Nitrate";
        second.serial = 2002;
        provider.add_sensor("a", SensorProfile::current(kChemNitrate));
        provider.add_sensor("b", second);
        // A fatal failure here ends SetUp, and gtest then skips the test body.
        ASSERT_TRUE(a.open(VirtualProvider::path_for("a"), 5000));
        ASSERT_TRUE(b.open(VirtualProvider::path_for("b"), 5000));
    }

    // Sensor "a" changed in several blocks, floats whose bits matter among them.
    void change_a() {
        // Each block is read first and only chosen fields are changed, so the rest of the block
        // keeps the sensor's own values.
        PumpDefaults pump;
        ASSERT_EQ(get_pump_defaults(a, pump), 0);
        pump.step_period_us = 2500;
        ASSERT_EQ(set_pump_defaults(a, pump), 0);
        PlatformDefaults platform;
        ASSERT_EQ(get_platform_defaults(a, platform), 0);
        // 0.1 has no exact float form, and the denormal and negative zero are easily lost in text,
        // so these values test that a file keeps exact bits.
        platform.salinity = 0.1f;
        platform.temperature = std::numeric_limits<float>::denorm_min();
        platform.depth = -0.0f;
        // A negative offset checks that a signed field survives the round trip.
        platform.time_offset = -3600;
        ASSERT_EQ(set_platform_defaults(a, platform), 0);
        // The calibration starts from defaults rather than a read and goes to thermistor index 1,
        // which the first test later checks bit for bit through `thermistors[1]`.
        ThermistorCalibration cal;
        cal.input_channel = 5;
        cal.a = 1.0f / 3.0f;
        cal.b = std::bit_cast<float>(0x7FC00001u);  // a NaN with a payload
        cal.d = -std::numeric_limits<float>::infinity();
        ASSERT_EQ(set_thermistor_calibration(a, 1, cal), 0);
        ChemistryConfig chem;
        ASSERT_EQ(get_chemistry_config(a, chem), 0);
        chem.manual_prime_start = 2;
        chem.sample_interval_ms = 4321;
        ASSERT_EQ(set_chemistry_config(a, chem), 0);
        // The parameters travel as the raw bytes from `to_bytes`, stored under the nitrate
        // chemistry the sensor was created with.
        NutrientParams params;
        params.standard1_nanomolar = 4350;
        params.optical_correction = 1;
        const auto bytes = params.to_bytes();
        ASSERT_EQ(set_chemistry_params(a, kChemNitrate, bytes), 0);
        // The three records' next() targets are 1, 2 and 0, all inside the table, which the first
        // test expects to read back as three states.
        const std::vector<StateRecord> table{StateBuilder(0).delay(5).next(1), StateBuilder(0).pump(1, 1).next(2),
                                             StateBuilder(1).delay(60).next(0)};
        // The table write reports success through `.ok`, unlike the setters above, which return a
        // status where 0 means success.
        ASSERT_TRUE(write_sensor_table(a, table).ok);
    }

    // The configuration without the lines that belong to the sensor it was read from.
    static std::string blocks_only(SensorConfiguration c) {
        // The configuration is taken by value, so the resets touch only the copy. With identity
        // cleared, two sensors holding the same blocks give the same JSON text.
        c.device_type.reset();
        c.firmware_version.reset();
        c.sensor_name.reset();
        c.serial_number.reset();
        return configuration_to_json(c);
    }
};

TEST_F(ConfigurationTest, SavedFromOneSensorAndLoadedIntoAnotherGivesTheSameBlocks) {
    change_a();
    // The configuration is read after change_a, so it carries the edited pump, platform,
    // thermistor, chemistry and state table.
    const SensorConfiguration saved = read_sensor_configuration(a);
    // gtest evaluates the streamed message only when the expectation fails, so `front()` is
    // reached only on a non-empty list.
    EXPECT_TRUE(saved.unread.empty()) << saved.unread.front().key << " " << saved.unread.front().reason;
    ASSERT_TRUE(saved.state_machine);
    EXPECT_EQ(saved.state_machine->size(), 3u);
    EXPECT_TRUE(saved.pmt) << "current firmware has a PMT block";
    EXPECT_FALSE(saved.conductivity) << "a nitrate sensor has no conductivity block";
    EXPECT_EQ(saved.serial_number, 1001);

    // The configuration goes through text and back, so the write below uses exactly what a saved
    // file would yield.
    const ConfigurationParse parsed = configuration_from_json(configuration_to_json(saved));
    ASSERT_TRUE(parsed.config) << parsed.error;
    // B's own state, read before the write, is the target of the refusal check and the baseline
    // the write uses to skip unchanged blocks.
    const SensorConfiguration before = read_sensor_configuration(b);
    // nullopt means no refusal: both sensors share a chemistry, and their differing name and
    // serial alone do not refuse the file.
    EXPECT_EQ(configuration_load_refusal(before, *parsed.config), std::nullopt);
    const std::vector<std::string> diff = configuration_difference(before, *parsed.config);
    // Difference lines read "Block / field: old -> new", for example "Pump / step_period_us: <b's
    // value> -> 2500".
    EXPECT_NE(std::find(diff.begin(), diff.end(), "Pump / step_period_us: " +
                                                      std::to_string(before.pump->step_period_us) + " -> 2500"),
              diff.end());

    ConfigurationTransferOptions options;
    options.current = &before;
    std::vector<int> done;
    // This records each progress report's done count, and the check below needs them in
    // non-decreasing order.
    options.progress = [&](const ConfigurationProgress& p) { done.push_back(p.done); };
    const ConfigurationWrite write = write_sensor_configuration(b, *parsed.config, options);
    ASSERT_TRUE(write.ok()) << write.report();
    EXPECT_TRUE(std::is_sorted(done.begin(), done.end()));
    // Pump was edited on "a" and must be written. RS232 was not, and because `options.current` is
    // set, the write skips it.
    const auto written = write.written();
    EXPECT_NE(std::find(written.begin(), written.end(), ConfigBlock::Pump), written.end());
    EXPECT_EQ(std::find(written.begin(), written.end(), ConfigBlock::Rs232), written.end())
        << "an unchanged block is not written";

    const SensorConfiguration after = read_sensor_configuration(b);
    // Identity lines are stripped first, since name and serial differ between the two sensors by
    // design.
    EXPECT_EQ(blocks_only(after), blocks_only(saved));
    EXPECT_EQ(after.serial_number, 2002) << "identity is never written";
    // The NaN payload is compared by bits because a NaN never compares equal to itself.
    EXPECT_EQ(std::bit_cast<uint32_t>(after.thermistors[1]->b), 0x7FC00001u);
    EXPECT_TRUE(configuration_difference(after, *parsed.config).empty());
    // A second write against the freshly read state finds no block to change and says so instead
    // of writing.
    EXPECT_EQ(write_sensor_configuration(b, *parsed.config, against(after)).report(),
              "The sensor already holds this configuration; nothing was written.");
}

// Each value is put alone into salinity and sent through JSON text and back. Comparing bit
// patterns catches lost signs, payloads and rounding that `==` would hide or fail on.
TEST_F(ConfigurationTest, FloatsReadBackToTheSameBits) {
    const float cases[] = {0.1f,
                           1.0f / 3.0f,
                           -0.0f,
                           std::numeric_limits<float>::denorm_min(),
                           std::numeric_limits<float>::min(),
                           std::numeric_limits<float>::max(),
                           -std::numeric_limits<float>::max(),
                           16777215.0f,
                           // 7.038531e-26: the one normal float whose shortest text, read as a
                           // double, rounds to its neighbour as a float.
                           std::bit_cast<float>(0x15AE43FDu),
                           std::bit_cast<float>(0x95AE43FDu),
                           std::numeric_limits<float>::infinity(),
                           -std::numeric_limits<float>::infinity(),
                           std::bit_cast<float>(0x7FC00000u),
                           std::bit_cast<float>(0xFFC12345u)};
    for (float f : cases) {
        SensorConfiguration c;
        c.platform = PlatformDefaults{};
        c.platform->salinity = f;
        // Only the platform block is set; the other blocks stay empty and the round trip must
        // still succeed.
        const ConfigurationParse back = configuration_from_json(configuration_to_json(c));
        ASSERT_TRUE(back.config) << back.error;
        // On failure, `<< f` names the value that did not come back.
        EXPECT_EQ(std::bit_cast<uint32_t>(back.config->platform->salinity), std::bit_cast<uint32_t>(f)) << f;
    }
    // The common case stays readable.
    SensorConfiguration c;
    c.platform = PlatformDefaults{};
    c.platform->salinity = 35.1f;
    // The search includes the trailing comma, so salinity is not the last field in its object.
    EXPECT_NE(configuration_to_json(c).find("\"salinity\": 35.1,"), std::string::npos);
}

TEST_F(ConfigurationTest, ABadFileIsRefusedSayingWhere) {
    change_a();
    // The good file comes from a full read after change_a, so every block is present and each case
    // breaks exactly one thing.
    const Json good = Json::parse(configuration_to_json(read_sensor_configuration(a)));
    struct Case {
        const char* what;
        std::function<void(Json&)> change;
        const char* error;
    };
    // Each expected error is matched as a substring, so the real message may carry more text
    // around it. For example, time_offset is a signed 32-bit field, and -2147483649 is one below
    // its minimum.
    const Case cases[] = {
        {"missing block", [](Json& j) { j.erase("pump"); }, "The file has no \"pump\" block."},
        {"negative unsigned", [](Json& j) { j["pump"]["step_period_us"] = -5; },
         "pump.step_period_us: -5 is out of range (0 to 4294967295)"},
        {"byte too large", [](Json& j) { j["chemistry"]["multiplexer"] = 300; },
         "chemistry.multiplexer: 300 is out of range (0 to 255)"},
        {"signed too small", [](Json& j) { j["platform"]["time_offset"] = -2147483649LL; },
         "platform.time_offset: -2147483649 is out of range (-2147483648 to 2147483647)"},
        {"fraction for a whole number", [](Json& j) { j["rs232"]["baud"] = 9600.5; }, "rs232.baud: expected a whole number"},
        {"float too large", [](Json& j) { j["platform"]["salinity"] = 1e39; }, "platform.salinity: 1e+39 is out of range"},
        {"text for a float", [](Json& j) { j["thermistor_0"]["a"] = "warm"; }, "thermistor_0.a: expected a number"},
        {"unknown field", [](Json& j) { j["optics"]["brightness"] = 3; }, "optics: unknown field \"brightness\""},
        {"missing field", [](Json& j) { j["rs485"].erase("baud"); }, "rs485: missing field \"baud\""},
        {"short list", [](Json& j) { j["optics"]["led_current_ua"] = Json::array({1, 2, 3}); },
         "optics.led_current_ua: expected a list of 4 values"},
        {"nested field", [](Json& j) { j["state_machine"][2]["counters"][4]["goto_state"] = 256; },
         "state_machine[2].counters[4].goto_state: 256 is out of range (0 to 255)"},
        {"too many states",
         [](Json& j) {
             // State 0 is copied before the next line replaces the array, then pushed 256 times,
             // one more than the 255 a sensor holds.
             const Json state = j["state_machine"][0];
             j["state_machine"] = Json::array();
             for (int i = 0; i < 256; ++i) j["state_machine"].push_back(state);
         },
         "state_machine: 256 states; a sensor holds at most 255"},
        {"unknown chemistry", [](Json& j) { j["chemistry"]["chemistry_type"] = 42; },
         "chemistry.chemistry_type: 42 is not a chemistry type"},
        {"another format", [](Json& j) { j["format"] = "something else"; }, "The file is not a sensor configuration file."},
        {"newer format", [](Json& j) { j["format_version"] = 2; },
         "The file's format version 2 is newer than this program reads (1)."},
    };
    // Each case starts from a fresh copy of the good document, so the changes never accumulate.
    for (const Case& c : cases) {
        Json j = good;
        c.change(j);
        // The changed document is dumped to text because the parser reads only text, as it would
        // from a file.
        const ConfigurationParse p = configuration_from_json(j.dump());
        EXPECT_FALSE(p.config) << c.what;
        EXPECT_NE(p.error.find(c.error), std::string::npos) << c.what << ": " << p.error;
        EXPECT_TRUE(p.error.ends_with('.')) << c.what << ": a sentence, as \"Nothing was written.\" follows it";
    }
    // The text is cut off after its first member, so the JSON parser fails before any format check
    // runs.
    const ConfigurationParse malformed = configuration_from_json("{\"format\": \"rivulet-sensor-configuration\",");
    EXPECT_FALSE(malformed.config);
    // `rfind(text, 0) == 0` tests that the error begins with the given text.
    EXPECT_EQ(malformed.error.rfind("The file is not valid JSON: parse error", 0), 0u) << malformed.error;
    EXPECT_TRUE(malformed.error.ends_with('.')) << malformed.error;
}

TEST_F(ConfigurationTest, AFileOfAnotherChemistryOrDeviceTypeIsRefused) {
    // A pH sensor on the same provider supplies a file of another chemistry.
    provider.add_sensor("p", SensorProfile::current(kChemPh));
    HidLink p(provider);
    ASSERT_TRUE(p.open(VirtualProvider::path_for("p"), 5000));
    const SensorConfiguration ph = read_sensor_configuration(p);
    const SensorConfiguration nitrate = read_sensor_configuration(b);

    // The argument order is (sensor, file): here the nitrate sensor is offered the pH file.
    const auto chemistry = configuration_load_refusal(nitrate, ph);
    ASSERT_TRUE(chemistry);
    EXPECT_EQ(*chemistry,
              "The file holds the configuration of a pH sensor; this sensor is a Nitrate sensor. Nothing was written.");

    SensorConfiguration other = read_sensor_configuration(a);
    // Only device_type is changed and the chemistry still matches, so this refusal must come from
    // the device type.
    other.device_type = 7323;
    const auto device = configuration_load_refusal(nitrate, other);
    ASSERT_TRUE(device);
    EXPECT_NE(device->find("another device type"), std::string::npos) << *device;

    // A file without a device type is also refused rather than treated as matching.
    other.device_type.reset();
    EXPECT_TRUE(configuration_load_refusal(nitrate, other)) << "a file that does not say its device type";
}

// Each case makes "b" refuse one command. It then checks which blocks the failed write lists as
// written, how its report starts, and that later blocks never reached the sensor.
TEST_F(ConfigurationTest, AWriteFailingPartWayNamesWhatWasWrittenAndWhatNot) {
    change_a();
    const SensorConfiguration file = read_sensor_configuration(a);
    struct Case {
        uint16_t refused;
        int after;
        std::vector<ConfigBlock> written;
        std::string report_start;
    };
    // The expected lists show the write order: State Machine, Chemistry, Chemistry Parameters,
    // Pump, Platform, Thermistor 1. Refusing SET_PUMP_DEFAULTS stops at Pump after three blocks,
    // while SET_STATE with 2 stops inside the state table after two of three states.
    const Case cases[] = {
        {SET_PUMP_DEFAULTS, 0,
         {ConfigBlock::StateMachine, ConfigBlock::Chemistry, ConfigBlock::ChemistryParams},
         "Writing the configuration failed at Pump (status=3).\nWritten: State Machine, Chemistry, Chemistry "
         "Parameters.\nNot written: Pump, Platform, Thermistor 1."},
        {SET_STATE, 2, {},
         "Writing the configuration failed at the State Machine: 2 of 3 states were written. The sensor now holds "
         "an incomplete state machine"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.refused);
        // The baseline is read with the case's later numbers zeroed, and the numbers that make the
        // write fail are set only after that read.
        provider.refuse("b", c.refused, 0, 0);
        const SensorConfiguration before = read_sensor_configuration(b);
        provider.refuse("b", c.refused, c.after, 3);
        // The write runs against the baseline, so only changed blocks are attempted, which is why
        // Thermistor 1 ends the not-written list.
        const ConfigurationWrite w = write_sensor_configuration(b, file, against(before));
        EXPECT_FALSE(w.ok());
        EXPECT_EQ(w.written(), c.written);
        EXPECT_EQ(w.report().rfind(c.report_start, 0), 0u) << w.report();
        const auto missing = w.not_written();
        ASSERT_FALSE(missing.empty());
        EXPECT_EQ(missing.back(), ConfigBlock::Thermistor1) << "the last changed block";
        // Nothing after the failure reached the sensor.
        provider.refuse("b", c.refused, 0, 0);
        const SensorConfiguration after = read_sensor_configuration(b);
        // Pump and platform both come after the failure point in each case, so they must still
        // match the baseline.
        EXPECT_EQ(after.platform, before.platform);
        EXPECT_EQ(after.pump, before.pump);
        // All refusals are cleared so the restoring write below can succeed.
        provider.refuse("b", 0, 0, 0);
        // Put "b" back as it was for the next case.
        ASSERT_TRUE(write_sensor_configuration(b, before).ok());
    }
}

TEST_F(ConfigurationTest, ARunningSensorRefusesTheStateMachineFirstAndIsLeftUnchanged) {
    change_a();
    const SensorConfiguration file = read_sensor_configuration(a);
    const SensorConfiguration before = read_sensor_configuration(b);
    // B's own manual_deploy_start, sent as a one-byte payload, is the state the machine starts
    // from.
    const uint8_t start = before.chemistry->manual_deploy_start;
    ASSERT_EQ(command_exchange(b, START_STATE_MACHINE, {&start, 1}), 0);
    ASSERT_TRUE(provider.sensor("b")->state_machine_running());
    // The state machine is first in write order, so its refusal stops the write before any block
    // changes.
    const ConfigurationWrite w = write_sensor_configuration(b, file, against(before));
    EXPECT_FALSE(w.ok());
    EXPECT_EQ(w.report(),
              "Writing the configuration failed at the State Machine: 0 of 3 states were written. (A sensor takes "
              "no states while its state machine runs.)\nWritten: "
              "nothing.\nNot written: State Machine, Chemistry, Chemistry Parameters, Pump, Platform, Thermistor 1.");
    // The machine is stopped before the final read, which must match the baseline with identity
    // lines set aside.
    ASSERT_EQ(command_exchange(b, STOP_STATE_MACHINE), 0);
    EXPECT_EQ(blocks_only(read_sensor_configuration(b)), blocks_only(before));
}

// No sensor is involved; the two configurations are built by hand and only compared.
TEST(ConfigurationDifference, NamesEachChangedField) {
    SensorConfiguration sensor, file;
    sensor.pump = PumpDefaults{};
    sensor.pump->step_period_us = 2000;
    file.pump = sensor.pump;
    file.pump->step_period_us = 2500;
    sensor.optics = OpticsDefaults{};
    file.optics = OpticsDefaults{};
    file.optics->led_current_ua[2] = 12000;
    sensor.schedule = MeasurementSchedule{};
    file.schedule = MeasurementSchedule{};
    // A different schedule version yields no line, as the expected list shows.
    file.schedule->version = 2;  // the firmware's own: not a difference
    // The sensor has two states and the file three. That gives a count line, a field line for
    // state 0 and "added" for state 2, while the equal state 1 gives nothing.
    sensor.state_machine = std::vector<StateRecord>{StateBuilder().delay(10), StateBuilder()};
    file.state_machine = std::vector<StateRecord>{StateBuilder().delay(20), StateBuilder(), StateBuilder()};
    file.platform = PlatformDefaults{};
    file.platform->salinity = 35.5f;
    // An unread platform entry means the block is not compared field by field; its line carries
    // the recorded reason and says the file's block will be written.
    sensor.unread.push_back({"platform", "status=14"});
    sensor.rs232 = Rs232Config{};  // not in the file: left alone, not listed

    // Lines come in block order (Optics, Pump, Platform, State Machine), not in the order the
    // fields were set above.
    EXPECT_EQ(configuration_difference(sensor, file),
              (std::vector<std::string>{
                  "Optics / led_current_ua[2]: 0 -> 12000",
                  "Pump / step_period_us: 2000 -> 2500",
                  "Platform: not read from the sensor (status=14); the file's block will be written",
                  "State Machine / number of states: 2 -> 3",
                  "State Machine / State 0 / delay_s: 10 -> 20",
                  "State Machine / State 2: added",
              }));
}

}  // namespace
}  // namespace rivulet::testing
