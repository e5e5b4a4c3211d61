#pragma once
// "Configure Thermistors": for each of the three thermistors, the analogue input channel and the
// cubic that turns the channel's voltage into degrees Celsius.
#include <QDialog>
#include <array>
#include <memory>

#include "link/hid_link.h"
#include "settings/thermistors.h"

class QComboBox;
class QLineEdit;
class QPushButton;

namespace rivulet::gui {

class ThermistorsDialog : public QDialog {
    Q_OBJECT
public:
    // Reads the three calibrations and runs the dialog; shows the failure and returns when any of
    // them can't be read.
    static void run(QWidget* parent, const std::shared_ptr<HidLink>& link);

    ThermistorsDialog(std::shared_ptr<HidLink> link, const ThermistorRows& rows, QWidget* parent = nullptr);

    void fill_thermistors(const ThermistorRows& rows);
    ThermistorRows read_thermistors() const;
    void save();

private:
    std::shared_ptr<HidLink> link_;
    std::array<QComboBox*, kThermistorCount> channels_{};
    std::array<std::array<QLineEdit*, 4>, kThermistorCount> coefficients_{};
    QPushButton* save_;
};

}  // namespace rivulet::gui
