#pragma once
// "PROCESSED OUTPUT" as a list: the sensor's processed records, read by a thread of the view's own
// (back to back, then every 500 ms), with the column captions of the sensor's chemistry, "Pause
// Display", "Save" and "Clear", and the "Sensor Control" group.
#include <QWidget>
#include <array>
#include <atomic>
#include <memory>

#include "gui/views/hosted_view.h"
#include "gui/views/view_memory.h"
#include "link/hid_link.h"
#include "monitor/processed_record.h"
#include "monitor/stream_reader.h"

class QCheckBox;
class QTableView;

namespace rivulet::ui {
class RowModel;
}

namespace rivulet::gui {

class ProcessedTextView : public QWidget, public HostedView {
    Q_OBJECT
public:
    ProcessedTextView(std::shared_ptr<HidLink> link, uint32_t flags, ViewMemory& memory, QWidget* parent = nullptr,
                      std::chrono::milliseconds period = std::chrono::milliseconds(500));
    ~ProcessedTextView() override;

    void connection_flags(uint32_t flags) override;
    void refresh_view() override;
    SensorControlGroup* sensor_control() override { return control_; }

    void save();
    void clear();

signals:
    // Rows were added to the list (tests wait on it).
    void rows_added();

private:
    void start_reader();
    void apply_columns();

    std::shared_ptr<HidLink> link_;
    ViewMemory& memory_;
    std::chrono::milliseconds period_;
    std::array<ListColumn, kProcessedColumnCount> columns_;
    std::shared_ptr<std::atomic<bool>> paused_ = std::make_shared<std::atomic<bool>>(false);
    std::unique_ptr<StreamReader<ProcessedCells>> reader_;
    SensorControlGroup* control_;
    QCheckBox* pause_;
    ui::RowModel* model_;
    QTableView* list_;
};

}  // namespace rivulet::gui
