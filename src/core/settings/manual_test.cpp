#include "settings/manual_test.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include "link/catalogue.h"
#include "link/command.h"
#include "monitor/raw_record.h"
#include "util/le.h"

namespace rivulet {

std::array<uint8_t, kOpticsTestSize> optics_test_payload(const OpticsDefaults& optics, const ChemistryConfig& chemistry,
                                                         const PmtDefaults& pmt) {
    std::array<uint8_t, kOpticsTestSize> p{};
    const auto o = optics.to_bytes();
    std::copy(o.begin(), o.end(), p.begin());
    le::put_u32(&p[OpticsDefaults::kSize], chemistry.sample_interval_ms);
    p[OpticsDefaults::kSize + 4] = chemistry.multiplexer;
    const auto m = pmt.to_bytes();
    std::copy(m.begin(), m.end(), p.begin() + OpticsDefaults::kSize + 5);
    return p;
}

CommandStatus start_valve_test(HidLink& link, uint16_t valve_mask, uint16_t spike_ms) {
    std::array<uint8_t, 4> p{};
    le::put_u16(&p[0], valve_mask);
    le::put_u16(&p[2], spike_ms);
    return command_exchange(link, START_VALVE_TEST, p);
}

CommandStatus start_pump_test(HidLink& link, const PumpDefaults& pump, bool continuously) {
    std::array<uint8_t, PumpDefaults::kSize + 1> p{};
    const auto b = pump.to_bytes();
    std::copy(b.begin(), b.end(), p.begin());
    p[PumpDefaults::kSize] = continuously ? 1 : 0;
    return command_exchange(link, START_PUMP_TEST, p);
}

CommandStatus start_optics_test(HidLink& link, const OpticsDefaults& optics, const ChemistryConfig& chemistry,
                                const PmtDefaults& pmt) {
    CommandFrame frame = CommandFrame::request(START_OPTICS_TEST, optics_test_payload(optics, chemistry, pmt));
    const CommandFrame sent = frame;
    const CommandStatus st = command_send(link, frame);
    if (st != status::kUnknownForm) return st;
    // Older firmware: the same frame, with the older code and only the first 16 bytes counted.
    CommandFrame legacy = sent;
    legacy.set_code(START_OPTICS_TEST_LEGACY);
    legacy.set_payload_length(static_cast<uint8_t>(kOpticsTestLegacySize));
    return command_send(link, legacy);
}

CommandStatus get_pump_test_status(HidLink& link, std::array<uint8_t, kPumpTestStatusSize>& out) {
    return command_exchange(link, GET_PUMP_TEST_STATUS, {}, out);
}

CommandStatus start_manual_tests(HidLink& link, const OpticsPumpBlocks& b, const TestChoice& choice) {
    if (choice.valves) {
        const CommandStatus st = start_valve_test(link, choice.valve_mask, b.pump.valve_spike_ms);
        if (st != status::kOk) return st;
    }
    if (choice.pump) {
        const CommandStatus st = start_pump_test(link, b.pump, choice.pump_continuously);
        if (st != status::kOk) return st;
    }
    if (choice.runs_optics()) return start_optics_test(link, b.optics, b.chemistry, b.pmt);
    return status::kOk;
}

void stop_manual_tests(HidLink& link) {
    if (command_exchange(link, STOP_OPTICS_TEST) != status::kOk) return;
    if (command_exchange(link, STOP_PUMP_TEST) != status::kOk) return;
    command_exchange(link, STOP_VALVE_TEST);
}

// ---- The test ----

// What the owner's thread keeps; posted calls reach it through a weak pointer, so one that arrives
// after the test is gone does nothing. `generation` counts starts and stops: what a thread of an
// earlier test posts late is dropped.
struct ManualTest::Core {
    Events events;
    Phase phase = Phase::Idle;
    uint64_t generation = 0;

    void set_phase(Phase p) {
        phase = p;
        if (events.phase_changed) events.phase_changed(p);
    }
};

// The test thread: once a period, the pump's progress (for a pump test) and the live record.
class ManualTest::Worker {
public:
    using Reading = std::function<void(const TestReading&)>;
    using Ended = std::function<void()>;

    Worker(std::shared_ptr<HidLink> link, bool pump_test, std::chrono::milliseconds period, Reading reading,
           Ended stroke_ended)
        : wait_(std::make_shared<Wait>()),
          task_([link = std::move(link), pump_test, period, reading = std::move(reading),
                 stroke_ended = std::move(stroke_ended), wait = wait_](std::stop_token stop) {
              while (wait->sleep(stop, period)) {
                  if (pump_test) {
                      std::array<uint8_t, kPumpTestStatusSize> progress{};
                      if (get_pump_test_status(*link, progress) == status::kOk && progress[1] == 0 &&
                          progress[2] == 0) {
                          if (stop.stop_requested()) return;  // the stop sequence takes over
                          command_exchange(*link, STOP_OPTICS_TEST);
                          command_exchange(*link, STOP_VALVE_TEST);
                          stroke_ended();
                          return;
                      }
                  }
                  std::array<uint8_t, 1 + RawRecord::kSize> live{};
                  if (command_exchange(*link, GET_LIVE_RECORD, {}, live) == status::kOk && !stop.stop_requested()) {
                      const RawRecord r = RawRecord::from_bytes(live.data() + 1);
                      reading(TestReading{r.channels, r.hall_inject, r.hall_withdraw});
                  }
              }
          }) {}

    bool stop(std::chrono::milliseconds bound) { return task_.stop(bound); }

private:
    // The period's wait, cut short by the stop.
    struct Wait {
        std::mutex m;
        std::condition_variable_any cv;
        // False when the stop was requested.
        bool sleep(const std::stop_token& stop, std::chrono::milliseconds period) {
            std::unique_lock lock(m);
            cv.wait_for(lock, stop, period, [] { return false; });
            return !stop.stop_requested();
        }
    };
    std::shared_ptr<Wait> wait_;
    BackgroundTask task_;
};

ManualTest::ManualTest(std::shared_ptr<HidLink> link, PostToOwner post, Events events,
                       std::chrono::milliseconds period)
    : link_(std::move(link)), post_(std::move(post)), period_(period), core_(std::make_shared<Core>()) {
    core_->events = std::move(events);
}

ManualTest::~ManualTest() {
    if (core_->phase == Phase::Testing) stop();
    // The stop task, if any, is let go after a short wait; it holds what it uses.
}

ManualTest::Phase ManualTest::phase() const { return core_->phase; }

bool ManualTest::start(UserMessages& ui, const OpticsPumpBlocks& blocks, const TestChoice& choice) {
    if (core_->phase != Phase::Idle) return false;
    if (start_manual_tests(*link_, blocks, choice) != status::kOk) {
        ui.show(manual_test_text::kStartCaption, manual_test_text::kStartFailed);
        return false;
    }
    if (worker_) worker_->stop(kThreadStopBound);  // a thread left from a stroke that ended
    const uint64_t generation = ++core_->generation;
    const std::weak_ptr<Core> weak = core_;
    const PostToOwner post = post_;
    auto reading = [weak, generation, post](const TestReading& r) {
        post([weak, generation, r] {
            const auto core = weak.lock();
            if (core && core->generation == generation && core->events.reading) core->events.reading(r);
        });
    };
    auto ended = [weak, generation, post] {
        post([weak, generation] {
            const auto core = weak.lock();
            if (core && core->generation == generation && core->phase == Phase::Testing) core->set_phase(Phase::Idle);
        });
    };
    worker_ = std::make_shared<Worker>(link_, choice.pump, period_, std::move(reading), std::move(ended));
    core_->set_phase(Phase::Testing);
    return true;
}

void ManualTest::stop() {
    if (core_->phase == Phase::Stopping) return;
    const uint64_t generation = ++core_->generation;
    core_->set_phase(Phase::Stopping);
    const std::weak_ptr<Core> weak = core_;
    // The thread's wait is cut short at once; only a thread inside an exchange needs the bound.
    stopper_ = std::make_unique<BackgroundTask>(
        [link = link_, worker = std::move(worker_), post = post_, weak, generation](std::stop_token) {
            // The stop commands are sent even when the owner has gone meanwhile.
            if (worker) worker->stop(kThreadStopBound);
            stop_manual_tests(*link);
            post([weak, generation] {
                const auto core = weak.lock();
                if (core && core->generation == generation) core->set_phase(Phase::Idle);
            });
        });
}

}  // namespace rivulet
