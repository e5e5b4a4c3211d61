#pragma once
// Posting work from a worker thread to the user-interface thread for one widget. The worker keeps
// a copy of the poster; a posted call runs on the UI thread only while the widget still exists, so
// a thread that outlives its view never touches it.
#include <QObject>
#include <QPointer>
#include <functional>

namespace rivulet::ui {

class UiPoster {
public:
    explicit UiPoster(QObject* target);  // on the UI thread
    // From any thread. Calls run in the order they were posted.
    void post(std::function<void()> fn) const;

private:
    // Only read on the UI thread; copies of it (atomic reference counts) may be made anywhere.
    QPointer<QObject> target_;
};

}  // namespace rivulet::ui
