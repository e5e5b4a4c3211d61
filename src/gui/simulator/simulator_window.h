#pragma once
// The platform simulator's window: plays a glider or logger on a serial port towards a sensor,
// with the settings of the simulated platform, two result lists and a status bar. Modeless, one
// at a time. The runs themselves, their rules and texts are core's (simulator/).
#include <QMainWindow>
#include <memory>

#include "simulator/run.h"
#include "simulator/settings.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QGroupBox;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTableView;

namespace rivulet::ui {
class RowModel;
}

namespace rivulet::gui {

class SimulatorWindow : public QMainWindow {
    Q_OBJECT
public:
    // Shows the window, making it first if there is none yet, and brings it to the front.
    static void open(QWidget* parent);

    ~SimulatorWindow() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    explicit SimulatorWindow(QWidget* parent);

    void fill_controls(const SimulatorSetup& setup);
    SimulatorSetup read_controls() const;
    // The port path chosen or typed.
    std::string port_path() const;
    void apply_enabling();
    void platform_changed();
    void direction_changed();
    void start_run(SimulatorRunKind kind);
    void stop_run();

    ui::RowModel* model(SimulatorList list) const;

    QComboBox* platform_type_ = nullptr;
    QSpinBox* dive_number_ = nullptr;
    QSpinBox* min_depth_ = nullptr;
    QSpinBox* max_depth_ = nullptr;
    QSpinBox* dive_rate_ = nullptr;
    QSpinBox* climb_rate_ = nullptr;
    QComboBox* direction_ = nullptr;
    QDoubleSpinBox* salinity_ = nullptr;
    QDoubleSpinBox* temperature_ = nullptr;
    QSpinBox* p1_ = nullptr;
    QSpinBox* p2_ = nullptr;
    QSpinBox* p3_ = nullptr;
    QSpinBox* update_interval_ = nullptr;
    QCheckBox* enable_sampling_ = nullptr;
    QSpinBox* sample_interval_ = nullptr;
    QGroupBox* serial_group_ = nullptr;
    QComboBox* serial_port_ = nullptr;
    QCheckBox* override_settings_ = nullptr;
    QComboBox* baud_rate_ = nullptr;
    QComboBox* data_bits_ = nullptr;
    QComboBox* stop_bits_ = nullptr;
    QComboBox* parity_ = nullptr;
    QSpinBox* slave_address_ = nullptr;
    QPushButton* start_ = nullptr;
    QPushButton* stop_ = nullptr;
    QPushButton* download_ = nullptr;
    QTabWidget* tabs_ = nullptr;
    ui::RowModel* samples_ = nullptr;
    ui::RowModel* downloads_ = nullptr;
    QTableView* samples_view_ = nullptr;
    QTableView* downloads_view_ = nullptr;

    bool filling_ = false;
    std::unique_ptr<SimulatorRun> run_;
};

}  // namespace rivulet::gui
