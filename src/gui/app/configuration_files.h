#pragma once
// File > "Save Sensor Configuration..." and "Load Sensor Configuration...": the connected sensor's
// whole configuration to a JSON file and back. The sensor is read and written on a worker thread
// while a progress window (with Stop) keeps the program responsive.
#include <memory>
#include <optional>

#include "config/configuration.h"
#include "link/hid_link.h"

class QWidget;

namespace rivulet::gui {

inline constexpr const char* kSaveConfigurationTitle = "Save Sensor Configuration";
inline constexpr const char* kLoadConfigurationTitle = "Load Sensor Configuration";

// Reads every block, then asks for a file (default name "<sensor name>_<serial>.json") and writes
// it. Blocks that could not be read are named first, with the choice to save without them.
void save_sensor_configuration(QWidget* parent, const std::shared_ptr<HidLink>& link);

// Asks for a file, checks it (a bad file or one for another device or chemistry type is refused
// with a message), reads the sensor, shows the changes with "Write" and "Cancel", writes the blocks
// that differ, and says what was written and what not. The write's result, or nullopt when nothing
// was attempted; its `state_table` tells whether the sensor was left with part of a state table.
std::optional<ConfigurationWrite> load_sensor_configuration(QWidget* parent, const std::shared_ptr<HidLink>& link);

}  // namespace rivulet::gui
