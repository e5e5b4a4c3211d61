/*
 * Two settings dialogs that work over the HID link. StartStatesDialog shows one checkbox and one
 * digits-only edit per start-state row, filled from the chemistry configuration held in its
 * session. Every click or edit recomputes which edits are enabled and which are red, and Save
 * hands the rows to save_start_states, closing with result_value() when that succeeds.
 * IdentificationDialog edits the sensor name and serial number and enables Save only while both
 * pass their checks. Each static run() first reads from the sensor through the link, and when that
 * read yields nothing it returns without opening a dialog.
 */
#include "gui/settings/start_states_dialog.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "gui/ui/dialogs.h"
#include "gui/ui/widgets.h"

namespace rivulet::gui {

namespace {
// Accepts zero to ten decimal digits, so an empty field passes and a ten-digit value can exceed
// the 32-bit range; the readers clamp or validate after reading.
QValidator* digits_only(QObject* parent) {
    return new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,10}")), parent);
}
}  // namespace

int StartStatesDialog::run(QWidget* parent, const std::shared_ptr<HidLink>& link, bool toggle) {
    ui::Messages msgs(parent);
    auto session = open_start_states(*link, msgs, toggle);
    // With no session the dialog never opens and run reports 0.
    if (!session) return 0;
    StartStatesDialog dialog(link, *session, parent);
    ui::run_dialog(dialog);
    // The result is computed from the session's configuration rather than from the dialog's exec
    // code.
    return dialog.result_value();
}

StartStatesDialog::StartStatesDialog(std::shared_ptr<HidLink> link, StartStatesSession session, QWidget* parent)
    : QDialog(parent), link_(std::move(link)), session_(std::move(session)) {
    setWindowTitle(tr("State Machine Start States"));
    auto* grid = new QGridLayout;
    for (std::size_t i = 0; i < kStartStateRows.size(); ++i) {
        boxes_[i] = new QCheckBox(QString::fromLatin1(kStartStateRows[i].caption), this);
        edits_[i] = new QLineEdit(this);
        boxes_[i]->setObjectName(QStringLiteral("row_box_%1").arg(i));
        edits_[i]->setObjectName(QStringLiteral("row_edit_%1").arg(i));
        edits_[i]->setValidator(digits_only(edits_[i]));
        edits_[i]->setMaximumWidth(80);
        grid->addWidget(boxes_[i], static_cast<int>(i), 0);
        grid->addWidget(edits_[i], static_cast<int>(i), 1);
        // clicked fires only on user clicks, not on setChecked, so fill_start_states calls
        // update_rows itself after ticking the boxes.
        connect(boxes_[i], &QCheckBox::clicked, this, &StartStatesDialog::update_rows);
        connect(edits_[i], &QLineEdit::textChanged, this, &StartStatesDialog::update_rows);
    }
    save_ = new QPushButton(tr("Save"), this);
    save_->setObjectName(QStringLiteral("save_button"));
    save_->setDefault(true);
    connect(save_, &QPushButton::clicked, this, &StartStatesDialog::save);
    auto* v = new QVBoxLayout(this);
    v->addLayout(grid);
    v->addWidget(save_, 0, Qt::AlignRight);
    fill_start_states(session_.config);
}

void StartStatesDialog::fill_start_states(const ChemistryConfig& config) {
    for (std::size_t i = 0; i < kStartStateRows.size(); ++i) {
        // Rows map to configuration bytes by their byte field less 7, so a row whose byte is 7
        // reads start_state_byte(0); start_state_edit turns that byte into the ticked flag and the
        // value shown.
        const StartStateEdit e = start_state_edit(config.start_state_byte(kStartStateRows[i].byte - 7));
        boxes_[i]->setChecked(e.ticked);
        // setText emits textChanged, so update_rows already runs once per row here while later
        // rows still hold old values; the final call below settles every row.
        edits_[i]->setText(QString::number(e.value));
    }
    update_rows();
}

std::array<StartStateEdit, 7> StartStatesDialog::read_start_states() const {
    std::array<StartStateEdit, 7> rows;
    for (std::size_t i = 0; i < rows.size(); ++i)
        rows[i] = {boxes_[i]->isChecked(),
                   static_cast<uint32_t>(std::min<uint64_t>(ui::read_unsigned(edits_[i]->text()), UINT32_MAX))};
    return rows;
}

void StartStatesDialog::update_rows() {
    const auto rows = read_start_states();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // An unticked row's number stays visible but can't be edited; start_state_red judges each
        // row together with the session.
        edits_[i]->setEnabled(rows[i].ticked);
        ui::set_red(edits_[i], start_state_red(session_, rows[i]));
    }
}

void StartStatesDialog::save() {
    ui::Messages msgs(this);
    // On a failed save the dialog stays open with the user's entries; on success it closes with
    // result_value() as its exec code.
    if (save_start_states(*link_, msgs, session_, read_start_states())) done(result_value());
}

void IdentificationDialog::run(QWidget* parent, const std::shared_ptr<HidLink>& link) {
    ui::Messages msgs(parent);
    auto identity = open_identification(*link, msgs);
    if (!identity) return;
    IdentificationDialog dialog(link, *identity, parent);
    ui::run_dialog(dialog);
}

IdentificationDialog::IdentificationDialog(std::shared_ptr<HidLink> link, const IdentityRecord& identity,
                                           QWidget* parent)
    : QDialog(parent), link_(std::move(link)) {
    setWindowTitle(tr("Configure Sensor Identification"));
    name_ = new QLineEdit(this);
    name_->setObjectName(QStringLiteral("name_edit"));
    name_->setToolTip(tr("Sensor name to display in Connect view"));
    // Room for a whole name, which also leaves the window wide enough to show its title.
    name_->setMinimumWidth(name_->fontMetrics().averageCharWidth() * 40);
    serial_ = new QLineEdit(this);
    serial_->setObjectName(QStringLiteral("serial_edit"));
    serial_->setValidator(digits_only(serial_));
    serial_->setToolTip(tr("Sensor serial number (engraved on microfluidic chip)"));
    save_ = new QPushButton(tr("Save"), this);
    save_->setObjectName(QStringLiteral("save_button"));
    save_->setDefault(true);
    auto* form = new QFormLayout;
    form->addRow(tr("Name"), name_);
    form->addRow(tr("Serial Number"), serial_);
    auto* v = new QVBoxLayout(this);
    v->addLayout(form);
    v->addWidget(save_, 0, Qt::AlignRight);
    connect(name_, &QLineEdit::textChanged, this, &IdentificationDialog::update_rules);
    connect(serial_, &QLineEdit::textChanged, this, &IdentificationDialog::update_rules);
    connect(save_, &QPushButton::clicked, this, &IdentificationDialog::save);
    fill_identity(identity);
}

void IdentificationDialog::fill_identity(const IdentityRecord& identity) {
    name_->setText(ui::qs(identity.name_text()));
    serial_->setText(QString::number(identity.sensor_serial));
    update_rules();
}

void IdentificationDialog::update_rules() {
    // The name is checked in the ui::latin1 form that save() sends, and the serial as the same
    // read_unsigned number save() sends, so what passes here is what gets saved.
    const bool name_ok = identification_name_valid(ui::latin1(name_->text()));
    const bool serial_ok = identification_serial_valid(ui::read_unsigned(serial_->text()));
    ui::set_red(name_, !name_ok);
    ui::set_red(serial_, !serial_ok);
    // Save can be clicked only while both fields pass.
    save_->setEnabled(name_ok && serial_ok);
}

void IdentificationDialog::save() {
    ui::Messages msgs(this);
    IdentityRecord back;
    save_identification(*link_, msgs, ui::latin1(name_->text()), ui::read_unsigned(serial_->text()), &back);
    accept();
}

}  // namespace rivulet::gui
