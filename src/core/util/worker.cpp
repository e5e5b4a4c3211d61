#include "util/worker.h"

#include <condition_variable>
#include <mutex>
#include <thread>

#include "util/semaphore.h"

namespace rivulet {

struct PeriodicWorker::Control {
    BoundedSemaphore wake{0, 1};
    std::stop_source stop;
    std::mutex m;
    std::condition_variable ended_cv;
    bool ended = false;
    std::thread thread;
};

PeriodicWorker::PeriodicWorker(Body body, std::chrono::milliseconds period) : control_(std::make_shared<Control>()) {
    control_->thread = std::thread([c = control_, body = std::move(body), period] {
        const std::stop_token token = c->stop.get_token();
        while (!token.stop_requested()) {
            body(token);
            if (token.stop_requested()) break;
            c->wake.try_acquire_for(period);
        }
        std::lock_guard lock(c->m);
        c->ended = true;
        c->ended_cv.notify_all();
    });
}

PeriodicWorker::~PeriodicWorker() { stop(); }

void PeriodicWorker::wake() { control_->wake.release(); }

bool PeriodicWorker::stop(std::chrono::milliseconds bound) {
    Control& c = *control_;
    if (!c.thread.joinable()) return true;
    c.stop.request_stop();
    c.wake.release();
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

bool PeriodicWorker::running() const {
    std::lock_guard lock(control_->m);
    return control_->thread.joinable() && !control_->ended;
}

}  // namespace rivulet
