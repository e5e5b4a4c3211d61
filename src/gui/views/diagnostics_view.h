#pragma once
// "DIAGNOSTICS": the sensor's diagnostic log read by the view's own thread into a list of at most
// 201 coloured rows, "Pause Display", "Save...", "Clear...", "Tasks...", "Toggle LED",
// "Restarts..." and the "Sensor Control" group; and the Tasks and restart log dialogs.
#include <QDialog>
#include <QWidget>
#include <array>
#include <atomic>
#include <memory>
#include <utility>

#include "gui/views/hosted_view.h"
#include "gui/views/view_memory.h"
#include "link/hid_link.h"
#include "monitor/diagnostics.h"
#include "monitor/stream_reader.h"

class QCheckBox;
class QTableView;

namespace rivulet::ui {
class RowModel;
}

namespace rivulet::gui {

class DiagnosticsView : public QWidget, public HostedView {
    Q_OBJECT
public:
    DiagnosticsView(std::shared_ptr<HidLink> link, uint32_t flags, ViewMemory& memory, QWidget* parent = nullptr,
                    std::chrono::milliseconds period = std::chrono::milliseconds(500));
    ~DiagnosticsView() override;

    void connection_flags(uint32_t flags) override;
    void refresh_view() override;
    SensorControlGroup* sensor_control() override { return control_; }

    void save();
    void clear();
    void tasks();
    void restarts();

signals:
    void rows_added();

private:
    using Row = std::pair<DiagnosticCells, DiagnosticColour>;
    void start_reader();

    std::shared_ptr<HidLink> link_;
    ViewMemory& memory_;
    std::chrono::milliseconds period_;
    std::shared_ptr<std::atomic<bool>> paused_ = std::make_shared<std::atomic<bool>>(false);
    std::unique_ptr<StreamReader<Row>> reader_;
    SensorControlGroup* control_;
    QCheckBox* pause_;
    ui::RowModel* model_;
    QTableView* list_;
};

// "Tasks": the 17 tasks with their stacks and log filters; "Save" writes the filters.
class TasksDialog : public QDialog {
    Q_OBJECT
public:
    // Reads the tasks first; on a failure shows "Error communicating with sampler" and opens nothing.
    static void run(QWidget* parent, std::shared_ptr<HidLink> link);
    TasksDialog(std::shared_ptr<HidLink> link, const std::array<TaskInfo, kTaskCount>& tasks, QWidget* parent = nullptr);

    std::array<uint8_t, kTaskCount> filters() const;
    void save();

private:
    void update_all_boxes();

    std::shared_ptr<HidLink> link_;
    std::array<std::array<QCheckBox*, 3>, kTaskCount> filter_boxes_{};
    std::array<QCheckBox*, 3> all_boxes_{};
};

// "Sensor Firmware Restart Log (last 10 restarts)".
class RestartLogDialog : public QDialog {
    Q_OBJECT
public:
    static void run(QWidget* parent, const std::shared_ptr<HidLink>& link);
    RestartLogDialog(const std::vector<RestartEntry>& entries, QWidget* parent = nullptr);
};

}  // namespace rivulet::gui
