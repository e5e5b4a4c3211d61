#pragma once
// "State Machine Start States": the seven start states of the chemistry configuration.
#include <QDialog>
#include <array>
#include <memory>

#include "link/hid_link.h"
#include "settings/start_states.h"

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace rivulet::gui {

class StartStatesDialog : public QDialog {
    Q_OBJECT
public:
    // Opens the dialog (with `toggle`, automatic start is switched on or off first) and returns 1
    // when, at closing, the automatic deployment start state is set, else 0.
    static int run(QWidget* parent, const std::shared_ptr<HidLink>& link, bool toggle);

    StartStatesDialog(std::shared_ptr<HidLink> link, StartStatesSession session, QWidget* parent = nullptr);

    void fill_start_states(const ChemistryConfig& config);
    std::array<StartStateEdit, 7> read_start_states() const;
    int result_value() const { return start_states_result(session_.config); }

    void save();

private:
    void update_rows();

    std::shared_ptr<HidLink> link_;
    StartStatesSession session_;
    std::array<QCheckBox*, 7> boxes_{};
    std::array<QLineEdit*, 7> edits_{};
    QPushButton* save_;
};

// "Configure Sensor Identification": the sensor's name and serial number.
class IdentificationDialog : public QDialog {
    Q_OBJECT
public:
    static void run(QWidget* parent, const std::shared_ptr<HidLink>& link);

    IdentificationDialog(std::shared_ptr<HidLink> link, const IdentityRecord& identity, QWidget* parent = nullptr);
    void fill_identity(const IdentityRecord& identity);
    void save();

private:
    void update_rules();

    std::shared_ptr<HidLink> link_;
    QLineEdit* name_;
    QLineEdit* serial_;
    QPushButton* save_;
};

}  // namespace rivulet::gui
