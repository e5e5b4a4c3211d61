// The live views' costs on the window's thread, offscreen:
// - painting the raw strip chart at 1280x800 from a full ring (3600 records), every channel and
//   both text lines on (budget 4 ms), and the processed chart with 400 points (budget 2 ms): the
//   scene is computed and painted into an image, as a repaint does;
// - 5000 processed records read back to back into the processed list: the longest time the
//   window's thread is kept from its events (budget 50 ms);
// - the resident memory of the program connected to a running virtual sensor with a full ring,
//   on the raw graph view (budget 80 MB).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QThread>
#include <QTimer>
#include <fstream>

#include "chart/processed_chart.h"
#include "chart/raw_strip.h"
#include "emulator/virtual_provider.h"
#include "gui/app/main_window.h"
#include "gui/views/processed_text_view.h"
#include "link/catalogue.h"
#include "render/scene_painter.h"
#include "scripted_device.h"
#include "scripted_dialogs.h"

using namespace rivulet;

namespace {

void pump_until(const std::function<bool()>& pred, int limit_ms = 60000) {
    QElapsedTimer t;
    t.start();
    while (!pred() && t.elapsed() < limit_ms) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
}

RawRecord varied_record(uint32_t i) {
    RawRecord r;
    r.counter = i;
    r.state = static_cast<uint8_t>(i % 12);
    r.platform_present = 1;
    for (std::size_t c = 0; c < 8; ++c) r.channels[c] = static_cast<uint16_t>((i * 97 + c * 4099) % 65536);
    return r;
}

void BM_RawStripPaint1280x800FullRing(benchmark::State& state) {
    LiveRing ring;
    for (uint32_t i = 1; i <= LiveRing::kCapacity; ++i) ring.insert(varied_record(i));
    RawStripOptions o;
    o.channel_visible.fill(true);
    o.platform_data = true;
    o.thermistor_temps = true;
    o.thermistors[0] = ThermistorCalibration{0, 7, 0.1f, 0.2f, 0.3f, 10.0f};
    QImage image(1280, 800, QImage::Format_RGB32);
    for (auto _ : state) {
        const Scene s = raw_strip_scene(1280, 800, ring, true, o);
        QPainter painter(&image);
        render::paint_scene(painter, s);
    }
}
BENCHMARK(BM_RawStripPaint1280x800FullRing)->Unit(benchmark::kMillisecond);

void BM_ProcessedChartPaint400Points(benchmark::State& state) {
    ProcessedChart chart;
    chart.refresh_view(1);
    for (uint32_t i = 0; i < 400; ++i) chart.add_point(1765000000 + i * 60, 12.5 + (i % 17) * 0.1);
    QImage image(1280, 800, QImage::Format_RGB32);
    for (auto _ : state) {
        const Scene s = chart.scene(1280, 800);
        QPainter painter(&image);
        render::paint_scene(painter, s);
    }
}
BENCHMARK(BM_ProcessedChartPaint400Points)->Unit(benchmark::kMillisecond);

// The window's thread is watched by a timer of 1 ms: the longest gap between two of its ticks is
// the longest the thread was kept from its events.
void BM_ProcessedList5000RecordsLongestBlock(benchmark::State& state) {
    rivulet::testing::ScriptedDialogs dialogs;
    for (auto _ : state) {
        auto provider = std::make_shared<rivulet::testing::ScriptedProvider>();
        rivulet::testing::Script& script = provider->script();
        script.reply(0);  // the chemistry configuration (all zeros: generic)
        script.reply(0);  // the stream opens
        for (uint32_t n = 0; n < 5000; ++n) {
            ProcessedRecord r;
            r.dive = static_cast<uint16_t>(n);
            r.sensor_time = 1765000000 + n;
            r.value = n * 0.25;
            script.reply(0, r.to_bytes());
        }
        script.reply(10);  // no more
        auto link = std::make_shared<HidLink>(provider);
        if (!link->open(rivulet::testing::ScriptedProvider::kPath, 1000)) {
            state.SkipWithError("no link");
            return;
        }
        gui::ViewMemory memory;
        gui::ProcessedTextView view(link, 1, memory, nullptr, std::chrono::milliseconds(500));
        int rows = 0;
        QObject::connect(&view, &gui::ProcessedTextView::rows_added, [&] { rows += 1; });
        QElapsedTimer since_tick;
        since_tick.start();
        double longest_ms = 0;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, [&] {
            longest_ms = std::max(longest_ms, since_tick.nsecsElapsed() / 1e6);
            since_tick.restart();
        });
        tick.start(1);
        const auto read_all = [&] { return script.sent_count() >= 5002; };
        pump_until(read_all);
        pump_until([&] { return false; }, 200);  // the last batches reach the list
        state.counters["longest_block_ms"] = longest_ms;
        state.counters["batches"] = rows;
        link->close();
    }
}
BENCHMARK(BM_ProcessedList5000RecordsLongestBlock)->Unit(benchmark::kMillisecond)->Iterations(3);

double resident_mb() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

void BM_ResidentMemoryOnTheRawGraphWithAFullRing(benchmark::State& state) {
    rivulet::testing::ScriptedDialogs dialogs;
    auto clock = std::make_shared<ManualClock>(1765000000);
    std::shared_ptr<VirtualProvider> provider = make_demo_provider(clock, std::chrono::milliseconds(0));
    provider->set_latency("nitrate", std::chrono::microseconds(0));
    auto link = std::make_shared<HidLink>(provider);
    gui::MainWindow window(link);
    window.show();
    Session& session = window.session();
    pump_until([&] { return !session.busy(); });
    const ConnectListing& listing = session.listing();
    for (std::size_t r = 0; r < listing.rows.size(); ++r)
        if (listing.entry_of(listing.rows[r]).path == "virtual:nitrate") session.select_row(r);
    session.connect_selected();
    if (window.flags() == 0) {
        state.SkipWithError("could not connect");
        return;
    }
    session.start_sensor(1);
    // An hour of the sensor's running, taken in by the poller, fills the ring.
    for (int s = 0; s < 3600 && session.ring()->count() < LiveRing::kCapacity; s += 1) {
        clock->advance(1);
        session.ring()->insert(varied_record(static_cast<uint32_t>(100000 + s)));
    }
    pump_until([] { return false; }, 1500);  // the raw graph repaints a few times
    for (auto _ : state) benchmark::DoNotOptimize(session.ring()->count());
    state.counters["ring_records"] = static_cast<double>(session.ring()->count());
    state.counters["resident_mb"] = resident_mb();
    window.run_command(kCmdDisconnect);
}
BENCHMARK(BM_ResidentMemoryOnTheRawGraphWithAFullRing)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
