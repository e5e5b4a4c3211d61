/*
 * Two modal dialogs for the state machine editor, each opened through a static ask that builds it,
 * runs it and returns a result only on acceptance. The goto dialog rechecks its digit-only text
 * against the last state index on every edit; goto_state_check decides both the red mark and
 * whether OK is enabled. The paste dialog is filled from the previous options via
 * paste_dialog_initial and read back as PasteOptions. Its part boxes are enabled only when
 * paste_part_boxes_enabled allows it for the chosen radio.
 */
#include "gui/statemachine/editor_dialogs.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "gui/ui/dialogs.h"
#include "gui/ui/widgets.h"

namespace rivulet::gui {

std::optional<std::string> GotoStateDialog::ask(QWidget* parent, unsigned last_index) {
    GotoStateDialog dialog(last_index, parent);
    // Any result other than Accepted, such as closing the window, yields nullopt.
    if (ui::run_dialog(dialog) != QDialog::Accepted) return std::nullopt;
    // The text is returned unparsed, and it may be empty because the validator allows zero digits.
    return ui::latin1(dialog.number_->text());
}

GotoStateDialog::GotoStateDialog(unsigned last_index, QWidget* parent) : QDialog(parent), last_index_(last_index) {
    setWindowTitle(tr("Go to state..."));
    number_ = new QLineEdit(QStringLiteral("0"), this);
    number_->setObjectName(QStringLiteral("number"));
    number_->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,10}")), number_));
    number_->setMaximumWidth(90);
    ok_ = new QPushButton(tr("OK"), this);
    ok_->setObjectName(QStringLiteral("ok_button"));
    ok_->setDefault(true);
    auto* row = new QHBoxLayout(this);
    row->addWidget(new QLabel(tr("Go to state:"), this));
    row->addWidget(number_);
    row->addWidget(ok_);
    connect(number_, &QLineEdit::textChanged, this, &GotoStateDialog::check);
    // OK accepts the dialog. check keeps it disabled while goto_state_check rejects the number.
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
    // The initial 0 is selected, so typing replaces it.
    number_->selectAll();
    // Runs once here so the red mark and OK state match the initial text.
    check();
}

void GotoStateDialog::check() {
    const GotoStateCheck c = goto_state_check(ui::latin1(number_->text()), last_index_);
    ui::set_red(number_, c.red);
    ok_->setEnabled(c.ok_enabled);
}

std::optional<PasteOptions> PasteOptionsDialog::ask(QWidget* parent, const PasteOptions& last) {
    PasteOptionsDialog dialog(last, parent);
    if (ui::run_dialog(dialog) != QDialog::Accepted) return std::nullopt;
    return dialog.read_options();
}

PasteOptionsDialog::PasteOptionsDialog(const PasteOptions& last, QWidget* parent) : QDialog(parent) {
    setWindowTitle(tr("Paste options"));
    auto* where = new QGroupBox(tr("Paste"), this);
    before_ = new QRadioButton(tr("Insert Before Current State"), where);
    after_ = new QRadioButton(tr("Insert After Current State"), where);
    overwrite_ = new QRadioButton(tr("Overwrite Current State"), where);
    auto* where_layout = new QVBoxLayout(where);
    for (QRadioButton* r : {before_, after_, overwrite_}) {
        where_layout->addWidget(r);
        // Each toggle reruns update_boxes, which reads the choice back from the buttons rather
        // than from the signal.
        connect(r, &QRadioButton::toggled, this, &PasteOptionsDialog::update_boxes);
    }
    auto* parts = new QGroupBox(tr("Parts"), this);
    valves_ = new QCheckBox(tr("Paste Valve Settings"), parts);
    valves_->setObjectName(QStringLiteral("valves"));
    pump_ = new QCheckBox(tr("Paste Pump Settings"), parts);
    pump_->setObjectName(QStringLiteral("pump"));
    everything_else_ = new QCheckBox(tr("Paste Everything Else"), parts);
    everything_else_->setObjectName(QStringLiteral("everything_else"));
    auto* parts_layout = new QVBoxLayout(parts);
    for (QCheckBox* b : {valves_, pump_, everything_else_}) parts_layout->addWidget(b);

    auto* buttons = new QDialogButtonBox(this);
    ok_ = buttons->addButton(QDialogButtonBox::Ok);
    ok_->setObjectName(QStringLiteral("ok_button"));
    cancel_ = buttons->addButton(QDialogButtonBox::Cancel);
    cancel_->setObjectName(QStringLiteral("cancel_button"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* v = new QVBoxLayout(this);
    auto* h = new QHBoxLayout;
    h->addWidget(where);
    h->addWidget(parts);
    v->addLayout(h);
    v->addWidget(buttons);
    // Filled last, after every widget and connection exists, so update_boxes sees complete
    // controls.
    fill_options(paste_dialog_initial(last));
}

// Maps a choice to its radio button. Overwrite, and any value outside the listed cases, falls
// through to the overwrite button.
QRadioButton* PasteOptionsDialog::choice(PasteChoice c) const {
    switch (c) {
        case PasteChoice::InsertBefore: return before_;
        case PasteChoice::InsertAfter: return after_;
        case PasteChoice::Overwrite: break;
    }
    return overwrite_;
}

void PasteOptionsDialog::fill_options(const PasteOptions& o) {
    // Checking one radio unchecks the others, because they share the group box as parent and radio
    // buttons are auto-exclusive.
    choice(o.choice)->setChecked(true);
    valves_->setChecked(o.valves);
    pump_->setChecked(o.pump);
    everything_else_->setChecked(o.everything_else);
    update_boxes();
}

PasteOptions PasteOptionsDialog::read_options() const {
    PasteOptions o;
    // After is tested first, then Overwrite. With Before checked, or no button checked, the result
    // is InsertBefore.
    o.choice = after_->isChecked()       ? PasteChoice::InsertAfter
               : overwrite_->isChecked() ? PasteChoice::Overwrite
                                         : PasteChoice::InsertBefore;
    o.valves = valves_->isChecked();
    o.pump = pump_->isChecked();
    o.everything_else = everything_else_->isChecked();
    return o;
}

void PasteOptionsDialog::update_boxes() {
    // The three boxes are enabled or disabled together. A disabled box keeps its tick, and
    // read_options still reads it.
    const bool on = paste_part_boxes_enabled(read_options().choice);
    for (QCheckBox* b : {valves_, pump_, everything_else_}) b->setEnabled(on);
}

}  // namespace rivulet::gui
