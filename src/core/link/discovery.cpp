/*
 * Picks sensors out of the enumerated HID devices by hardware ID, and turns device-change event
 * codes into small kind numbers.
 */
#include "link/discovery.h"

namespace rivulet {

bool hardware_id_matches(const std::vector<std::string>& hardware_ids) {
    if (hardware_ids.empty()) return false;
    const std::string& first = hardware_ids.front();
    for (auto id : kSensorHardwareIds)
        if (first.find(id) != std::string::npos) return true;
    return false;
}

void hid_enumerate_sensors(DeviceProvider& provider, SensorDeviceList& list) {
    for (auto& d : provider.enumerate()) {
        if (d.path.empty() || !hardware_id_matches(d.hardware_ids)) continue;
        list.entries.push_back(SensorDeviceEntry{d.path, 0});
    }
}

// No range check is made: 0x8000 gives 1, 0x8004 gives 5, and codes outside 0x8000..0x8005 give
// values outside 1..6.
int device_change_kind(int event_code) { return event_code - kDeviceArrival + 1; }

}  // namespace rivulet
