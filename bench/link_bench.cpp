// The transport over a virtual sensor: one round trip with no simulated latency (budget: median
// 50 us), and whole-table transfers and a 256 KiB firmware image at 1 ms per report direction, the
// pace of a full-speed USB HID link (budget: within 5 % of the 2 ms per exchange floor).
#include <stdexcept>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "emulator/firmware_image.h"
#include "emulator/virtual_provider.h"
#include "firmware/upgrade.h"
#include "link/catalogue.h"
#include "link/command.h"
#include "statemachine/transfer.h"

using namespace rivulet;
using namespace std::chrono;

namespace {

struct Bench {
    std::shared_ptr<VirtualProvider> provider = make_demo_provider(std::make_shared<SystemClock>(), milliseconds(0));
    HidLink link{provider};
    explicit Bench(microseconds latency) {
        provider->set_latency("nitrate", latency);
        if (!link.open("virtual:nitrate", 3000)) throw std::runtime_error("the demo sensor did not open");
    }
};

// This machine is shared: now and then a thread is held up for tens of milliseconds. Many short
// repetitions, with their minimum beside the median, tell such stalls from the transport's cost.
double minimum(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

std::vector<StateRecord> table_of(std::size_t n) {
    std::vector<StateRecord> states(n);
    for (std::size_t i = 0; i < n; ++i) {
        states[i].delay_s = 5;
        states[i].default_next = static_cast<uint8_t>((i + 1) % n);
        states[i].mode = i + 1 == n ? 2 : 0;
    }
    return states;
}

void BM_TransactRoundTrip(benchmark::State& state) {
    Bench b(microseconds(0));
    std::vector<double> us;
    us.reserve(1 << 20);
    for (auto _ : state) {
        CommandFrame f = CommandFrame::request(GET_STATUS);
        const auto t0 = steady_clock::now();
        const TransportResult rc = b.link.transact(f);
        us.push_back(duration<double, std::micro>(steady_clock::now() - t0).count());
        if (rc != TransportResult::Ok) state.SkipWithError("exchange failed");
    }
    std::nth_element(us.begin(), us.begin() + static_cast<std::ptrdiff_t>(us.size() / 2), us.end());
    state.counters["median_us"] = us.empty() ? 0 : us[us.size() / 2];
}
BENCHMARK(BM_TransactRoundTrip)->UseRealTime();

// A whole-table transfer: one iteration a run, fifteen runs, the median and the minimum reported
// (the minimum shows the floor on a machine that stalls now and then).
void transfer_runs(benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(1)
        ->Repetitions(15)
        ->ComputeStatistics("min", minimum)
        ->ReportAggregatesOnly(true);
}

void BM_GetState255At1ms(benchmark::State& state) {
    Bench b(milliseconds(1));
    for (auto _ : state) {
        for (int i = 0; i < 255; ++i) {
            const uint8_t index = static_cast<uint8_t>(i % 14);
            std::array<uint8_t, StateRecord::kSize> reply{};
            if (command_exchange(b.link, GET_STATE, {&index, 1}, reply) != status::kOk) state.SkipWithError("GET_STATE failed");
        }
    }
    state.counters["floor_ms"] = 510;
}
BENCHMARK(BM_GetState255At1ms)->Apply(transfer_runs);

void BM_WriteTable255At1ms(benchmark::State& state) {
    Bench b(milliseconds(1));
    const auto states = table_of(255);
    for (auto _ : state)
        if (!write_sensor_table(b.link, states).ok) state.SkipWithError("write failed");
    state.counters["floor_ms"] = 510;
}
BENCHMARK(BM_WriteTable255At1ms)->Apply(transfer_runs);

void BM_ReadTable255At1ms(benchmark::State& state) {
    Bench b(milliseconds(1));
    // The table is put there first at full speed.
    b.provider->set_latency("nitrate", microseconds(0));
    if (!write_sensor_table(b.link, table_of(255)).ok) state.SkipWithError("could not load the table");
    b.provider->set_latency("nitrate", milliseconds(1));
    for (auto _ : state) {
        const SensorTableRead r = read_sensor_table(b.link);
        if (!r.ok || r.states.size() != 255) state.SkipWithError("read failed");
    }
    // The count request comes on top of the 255 states.
    state.counters["floor_ms"] = 512;
}
BENCHMARK(BM_ReadTable255At1ms)->Apply(transfer_runs);

// A 256 KiB application image written to the demo's bootloader sensor: 4096 blocks and the closing
// block, each one exchange, so the floor at 1 ms per report direction is 4097 x 2 ms. The same
// image with no simulated latency gives the program's own share (transport, worker, sensor). The
// sensor restarts into its application after each image, so every run gets a fresh one (made
// outside the timed part).
void firmware_image(benchmark::State& state, microseconds latency) {
    constexpr std::size_t kImage = 256 * 1024;
    const std::vector<uint8_t> image = emu::make_firmware_image("RIVULET_2_8_3", kImage);
    const std::size_t exchanges = kImage / FirmwareBlock::kDataSize + 1;
    for (auto _ : state) {
        std::shared_ptr<VirtualProvider> provider =
            make_demo_provider(std::make_shared<SystemClock>(), milliseconds(0));
        provider->set_latency("bootloader", latency);
        HidLink link(provider);
        if (!link.open("virtual:bootloader", kMaintenanceWaitMs)) state.SkipWithError("the demo sensor did not open");
        const auto t0 = steady_clock::now();
        const UpgradeOutcome out = write_firmware_image(link, image, kFirmwareImageBase);
        state.SetIterationTime(duration<double>(steady_clock::now() - t0).count());
        if (out.result != kUpgradeOk || out.bytes != kImage) state.SkipWithError("the upgrade failed");
        link.close();
    }
    state.counters["floor_ms"] = static_cast<double>(exchanges) * 2.0 * static_cast<double>(latency.count()) / 1000.0;
}
void BM_FirmwareImage256KiBAt1ms(benchmark::State& state) { firmware_image(state, milliseconds(1)); }
void BM_FirmwareImage256KiBNoLatency(benchmark::State& state) { firmware_image(state, microseconds(0)); }
void image_runs(benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(1)
        ->Repetitions(5)
        ->ComputeStatistics("min", minimum)
        ->ReportAggregatesOnly(true);
}
BENCHMARK(BM_FirmwareImage256KiBAt1ms)->Apply(image_runs);
BENCHMARK(BM_FirmwareImage256KiBNoLatency)->Apply(image_runs);

}  // namespace

BENCHMARK_MAIN();
