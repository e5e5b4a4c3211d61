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
    ui::RowModel* model() const { return model_; }
    QTableView* list() const { return list_; }
    QComboBox* mode() const { return mode_; }
    QLineEdit* start_edit() const { return start_; }
    QLabel* start_label() const { return start_label_; }
    QCheckBox* timeout_check() const { return timeout_check_; }
    QLineEdit* timeout_edit() const { return timeout_; }
    QCheckBox* simulate_depth() const { return simulate_depth_; }
    QCheckBox* shrink() const { return shrink_; }
    QPushButton* go_button() const { return go_; }
    QPushButton* save_button() const { return save_; }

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
