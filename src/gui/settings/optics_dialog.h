#pragma once
// "Configure Optics, Valves & Pump Defaults": the optics, PMT, conductivity and pump blocks, and a
// manual bench test that runs with the values entered.
#include <QDialog>
#include <array>
#include <memory>
#include <optional>

#include "link/hid_link.h"
#include "settings/manual_test.h"
#include "settings/optics_pump.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace rivulet::gui {

class OpticsDialog : public QDialog {
    Q_OBJECT
public:
    // Reads the blocks and runs the dialog; shows "Unable to get existing defaults from sensor" and
    // returns when they can't be read.
    static void run(QWidget* parent, const std::shared_ptr<HidLink>& link);

    OpticsDialog(std::shared_ptr<HidLink> link, const OpticsPumpBlocks& blocks, QWidget* parent = nullptr);
    ~OpticsDialog() override;

    void fill_controls(const OpticsPumpControls& c);
    OpticsPumpControls read_controls() const;
    void save();
    // "Start" or "Stop", as the button shows.
    void start_or_stop();
    ManualTest::Phase test_phase() const;

    // Closing (Escape, the close box, run's end) always runs the stop sequence; it finishes on its own
    // thread, so the window closes at once.
    void done(int result) override;

signals:
    // A reading reached the boxes (tests wait on it).
    void reading_shown();

private:
    void update_enabling();
    void show_reading(const TestReading& r);
    TestChoice test_choice() const;

    std::shared_ptr<HidLink> link_;
    OpticsPumpBlocks blocks_;
    bool filling_ = false;
    bool stop_sent_on_close_ = false;
    std::optional<TestReading> last_reading_;

    std::array<QLineEdit*, 4> leds_{};
    QCheckBox* photodiode_power_;
    QLabel* pmt_instrument_label_;
    QComboBox* pmt_instrument_;
    QLabel* pmt_volts_label_;
    QLineEdit* pmt_volts_;
    QLineEdit* dic_frequency_;
    QLineEdit* dic_excitation_;
    QLineEdit* dic_offset_;
    QCheckBox* dic_rx_gain_;
    QLineEdit* pump_current_;
    QLineEdit* step_period_;
    QComboBox* microstepping_;
    QComboBox* direction_;
    QComboBox* stop_condition_;
    QLineEdit* hall_inject_;
    QLineEdit* hall_withdraw_;
    QLineEdit* timeout_;
    QCheckBox* hall_power_;
    QLineEdit* valve_spike_;
    QPushButton* save_;

    std::array<QCheckBox*, 16> valves_{};
    QCheckBox* test_valves_;
    QCheckBox* test_optics_;
    QCheckBox* test_pump_;
    QCheckBox* pump_continuously_;
    QPushButton* start_;
    QCheckBox* show_volts_;
    std::array<QLineEdit*, 8> channels_{};
    std::array<QLineEdit*, 2> halls_{};

    std::unique_ptr<ManualTest> test_;
};

}  // namespace rivulet::gui
