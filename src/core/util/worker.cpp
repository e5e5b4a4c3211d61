/*
 * Implements background threads whose owner can stop them with a bounded wait. BackgroundTask
 * shares a Control block (stop source, ended flag, thread) with its thread through a shared_ptr. A
 * thread that is let go after a timed-out stop therefore still has the block when it ends.
 * PeriodicWorker builds a loop on a BackgroundTask that runs the body, then waits on a one-slot
 * semaphore for the period or a wake(). JobTimer's thread, started by the first at(), takes due
 * jobs from a time-ordered multimap under its mutex and runs each one with the lock released.
 */
#include "util/worker.h"

#include <condition_variable>
#include <map>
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
    // The lambda holds its own copy of control_, so the block outlives this object if the thread
    // is detached.
    control_->thread = std::thread([c = control_, work = std::move(work)] {
        work(c->stop.get_token());
        // Setting ended under the mutex keeps stop's wait_for from missing the notification.
        std::lock_guard lock(c->m);
        c->ended = true;
        c->ended_cv.notify_all();
    });
}

BackgroundTask::~BackgroundTask() { stop(); }

void BackgroundTask::request_stop() { control_->stop.request_stop(); }

bool BackgroundTask::stop(std::chrono::milliseconds bound) {
    Control& c = *control_;
    // After a join or detach from an earlier stop this returns at once, so the destructor
    // following stop() does nothing.
    if (!c.thread.joinable()) return true;
    c.stop.request_stop();
    bool ended;
    {
        std::unique_lock lock(c.m);
        ended = c.ended_cv.wait_for(lock, bound, [&] { return c.ended; });
    }
    // On timeout the thread is detached and finishes the work on its own.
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
    // With a maximum of 1, several wake() calls during one run release one slot and shorten only
    // the next wait.
    BoundedSemaphore semaphore{0, 1};
};

PeriodicWorker::PeriodicWorker(Body body, std::chrono::milliseconds period) : wake_(std::make_shared<Wake>()) {
    task_ = std::make_unique<BackgroundTask>([w = wake_, body = std::move(body), period](std::stop_token token) {
        while (!token.stop_requested()) {
            body(token);
            if (token.stop_requested()) break;
            // A timeout and a wake-up both lead to the next run, so the result is ignored.
            w->semaphore.try_acquire_for(period);
        }
    });
}

PeriodicWorker::~PeriodicWorker() { stop(); }

void PeriodicWorker::wake() { wake_->semaphore.release(); }

bool PeriodicWorker::stop(std::chrono::milliseconds bound) {
    // The stop is requested before the wake-up, so that the loop, once released from its wait,
    // sees the stop and exits.
    task_->request_stop();
    wake();
    return task_->stop(bound);
}

struct JobTimer::Queue {
    std::mutex m;
    std::condition_variable_any cv;
    std::multimap<Clock::time_point, std::pair<uint64_t, std::function<void()>>> jobs;
    uint64_t next_id = 1;
};

JobTimer::JobTimer() : queue_(std::make_shared<Queue>()) {}

JobTimer::~JobTimer() { stop(); }

uint64_t JobTimer::at(Clock::time_point when, std::function<void()> job) {
    uint64_t id;
    {
        std::lock_guard lock(queue_->m);
        id = queue_->next_id++;
        queue_->jobs.emplace(when, std::make_pair(id, std::move(job)));
    }
    // Lets the thread re-check whether the new job is now the earliest.
    queue_->cv.notify_all();
    if (!task_) {
        task_ = std::make_unique<BackgroundTask>([q = queue_](std::stop_token stop) {
            std::unique_lock lock(q->m);
            while (!stop.stop_requested()) {
                if (q->jobs.empty()) {
                    // This overload also returns when the stop is requested; the loop condition
                    // then ends the thread.
                    q->cv.wait(lock, stop, [&] { return !q->jobs.empty(); });
                    continue;
                }
                const Clock::time_point due = q->jobs.begin()->first;
                if (Clock::now() < due) {
                    // Woken early by an earlier job, a cancel or the stop.
                    q->cv.wait_until(lock, stop, due, [&] { return q->jobs.empty() || q->jobs.begin()->first < due; });
                    continue;
                }
                // The job is moved out and erased before unlocking, so cancel cannot reach a
                // started job, and the job itself may call at() or cancel().
                std::function<void()> due_job = std::move(q->jobs.begin()->second.second);
                q->jobs.erase(q->jobs.begin());
                lock.unlock();
                due_job();
                lock.lock();
            }
        });
    }
    return id;
}

void JobTimer::cancel(uint64_t id) {
    {
        std::lock_guard lock(queue_->m);
        // A linear search, since the map is ordered by time, not by id.
        for (auto it = queue_->jobs.begin(); it != queue_->jobs.end(); ++it)
            if (it->second.first == id) {
                queue_->jobs.erase(it);
                break;
            }
    }
    queue_->cv.notify_all();
}

bool JobTimer::stop(std::chrono::milliseconds bound) {
    if (!task_) return true;
    {
        std::lock_guard lock(queue_->m);
        // Clearing the queue first means no pending job starts during the stop; a job already
        // running finishes.
        queue_->jobs.clear();
    }
    return task_->stop(bound);
}

}  // namespace rivulet
