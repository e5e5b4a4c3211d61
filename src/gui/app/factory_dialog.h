#pragma once
// "Factory Settings": the FLASH identity, the FRAM block and the driver board's NVRAM block,
// behind the maintenance password.
#include <QDialog>
#include <memory>

#include "link/hid_link.h"
#include "shell/factory.h"

class QGroupBox;
class QLineEdit;
class QPushButton;

namespace rivulet::gui {

class FactoryDialog : public QDialog {
    Q_OBJECT
public:
    // Reads the blocks (the link is open) and runs the dialog; shows the failure and returns when
    // they can't be read.
    static void run(QWidget* parent, const std::shared_ptr<HidLink>& link);

    FactoryDialog(std::shared_ptr<HidLink> link, FactoryState state, QWidget* parent = nullptr);

    void fill_flash(const IdentityRecord& identity);
    void fill_fram(const FramFactoryBlock& fram);
    void fill_driver_board(const DriverBoardBlock& block);
    void apply_password_rule();

private:
    std::shared_ptr<HidLink> link_;
    FactoryState state_;
    QLineEdit* password_;
    QLineEdit* name_;
    QLineEdit* sensor_serial_;
    QLineEdit* board_serial_;
    QLineEdit* fram_serial_;
    QLineEdit* stroke_meter_;
    QLineEdit* driver_serial_;
    QPushButton* save_flash_;
    QPushButton* save_fram_;
    QPushButton* reset_meter_;
    QPushButton* save_driver_;
    QPushButton* upgrade_;
};

}  // namespace rivulet::gui
