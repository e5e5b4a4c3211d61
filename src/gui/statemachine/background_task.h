#pragma once
// One piece of work on its own thread (a whole-table transfer), with a stop request and a bounded
// end: destroying the task asks the work to stop and waits at most 100 ms; work still inside a
// sensor exchange then finishes on its own. The work must therefore own (shared_ptr, copies)
// everything it uses, and reach widgets only through a ui::UiPoster.
#include <chrono>
#include <functional>
#include <memory>
#include <stop_token>

namespace rivulet::gui {

class BackgroundTask {
public:
    explicit BackgroundTask(std::function<void(std::stop_token)> work);
    ~BackgroundTask();
    BackgroundTask(const BackgroundTask&) = delete;
    BackgroundTask& operator=(const BackgroundTask&) = delete;

    void request_stop();
    // True when the work ended within `bound`; the thread is let go otherwise.
    bool stop(std::chrono::milliseconds bound = std::chrono::milliseconds(100));

private:
    struct Control;
    std::shared_ptr<Control> control_;
};

}  // namespace rivulet::gui
