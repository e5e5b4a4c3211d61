#pragma once
// The live poller: while a sensor is connected, once a second it asks for the device status, the
// sensor mode with the latest raw record, and the latest platform data; keeps distinct records in
// the LiveRing; and tells its sink whether the link works and whether the state machine runs.
#include <memory>
#include <mutex>

#include "link/hid_link.h"
#include "link/identity.h"
#include "monitor/live_ring.h"
#include "monitor/raw_record.h"
#include "util/worker.h"

namespace rivulet {

// Receives the poller's notifications on the poller's thread; implementations post them on.
class PollerSink {
public:
    virtual ~PollerSink() = default;
    virtual void link_status(bool ok, const StatusSnapshot& status) = 0;
    // Mode byte other than Idle, with the status-bar texts for it (the loaded state machine's name
    // is asked for here, off the user-interface thread).
    virtual void sensor_running(uint8_t mode, const SensorModeTexts& texts) = 0;
    virtual void sensor_idle(uint8_t mode) = 0;
};

class LivePoller {
public:
    LivePoller(std::shared_ptr<HidLink> link, std::shared_ptr<PollerSink> sink);
    ~LivePoller();

    // Starts the thread (its first cycle runs at once).
    void start(std::chrono::milliseconds period = std::chrono::milliseconds(1000));
    // Stops the thread with a bounded wait, and closes the ring. Harmless when not running.
    void stop();
    bool running() const;

    std::shared_ptr<LiveRing> ring() const { return state_->ring; }
    StatusSnapshot status() const;
    PlatformSnapshot platform() const;

    // One polling cycle on the caller's thread (the thread runs exactly this).
    void cycle();

private:
    struct State {
        std::shared_ptr<HidLink> link;
        std::shared_ptr<PollerSink> sink;
        std::shared_ptr<LiveRing> ring = std::make_shared<LiveRing>();
        mutable std::mutex m;
        StatusSnapshot last_status;
        PlatformSnapshot last_platform;
        bool have_last = false;
        uint32_t last_counter = 0;
        void cycle();
    };
    std::shared_ptr<State> state_;
    std::unique_ptr<PeriodicWorker> worker_;
};

}  // namespace rivulet
