#pragma once
// The two small dialogs of the state machine editor: "Go to state..." and "Paste options".
#include <QDialog>
#include <optional>
#include <string>

#include "statemachine/editor.h"

class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace rivulet::gui {

// "Go to state...": a number field, drawn red with OK disabled while it exceeds the last index.
class GotoStateDialog : public QDialog {
    Q_OBJECT
public:
    // The text OK was pressed with, or nullopt when the dialog was closed any other way.
    static std::optional<std::string> ask(QWidget* parent, unsigned last_index);

    GotoStateDialog(unsigned last_index, QWidget* parent = nullptr);

private:
    void check();

    unsigned last_index_;
    QLineEdit* number_;
    QPushButton* ok_;
};

// "Paste options": where to paste and, for an overwrite, which parts.
class PasteOptionsDialog : public QDialog {
    Q_OBJECT
public:
    // The options OK was pressed with, or nullopt for Cancel (no paste).
    static std::optional<PasteOptions> ask(QWidget* parent, const PasteOptions& last);

    PasteOptionsDialog(const PasteOptions& last, QWidget* parent = nullptr);
    void fill_options(const PasteOptions& o);
    PasteOptions read_options() const;

    QRadioButton* choice(PasteChoice c) const;

private:
    void update_boxes();

    QRadioButton* before_;
    QRadioButton* after_;
    QRadioButton* overwrite_;
    QCheckBox* valves_;
    QCheckBox* pump_;
    QCheckBox* everything_else_;
    QPushButton* ok_;
    QPushButton* cancel_;
};

}  // namespace rivulet::gui
