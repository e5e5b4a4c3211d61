#include <gtest/gtest.h>

#include <QWidget>
#include <memory>
#include <thread>

#include "gui/ui/poster.h"
#include "gui_support.h"

using namespace rivulet;
using namespace rivulet::testing;
using namespace std::chrono_literals;

// A worker's last post, made just before the worker ends and drops its poster, must still run:
// the result of a probe, a transfer or a processing run is always such a post. The UI thread may
// run deferred deletions before other posted events (QTest::qWait does, so do nested loops).
TEST(UiPoster, TheLastPostOfAFinishedWorkerRuns) {
    QWidget target;
    bool ran = false;
    std::thread worker;
    {
        const ui::UiPoster poster(&target);
        worker = std::thread([poster, &ran] { poster.post([&ran] { ran = true; }); });
    }
    worker.join();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(eventually_with_events([&] { return ran; }, 2s));
}

TEST(UiPoster, CallsForAWidgetThatIsGoneAreDropped) {
    auto target = std::make_unique<QWidget>();
    const ui::UiPoster poster(target.get());
    int ran = 0;
    poster.post([&ran] { ++ran; });
    target.reset();
    std::thread([poster, &ran] { poster.post([&ran] { ++ran; }); }).join();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(ran, 0);
}
