#include "util/worker.h"

#include <condition_variable>
#include <mutex>
#include <thread>

#include "util/semaphore.h"

namespace rivulet {

struct BackgroundTask::Control {
    std::stop_source stop;
    mutable std::mutex m;
    std::condition_variable ended_cv;
    bool ended = false;
    std::thread thread;
};

BackgroundTask::BackgroundTask(std::function<void(std::stop_token)> work) : control_(std::make_shared<Control>()) {
    control_->thread = std::thread([c = control_, work = std::move(work)] {
        work(c->stop.get_token());
        std::lock_guard lock(c->m);
        c->ended = true;
        c->ended_cv.notify_all();
    });
}

BackgroundTask::~BackgroundTask() { stop(); }

void BackgroundTask::request_stop() { control_->stop.request_stop(); }

bool BackgroundTask::stop(std::chrono::milliseconds bound) {
    Control& c = *control_;
    if (!c.thread.joinable()) return true;
    c.stop.request_stop();
    bool ended;
    {
        std::unique_lock lock(c.m);
        ended = c.ended_cv.wait_for(lock, bound, [&] { return c.ended; });
    }
    if (ended)
        c.thread.join();
    else
        c.thread.detach();
    return ended;
}

bool BackgroundTask::running() const {
    std::lock_guard lock(control_->m);
    return control_->thread.joinable() && !control_->ended;
}

struct PeriodicWorker::Wake {
    BoundedSemaphore semaphore{0, 1};
};

PeriodicWorker::PeriodicWorker(Body body, std::chrono::milliseconds period) : wake_(std::make_shared<Wake>()) {
    task_ = std::make_unique<BackgroundTask>([w = wake_, body = std::move(body), period](std::stop_token token) {
        while (!token.stop_requested()) {
            body(token);
            if (token.stop_requested()) break;
            w->semaphore.try_acquire_for(period);
        }
    });
}

PeriodicWorker::~PeriodicWorker() { stop(); }

void PeriodicWorker::wake() { wake_->semaphore.release(); }

bool PeriodicWorker::stop(std::chrono::milliseconds bound) {
    task_->request_stop();
    wake();
    return task_->stop(bound);
}

}  // namespace rivulet
