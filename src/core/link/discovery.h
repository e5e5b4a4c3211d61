#pragma once
// Finding candidate sensors among the HID devices present.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "link/device.h"

namespace rivulet {

struct SensorDeviceEntry {
    std::string path;
    int32_t mode = 0;  // running program byte once probed: 1 bootloader, anything else firmware
};

struct SensorDeviceList {
    std::vector<SensorDeviceEntry> entries;
    std::size_t count() const { return entries.size(); }
};

// The vendor/product substrings that mark a sensor, searched in this order in the first
// hardware-ID string only, case-sensitively.
inline constexpr std::array<std::string_view, 7> kSensorHardwareIds = {
    "VID_7A3D&PID_B4BA", "VID_04D8&PID_EABC", "VID_04D8&PID_EABD", "VID_04D8&PID_EABE",
    "VID_04D8&PID_E967", "VID_04D8&PID_E968", "VID_04D8&PID_E969",
};
bool hardware_id_matches(const std::vector<std::string>& hardware_ids);

// Rebuilds the list from the devices present now (the list must have been emptied first).
void hid_enumerate_sensors(DeviceProvider& provider, SensorDeviceList& list);

// Maps the device-change event codes 0x8000..0x8005 to 1..6; 1 arrival, 5 remove complete.
int device_change_kind(int event_code);
inline constexpr int kKindArrival = 1;
inline constexpr int kKindRemoveComplete = 5;

}  // namespace rivulet
