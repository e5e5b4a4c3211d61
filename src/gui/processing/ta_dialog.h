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
