#pragma once
// The "Sensor Control" group every output view carries: the start-mode list, Start, Stop and
// Autostart. One composed widget; views embed it.
#include <QGroupBox>
#include <memory>
#include <optional>
#include <vector>

#include "link/hid_link.h"
#include "monitor/sensor_control.h"

class QCheckBox;
class QComboBox;
class QPushButton;

namespace rivulet::gui {

class SensorControlGroup : public QGroupBox {
    Q_OBJECT
public:
    SensorControlGroup(std::shared_ptr<HidLink> link, uint32_t flags, QWidget* parent = nullptr);

    // Re-reads the chemistry configuration (quietly: a failure changes nothing).
    void refresh_view();
    void connection_flags(uint32_t flags);

    const std::vector<StartStateEntry>& entries() const { return entries_; }
    // The chemistry configuration of the last successful read; none when the first read failed.
    const std::optional<ChemistryConfig>& config() const { return config_; }

signals:
    void start_sensor(int state);
    void stop_sensor();
    // Asked to re-read what the view shows (after the start-states dialog closed).
    void refresh_requested();
    // A read of the chemistry configuration succeeded (at creation and on refresh_view).
    void chemistry_read(const rivulet::ChemistryConfig& config);

private:
    void load(bool report_failure);
    void apply(const ChemistryConfig& config);
    void update_enabling();
    void on_autostart();

    std::shared_ptr<HidLink> link_;
    uint32_t flags_;
    std::vector<StartStateEntry> entries_;
    std::optional<ChemistryConfig> config_;
    QComboBox* modes_;
    QPushButton* start_;
    QPushButton* stop_;
    QCheckBox* autostart_;
};

}  // namespace rivulet::gui
