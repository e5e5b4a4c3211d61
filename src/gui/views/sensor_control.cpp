/*
 * Builds the "Sensor Control" group and keeps it in step with the sensor. The constructor lays out
 * the widgets, wires the buttons and reads the chemistry configuration once, reporting a failure.
 * load feeds apply, which fills entries_ and the combo, sets the Autostart box from the
 * configuration and then recomputes enabling from flags_ and the entry count. The buttons only
 * emit signals (start_sensor, stop_sensor, refresh_requested), so the host view does the sensor
 * work and calls refresh_view, which re-reads quietly.
 */
#include "gui/views/sensor_control.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QPushButton>
#include <QTimer>

#include "gui/settings/start_states_dialog.h"
#include "gui/ui/dialogs.h"
#include "settings/chemistry.h"

namespace rivulet::gui {

SensorControlGroup::SensorControlGroup(std::shared_ptr<HidLink> link, uint32_t flags, QWidget* parent)
    : QGroupBox(tr("Sensor Control"), parent), link_(std::move(link)), flags_(flags) {
    modes_ = new QComboBox(this);
    modes_->setObjectName(QStringLiteral("start_modes"));
    start_ = new QPushButton(tr("Start"), this);
    start_->setObjectName(QStringLiteral("start_button"));
    stop_ = new QPushButton(tr("Stop"), this);
    stop_->setObjectName(QStringLiteral("stop_button"));
    autostart_ = new QCheckBox(tr("Autostart"), this);
    autostart_->setObjectName(QStringLiteral("autostart"));
    start_->setToolTip(tr("Start Sensor"));
    stop_->setToolTip(tr("Stop Sensor"));
    autostart_->setToolTip(tr("Set sensor to run automatically at power-up"));

    // The combo spans both columns of row 0, Start and Stop share row 1, and Autostart spans both
    // columns of row 2.
    auto* grid = new QGridLayout(this);
    grid->addWidget(modes_, 0, 0, 1, 2);
    grid->addWidget(start_, 1, 0);
    grid->addWidget(stop_, 1, 1);
    grid->addWidget(autostart_, 2, 0, 1, 2);

    connect(start_, &QPushButton::clicked, this, [this] {
        const int i = modes_->currentIndex();
        // An index outside entries_ (-1 when the combo is empty) falls back to state 0, so Start
        // emits a value in every case.
        const int state = i >= 0 && i < static_cast<int>(entries_.size()) ? entries_[static_cast<std::size_t>(i)].state : 0;
        emit start_sensor(state);
    });
    connect(stop_, &QPushButton::clicked, this, [this] { emit stop_sensor(); });
    connect(autostart_, &QCheckBox::clicked, this, &SensorControlGroup::on_autostart);
    // At creation a failed read is reported, and the group is filled from
    // unreadable_chemistry_config() instead.
    load(true);
}

void SensorControlGroup::load(bool report_failure) {
    ChemistryConfig config;
    if (get_chemistry_config(*link_, config) != status::kOk) {
        if (!report_failure) return;
        ui::message(this, "Chemistry", "Unable to get current chemistry from sensor");
        apply(unreadable_chemistry_config());
        return;
    }
    // config_ changes only here, so a later failed read keeps the last good configuration.
    config_ = config;
    apply(config);
    emit chemistry_read(config);
}

void SensorControlGroup::apply(const ChemistryConfig& config) {
    entries_ = start_mode_entries(config);
    modes_->clear();
    // Each combo item carries its entry's state as user data.
    for (const auto& e : entries_) modes_->addItem(QString::fromStdString(e.label), e.state);
    if (!entries_.empty()) modes_->setCurrentIndex(0);
    autostart_->setChecked(autostart_checked(config));
    // Enabling depends on how many entries exist, so it is recomputed after every refill.
    update_enabling();
}

void SensorControlGroup::refresh_view() { load(false); }

void SensorControlGroup::connection_flags(uint32_t flags) {
    flags_ = flags;
    update_enabling();
}

void SensorControlGroup::update_enabling() {
    const SensorControlEnabling e = sensor_control_enabling(flags_, entries_.size());
    modes_->setEnabled(e.start_mode);
    start_->setEnabled(e.start);
    stop_->setEnabled(e.stop);
    autostart_->setEnabled(e.autostart);
}

void SensorControlGroup::on_autostart() {
    // The box shows what the sensor holds, not the click: the dialog decides, then the view re-reads.
    autostart_->setChecked(!autostart_->isChecked());
    StartStatesDialog::run(this, link_, true);
    QTimer::singleShot(0, this, [this] { emit refresh_requested(); });
}

}  // namespace rivulet::gui
