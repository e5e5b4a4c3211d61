#pragma once
// "Configure Measurement Schedule": when measuring starts, how often it repeats and when it stops.
#include <QDialog>
#include <memory>

#include "link/hid_link.h"
#include "settings/clock_schedule.h"

class QCheckBox;
class QDateEdit;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTimeEdit;

namespace rivulet::gui {

class ScheduleDialog : public QDialog {
    Q_OBJECT
public:
    // Reads the schedule and runs the dialog; shows the failure (or a firmware too old) and
    // returns when it can't be edited.
    static void run(QWidget* parent, const std::shared_ptr<HidLink>& link);

    ScheduleDialog(std::shared_ptr<HidLink> link, const MeasurementSchedule& schedule, QWidget* parent = nullptr);

    void fill_schedule(const ScheduleControls& c);
    ScheduleControls read_schedule() const;
    void save();
    uint8_t version() const { return version_; }

private:
    void update_enabling();
    void choose_interval(uint8_t kind);

    std::shared_ptr<HidLink> link_;
    uint8_t version_;
    bool filling_ = false;
    QDateEdit* start_date_;
    QTimeEdit* start_time_;
    QRadioButton* continuously_;
    QRadioButton* every_hours_;
    QRadioButton* every_minutes_;
    QLineEdit* hours_;
    QLineEdit* minutes_;
    QCheckBox* stop_enabled_;
    QDateEdit* stop_date_;
    QTimeEdit* stop_time_;
    QPushButton* save_;
};

}  // namespace rivulet::gui
