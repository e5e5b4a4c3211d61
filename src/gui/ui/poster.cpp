#include "gui/ui/poster.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace rivulet::ui {

UiPoster::UiPoster(QObject* target) : target_(target) {}

void UiPoster::post(std::function<void()> fn) const {
    // Calls go to the application object, which lives on the UI thread as long as the program: a
    // receiver that a worker's last act could delete (a helper object per poster) would take the
    // calls still queued for it along, and the last post of a finished worker was then lost. Whether
    // the widget still exists is asked on the UI thread, when the call runs.
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    QMetaObject::invokeMethod(
        app, [target = target_, fn = std::move(fn)] {
            if (target) fn();
        },
        Qt::QueuedConnection);
}

}  // namespace rivulet::ui
