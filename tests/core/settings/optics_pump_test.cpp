// "Configure Optics, Valves & Pump Defaults": the limits on reading its entries, the read and save
// sequences and the test start byte-exact through a scripted device, its enabling rules, and the
// manual test against the virtual sensor.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "emulator/virtual_provider.h"
#include "eventually.h"
#include "link/catalogue.h"
#include "link/command.h"
#include "owner_queue.h"
#include "scripted_link.h"
#include "settings/manual_test.h"
#include "settings/optics_pump.h"
#include "util/le.h"

using namespace rivulet;
using namespace rivulet::testing;
using namespace std::chrono_literals;

namespace {

// Covers the optics, valves and pump defaults dialog in four layers. The first is the per-edit
// readers that clamp or reject typed text. The second is the conversion between OpticsPumpBlocks
// and text controls, together with the enabling table. The third is the read, write and test-start
// command sequences, checked byte by byte against a scripted device. The fourth is ManualTest's
// thread running against a virtual sensor driven by a manual clock. The sample blocks built here
// are what scripted replies carry and what sent payloads are compared with. ManualTest delivers
// its callbacks through a poster, and the tests drain them with OwnerQueue::run_until.
std::vector<uint8_t> payload_of(const CommandFrame& f) {
    return {f.payload(), f.payload() + f.payload_length()};
}
// Copies a fixed-size array into a vector so it compares directly with payload_of's result.
template <std::size_t N>
std::vector<uint8_t> vec(const std::array<uint8_t, N>& a) {
    return {a.begin(), a.end()};
}

// Three LEDs at distinct currents in microamps and the fourth at 0, with reserved1 set so its
// preservation can be checked.
OpticsDefaults some_optics() {
    OpticsDefaults o;
    o.reserved1 = 1;
    o.photodiode_power = 1;
    o.led_current_ua = {12000, 15000, 8000, 0};
    return o;
}
// Every value lies inside the limits tested below, so reading it back needs no clamping.
PumpDefaults some_pump() {
    PumpDefaults p;
    p.direction = 1;
    p.winding_current_ma = 400;
    p.step_period_us = 1500;
    p.microstepping = 2;
    p.stop_condition = kPumpStopTimeout;
    p.hall_stop_inject = 2000;
    p.hall_stop_withdraw = 2100;
    p.stop_time_s = 30;
    p.hall_power = 1;
    p.valve_spike_ms = 40;
    return p;
}
// Only type, interval and multiplexer vary; the optics test payload is checked for the interval at
// offset 11 and the multiplexer at offset 15.
ChemistryConfig chemistry(uint8_t type) {
    ChemistryConfig c;
    c.chemistry_type = type;
    c.sample_interval_ms = 0x01020304;
    c.multiplexer = 7;
    return c;
}
// 0.8 V lies inside the 0.5 to 1.1 V range the H10492 voltage is clamped to below.
PmtDefaults some_pmt() {
    PmtDefaults p;
    p.instrument = PmtDefaults::kInstrumentH10492;
    p.control_volts = 0.8f;
    return p;
}
ConductivityDefaults some_conductivity() {
    ConductivityDefaults d;
    d.rx_gain = 1;
    d.offset_volts = 0.0125f;
    d.frequency_khz = 200;
    d.excitation_percent = 50;
    return d;
}

}  // namespace

// ---- Entries ----

TEST(OpticsPumpEntries, EachEditIsLimitedWhenRead) {
    struct Case {
        const char* what;
        std::function<uint64_t(std::string_view)> read;
        const char* typed;
        uint64_t stored;
    };
    // Wraps each reader so that readers returning different integer widths fit one std::function
    // returning uint64_t.
    const auto u = [](auto f) { return [f](std::string_view t) { return static_cast<uint64_t>(f(t)); }; };
    // Each case pairs typed text with the stored value after parsing and clamping; for example 60
    // mA becomes 48000 uA, a step period of 0 becomes 2, and text too long for 64 bits still
    // clamps to 1600.
    const std::vector<Case> cases{
        {"LED over 48 mA", u(led_microamps), "60", 48000},
        {"LED truncated to whole uA", u(led_microamps), "12.3456", 12345},
        {"LED decimal comma", u(led_microamps), "4,1", 4100},  // not 4099 through 4.1's binary form
        {"LED negative", u(led_microamps), "-3", 0},
        {"LED unreadable", u(led_microamps), "abc", 0},
        {"step period 0", u(step_period), "0", 2},
        {"step period over", u(step_period), "200000", 131071},
        {"pump current under", u(pump_current), "5", 10},
        {"pump current over", u(pump_current), "99999999999999999999999", 1600},
        {"Hall stop 0", u(hall_stop), "0", 1},
        {"Hall stop over", u(hall_stop), "5000", 4095},
        {"DIC frequency under", u(dic_frequency), "10", 20},
        {"DIC frequency over", u(dic_frequency), "5000", 2000},
        {"DIC excitation", u(dic_excitation), "150", 100},
        {"valve spike", u(valve_spike), "5000", 3000},
        {"timeout as entered", u(pump_timeout), " 86400 ", 86400},
        {"timeout beyond 32 bits", u(pump_timeout), "5000000000", 0xFFFFFFFFu},
        {"empty is 0 before limits", u(pump_current), "", 10},
        {"signed is unreadable", u(hall_stop), "+5", 1},
        {"fraction is unreadable", u(valve_spike), "2.5", 0},
    };
    // The case name is printed on failure to tell which reader broke.
    for (const Case& c : cases) EXPECT_EQ(c.read(c.typed), c.stored) << c.what;
}

TEST(OpticsPumpEntries, ReadingTheControlsFillsEveryBlockAndRewritesALimitedPmtVoltage) {
    OpticsPumpBlocks b;
    b.optics = some_optics();
    b.pump = some_pump();
    b.pump.step_count = 777;
    b.pmt = some_pmt();
    // A reserved PMT byte set to 9, so it can be shown that reading the controls zeroes the
    // reserved area.
    b.pmt.reserved6[3] = 9;
    b.conductivity = some_conductivity();
    b.dic_flag = true;
    OpticsPumpControls c = fill_optics_pump_controls(b);
    // LED microamps show as milliamps with three decimals: 15000 becomes 15.000.
    EXPECT_EQ(c.led_ma[1], "15.000");
    EXPECT_EQ(c.pmt_volts, "0.80000");
    EXPECT_EQ(c.dic_offset, "0.0125");
    EXPECT_EQ(c.step_period, "1500");
    EXPECT_EQ(c.stop_condition, kPumpStopTimeout);

    // Four awkward entries: 60 mA, 2 V, a step period of 0, and a negative offset written with a
    // decimal comma.
    c.led_ma[0] = "60";
    c.pmt_volts = "2";
    c.step_period = "0";
    c.dic_offset = "-0,25";
    OpticsPumpBlocks read = b;
    read_optics_pump_controls(c, read);
    EXPECT_EQ(read.optics.led_current_ua[0], 48000);
    // The clamped 48000 uA fills back as 48.000, the top of the LED range.
    EXPECT_EQ(fill_optics_pump_controls(read).led_ma[0], "48.000");
    // With the H10492 selected, 2 V clamps to 1.1 V and the edit itself is rewritten, which is why
    // c is read through a non-const reference.
    EXPECT_EQ(read.pmt.control_volts, 1.1f);
    EXPECT_EQ(c.pmt_volts, "1.10000") << "the edit shows the limited value";
    EXPECT_EQ(read.pump.step_period_us, 2u);
    EXPECT_EQ(read.conductivity.offset_volts, -0.25f) << "the offset is stored as entered";
    EXPECT_EQ(read.pump.step_count, 0u) << "no control: written 0";
    // Reading the controls zeroes the reserved PMT bytes, so the 9 set above is dropped.
    EXPECT_EQ(read.pmt.reserved6, (std::array<uint8_t, 14>{}));
    // reserved1 has no control and keeps the value it had.
    EXPECT_EQ(read.optics.reserved1, 1);
    // Everything else comes back as it was.
    read.optics.led_current_ua[0] = b.optics.led_current_ua[0];
    read.pmt = b.pmt = PmtDefaults{};
    read.pump.step_period_us = b.pump.step_period_us;
    read.pump.step_count = b.pump.step_count;
    read.conductivity.offset_volts = b.conductivity.offset_volts;
    EXPECT_EQ(read, b);

    // A sensor without the conductivity block keeps it as read, whatever its disabled edits hold.
    OpticsPumpBlocks no_dic;
    OpticsPumpControls blank = fill_optics_pump_controls(no_dic);
    blank.dic_frequency = "0";
    blank.dic_offset = "-0,25";
    // dic_flag is false for this block, so the conductivity edits are ignored when reading.
    read_optics_pump_controls(blank, no_dic);
    EXPECT_EQ(no_dic.conductivity, ConductivityDefaults{});
    EXPECT_EQ(fill_optics_pump_controls(no_dic).dic_frequency, "0");

    // With no instrument there is no clamp, so the text and the stored value stay as typed.
    c.pmt_instrument = PmtDefaults::kInstrumentNone;
    c.pmt_volts = "2";
    read_optics_pump_controls(c, read);
    EXPECT_EQ(read.pmt.control_volts, 2.0f) << "without a PMT the voltage is stored as entered";
    EXPECT_EQ(c.pmt_volts, "2");
    c.pmt_instrument = PmtDefaults::kInstrumentH10492;
    // 0.1 V is raised to the 0.5 V floor, and the edit is rewritten to show it.
    c.pmt_volts = "0.1";
    read_optics_pump_controls(c, read);
    EXPECT_EQ(c.pmt_volts, "0.50000");
}

TEST(OpticsPumpEntries, ChoosingHallSensorsTurnsTheirSupplyOn) {
    OpticsPumpControls c;
    // A timeout stop leaves Hall power off; choosing the Hall stop switches it on.
    choose_stop_condition(c, kPumpStopTimeout);
    EXPECT_FALSE(c.hall_power);
    choose_stop_condition(c, kPumpStopHall);
    EXPECT_TRUE(c.hall_power);
    EXPECT_EQ(c.stop_condition, kPumpStopHall);
    // In volts mode 32768 shows as 2.50000, so a full 65536 counts corresponds to 5; without volts
    // mode the raw count is shown.
    EXPECT_EQ(channel_text(32768, true), "2.50000");
    EXPECT_EQ(channel_text(32768, false), "32768");
}

TEST(OpticsPumpEnablingRules, FollowTheFlagsTheControlsAndTheTest) {
    struct Case {
        const char* what;
        EnablingInputs in;
        OpticsPumpEnabling out;
    };
    // settings, pmt_instrument, pmt_volts, dic, hall_stops, timeout, hall_power, valves,
    // pump_continuously, start, show_volts
    const std::vector<Case> cases{
        {"nothing optional, Hall stop", {}, {true, false, false, false, true, true, false, false, false, false, false}},
        {"PMT block, no instrument", {.pmt_flag = true}, {true, true, false, false, true, true, false, false, false, false, false}},
        {"PMT block, H10492", {.pmt_flag = true, .pmt_instrument = 1},
         {true, true, true, false, true, true, false, false, false, false, false}},
        {"H10492 but no PMT block", {.pmt_instrument = 1}, {true, false, false, false, true, true, false, false, false, false, false}},
        {"DIC", {.dic_flag = true}, {true, false, false, true, true, true, false, false, false, false, false}},
        {"timeout stop", {.stop_condition = kPumpStopTimeout},
         {true, false, false, false, false, true, true, false, false, false, false}},
        {"step count stop", {.stop_condition = kPumpStopStepCount},
         {true, false, false, false, false, false, true, false, false, false, false}},
        {"test valves", {.test_valves = true}, {true, false, false, false, true, true, false, true, false, true, false}},
        {"test optics", {.test_optics = true}, {true, false, false, false, true, true, false, false, false, true, false}},
        {"test pump", {.test_pump = true}, {true, false, false, false, true, true, false, false, true, true, false}},
        {"testing", {.pmt_flag = true, .dic_flag = true, .pmt_instrument = 1, .test_valves = true, .test_pump = true, .testing = true},
         {false, false, false, false, false, false, false, false, false, true, true}},
    };
    // The case name is printed on failure to tell which row broke.
    for (const Case& c : cases) EXPECT_EQ(optics_pump_enabling(c.in), c.out) << c.what;
}

// ---- Sequences, byte-exact ----

using OpticsPumpLink = ScriptedLinkTest;

TEST_F(OpticsPumpLink, ANutrientSensorWithoutPmtIsReadAndSavedWithoutThoseBlocks) {
    reply(some_optics().to_bytes());
    reply(chemistry(kChemNitrate).to_bytes());
    reply(some_pump().to_bytes());
    // Status 8 answers the PMT query.
    script.reply(8);  // no PMT commands
    OpticsPumpBlocks b;
    ASSERT_TRUE(read_optics_pump(link, b));
    // Reads go optics, chemistry configuration, pump, then PMT. Status 8 clears pmt_flag, and a
    // nitrate chemistry sends no conductivity query and leaves dic_flag off.
    EXPECT_EQ(codes_sent(), (std::vector<uint16_t>{GET_OPTICS_DEFAULTS, GET_CHEMISTRY_CONFIG, GET_PUMP_DEFAULTS,
                                                   GET_PMT_CONFIG}));
    EXPECT_FALSE(b.pmt_flag);
    EXPECT_FALSE(b.dic_flag);
    EXPECT_EQ(b.optics, some_optics());
    EXPECT_EQ(b.pump, some_pump());

    script.clear_sent();
    // Writes succeed without queued replies from here on.
    script.set_default_ok(true);
    ASSERT_TRUE(write_optics_pump(link, b));
    // With neither flag set, only the optics and pump blocks are written.
    EXPECT_EQ(codes_sent(), (std::vector<uint16_t>{SET_OPTICS_DEFAULTS, SET_PUMP_DEFAULTS}));
    const auto sent = script.sent();
    EXPECT_EQ(payload_of(sent[0]), vec(some_optics().to_bytes()));
    EXPECT_EQ(payload_of(sent[1]), vec(some_pump().to_bytes()));
}

TEST_F(OpticsPumpLink, ADicSensorReadsAndWritesAllFourBlocksAndAFailedWriteEndsTheSave) {
    reply(some_optics().to_bytes());
    reply(chemistry(kChemDic).to_bytes());
    reply(some_pump().to_bytes());
    reply(some_pmt().to_bytes());
    reply(some_conductivity().to_bytes());
    OpticsPumpBlocks b;
    ASSERT_TRUE(read_optics_pump(link, b));
    // The DIC chemistry leads to a fifth read, the conductivity block.
    EXPECT_EQ(codes_sent().back(), GET_DIC_CONFIG);
    EXPECT_TRUE(b.pmt_flag);
    EXPECT_TRUE(b.dic_flag);
    EXPECT_EQ(b.conductivity, some_conductivity());

    script.clear_sent();
    script.set_default_ok(true);
    ASSERT_TRUE(write_optics_pump(link, b));
    const auto sent = script.sent();
    ASSERT_EQ(sent.size(), 4u);
    // PMT and DIC are written between optics and pump, each only because its flag is set.
    EXPECT_EQ(codes_sent(), (std::vector<uint16_t>{SET_OPTICS_DEFAULTS, SET_PMT_CONFIG, SET_DIC_CONFIG,
                                                   SET_PUMP_DEFAULTS}));
    EXPECT_EQ(payload_of(sent[1]), vec(some_pmt().to_bytes()));
    EXPECT_EQ(payload_of(sent[2]), vec(some_conductivity().to_bytes()));

    script.clear_sent();
    // The write stops at the first refused block, so the DIC and pump blocks are never sent.
    script.reply(0);
    script.reply(3);  // the PMT block refused
    EXPECT_FALSE(write_optics_pump(link, b));
    EXPECT_EQ(codes_sent(), (std::vector<uint16_t>{SET_OPTICS_DEFAULTS, SET_PMT_CONFIG}));
}

TEST_F(OpticsPumpLink, AFailedReadStopsAtItsBlockButStillAsksForThePmtAndKeepsBlocksKnownGood) {
    reply(some_optics().to_bytes());
    // After the chemistry read is refused the pump read is skipped, but the PMT query is still
    // sent and sets pmt_flag.
    script.reply(3);  // chemistry configuration refused
    reply(some_pmt().to_bytes());
    OpticsPumpBlocks b;
    EXPECT_FALSE(read_optics_pump(link, b));
    EXPECT_EQ(codes_sent(), (std::vector<uint16_t>{GET_OPTICS_DEFAULTS, GET_CHEMISTRY_CONFIG, GET_PMT_CONFIG}));
    EXPECT_TRUE(b.pmt_flag);

    // A later read whose PMT and conductivity answers fail keeps the blocks as they were: they are
    // what a save writes next.
    b.chemistry = chemistry(kChemDic);
    b.conductivity = some_conductivity();
    b.dic_flag = true;
    const OpticsPumpBlocks before = b;
    script.clear_sent();
    reply(some_optics().to_bytes());
    reply(chemistry(kChemDic).to_bytes());
    reply(some_pump().to_bytes());
    // The PMT and conductivity queries are both refused, yet the read reports success.
    script.reply(3);
    script.reply(3);
    EXPECT_TRUE(read_optics_pump(link, b));
    EXPECT_EQ(codes_sent().size(), 5u);
    // The refused blocks keep their earlier contents and both flags stay set.
    EXPECT_EQ(b.pmt, before.pmt);
    EXPECT_EQ(b.conductivity, before.conductivity);
    EXPECT_TRUE(b.pmt_flag);
    EXPECT_TRUE(b.dic_flag);
}

TEST_F(OpticsPumpLink, TheOpticsTestFallsBackOnceToTheOlderFormWithTheFirstSixteenBytes) {
    // The current payload carries the chemistry interval little-endian at offset 11, the
    // multiplexer at 15 and the PMT instrument at 17.
    const auto expected = optics_test_payload(some_optics(), chemistry(kChemNitrate), some_pmt());
    EXPECT_EQ(le::u32(&expected[11]), 0x01020304u);
    EXPECT_EQ(expected[15], 7);
    EXPECT_EQ(expected[17], PmtDefaults::kInstrumentH10492);

    // Status 8 to the current form triggers the legacy command carrying only the first 16 payload
    // bytes.
    script.reply(8);
    script.reply(0);
    EXPECT_EQ(start_optics_test(link, some_optics(), chemistry(kChemNitrate), some_pmt()), 0);
    auto sent = script.sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].code(), START_OPTICS_TEST);
    EXPECT_EQ(payload_of(sent[0]), vec(expected));
    EXPECT_EQ(sent[1].code(), START_OPTICS_TEST_LEGACY);
    EXPECT_EQ(sent[1].payload_length(), 16);
    EXPECT_TRUE(std::equal(sent[1].payload(), sent[1].payload() + 16, expected.begin()));

    // The second status is returned; a second exchange that fails gives 14; no third request.
    script.clear_sent();
    script.reply(8);
    script.reply(5);
    EXPECT_EQ(start_optics_test(link, some_optics(), chemistry(kChemNitrate), some_pmt()), 5);
    // Silence on the fallback makes the call return 14 after two requests, bringing the total
    // across both calls to four.
    script.reply(8);
    script.silence();
    EXPECT_EQ(start_optics_test(link, some_optics(), chemistry(kChemNitrate), some_pmt()), 14);
    EXPECT_EQ(script.sent_count(), 4u);
    // Status 3 is returned without a fallback request.
    script.reply(3);
    EXPECT_EQ(start_optics_test(link, some_optics(), chemistry(kChemNitrate), some_pmt()), 3);
    EXPECT_EQ(script.sent_count(), 5u) << "only status 8 falls back";
}

TEST_F(OpticsPumpLink, StartingStopsAtTheFirstFailureAndLeavesWhatStartedRunning) {
    OpticsPumpBlocks b;
    b.optics = some_optics();
    b.pump = some_pump();
    b.chemistry = chemistry(kChemNitrate);
    // Optics is not chosen, so only the valve and pump start commands go out.
    TestChoice choice{.valves = true, .optics = false, .pump = true, .pump_continuously = true, .valve_mask = 0x8001};

    script.reply(0);
    script.reply(2);  // the pump test refused
    // The poster drops whatever is posted and no handlers are set; all the starts are sent before
    // start returns.
    ManualTest test(shared_link, [](std::function<void()>) {}, {});
    EXPECT_FALSE(test.start(ui, b, choice));
    // The phase stays Idle, and no stop is sent for the valve test that already started.
    EXPECT_EQ(test.phase(), ManualTest::Phase::Idle);
    EXPECT_EQ(codes_sent(), (std::vector<uint16_t>{START_VALVE_TEST, START_PUMP_TEST}));
    ASSERT_EQ(ui.shown.size(), 1u);
    EXPECT_EQ(ui.shown[0].caption, "Start");
    EXPECT_EQ(ui.shown[0].text, "Unable to start");
    const auto sent = script.sent();
    // Valve payload: mask 0x8001 low byte first, then valve_spike_ms 40 as a 16-bit little-endian
    // value.
    EXPECT_EQ(payload_of(sent[0]), (std::vector<uint8_t>{0x01, 0x80, 40, 0}));
    // Pump payload: the pump block followed by one byte for pump_continuously, here 1.
    std::vector<uint8_t> pump = vec(some_pump().to_bytes());
    pump.push_back(1);
    EXPECT_EQ(payload_of(sent[1]), pump);
}

// A device that keeps the test thread inside an exchange for a second.
struct SlowAnswerLink : ScriptedLinkTest {
    SlowAnswerLink() : ScriptedLinkTest(1000) {}
};

TEST_F(SlowAnswerLink, StopReturnsAtOnceWhileTheTestThreadWaitsForAnAnswerThenSendsTheStopsInOrder) {
    OwnerQueue owner;
    std::vector<ManualTest::Phase> phases;
    ManualTest test(shared_link, owner.poster(),
                    {.reading = {}, .phase_changed = [&](ManualTest::Phase p) { phases.push_back(p); }}, 10ms);
    script.reply(0);  // the optics test starts
    script.silence();  // the thread's first live record never comes
    ASSERT_TRUE(test.start(ui, OpticsPumpBlocks{}, TestChoice{.optics = true}));
    // Two frames sent means the thread is now blocked in its first GET_LIVE_RECORD exchange.
    ASSERT_TRUE(eventually([&] { return script.sent_count() == 2; }));
    script.set_default_ok(true);
    // stop only moves the phase to Stopping; the thread sends the stop commands once its exchange
    // ends.
    test.stop();
    EXPECT_EQ(test.phase(), ManualTest::Phase::Stopping);
    EXPECT_EQ(script.sent_count(), 2u) << "the stops wait for the thread, the caller does not";
    // run_until drains the posted callbacks, which report the phase changes in order.
    ASSERT_TRUE(owner.run_until([&] { return test.phase() == ManualTest::Phase::Idle; }));
    EXPECT_EQ(phases, (std::vector<ManualTest::Phase>{ManualTest::Phase::Testing, ManualTest::Phase::Stopping,
                                                      ManualTest::Phase::Idle}));
    // All three stops go out in the order optics, pump, valves, although only the optics test was
    // started.
    EXPECT_EQ(codes_sent(), (std::vector<uint16_t>{START_OPTICS_TEST, GET_LIVE_RECORD, STOP_OPTICS_TEST,
                                                   STOP_PUMP_TEST, STOP_VALVE_TEST}));

    // A failed STOP_OPTICS_TEST ends the stop sequence there, and it is not reported.
    script.set_default_ok(false);
    script.clear_sent();
    script.reply(3);
    test.stop();
    ASSERT_TRUE(owner.run_until([&] { return test.phase() == ManualTest::Phase::Idle; }));
    EXPECT_EQ(codes_sent(), (std::vector<uint16_t>{STOP_OPTICS_TEST}));
    EXPECT_TRUE(ui.shown.empty());
}

// ---- The manual test against the virtual sensor ----

struct ManualTestOnSensor : ::testing::Test {
    // The manual clock starts at a fixed second count and moves only when a case advances it.
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(1'700'000'000);
    std::shared_ptr<VirtualProvider> provider = std::make_shared<VirtualProvider>(clock);
    std::shared_ptr<VirtualSensor> sensor = provider->add_sensor("s", SensorProfile::current(kChemNitrate));
    std::shared_ptr<HidLink> link = std::make_shared<HidLink>(provider);
    OwnerQueue owner;
    RecordingMessages ui;
    std::vector<TestReading> readings;

    void SetUp() override {
        // Zero latency makes the virtual sensor answer every exchange at once.
        provider->set_latency("s", std::chrono::microseconds(0));
        ASSERT_TRUE(link->open(VirtualProvider::path_for("s"), 2000));
    }
    void TearDown() override { link->close(); }
    // Reads a live record outside any test; the record is decoded from the second reply byte
    // onward.
    RawRecord live() {
        std::array<uint8_t, 59> b{};
        EXPECT_EQ(command_exchange(*link, GET_LIVE_RECORD, {}, b), 0);
        return RawRecord::from_bytes(b.data() + 1);
    }
    // The pump counts as running when either status byte 1 or byte 2 is non-zero.
    bool pump_running() {
        std::array<uint8_t, kPumpTestStatusSize> s{};
        EXPECT_EQ(get_pump_test_status(*link, s), 0);
        return s[1] != 0 || s[2] != 0;
    }
};

TEST_F(ManualTestOnSensor, APumpStrokeWithoutContinuousEndsTheTestByItselfAfterShowingTheInputs) {
    clock->advance(1);
    // Channel 0 before any test is the dark baseline the lit optics are compared against.
    const uint16_t dark = live().channels[0];
    OpticsPumpBlocks b;
    ASSERT_TRUE(read_optics_pump(*link, b));
    // A 3-second timeout stroke in direction 0, stopping the inject Hall sensor at 3000.
    b.pump.stop_condition = kPumpStopTimeout;
    b.pump.stop_time_s = 3;
    b.pump.direction = 0;
    b.pump.hall_stop_inject = 3000;
    ManualTest test(link, owner.poster(),
                    {.reading = [&](const TestReading& r) { readings.push_back(r); }, .phase_changed = {}}, 20ms);
    // Valves 0 and 2 (mask 0x0005) plus the pump, not continuous; optics is not chosen, yet the
    // optics light below.
    ASSERT_TRUE(test.start(ui, b, TestChoice{.valves = true, .pump = true, .valve_mask = 0x0005}));
    clock->advance(2);
    // Waits until channel 0 rises more than 10000 above dark and hall0 passes 1000.
    ASSERT_TRUE(owner.run_until([&] {
        return !readings.empty() && readings.back().channels[0] > dark + 10000 && readings.back().hall0 > 1000;
    })) << "the optics are lit and the inject Hall sensor moves";
    EXPECT_EQ(test.phase(), ManualTest::Phase::Testing);

    // Two more seconds pass the 3-second timeout, so the stroke ends and the thread ends the test
    // by itself.
    clock->advance(2);
    ASSERT_TRUE(owner.run_until([&] { return test.phase() == ManualTest::Phase::Idle; }))
        << "the stroke's end ends the test";
    EXPECT_FALSE(pump_running());
    clock->advance(1);
    // Channel 0 falls back near dark, so the optics test was stopped together with the stroke.
    EXPECT_LT(live().channels[0], dark + 100) << "the optics test was stopped with the stroke";
    // Ending the test by itself shows no message.
    EXPECT_TRUE(ui.shown.empty());
}

TEST_F(ManualTestOnSensor, AContinuousPumpRunsUntilStoppedAndTheOlderFirmwareGetsItsOpticsTest) {
    // An older-firmware profile, which reports no PMT block when read.
    ASSERT_TRUE(provider->add_sensor("old", SensorProfile::older_firmware(kChemPhosphate)));
    provider->set_latency("old", std::chrono::microseconds(0));
    link->close();
    ASSERT_TRUE(link->open(VirtualProvider::path_for("old"), 2000));
    clock->advance(1);
    const uint16_t dark = live().channels[0];
    OpticsPumpBlocks b;
    ASSERT_TRUE(read_optics_pump(*link, b));
    EXPECT_FALSE(b.pmt_flag);
    b.pump.stop_condition = kPumpStopTimeout;
    // A 1-second timeout would end a single stroke, but continuous pumping keeps the pump running
    // after 5 seconds.
    b.pump.stop_time_s = 1;
    ManualTest test(link, owner.poster(),
                    {.reading = [&](const TestReading& r) { readings.push_back(r); }, .phase_changed = {}}, 20ms);
    // Only the pump is chosen, yet channel 0 must rise above dark, so the optics test starts on
    // this older firmware as well.
    ASSERT_TRUE(test.start(ui, b, TestChoice{.pump = true, .pump_continuously = true}));
    clock->advance(5);
    ASSERT_TRUE(owner.run_until([&] { return readings.size() >= 3 && readings.back().channels[0] > dark + 10000; }));
    EXPECT_EQ(test.phase(), ManualTest::Phase::Testing);
    EXPECT_TRUE(pump_running());

    // An explicit stop is the only way a continuous test ends; afterwards the pump is idle and the
    // optics are dark.
    test.stop();
    ASSERT_TRUE(owner.run_until([&] { return test.phase() == ManualTest::Phase::Idle; }));
    EXPECT_FALSE(pump_running());
    clock->advance(1);
    EXPECT_LT(live().channels[0], dark + 100);
}
