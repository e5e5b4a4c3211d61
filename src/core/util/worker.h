#pragma once
// Background threads with a bounded stop. The owner requests the stop and waits a short while; a
// thread still inside a long call (a sensor exchange) then finishes on its own. A thread's work
// must therefore own (shared_ptr) everything it touches.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>

namespace rivulet {

// Hands a call to the thread that owns an object (the GUI's event loop; a queue in core tests),
// which runs it later. Workers report their results through one.
using PostToOwner = std::function<void(std::function<void()>)>;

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

// Jobs run at their times on one thread of its own, started with the first job: delayed device
// events, time-outs. A job must own what it uses, as any worker's work: the thread is stopped with
// the same bound and may finish a job after the timer is gone.
class JobTimer {
public:
    using Clock = std::chrono::steady_clock;

    JobTimer();
    ~JobTimer();
    JobTimer(const JobTimer&) = delete;
    JobTimer& operator=(const JobTimer&) = delete;

    // Runs `job` at `when` (at once when that has passed); the number returned cancels it.
    uint64_t at(Clock::time_point when, std::function<void()> job);
    uint64_t after(std::chrono::milliseconds delay, std::function<void()> job) {
        return at(Clock::now() + delay, std::move(job));
    }
    // A job not yet started never runs. Harmless for a job that ran or an unknown number.
    void cancel(uint64_t id);
    bool stop(std::chrono::milliseconds bound = std::chrono::milliseconds(100));

private:
    struct Queue;
    std::shared_ptr<Queue> queue_;
    std::unique_ptr<BackgroundTask> task_;
};

}  // namespace rivulet
