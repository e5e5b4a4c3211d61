/*
 * Builds and runs the Factory Settings dialog on top of a `FactoryState` read over the HID link.
 * `run` loads that state and constructs the dialog only when the load succeeds; the dialog keeps
 * its own copy in `state_`. The constructor lays out groups for the password, the FLASH identity,
 * the FRAM block, the driver board block and the bootloader upgrade, then fills the groups from
 * `state_`. Each Save button hands the parsed fields and `state_` to a save function. It then
 * refills its own group from `state_`, whatever that call did. Every password change re-runs
 * `factory_enabling`, so what is editable always follows the text currently typed.
 */
#include "gui/app/factory_dialog.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "gui/app/upgrade_dialog.h"
#include "gui/ui/dialogs.h"

namespace rivulet::gui {

namespace {
// The validator accepts from zero to ten ASCII digits, so an empty field is allowed while typing.
// It is parented to the edit, so it is deleted together with it.
QLineEdit* digits_edit(QWidget* parent) {
    auto* e = new QLineEdit(parent);
    e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,10}")), e));
    return e;
}
// The field's text goes to `factory_field_value` as a `std::string`; an empty field reaches it as
// an empty string.
uint32_t field(const QLineEdit* e) { return factory_field_value(e->text().toStdString()); }
}  // namespace

// When `load_factory_settings` returns nothing, no dialog is built; reporting the failure goes
// through `msgs`. The dialog is a local object, so it exists only for the duration of
// `run_dialog`.
void FactoryDialog::run(QWidget* parent, const std::shared_ptr<HidLink>& link) {
    ui::Messages msgs(parent);
    auto state = load_factory_settings(*link, msgs);
    if (!state) return;
    FactoryDialog dialog(link, *state, parent);
    ui::run_dialog(dialog);
}

FactoryDialog::FactoryDialog(std::shared_ptr<HidLink> link, FactoryState state, QWidget* parent)
    : QDialog(parent), link_(std::move(link)), state_(std::move(state)) {
    setWindowTitle(tr("Factory Settings"));

    auto* access = new QGroupBox(tr("Access Control"), this);
    password_ = new QLineEdit(access);
    password_->setObjectName(QStringLiteral("password"));
    password_->setEchoMode(QLineEdit::Password);
    // Keeps typed passwords within `kPasswordMaxLength` characters, the limit the password rule is
    // compared against.
    password_->setMaxLength(static_cast<int>(kPasswordMaxLength));
    (new QFormLayout(access))->addRow(tr("Maintenance Password"), password_);

    auto* flash = new QGroupBox(tr("Processing Board (FLASH)"), this);
    name_ = new QLineEdit(flash);
    name_->setObjectName(QStringLiteral("name"));
    // Limits the name to the record's fixed name length; on save it is converted with `ui::latin1`
    // before reaching the identity record.
    name_->setMaxLength(static_cast<int>(IdentityRecord::kNameLength));
    sensor_serial_ = digits_edit(flash);
    sensor_serial_->setObjectName(QStringLiteral("sensor_serial"));
    board_serial_ = digits_edit(flash);
    board_serial_->setObjectName(QStringLiteral("board_serial"));
    save_flash_ = new QPushButton(tr("Save"), flash);
    save_flash_->setObjectName(QStringLiteral("save_flash"));
    auto* flash_form = new QFormLayout(flash);
    flash_form->addRow(tr("Sensor Name"), name_);
    flash_form->addRow(tr("Sensor Serial Number"), sensor_serial_);
    flash_form->addRow(tr("Processing Board Serial Number"), board_serial_);
    flash_form->addRow(QString(), save_flash_);

    auto* fram = new QGroupBox(tr("Processing Board (FRAM)"), this);
    fram_serial_ = digits_edit(fram);
    fram_serial_->setObjectName(QStringLiteral("fram_serial"));
    // Read-only: this value is never typed here, so FRAM Save sends back the serial that was read.
    fram_serial_->setReadOnly(true);
    stroke_meter_ = digits_edit(fram);
    stroke_meter_->setObjectName(QStringLiteral("stroke_meter"));
    // The meter is read-only too; its only change is the reset button, which sets the text to "0",
    // so Save writes either the value read or zero.
    stroke_meter_->setReadOnly(true);
    reset_meter_ = new QPushButton(tr("0"), fram);
    reset_meter_->setObjectName(QStringLiteral("reset_meter"));
    reset_meter_->setToolTip(tr("Reset Pump Stroke Meter To Zero"));
    reset_meter_->setFixedWidth(28);
    save_fram_ = new QPushButton(tr("Save"), fram);
    save_fram_->setObjectName(QStringLiteral("save_fram"));
    auto* meter_row = new QHBoxLayout;
    meter_row->addWidget(stroke_meter_, 1);
    meter_row->addWidget(reset_meter_);
    auto* fram_form = new QFormLayout(fram);
    fram_form->addRow(tr("Processing Board Serial Number (obsolete)"), fram_serial_);
    fram_form->addRow(tr("Pump Stroke Meter"), meter_row);
    fram_form->addRow(QString(), save_fram_);

    auto* nvram = new QGroupBox(tr("Driver Board (NVRAM)"), this);
    driver_serial_ = digits_edit(nvram);
    driver_serial_->setObjectName(QStringLiteral("driver_serial"));
    save_driver_ = new QPushButton(tr("Save"), nvram);
    save_driver_->setObjectName(QStringLiteral("save_driver"));
    auto* nvram_form = new QFormLayout(nvram);
    nvram_form->addRow(tr("Driver Board Serial Number"), driver_serial_);
    nvram_form->addRow(QString(), save_driver_);

    auto* boot = new QGroupBox(tr("Bootloader"), this);
    upgrade_ = new QPushButton(tr("Upgrade..."), boot);
    upgrade_->setObjectName(QStringLiteral("upgrade"));
    (new QVBoxLayout(boot))->addWidget(upgrade_);

    auto* close = new QPushButton(tr("Cancel"), this);
    auto* v = new QVBoxLayout(this);
    // The five groups are stacked top to bottom, and Cancel is right-aligned beneath them and
    // rejects the dialog.
    for (QWidget* w : {static_cast<QWidget*>(access), static_cast<QWidget*>(flash), static_cast<QWidget*>(fram),
                       static_cast<QWidget*>(nvram), static_cast<QWidget*>(boot)})
        v->addWidget(w);
    v->addWidget(close, 0, Qt::AlignRight);

    // Letters are turned into lower case as they are typed.
    connect(password_, &QLineEdit::textEdited, this, [this](const QString& text) {
        // `textEdited` fires only for user edits, not for `setText`, so this lambda does not
        // re-enter. Because `setText` moves the cursor to the end, the position taken beforehand
        // is restored.
        const QString lower = text.toLower();
        if (lower != text) {
            const int pos = password_->cursorPosition();
            password_->setText(lower);
            password_->setCursorPosition(pos);
        }
    });
    // `textChanged` does fire for the `setText` above, so the rule is re-run on the lower-cased
    // text as well as on the raw edit.
    connect(password_, &QLineEdit::textChanged, this, &FactoryDialog::apply_password_rule);
    connect(reset_meter_, &QPushButton::clicked, this, [this] { stroke_meter_->setText(QStringLiteral("0")); });
    connect(save_flash_, &QPushButton::clicked, this, [this] {
        ui::Messages msgs(this);
        // `state_` is passed along with the three parsed fields, and the group is refilled from
        // `state_.identity` right after, even if the save reported a failure.
        save_factory_flash(*link_, msgs, state_, ui::latin1(name_->text()), field(sensor_serial_), field(board_serial_));
        fill_flash(state_.identity);
    });
    connect(save_fram_, &QPushButton::clicked, this, [this] {
        ui::Messages msgs(this);
        save_factory_fram(*link_, msgs, state_, field(fram_serial_), field(stroke_meter_));
        fill_fram(state_.fram);
    });
    connect(save_driver_, &QPushButton::clicked, this, [this] {
        ui::Messages msgs(this);
        save_factory_driver_board(*link_, msgs, state_, field(driver_serial_));
        fill_driver_board(state_.driver_board);
    });
    // 2 (the application runs): a bootloader upgrade.
    connect(upgrade_, &QPushButton::clicked, this, [this] { run_upgrade_dialog(this, link_, state_.info.running_program); });
    connect(close, &QPushButton::clicked, this, &QDialog::reject);

    // FRAM and driver board fields are filled only when those blocks are present, otherwise they
    // stay empty. The rule runs last, so enabling is computed once every field holds its initial
    // text.
    fill_flash(state_.identity);
    if (state_.fram_present) fill_fram(state_.fram);
    if (state_.driver_board_present) fill_driver_board(state_.driver_board);
    apply_password_rule();
}

void FactoryDialog::fill_flash(const IdentityRecord& identity) {
    name_->setText(ui::qs(identity.name_text()));
    sensor_serial_->setText(QString::number(identity.sensor_serial));
    board_serial_->setText(QString::number(identity.board_serial));
}

void FactoryDialog::fill_fram(const FramFactoryBlock& fram) {
    fram_serial_->setText(QString::number(fram.board_serial));
    stroke_meter_->setText(QString::number(fram.pump_stroke_meter));
}

void FactoryDialog::fill_driver_board(const DriverBoardBlock& block) {
    driver_serial_->setText(QString::number(block.board_serial));
}

void FactoryDialog::apply_password_rule() {
    // `factory_enabling` derives four flags from `state_` and the password, and each flag enables
    // or disables one whole group. The password field itself is never disabled, so access can
    // always be re-entered.
    const FactoryEnabling e = factory_enabling(state_, password_->text().toStdString());
    for (QWidget* w : {static_cast<QWidget*>(name_), static_cast<QWidget*>(sensor_serial_),
                       static_cast<QWidget*>(board_serial_), static_cast<QWidget*>(save_flash_)})
        w->setEnabled(e.flash);
    for (QWidget* w : {static_cast<QWidget*>(fram_serial_), static_cast<QWidget*>(stroke_meter_),
                       static_cast<QWidget*>(reset_meter_), static_cast<QWidget*>(save_fram_)})
        w->setEnabled(e.fram);
    driver_serial_->setEnabled(e.driver_board);
    save_driver_->setEnabled(e.driver_board);
    upgrade_->setEnabled(e.upgrade);
}

}  // namespace rivulet::gui
