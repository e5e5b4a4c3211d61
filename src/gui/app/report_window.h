#pragma once
// "Sensor Configuration Log": the sensor's configuration report, read on a worker while the window
// shows which section it is reading, then listed line by line. Selected lines are copied from the
// list's context menu; "Save..." writes the whole report as a text file.
#include <QDialog>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "link/hid_link.h"

class QLabel;
class QPushButton;
class QTableView;

namespace rivulet {
class BackgroundTask;
struct ConfigReport;
}  // namespace rivulet

namespace rivulet::ui {
class RowModel;
}

namespace rivulet::gui {

class ReportWindow : public QDialog {
    Q_OBJECT
public:
    // Opens the window on the connected sensor and returns when it is closed.
    static void run(QWidget* parent, const std::shared_ptr<HidLink>& link);

    // Starts reading the report at once.
    explicit ReportWindow(std::shared_ptr<HidLink> link, QWidget* parent = nullptr);
    ~ReportWindow() override;

    // The selected lines on the clipboard, each followed by CR LF.
    void copy_selection();
    // "Save...": asks for a file and writes every line to it.
    void save();
    // Closing while the report is read gives the read up without waiting for it.
    void done(int result) override;

signals:
    // The report has been read and its lines are listed.
    void report_ready();

private:
    void show_section(int section, int total);
    void show_report(const ConfigReport& report);
    void show_context_menu(const QPoint& pos);
    void give_up_read();

    std::shared_ptr<HidLink> link_;
    QLabel* progress_;
    QTableView* list_;
    ui::RowModel* rows_;
    QPushButton* save_;
    std::vector<std::string> lines_;  // as the file holds them (the sensor's code page)
    std::string report_name_;
    uint64_t read_id_ = 0;  // results of a read given up are never shown
    std::unique_ptr<BackgroundTask> task_;
};

}  // namespace rivulet::gui
