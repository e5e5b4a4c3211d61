#pragma once
// "Configure RS232" and "Configure RS485": the line settings of the sensor's two serial interfaces
// and the platform protocol it speaks on each.
#include <QDialog>
#include <memory>

#include "link/hid_link.h"
#include "settings/serial.h"

class QComboBox;
class QLineEdit;
class QPushButton;

namespace rivulet::gui {

class Rs232Dialog : public QDialog {
    Q_OBJECT
public:
    // Reads the block and runs the dialog; shows the failure and returns when it can't be read.
    static void run(QWidget* parent, const std::shared_ptr<HidLink>& link);

    Rs232Dialog(std::shared_ptr<HidLink> link, const Rs232Config& config, QWidget* parent = nullptr);

    void fill_rs232(const Rs232Controls& c);
    Rs232Controls read_rs232() const;
    void save();

private:
    void choose_platform();

    std::shared_ptr<HidLink> link_;
    bool filling_ = false;
    QComboBox* baud_;
    QComboBox* data_bits_;
    QComboBox* stop_bits_;
    QComboBox* parity_;
    QComboBox* platform_;
    QPushButton* save_;
};

class Rs485Dialog : public QDialog {
    Q_OBJECT
public:
    static void run(QWidget* parent, const std::shared_ptr<HidLink>& link);

    Rs485Dialog(std::shared_ptr<HidLink> link, const Rs485Config& config, QWidget* parent = nullptr);

    void fill_rs485(const Rs485Controls& c);
    Rs485Controls read_rs485() const;
    void save();

private:
    void choose_platform();
    void update_address_colour();

    std::shared_ptr<HidLink> link_;
    bool filling_ = false;
    QComboBox* baud_;
    QComboBox* data_bits_;
    QComboBox* stop_bits_;
    QComboBox* parity_;
    QComboBox* platform_;
    QLineEdit* slave_address_;
    QLineEdit* poll_rate_;
    QPushButton* save_;
};

}  // namespace rivulet::gui
