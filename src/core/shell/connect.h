#pragma once
// The Connect view without its widgets: the probed list of sensors, the selection rules, Connect
// with the bootloader path, and the texts.
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "link/discovery.h"
#include "link/hid_link.h"
#include "link/identity.h"
#include "util/messages.h"

namespace rivulet {

struct ConnectRow {
    std::size_t entry = 0;  // index into the listing's SensorDeviceList
    bool answered = false;
    std::string name;       // "Unknown device" when the sensor did not answer
    std::string serial;
    std::string state;      // "Bootloader (v%u)" or "Firmware"
    std::string type;
};

struct ConnectListing {
    SensorDeviceList devices;
    std::vector<ConnectRow> rows;  // only the devices that could be opened
    const SensorDeviceEntry& entry_of(const ConnectRow& row) const { return devices.entries[row.entry]; }
};

struct ConnectColumn {
    const char* title;
    int width_dbu;  // dialog base units
};
inline constexpr ConnectColumn kConnectColumns[] = {{"Name", 15}, {"Serial Number", 10}, {"State", 15}, {"Type", 35}};

// Closes the link, lists the matching devices and probes each one (open with a 500 ms wait,
// identity and device information tried twice each, close). Runs off the user-interface thread;
// a stop request ends it between two devices.
ConnectListing refresh_sensor_list(HidLink& link, std::stop_token stop = {});

struct ConnectButtons {
    bool connect = false;
    bool upgrade = false;
    bool factory = false;
    bool operator==(const ConnectButtons&) const = default;
};
ConnectButtons connect_buttons(const SensorDeviceEntry* selected);

// The last row whose Name equals `name` (after a refresh), if any.
std::optional<std::size_t> reselect_row(const ConnectListing& listing, const std::string& name);

enum class ConnectOutcome {
    Failed,               // "Failed to connect"; the link is closed
    AwaitingApplication,  // the bootloader was told to start the firmware; the link stays open
    StartFailed,          // "Failed to start firmware"; the link stays open
    Connected,            // the link is open to a sensor running its firmware
};
// Connect with a 3000 ms wait. A link left open (after "Failed to start firmware", or while
// waiting for the application) is closed before it is opened again.
ConnectOutcome connect_to_sensor(HidLink& link, const SensorDeviceEntry& entry, UserMessages& ui);

inline constexpr const char* kConnectCaption = "Connect";
inline constexpr const char* kNothingSelected = "Nothing selected";

}  // namespace rivulet
