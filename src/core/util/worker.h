#pragma once
// Background threads with a bounded stop. The owner requests the stop and waits a short while; a
// thread still inside a long call (a sensor exchange) then finishes on its own. A thread's work
// must therefore own (shared_ptr) everything it touches.
#include <chrono>
#include <functional>
#include <memory>
#include <stop_token>

namespace rivulet {

// One piece of work on its own thread (a whole-table transfer, a file being processed).
class BackgroundTask {
public:
    explicit BackgroundTask(std::function<void(std::stop_token)> work);
    ~BackgroundTask();
    BackgroundTask(const BackgroundTask&) = delete;
    BackgroundTask& operator=(const BackgroundTask&) = delete;

    void request_stop();
    // Requests the stop and waits up to `bound`; true when the work ended in time (the thread is
    // let go otherwise).
    bool stop(std::chrono::milliseconds bound = std::chrono::milliseconds(100));
    bool running() const;

private:
    struct Control;
    std::shared_ptr<Control> control_;
};

// A body run again and again: after each run the thread waits for its period or a wake-up.
class PeriodicWorker {
public:
    using Body = std::function<void(const std::stop_token&)>;

    PeriodicWorker(Body body, std::chrono::milliseconds period);
    ~PeriodicWorker();
    PeriodicWorker(const PeriodicWorker&) = delete;
    PeriodicWorker& operator=(const PeriodicWorker&) = delete;

    // Cuts the current wait short.
    void wake();
    bool stop(std::chrono::milliseconds bound = std::chrono::milliseconds(100));
    bool running() const { return task_->running(); }

private:
    struct Wake;
    std::shared_ptr<Wake> wake_;
    std::unique_ptr<BackgroundTask> task_;
};

}  // namespace rivulet
