// The dry run behind the definition window: 1000 rows (the walk's limit) with all 18 cells of
// every row filled, from a table whose states use every cell.
#include <benchmark/benchmark.h>

#include <vector>

#include "statemachine/listing.h"
#include "statemachine/state_record.h"

using namespace rivulet;

namespace {

// `n` Operating states in a ring, each with valves, LEDs, the pump on a Hall stop, six counters of
// every kind, both depth triggers: no cell of their rows is blank. The counters send the walk
// around the ring in varying order, so it never stops before the limit.
std::vector<StateRecord> busy_ring(int n) {
    std::vector<StateRecord> states(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        StateRecord& r = states[static_cast<std::size_t>(i)];
        r.mode = 0;
        r.valves_open = static_cast<uint16_t>(0x1111u << (i % 4));
        r.led_on = {0xFFFF, 0, 0xFFFF, 0xFFFF};
        r.photodiode_power = 1;
        r.pump_on = 1;
        r.winding_current_ma = 400;
        r.step_period_us = 1000u + static_cast<uint32_t>(i);
        r.stop_condition = kStopHall;
        r.stop_time_s = 30;
        r.hall_timeout_next = static_cast<uint8_t>((i + 2) % n);
        r.delay_s = 10u + static_cast<uint32_t>(i);
        r.default_next = static_cast<uint8_t>((i + 1) % n);
        r.counters = {CounterTrigger{1, 200, static_cast<uint8_t>((i + 3) % n), kCounterIncAndTest},
                      CounterTrigger{1, 0, 0, kCounterIncOnly},
                      CounterTrigger{0, 0, 0, kCounterReset},
                      CounterTrigger{2, 17, static_cast<uint8_t>((i + 5) % n), kCounterIncAndTest},
                      CounterTrigger{3, 0, 0, kCounterIncOnly},
                      CounterTrigger{1, 9, static_cast<uint8_t>((i + 7) % n), kCounterIncAndTest}};
        r.diving_trigger = DepthTrigger{0, 1, static_cast<uint8_t>(i % n), 0};
        r.climbing_trigger = DepthTrigger{0, 3, static_cast<uint8_t>((i + 1) % n), 0};
    }
    return states;
}

void BM_DryRun1000Rows(benchmark::State& state) {
    const std::vector<StateRecord> table = busy_ring(static_cast<int>(state.range(0)));
    const WalkOptions options{ListingMode::DryRun, 0, 0};
    std::size_t filled = 0;
    for (auto _ : state) {
        const Listing l = state_machine_walk(table, options);
        filled = 0;
        for (const auto& row : l.rows)
            for (const auto& cell : row.cells) filled += !cell.empty();
        benchmark::DoNotOptimize(filled);
    }
    if (filled != static_cast<std::size_t>(kWalkRowLimit) * kListingColumns)
        state.SkipWithError("the walk did not give 1000 rows of 18 filled cells");
    state.counters["rows"] = static_cast<double>(filled / kListingColumns);
}
// 30 states visited over and over, and the full 255 (each visited about four times).
BENCHMARK(BM_DryRun1000Rows)->Arg(30)->Arg(255)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
