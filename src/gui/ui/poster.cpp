#include "gui/ui/poster.h"

#include <QMetaObject>

namespace rivulet::ui {

struct UiPoster::Proxy : QObject {
    QPointer<QObject> target;  // read on the UI thread only
};

UiPoster::UiPoster(QObject* target)
    : proxy_(new Proxy, [](Proxy* p) { p->deleteLater(); }) {
    proxy_->target = target;
}

void UiPoster::post(std::function<void()> fn) const {
    Proxy* p = proxy_.get();
    // The proxy lives until the last poster copy is gone, so the queued call has a receiver; it
    // checks the target when it runs, on the proxy's (UI) thread.
    QMetaObject::invokeMethod(
        p, [p, keep = proxy_, fn = std::move(fn)] {
            if (p->target) fn();
        },
        Qt::QueuedConnection);
}

}  // namespace rivulet::ui
