#pragma once
// "Configure Platform Defaults": the sensor's values for the platform's own measurements.
#include <QDialog>
#include <memory>

#include "link/hid_link.h"
#include "settings/platform.h"

class QComboBox;
class QLineEdit;
class QPushButton;

namespace rivulet::gui {

class PlatformDefaultsDialog : public QDialog {
    Q_OBJECT
public:
    // Reads the block and runs the dialog; shows the failure and returns when it can't be read.
    static void run(QWidget* parent, const std::shared_ptr<HidLink>& link);

    PlatformDefaultsDialog(std::shared_ptr<HidLink> link, const PlatformDefaults& defaults, QWidget* parent = nullptr);

    void fill_platform(const PlatformControls& c);
    PlatformControls read_platform() const;
    void save();

private:
    std::shared_ptr<HidLink> link_;
    QLineEdit* dive_;
    QLineEdit* salinity_;
    QLineEdit* temperature_;
    QLineEdit* oxygen_;
    QLineEdit* depth_;
    QComboBox* direction_;
    QLineEdit* time_offset_;
    QLineEdit* p1_;
    QLineEdit* p2_;
    QLineEdit* p3_;
    QPushButton* save_;
};

}  // namespace rivulet::gui
