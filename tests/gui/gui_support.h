#pragma once
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <memory>

#include "emulator/sim_clock.h"
#include "emulator/virtual_provider.h"
#include "link/hid_link.h"

namespace rivulet::testing {

// Processes events until `pred` holds or `ms` have passed.
template <class Pred>
bool wait_for(Pred pred, int ms = 5000) {
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

// The four demo sensors on a clock the test steps, without simulated USB latency.
struct DemoSensors {
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(1765000000);
    std::shared_ptr<VirtualProvider> provider = make_demo_provider(clock, std::chrono::milliseconds(0));
    std::shared_ptr<HidLink> link = std::make_shared<HidLink>(provider);
    DemoSensors() {
        for (const char* name : {"nitrate", "ph", "legacy", "bootloader"})
            provider->set_latency(name, std::chrono::microseconds(0));
    }
    ~DemoSensors() { link->close(); }
};

}  // namespace rivulet::testing
