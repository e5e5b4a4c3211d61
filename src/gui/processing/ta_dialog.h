#pragma once
// "Process Raw TA Data": a total alkalinity sensor's raw file into TA values.
#include <QDialog>
#include <array>
#include <memory>

#include "processing/ta.h"

class QComboBox;
class QLineEdit;

namespace rivulet::gui {

class ProcessingFrame;

class TaDialog : public QDialog {
    Q_OBJECT
public:
    // Lets the user choose a raw file and runs the dialog on it (works with or without a sensor).
    static void run(QWidget* parent);

    // `thermistors` come from the file's header only (zero without one).
    TaDialog(std::shared_ptr<FileSource> file, const std::string& path,
             const std::array<ThermistorCalibration, 2>& thermistors, QWidget* parent = nullptr);

    void fill_ta(const TaParams& p);
    // Starts from an all-zero record, so that its reserved fields are 0.
    TaParams read_ta() const;
    void process();

    ProcessingFrame* frame() const { return frame_; }
    QComboBox* sensor_version() const { return version_; }
    QComboBox* measurement_channel() const { return channel_; }
    // Sample intake, blank (LED1), blank (LED2), sample (LED1), sample (LED2).
    QLineEdit* state(int i) const { return states_[static_cast<std::size_t>(i)]; }
    QComboBox* trigger() const { return trigger_; }
    // Ct, acid molarity, pKa, e1, e2, e3.
    QLineEdit* real(int i) const { return reals_[static_cast<std::size_t>(i)]; }
    QComboBox* monitoring_led1() const { return monitor1_; }
    QComboBox* monitoring_led2() const { return monitor2_; }

private:
    TaParams params_;
    std::array<ThermistorCalibration, 2> thermistors_;
    ProcessingFrame* frame_;
    QComboBox* version_;
    QComboBox* channel_;
    std::array<QLineEdit*, 5> states_{};
    QComboBox* trigger_;
    std::array<QLineEdit*, 6> reals_{};
    QComboBox* monitor1_;
    QComboBox* monitor2_;
};

}  // namespace rivulet::gui
