#pragma once
// A background thread that runs a body, then waits for its period (or a wake-up) and runs it
// again until stopped. Stopping is bounded: the owner requests the stop, wakes the thread and
// waits a short while; a thread still inside a long call (a sensor exchange) then finishes on its
// own. Its body must therefore own (shared_ptr) everything it touches.
#include <chrono>
#include <functional>
#include <memory>
#include <stop_token>

namespace rivulet {

class PeriodicWorker {
public:
    using Body = std::function<void(const std::stop_token&)>;

    PeriodicWorker(Body body, std::chrono::milliseconds period);
    ~PeriodicWorker();
    PeriodicWorker(const PeriodicWorker&) = delete;
    PeriodicWorker& operator=(const PeriodicWorker&) = delete;

    // Cuts the current wait short.
    void wake();
    // True when the thread ended within `bound`.
    bool stop(std::chrono::milliseconds bound = std::chrono::milliseconds(100));
    bool running() const;

private:
    struct Control;
    std::shared_ptr<Control> control_;
};

}  // namespace rivulet
