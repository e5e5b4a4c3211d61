#pragma once
// "State Machine Definition": the state table listed in state order or as a dry run from a chosen
// state, with the summary file writer.
#include <QDialog>
#include <span>
#include <vector>

#include "statemachine/listing.h"
#include "statemachine/state_record.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;

namespace rivulet::ui {
class RowModel;
}

namespace rivulet::gui {

class DefinitionWindow : public QDialog {
    Q_OBJECT
public:
    // A copy of `states` (state 0 first, at least one) is listed; nothing here changes the table.
    DefinitionWindow(std::span<const StateRecord> states, QWidget* parent = nullptr);

    void fill_controls(const DefinitionControls& c);
    DefinitionControls read_controls() const;

    // "Go": the listing from scratch, then a dry run's end message.
    void go();
    void save_summary();

    const Listing& listing() const { return listing_; }

private:
    void mode_changed();
    void update_enabling();
    void apply_widths();
    unsigned last_index() const { return static_cast<unsigned>(states_.size() - 1); }

    std::vector<StateRecord> states_;
    Listing listing_;
    ui::RowModel* model_;
    QTableView* list_;
    QComboBox* mode_;
    QLabel* start_label_;
    QLineEdit* start_;
    QCheckBox* timeout_check_;
    QLineEdit* timeout_;
    QCheckBox* simulate_depth_;
    QCheckBox* shrink_;
    QPushButton* go_;
    QPushButton* save_;
};

}  // namespace rivulet::gui
