/*
 * Lets the user view and change the sensor's platform defaults. run loads the block through the
 * link, with failures reported by a Messages object tied to the parent, and builds the dialog only
 * when a block comes back. The constructor builds a form of line edits plus a direction combo,
 * then fills it from platform_fill_controls. Save reads every control back into a
 * PlatformControls, passes it to platform_save, and refills the form from what that returns, so
 * the boxes show the values as saved.
 */
#include "gui/settings/platform_dialog.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "gui/ui/dialogs.h"

namespace rivulet::gui {

void PlatformDefaultsDialog::run(QWidget* parent, const std::shared_ptr<HidLink>& link) {
    ui::Messages msgs(parent);
    const auto defaults = platform_load(*link, msgs);
    if (!defaults) return;
    PlatformDefaultsDialog dialog(link, *defaults, parent);
    ui::run_dialog(dialog);
}

PlatformDefaultsDialog::PlatformDefaultsDialog(std::shared_ptr<HidLink> link, const PlatformDefaults& defaults,
                                               QWidget* parent)
    : QDialog(parent), link_(std::move(link)) {
    namespace t = platform_text;
    setWindowTitle(QString::fromLatin1(t::kTitle));
    auto* form = new QFormLayout;
    // The lambda captures the form by reference and adds one row per call, so rows appear in the
    // order of the calls below. The direction combo is added by hand between depth and time
    // offset.
    auto edit = [&](const char* name, const char* caption, const char* tip) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QString::fromLatin1(name));
        e->setToolTip(QString::fromLatin1(tip));
        form->addRow(ui::qs(caption), e);
        return e;
    };
    dive_ = edit("dive", t::kDive, t::kDiveTip);
    salinity_ = edit("salinity", t::kSalinity, t::kSalinityTip);
    temperature_ = edit("temperature", t::kTemperature, t::kTemperatureTip);
    oxygen_ = edit("oxygen", t::kOxygen, t::kOxygenTip);
    depth_ = edit("depth", t::kDepth, t::kDepthTip);
    direction_ = new QComboBox(this);
    direction_->setObjectName(QStringLiteral("direction"));
    direction_->setToolTip(QString::fromLatin1(t::kDirectionTip));
    // Each item's data holds the choice's value, and fill and read use that value rather than the
    // position.
    for (const DirectionChoice& c : kDirectionChoices) direction_->addItem(QString::fromLatin1(c.text), c.value);
    form->addRow(QString::fromLatin1(t::kDirection), direction_);
    time_offset_ = edit("time_offset", t::kTimeOffset, t::kTimeOffsetTip);
    p1_ = edit("p1", t::kP1, t::kParameterTip);
    p2_ = edit("p2", t::kP2, t::kParameterTip);
    p3_ = edit("p3", t::kP3, t::kParameterTip);
    save_ = new QPushButton(tr("Save"), this);
    save_->setObjectName(QStringLiteral("save_button"));
    save_->setDefault(true);

    auto* v = new QVBoxLayout(this);
    v->addLayout(form);
    v->addWidget(save_, 0, Qt::AlignRight);
    connect(save_, &QPushButton::clicked, this, &PlatformDefaultsDialog::save);
    fill_platform(platform_fill_controls(defaults));
}

void PlatformDefaultsDialog::fill_platform(const PlatformControls& c) {
    dive_->setText(ui::qs(c.dive));
    salinity_->setText(ui::qs(c.salinity));
    temperature_->setText(ui::qs(c.temperature));
    oxygen_->setText(ui::qs(c.oxygen));
    depth_->setText(ui::qs(c.depth));
    // findData gives -1 for a value that is not among the choices. std::max turns that into index
    // 0, so an unlisted value such as 9 shows the first choice.
    direction_->setCurrentIndex(std::max(0, direction_->findData(c.direction)));
    time_offset_->setText(ui::qs(c.time_offset));
    p1_->setText(ui::qs(c.p1));
    p2_->setText(ui::qs(c.p2));
    p3_->setText(ui::qs(c.p3));
}

PlatformControls PlatformDefaultsDialog::read_platform() const {
    PlatformControls c;
    c.dive = ui::latin1(dive_->text());
    c.salinity = ui::latin1(salinity_->text());
    c.temperature = ui::latin1(temperature_->text());
    c.oxygen = ui::latin1(oxygen_->text());
    c.depth = ui::latin1(depth_->text());
    const int i = direction_->currentIndex();
    // currentIndex is negative only when no item is current. In that case kDirectionUnknown is
    // sent. Otherwise the stored value is narrowed to 8 bits.
    c.direction = i >= 0 ? static_cast<uint8_t>(direction_->itemData(i).toUInt()) : uint8_t{kDirectionUnknown};
    c.time_offset = ui::latin1(time_offset_->text());
    c.p1 = ui::latin1(p1_->text());
    c.p2 = ui::latin1(p2_->text());
    c.p3 = ui::latin1(p3_->text());
    return c;
}

void PlatformDefaultsDialog::save() {
    ui::Messages msgs(this);
    // When platform_save returns nothing, the form keeps what the user typed so it can be
    // corrected and saved again.
    if (const auto refilled = platform_save(*link_, msgs, read_platform())) fill_platform(*refilled);
}

}  // namespace rivulet::gui
