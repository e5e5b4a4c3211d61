/*
 * Runs one function on its own thread, with a stop request and a bounded end. When the work
 * returns, the worker sets the ended flag under the mutex; stop waits for that flag and then joins
 * the thread, or detaches it if the wait runs out.
 */
#include "gui/statemachine/background_task.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace rivulet::gui {

struct BackgroundTask::Control {
    std::stop_source stop;
    std::mutex m;
    std::condition_variable ended_cv;
    bool ended = false;
    std::thread thread;
};

BackgroundTask::BackgroundTask(std::function<void(std::stop_token)> work) : control_(std::make_shared<Control>()) {
    // The lambda holds its own copy of control_, so a detached thread still has a live mutex, flag
    // and stop source after the task is destroyed.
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

}  // namespace rivulet::gui
