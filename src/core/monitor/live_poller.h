#pragma once
// The live poller: while a sensor is connected, once a second it asks for the device status, the
// sensor mode with the latest raw record, and the latest platform data; keeps distinct records in
// the LiveRing; and tells its sink whether the link works and whether the state machine runs.
//
// The sensor makes a record a second, so asking for the latest one once a second loses a record
// whenever two of them fall between two looks (a late exchange, the sensor's own jitter). The
// poller therefore asks for the live record twice a second: every tick takes the latest record,
// every other tick is a whole cycle with the status, the notifications and the platform data.
#include <memory>
#include <mutex>
#include <optional>
#include <string>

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
    // Mode byte other than Idle, with the loaded state machine's name while the sensor operates or
    // sleeps and the name could be read (it is asked for here, off the user-interface thread).
    virtual void sensor_running(uint8_t mode, const std::optional<std::string>& file) = 0;
    virtual void sensor_idle(uint8_t mode) = 0;
};

class LivePoller {
public:
    LivePoller(std::shared_ptr<HidLink> link, std::shared_ptr<PollerSink> sink);
    ~LivePoller();

    // Time between two ticks; a whole cycle runs every other tick, so once a second.
    static constexpr std::chrono::milliseconds kTickPeriod{500};

    // Starts the thread (its first tick, a whole cycle, runs at once).
    void start(std::chrono::milliseconds tick_period = kTickPeriod);
    // Stops the thread with a bounded wait, and closes the ring. Harmless when not running.
    void stop();
    bool running() const;

    std::shared_ptr<LiveRing> ring() const { return state_->ring; }
    StatusSnapshot status() const;
    PlatformSnapshot platform() const;

    // What the thread runs each tick, on the caller's thread: a whole cycle on even ticks, the
    // live record alone on odd ones.
    void tick();
    // One whole polling cycle: status, live record with the notifications, platform data.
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
        uint64_t ticks = 0;
        void tick();
        void cycle();
        // Asks for the live record; the reply's status, the frame holding mode and record.
        CommandStatus fetch_live(CommandFrame& live);
        void keep(const RawRecord& record);
    };
    std::shared_ptr<State> state_;
    std::unique_ptr<PeriodicWorker> worker_;
};

}  // namespace rivulet
