#pragma once
// "Configure Sensor's Real Time Clock": the sensor's clock shown live, and setting it to a picked
// date and time or to the PC's.
#include <QDialog>
#include <memory>

#include "link/hid_link.h"
#include "util/time.h"

class QDateEdit;
class QPushButton;
class QRadioButton;
class QTimeEdit;

namespace rivulet {
class ClockDisplayWorker;
}

namespace rivulet::gui {

class CentredText;

class ClockDialog : public QDialog {
    Q_OBJECT
public:
    static void run(QWidget* parent, const std::shared_ptr<HidLink>& link);

    ClockDialog(std::shared_ptr<HidLink> link, QWidget* parent = nullptr);
    ~ClockDialog() override;

    void fill_picked_time(const CalendarTime& t);
    CalendarTime read_picked_time() const;
    void set_now();

signals:
    // The display shows a new reading (tests wait on it).
    void display_updated(const QString& text);

private:
    void update_pickers();

    std::shared_ptr<HidLink> link_;
    CentredText* display_;
    QRadioButton* to_this_date_;
    QRadioButton* to_pc_clock_;
    QDateEdit* date_;
    QTimeEdit* time_;
    QPushButton* set_now_;
    std::unique_ptr<ClockDisplayWorker> worker_;
};

}  // namespace rivulet::gui
