// Running the state table in the sensor's clock: delays, counters, schedule waits, Idle ends the
// run, and a new raw record every second.
#include <algorithm>
#include <set>

#include "emulator/default_tables.h"
#include "link/identity.h"
#include "sensor_fixture.h"

namespace rivulet::testing {
namespace {

class RunTest : public SensorTest {
protected:
    // Every test here starts from a current nitrate sensor unless it connects another one.
    void SetUp() override { connect(SensorProfile::current(kChemNitrate)); }

    // The state of the live record after each of `seconds` one-second steps.
    std::vector<int> states_over(int seconds) {
        std::vector<int> seen;
        // Time is advanced before each read, so entry i is the state after i + 1 seconds.
        for (int i = 0; i < seconds; ++i) {
            clock->advance(1);
            seen.push_back(live_record().state);
        }
        return seen;
    }

    // Runs a table whose state 0 sleeps until the next time of `schedule`, then goes to `then`.
    void run_waiting_for(const emu::Schedule& schedule, const StateRecord& then) {
        // State 0 sleeps with zero delay and leaves only at the next scheduled time; `then`
        // becomes state 1.
        load_table({StateBuilder(kModeSleeping).delay(0).next(1).wait_for_schedule(), then});
        const auto bytes = schedule.to_bytes();
        // The schedule is set before the start, so the waiting state already has a time to wait
        // for.
        ASSERT_EQ(send(SET_SCHEDULE, std::span<const uint8_t>(bytes)).status, 0);
        ASSERT_EQ(send(START_STATE_MACHINE, {0}).status, 0);
    }

    std::vector<std::string> diagnostics() {
        std::vector<std::string> messages;
        EXPECT_EQ(send(OPEN_DIAGNOSTICS, {0, 0xFF, 0xFF}).status, 0);
        // Reads until a nonzero status ends the log; each message is read as a C string starting
        // at payload byte 43.
        for (Reply r = send(READ_DIAGNOSTICS, {0}); r.status == 0; r = send(READ_DIAGNOSTICS, {0}))
            messages.emplace_back(reinterpret_cast<const char*>(&r.payload[43]));
        return messages;
    }
};

TEST_F(RunTest, DelaysAndAnIncAndTestCounterWalkTheTableUntilIdle) {
    // 0 (3 s) -> 1 (2 s) -> 0 -> 1, whose counter fires on its second departure -> 2 (Idle).
    std::vector<StateRecord> table = {StateBuilder(kModeOperating).delay(3).next(1),
                                      StateBuilder(kModeSleeping).delay(2).next(0),
                                      StateBuilder(kModeIdle).delay(1).next(2)};
    // inc_and_test takes an increment, a max and a target: the counter adds 1 on each departure
    // and fires once it is above 1, so on the second departure.
    table[1].counters[0] = inc_and_test(1, 1, 2);
    load_table(table);
    ASSERT_EQ(send(START_STATE_MACHINE, {0}).status, 0);
    EXPECT_EQ(live_mode(), kModeOperating);

    std::vector<int> modes;
    std::vector<int> states;
    uint32_t counter = live_record().counter;
    for (int i = 1; i <= 11; ++i) {
        clock->advance(1);
        const RawRecord r = live_record();
        EXPECT_EQ(r.counter, counter + 1) << "second " << i;
        EXPECT_EQ(r.sensor_time, kStart + i);
        counter = r.counter;
        states.push_back(r.state);
        modes.push_back(live_mode());
    }
    // Traced: seconds 1-2 in 0, the 3 s delay ends at 3, seconds 3-4 in 1, back to 0 for seconds
    // 5-7 (counter 1 is not above 1), 1 for seconds 8-9, then counter 2 > 1 sends the walk to 2 at
    // second 10.
    EXPECT_EQ(states, (std::vector<int>{0, 0, 1, 1, 0, 0, 0, 1, 1, 2, 2}));
    EXPECT_EQ(modes, (std::vector<int>{0, 0, 1, 1, 0, 0, 0, 1, 1, 2, 2}));
    // Reaching the Idle state stops the state machine.
    EXPECT_FALSE(sensor->state_machine_running());
    // Idle ended the run: time passes, the state stays.
    clock->advance(30);
    EXPECT_EQ(live_record().state, 2);
    EXPECT_EQ(live_mode(), kModeIdle);
}

TEST_F(RunTest, RecordsComeOncePerSecondOfTheSensorsClockOnly) {
    const RawRecord a = live_record();
    const RawRecord b = live_record();
    EXPECT_EQ(a, b);  // no time has passed: the same record
    clock->advance(5);
    const RawRecord c = live_record();
    EXPECT_EQ(c.counter, a.counter + 5);
    EXPECT_EQ(c.sensor_time, a.sensor_time + 5);
    // About 12.0 V of supply.
    EXPECT_EQ(c.supply_mv / 100, 120);
    EXPECT_GT(c.temperature_mdeg, 15000);
    EXPECT_EQ(c.platform_present, 1);
    EXPECT_FLOAT_EQ(c.platform_salinity, 35.0f);
}

TEST_F(RunTest, TheHighestNumberedFiringCounterDecidesAndEveryFiringCounterIsReset) {
    // State 0: counters 2 and 5 both fire; 5 sends the walk to 2. State 2 finds counter 2 back at 0
    // (1 is not above 1) and goes on to 1; had it not been reset it would have fired to 3.
    std::vector<StateRecord> table = {
        StateBuilder(kModeOperating).delay(1).next(3), StateBuilder(kModeIdle).delay(1).next(1),
        StateBuilder(kModeOperating).delay(1).next(1), StateBuilder(kModeIdle).delay(1).next(3),
        StateBuilder(kModeIdle).delay(1).next(4)};
    // Counter 2 adds 2 (2 > 1) and counter 5 adds 1 (1 > 0), so both fire on the first departure
    // from state 0.
    table[0].counters[1] = inc_and_test(2, 1, 4);
    table[0].counters[4] = inc_and_test(1, 0, 2);
    table[2].counters[1] = inc_and_test(1, 1, 3);
    load_table(table);
    ASSERT_EQ(send(START_STATE_MACHINE, {0}).status, 0);
    // After 1 s the walk goes to 2; after 2 s counter 2 is 1, which is not above 1, so it goes to
    // 1; state 1 then loops on itself.
    EXPECT_EQ(states_over(3), (std::vector<int>{2, 1, 1}));
}

TEST_F(RunTest, CountersWrapModulo256AndResetCounters) {
    // A counter whose max is 255 never fires; a Reset on the way keeps another from firing.
    std::vector<StateRecord> table = {StateBuilder(kModeOperating).delay(1).next(1),
                                      StateBuilder(kModeOperating).delay(1).next(0),
                                      StateBuilder(kModeIdle).delay(1).next(2)};
    // Counts are held in 8 bits, so this counter wraps before it can exceed 255.
    table[0].counters[0] = inc_and_test(1, 255, 2);
    table[0].counters[1] = inc_and_test(1, 1, 2);
    table[1].counters[1] = CounterTrigger{0, 0, 0, kCounterReset};
    load_table(table);
    ASSERT_EQ(send(START_STATE_MACHINE, {0}).status, 0);
    // Each loop of states 0 and 1 takes 2 s; counter 2 is reset in state 1 every time, so it only
    // ever reaches 1.
    clock->advance(600);  // 300 departures from state 0
    EXPECT_TRUE(sensor->state_machine_running());
    EXPECT_NE(live_mode(), kModeIdle);

    // Without the reset, counter 2 fires on the second departure from 0.
    table[1].counters[1] = CounterTrigger{};
    ASSERT_EQ(send(STOP_STATE_MACHINE).status, 0);
    load_table(table);
    ASSERT_EQ(send(START_STATE_MACHINE, {0}).status, 0);
    // 1 s: 0 to 1; 2 s: back to 0; 3 s: counter 2 reaches 2 > 1 and fires to Idle state 2, which
    // holds.
    EXPECT_EQ(states_over(4), (std::vector<int>{1, 0, 2, 2}));
}

TEST_F(RunTest, AWaitingStateLeavesAtTheNextScheduledTime) {
    emu::Schedule s;
    s.interval_kind = emu::kScheduleEveryMinutes;
    s.interval_value = 5;
    // Times fall every 300 s from kStart - 100, so the first is kStart + 200.
    s.start_time = kStart - 100;  // next at kStart + 200
    ASSERT_NO_FATAL_FAILURE(run_waiting_for(s, StateBuilder(kModeOperating).delay(2).next(0)));
    // At kStart + 199 the wait still holds.
    clock->advance(199);
    EXPECT_EQ(live_record().state, 0);
    EXPECT_EQ(live_mode(), kModeSleeping);
    clock->advance(1);
    EXPECT_EQ(live_record().state, 1);
    // Back in the waiting state two seconds later, it waits for the following time, not the one used.
    EXPECT_EQ(states_over(2), (std::vector<int>{1, 0}));
    // 297 more seconds reach kStart + 499, one short of that time.
    clock->advance(297);
    EXPECT_EQ(live_record().state, 0);
    clock->advance(1);
    EXPECT_EQ(live_record().state, 1);
}

TEST_F(RunTest, AWaitingStateWaitsForeverOnceTheStopTimeHasPassed) {
    emu::Schedule s;
    s.interval_kind = emu::kScheduleEveryHours;
    s.interval_value = 1;
    s.start_time = kStart - 7200;
    s.stop_enabled = 1;
    s.stop_time = kStart - 10;
    ASSERT_NO_FATAL_FAILURE(run_waiting_for(s, StateBuilder(kModeIdle).delay(1).next(1)));
    // No time falls before the stop time, so three days pass in state 0 while the machine keeps
    // running.
    clock->advance(3 * 86400);
    EXPECT_EQ(live_record().state, 0);
    EXPECT_TRUE(sensor->state_machine_running());
}

TEST_F(RunTest, AnInvalidStateReferenceEndsTheRunWithAnError) {
    load_table(
        {StateBuilder(kModeOperating).delay(2).next(1), StateBuilder(kModeOperating).delay(1).next(30)});
    ASSERT_EQ(send(START_STATE_MACHINE, {0}).status, 0);
    clock->advance(10);
    EXPECT_FALSE(sensor->state_machine_running());
    // The run ends in the state that held the bad reference, with the mode set to Idle.
    EXPECT_EQ(live_record().state, 1);
    EXPECT_EQ(live_mode(), kModeIdle);
    const auto log = diagnostics();
    EXPECT_NE(std::find(log.begin(), log.end(), "Invalid state reference 30 in state 1"), log.end());
}

TEST_F(RunTest, StartingAtAnIdleStateEndsAtOnceAndAHibernatingStateHolds) {
    load_table({StateBuilder(kModeIdle).delay(5).next(1), StateBuilder(kModeHibernating).delay(1).next(0)});
    ASSERT_EQ(send(START_STATE_MACHINE, {0}).status, 0);
    // Starting in an Idle state ends the run at once, without waiting for its 5 s delay.
    EXPECT_FALSE(sensor->state_machine_running());
    EXPECT_EQ(live_mode(), kModeIdle);
    ASSERT_EQ(send(START_STATE_MACHINE, {1}).status, 0);
    // The Hibernating state holds its mode over the whole 1000 s.
    clock->advance(1000);
    EXPECT_EQ(live_mode(), kModeHibernating);
    EXPECT_EQ(live_record().state, 1);
    ASSERT_EQ(send(STOP_STATE_MACHINE).status, 0);
    EXPECT_EQ(live_mode(), kModeIdle);
}

TEST_F(RunTest, StartIsRefusedOutsideTheTableAndOnLowSupply) {
    load_table({StateBuilder(kModeOperating).delay(1).next(0)});
    // State 1 lies outside the one-state table.
    EXPECT_EQ(send(START_STATE_MACHINE, {1}).status, sensor_status::kInvalidArgument);
    sensor->set_supply_mv(kMinimumSupplyMv - 1);
    EXPECT_EQ(send(START_STATE_MACHINE, {0}).status, sensor_status::kVoltageTooLow);
    // Without supply there is a mode but no record.
    const Reply live = send(GET_LIVE_RECORD);
    EXPECT_EQ(live.status, sensor_status::kVoltageTooLow);
    ASSERT_EQ(live.payload.size(), 1u);
    EXPECT_EQ(live.payload[0], kModeIdle);
    sensor->set_supply_mv(12000);
    EXPECT_EQ(send(START_STATE_MACHINE, {0}).status, 0);
}

TEST_F(RunTest, LowSupplyProfileRefusesToStartWithSix) {
    link.close();
    // The fixture's sensor is swapped for a low-supply one on a link of its own.
    sensor = provider.add_sensor("low", SensorProfile::low_supply(kChemNitrate));
    ASSERT_TRUE(link.open(VirtualProvider::path_for("low"), 1000));
    EXPECT_EQ(send(START_STATE_MACHINE, {1}).status, sensor_status::kVoltageTooLow);
    StatusSnapshot s;
    ASSERT_EQ(get_status(link, s), 0);
    EXPECT_LT(s.supply_mv, kMinimumSupplyMv);
}

TEST_F(RunTest, TheDefaultTableRunsMeasurementCyclesThatProduceResults) {
    const ChemistryConfig config = ChemistryConfig::from_bytes(get(GET_CHEMISTRY_CONFIG).data());
    // The deploy start must be a state the sensor's table actually holds.
    ASSERT_LT(config.manual_deploy_start, le::u16(get(GET_STATE_COUNT, {0}).data()));
    ASSERT_EQ(send(START_STATE_MACHINE, {config.manual_deploy_start}).status, 0);

    std::set<int> visited;
    for (int i = 0; i < 120; ++i) {
        clock->advance(1);
        const RawRecord r = live_record();
        visited.insert(r.state);
        // States 3 and 8 are measured with the light on, so channel 0 reads above 20000.
        if (r.state == 3 || r.state == 8) {
            EXPECT_GT(r.channels[0], 20000) << "a lit measurement state";
        }
    }
    EXPECT_GE(visited.size(), 8u);
    // State 0 is Idle in the default tables, so never visiting it shows the deployment loops.
    EXPECT_EQ(visited.count(0), 0u) << "deployment loops without reaching Idle";
    EXPECT_TRUE(sensor->state_machine_running());

    ASSERT_EQ(send(OPEN_OUTPUT_STREAM, {2, 0xFF, 0xFF}).status, 0);
    int results = 0;
    uint32_t last_time = 0;
    // Output stream 2 is read until a nonzero status; each record is 53 bytes, with the time as a
    // u32 at byte 3, the result as an f64 at byte 23 and a flag at byte 39.
    for (Reply r = send(READ_OUTPUT_RECORD, {2}); r.status == 0; r = send(READ_OUTPUT_RECORD, {2})) {
        ASSERT_EQ(r.payload.size(), 53u);
        const double value = le::f64(&r.payload[23]);
        EXPECT_NEAR(value, 12.5, 0.5);
        EXPECT_EQ(r.payload[39], 1);  // good
        const uint32_t t = le::u32(&r.payload[3]);
        EXPECT_GT(t, last_time);
        last_time = t;
        ++results;
    }
    EXPECT_GE(results, 3);
}

TEST_F(RunTest, PrimingFromTheDefaultTableEndsInIdle) {
    const ChemistryConfig config = ChemistryConfig::from_bytes(get(GET_CHEMISTRY_CONFIG).data());
    // Priming and flushing each run to the Idle state 0 within 60 s.
    ASSERT_EQ(send(START_STATE_MACHINE, {config.manual_prime_start}).status, 0);
    clock->advance(60);
    EXPECT_FALSE(sensor->state_machine_running());
    EXPECT_EQ(live_record().state, 0);
    ASSERT_EQ(send(START_STATE_MACHINE, {config.manual_flush_start}).status, 0);
    clock->advance(60);
    EXPECT_FALSE(sensor->state_machine_running());
}

TEST(DefaultTables, StartStatesAndMeasurementStatesPointIntoTheTable) {
    // Walks every chemistry value from generic through ammonia.
    for (uint8_t chem = kChemGeneric; chem <= kChemAmmonia; ++chem) {
        SCOPED_TRACE(static_cast<int>(chem));
        const auto table = emu::default_state_table(chem);
        EXPECT_GE(table.size(), 10u);
        EXPECT_LE(table.size(), 20u);
        const ChemistryConfig c = emu::default_chemistry_config(chem);
        for (uint8_t s : {c.manual_deploy_start, c.manual_prime_start, c.manual_flush_start}) EXPECT_LT(s, table.size());
        for (const StateRecord& r : table) EXPECT_LT(r.default_next, table.size());
        const uint8_t sample = emu::sample_measurement_state(chem, emu::default_chemistry_params(chem));
        // 0xFF means the chemistry has no sample measurement state.
        if (sample != 0xFF) {
            ASSERT_LT(sample, table.size());
            EXPECT_NE(table[sample].led_on[0], 0) << "the sample is measured with the light on";
        }
        EXPECT_EQ(table[0].mode, kModeIdle);
    }
}

}  // namespace
}  // namespace rivulet::testing

namespace rivulet::testing {
namespace {

// The channels come from the sensor's signal model alone: a replacement model shapes them.
class RampModel : public SignalModel {
public:
    std::array<uint16_t, 8> channels(const SignalInputs& in) const override {
        std::array<uint16_t, 8> c{};
        for (std::size_t i = 0; i < c.size(); ++i)
            c[i] = static_cast<uint16_t>(1000 * in.state + 10 * i + (in.record != nullptr ? 1 : 0));
        return c;
    }
    // The result is 100 plus the cycle number, so 100.0 marks cycle 0.
    MeasurementResult result(uint8_t, uint32_t cycle) const override { return {100.0 + cycle}; }
};

TEST_F(SensorTest, RecordsAndResultsComeFromTheSensorsSignalModel) {
    sensor = provider.add_sensor("ramp", SensorProfile::current(kChemNitrate), std::make_shared<RampModel>());
    ASSERT_TRUE(link.open("virtual:ramp", 1000));
    clock->advance(1);
    // State 0, channel 3, no record: 0 + 30 + 0.
    EXPECT_EQ(live_record().channels[3], 30);  // idle in state 0
    // Starting at state 7 goes through sample intake into measurement state 8.
    ASSERT_EQ(send(START_STATE_MACHINE, {7}).status, 0);  // sample intake, then measurement (8)
    clock->advance(5);
    EXPECT_EQ(live_record().channels[2], 8021);
    clock->advance(5);
    ASSERT_EQ(send(OPEN_OUTPUT_STREAM, {2, 0xFF, 0xFF}).status, 0);
    const auto record = get(READ_OUTPUT_RECORD, {2});
    ASSERT_EQ(record.size(), 53u);
    // The first result is from cycle 0 of the replacement model, not from the default signal
    // model.
    EXPECT_EQ(le::f64(&record[23]), 100.0);
}

}  // namespace
}  // namespace rivulet::testing
