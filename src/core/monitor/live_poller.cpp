/*
 * Polls the sensor on a PeriodicWorker thread. The shared State holds the link, the sink, the
 * ring, the latest snapshots and the tick counter. The worker's callable holds its own reference
 * to State, while status() and platform() read the snapshots under State's mutex from other
 * threads. tick() and cycle() forward to the same State, so calling them directly follows the same
 * path as the thread.
 */
#include "monitor/live_poller.h"

#include "link/catalogue.h"
#include "link/command.h"

namespace rivulet {

LivePoller::LivePoller(std::shared_ptr<HidLink> link, std::shared_ptr<PollerSink> sink)
    : state_(std::make_shared<State>()) {
    state_->link = std::move(link);
    state_->sink = std::move(sink);
}

LivePoller::~LivePoller() { stop(); }

void LivePoller::start(std::chrono::milliseconds tick_period) {
    // A second start while running is ignored.
    if (worker_) return;
    worker_ = std::make_unique<PeriodicWorker>([s = state_](const std::stop_token&) { s->tick(); }, tick_period);
}

void LivePoller::stop() {
    if (!worker_) return;
    // The ring is closed only after the worker has been told to stop and has been released.
    worker_->stop();
    worker_.reset();
    state_->ring->close();
}

bool LivePoller::running() const { return worker_ != nullptr; }

StatusSnapshot LivePoller::status() const {
    std::lock_guard lock(state_->m);
    return state_->last_status;
}

PlatformSnapshot LivePoller::platform() const {
    std::lock_guard lock(state_->m);
    return state_->last_platform;
}

void LivePoller::tick() { state_->tick(); }

void LivePoller::cycle() { state_->cycle(); }

void LivePoller::State::tick() {
    // Ticks 0, 2, 4, and so on each run a whole cycle; ticks 1, 3, and so on only fetch the live
    // record.
    if (ticks++ % 2 == 0) {
        cycle();
        return;
    }
    CommandFrame live;
    // Payload byte 0 is the mode; the record starts at byte 1.
    if (fetch_live(live) == status::kOk) keep(RawRecord::from_bytes(live.payload() + 1));
}

CommandStatus LivePoller::State::fetch_live(CommandFrame& live) {
    live = CommandFrame::request(GET_LIVE_RECORD);
    return command_send(*link, live);
}

void LivePoller::State::keep(const RawRecord& record) {
    // A record seen on both ticks of the same second has the same counter and is stored once.
    if (have_last && record.counter == last_counter) return;
    ring->insert(record);
    have_last = true;
    last_counter = record.counter;
}

void LivePoller::State::cycle() {
    HidLink& l = *link;

    StatusSnapshot st;
    std::array<uint8_t, StatusSnapshot::kSize> status_bytes{};
    // If GET_STATUS fails, `st` stays default-constructed and that default is what gets stored and
    // posted.
    if (command_exchange(l, GET_STATUS, {}, status_bytes) == status::kOk) st = StatusSnapshot::from_bytes(status_bytes.data());

    std::optional<RawRecord> record;
    CommandFrame live;
    const CommandStatus live_status = fetch_live(live);
    // A voltage-too-low reply still carries the mode byte but no usable record.
    if (live_status == status::kOk || live_status == status::kVoltageTooLow) {
        const uint8_t mode = live.payload()[0];
        if (live_status == status::kOk) record = RawRecord::from_bytes(live.payload() + 1);
        {
            std::lock_guard lock(m);
            last_status = st;
        }
        sink->link_status(true, st);
        if (mode != kModeIdle) {
            std::optional<std::string> file;
            StateMachineFileName name;
            // The state machine's name is asked for only while the sensor operates or sleeps;
            // otherwise `file` stays empty.
            if ((mode == kModeOperating || mode == kModeSleeping) && get_state_machine_file(l, name) == status::kOk)
                file = name.text();
            sink->sensor_running(mode, file);
        } else
            sink->sensor_idle(kModeIdle);
    } else {
        {
            std::lock_guard lock(m);
            last_status = st;
        }
        // A failed exchange reads as status 14; any other refusal posts nothing.
        if (live_status == status::kTransportFailed) sink->link_status(false, st);
    }

    PlatformSnapshot ps;
    std::array<uint8_t, PlatformSnapshot::kSize> platform_bytes{};
    // A failed exchange leaves `ps` at its default, so last_platform is reset rather than kept.
    if (command_exchange(l, GET_PLATFORM_DATA, {}, platform_bytes) == status::kOk)
        ps = PlatformSnapshot::from_bytes(platform_bytes.data());
    {
        std::lock_guard lock(m);
        last_platform = ps;
    }

    // The cycle's record is stored last, after the platform data exchange.
    if (record) keep(*record);
}

}  // namespace rivulet
