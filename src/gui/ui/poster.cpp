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
    // The caller's poster copy keeps the proxy alive while it posts. Once the last copy is gone the
    // proxy is deleted later on the UI thread, and Qt drops the calls still queued for it; the call
    // must not hold the proxy itself, or dropping it would delete under Qt's posted-event lock.
    QMetaObject::invokeMethod(
        p, [p, fn = std::move(fn)] {
            if (p->target) fn();
        },
        Qt::QueuedConnection);
}

}  // namespace rivulet::ui
