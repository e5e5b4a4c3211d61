#pragma once
// The manual bench test of "Configure Optics, Valves & Pump Defaults": the valves switched, the
// pump run and the optics lit with the values entered (not the saved ones), the analogue inputs
// read once a second while it runs, and a stop that never holds up the dialog.
//
//   owner thread                    test thread (once a second)          stop task
//   start(): 357, 354, 626/370 ---> 356 (pump), 418 --post--> reading
//                                   stroke ended: 371, 358 --post--> idle
//   stop() ----------------------------------------------------------> end the thread (<= 3 s),
//                                                                      371, 355, 358 --post--> idle
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "link/frame.h"
#include "link/hid_link.h"
#include "settings/optics_pump.h"
#include "util/messages.h"
#include "util/worker.h"

namespace rivulet {

namespace manual_test_text {
inline constexpr const char* kStart = "Start";
inline constexpr const char* kStop = "Stop";
inline constexpr const char* kStartCaption = "Start";
inline constexpr const char* kStartFailed = "Unable to start";
}  // namespace manual_test_text

// What "Start" starts, held by the dialog only (never saved).
struct TestChoice {
    bool valves = false;
    bool optics = false;
    bool pump = false;
    bool pump_continuously = false;
    uint16_t valve_mask = 0;  // bit i: valve box i ticked
    // The optics are lit for an optics test and for a pump test.
    bool runs_optics() const { return optics || pump; }
};

inline constexpr std::size_t kOpticsTestSize = 36;
inline constexpr std::size_t kOpticsTestLegacySize = 16;
inline constexpr std::size_t kPumpTestStatusSize = 7;

// START_OPTICS_TEST's payload: the optics block (11), the sample interval and the multiplexer of the
// chemistry configuration (bytes 2-5 and 6), the PMT block (20).
std::array<uint8_t, kOpticsTestSize> optics_test_payload(const OpticsDefaults& optics, const ChemistryConfig& chemistry,
                                                         const PmtDefaults& pmt);

CommandStatus start_valve_test(HidLink& link, uint16_t valve_mask, uint16_t spike_ms);
// The pump block followed by the continuous flag (26 bytes).
CommandStatus start_pump_test(HidLink& link, const PumpDefaults& pump, bool continuously);
// START_OPTICS_TEST; firmware answering 8 gets the same frame again as START_OPTICS_TEST_LEGACY with
// a payload length of 16 (its first 16 bytes). Returns the second status, or 14 when the second
// exchange fails.
CommandStatus start_optics_test(HidLink& link, const OpticsDefaults& optics, const ChemistryConfig& chemistry,
                                const PmtDefaults& pmt);
CommandStatus get_pump_test_status(HidLink& link, std::array<uint8_t, kPumpTestStatusSize>& out);

// The valves, then the pump, then the optics, as chosen; the first failure ends the start and its
// status is returned (parts already started keep running).
CommandStatus start_manual_tests(HidLink& link, const OpticsPumpBlocks& blocks, const TestChoice& choice);
// STOP_OPTICS_TEST, then STOP_PUMP_TEST only if that succeeded, then STOP_VALVE_TEST only if that
// succeeded. Failures are not reported.
void stop_manual_tests(HidLink& link);

// The analogue inputs shown during a test.
struct TestReading {
    std::array<uint16_t, 8> channels{};
    uint16_t hall0 = 0;  // RawRecord offset 34
    uint16_t hall1 = 0;  // RawRecord offset 36
    bool operator==(const TestReading&) const = default;
};

// The test: idle, testing, or stopping (the stop sequence runs on a thread of its own).
class ManualTest {
public:
    enum class Phase { Idle, Testing, Stopping };
    static constexpr std::chrono::milliseconds kPeriod{1000};
    static constexpr std::chrono::milliseconds kThreadStopBound{3000};

    // Called on the owner's thread: through `post` for what the threads find, directly for what
    // start() and stop() change.
    struct Events {
        std::function<void(const TestReading&)> reading;
        std::function<void(Phase)> phase_changed;
    };

    // `post` runs a call on the owner's thread (the GUI's event loop).
    ManualTest(std::shared_ptr<HidLink> link, PostToOwner post, Events events,
               std::chrono::milliseconds period = kPeriod);
    // Does not wait for a stop sequence under way: it finishes on its own thread. A test still
    // running is stopped first.
    ~ManualTest();
    ManualTest(const ManualTest&) = delete;
    ManualTest& operator=(const ManualTest&) = delete;

    Phase phase() const;

    // From idle: starts the chosen parts (on the calling thread: a few short exchanges) and the test
    // thread. On failure shows "Unable to start" (caption "Start") and stays idle.
    bool start(UserMessages& ui, const OpticsPumpBlocks& blocks, const TestChoice& choice);
    // From idle or testing (not while a stop is under way): the test thread is ended, then the stop
    // commands sent, on a thread of its own; the phase is Stopping until then, Idle after. Returns
    // at once.
    void stop();

private:
    struct Core;
    class Worker;
    std::shared_ptr<HidLink> link_;
    PostToOwner post_;
    std::chrono::milliseconds period_;
    std::shared_ptr<Core> core_;
    std::shared_ptr<Worker> worker_;
    std::unique_ptr<BackgroundTask> stopper_;
};

}  // namespace rivulet
