#pragma once
// Posting work from a worker thread to the user-interface thread for one widget. The worker keeps
// a copy of the poster; a posted call runs on the UI thread only while the widget still exists, so
// a thread that outlives its view never touches it.
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

namespace rivulet::ui {

class UiPoster {
public:
    explicit UiPoster(QObject* target);  // on the UI thread
    // From any thread.
    void post(std::function<void()> fn) const;

private:
    struct Proxy;
    std::shared_ptr<Proxy> proxy_;
};

}  // namespace rivulet::ui
