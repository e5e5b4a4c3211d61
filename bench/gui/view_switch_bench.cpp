// Switching the main window's view while connected to a running virtual sensor, with a full hour
// of raw records in the ring: the old view's threads stop and the new view starts. Budget: the
// window is never blocked for more than 100 ms.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>

#include "emulator/virtual_provider.h"
#include "gui/app/connect_view.h"
#include "gui/app/main_window.h"
#include "scripted_dialogs.h"

using namespace rivulet;

namespace {

void pump_until(const std::function<bool()>& pred) {
    QElapsedTimer t;
    t.start();
    while (!pred() && t.elapsed() < 10000) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
}

void BM_SwitchViews(benchmark::State& state) {
    rivulet::testing::ScriptedDialogs dialogs;
    std::shared_ptr<VirtualProvider> provider = make_demo_provider(std::make_shared<SystemClock>(), std::chrono::milliseconds(0));
    provider->set_latency("nitrate", std::chrono::microseconds(0));
    auto link = std::make_shared<HidLink>(provider);
    gui::MainWindow window(link);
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
    for (uint32_t i = 1; i <= LiveRing::kCapacity; ++i) {
        RawRecord r;
        r.counter = 100000 + i;
        session.ring()->insert(r);
    }
    double worst_ms = 0;
    bool raw = false;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        window.run_command(raw ? kCmdCompatibility : kCmdRawText);
        QApplication::processEvents();  // the old view is deleted here
        worst_ms = std::max(worst_ms, t.nsecsElapsed() / 1e6);
        raw = !raw;
    }
    state.counters["worst_ms"] = worst_ms;
    window.run_command(kCmdDisconnect);
}
BENCHMARK(BM_SwitchViews)->Unit(benchmark::kMillisecond)->Iterations(40);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
