#pragma once
// "RAW OUTPUT": the live raw records as rows of 20 columns, following new records as they reach
// the ring, with "Pause Display" and the "Sensor Control" group.
#include <QWidget>
#include <atomic>
#include <memory>

#include "gui/views/hosted_view.h"
#include "link/hid_link.h"
#include "monitor/live_ring.h"
#include "util/worker.h"

class QCheckBox;
class QTableView;

namespace rivulet::ui {
class RowModel;
}

namespace rivulet::gui {

class RawTextView : public QWidget, public HostedView {
    Q_OBJECT
public:
    RawTextView(std::shared_ptr<HidLink> link, std::shared_ptr<LiveRing> ring, uint32_t flags,
                QWidget* parent = nullptr, std::chrono::milliseconds period = std::chrono::milliseconds(1000));
    ~RawTextView() override;

    void connection_flags(uint32_t flags) override;
    void refresh_view() override;
    SensorControlGroup* sensor_control() override { return control_; }

signals:
    // After each look at the ring has been applied to the list (tests wait on it).
    void looked();

private:
    std::shared_ptr<std::atomic<bool>> paused_ = std::make_shared<std::atomic<bool>>(false);
    SensorControlGroup* control_;
    QCheckBox* pause_;
    ui::RowModel* model_;
    QTableView* list_;
    std::unique_ptr<PeriodicWorker> display_;
};

// The left-hand panel every output view uses: a title, the groups, stretch.
QWidget* make_view_panel(const QString& title, std::initializer_list<QWidget*> groups, QWidget* parent);

}  // namespace rivulet::gui
