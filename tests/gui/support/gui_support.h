#pragma once
// Helpers of the widget tests: waits that process events, controls found by their names, typing and
// clicking as a user does, and the demo sensors.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QTableView>
#include <QTest>
#include <QThread>
#include <memory>
#include <stdexcept>
#include <string>

#include "emulator/sim_clock.h"
#include "emulator/virtual_provider.h"
#include "eventually.h"
#include "gui/ui/row_model.h"
#include "link/hid_link.h"
#include "scripted_dialogs.h"

namespace rivulet::testing {

// Processes Qt's events and pauses a moment: the step between two looks of a widget test's wait.
inline void process_events() {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(1);
}

// eventually() with Qt's events processed between two looks, so that what worker threads post
// reaches the widgets.
template <class Pred>
bool eventually_with_events(Pred&& holds, std::chrono::milliseconds limit = kEventuallyLimit) {
    return eventually(holds, limit, process_events);
}

// A control asked for by a name it does not have.
struct MissingChild : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The widget or action named `name` (its objectName) among the children of `parent`. A name that
// is not there fails the test, saying which, and ends it: a null widget would only crash it later.
template <class T>
T* named(const QObject* parent, const QString& name) {
    T* found = parent ? parent->findChild<T*>(name) : nullptr;
    if (!found) {
        const std::string what = std::string("no ") + T::staticMetaObject.className() + " named \"" +
                                 name.toStdString() + "\" in " +
                                 (parent ? parent->metaObject()->className() : "nothing");
        ADD_FAILURE() << what;
        throw MissingChild(what);
    }
    return found;
}
template <class T>
T* named(const QObject& parent, const QString& name) {
    return named<T>(&parent, name);
}
// One of a row of controls named `name_0`, `name_1`...
template <class T>
T* named(const QObject& parent, const QString& name, int index) {
    return named<T>(&parent, name + QLatin1Char('_') + QString::number(index));
}

// The rows shown by the list named `name` under `parent`.
inline ui::RowModel& list_rows(const QObject& parent, const QString& name) {
    auto* rows = qobject_cast<ui::RowModel*>(named<QTableView>(parent, name)->model());
    if (!rows) {
        ADD_FAILURE() << "the list " << name.toStdString() << " shows no RowModel";
        throw MissingChild(name.toStdString());
    }
    return *rows;
}

// Replaces an edit's text as a user would type it.
inline void retype(QLineEdit* edit, const QString& text) {
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
}

// A click on a box's indicator (the middle of a stretched box may lie outside what it reacts to).
inline void tick(QAbstractButton* box) { QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2)); }

inline void choose(QComboBox* combo, const char* text) {
    const int i = combo->findText(QString::fromLatin1(text));
    ASSERT_GE(i, 0) << text;
    combo->setCurrentIndex(i);
}

// The four demo sensors on a clock the test steps, without simulated USB latency.
struct DemoSensors {
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(1765000000);
    std::shared_ptr<VirtualProvider> provider = make_demo_provider(clock, std::chrono::milliseconds(0));
    std::shared_ptr<HidLink> link = std::make_shared<HidLink>(provider);
    DemoSensors() {
        for (const char* name : {"nitrate", "ph", "legacy", "bootloader"})
            provider->set_latency(name, std::chrono::microseconds(0));
    }
    ~DemoSensors() { link->close(); }
};

}  // namespace rivulet::testing
