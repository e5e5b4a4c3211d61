#pragma once
// The main window's commands and the menu-state rule, and the texts of its title, status bar,
// About box and "Sensor Port Pins" box.
#include <cstdint>
#include <string>
#include <string_view>

#include "link/identity.h"

namespace rivulet {

enum MenuCommand : int {
    kCmdDisconnect = 2060,
    kCmdMountAsDrive = 2052,
    kCmdLogConfiguration = 2107,
    kCmdProcessNutrient = 2102,
    kCmdProcessNutrientMulti = 2122,
    kCmdExit = 1053,
    kCmdRawGraph = 2087,
    kCmdRawText = 2085,
    kCmdProcessedGraph = 2105,
    kCmdProcessedText = 2088,
    kCmdClock = 2039,
    kCmdRs232 = 2033,
    kCmdStateMachine = 2044,
    kCmdSchedule = 2098,
    kCmdAbout = 2016,
    kCmdPortPins = 2113,
    kCmdRs485 = 2032,
    kCmdOptics = 2036,
    kCmdChemistry = 2042,
    kCmdIdentification = 2055,
    kCmdThermistors = 2092,
    kCmdPlatformDefaults = 2094,
    kCmdStartStates = 2120,
    kCmdDiagnostics = 2081,
    kCmdCompatibility = 2109,
    kCmdProcessPh = 2103,
    kCmdProcessTa = 2111,
    kCmdProcessDic = 2115,
    kCmdSimulator = 2100,
};

// Every command of the main window, in the order of its table.
inline constexpr MenuCommand kAllMenuCommands[] = {
    kCmdDisconnect, kCmdMountAsDrive, kCmdLogConfiguration, kCmdProcessNutrient, kCmdProcessNutrientMulti,
    kCmdExit,       kCmdRawGraph,     kCmdRawText,          kCmdProcessedGraph,  kCmdProcessedText,
    kCmdClock,      kCmdRs232,        kCmdStateMachine,     kCmdSchedule,        kCmdAbout,
    kCmdPortPins,   kCmdRs485,        kCmdOptics,           kCmdChemistry,       kCmdIdentification,
    kCmdThermistors, kCmdPlatformDefaults, kCmdStartStates, kCmdDiagnostics,     kCmdCompatibility,
    kCmdProcessPh,  kCmdProcessTa,    kCmdProcessDic,       kCmdSimulator,
};

// The menu-state rule: whether a command is enabled under these ConnectionFlags.
bool menu_command_enabled(MenuCommand command, uint32_t connection_flags);

// Title and status bar.
inline constexpr int kStatusParts = 5;
inline constexpr int kStatusPartRightEdges[kStatusParts - 1] = {200, 350, 500, 650};
std::string connected_title(const IdentityRecord& identity, const DeviceInfo& info);
std::string connected_status_text(const IdentityRecord& identity);
inline constexpr const char* kNotConnectedTitle = "not connected";
inline constexpr const char* kNotConnectedStatus = "\tnot connected";
inline constexpr const char* kLinkOkText = "\tUSB Comms OK";
inline constexpr const char* kLinkErrorText = "\tUSB Comms Error";
// "\t%.1fV/%.1f\xB0C" from the snapshot's millivolts and thousandths of a degree.
std::string supply_status_text(const StatusSnapshot& status);

// About box and the connector's pin-out.
inline constexpr const char* kMakerName = "Oxbowen Sensors";
inline constexpr const char* kMakerWebAddress = "www.oxbowen-sensors.example";
std::string about_device_line(const DeviceInfo* info);          // "Device: %s", empty when unread
std::string about_firmware_line(const FirmwareVersion* version);  // "Firmware Version: %s"
std::string about_gui_line();                                    // "GUI Version: 1.0f"
inline constexpr const char* kPortPinsCaption = "Sensor Port Pins";
extern const char* const kPortPinsText;

inline constexpr const char* kMountCaption = "Mount Sensor As Drive";
inline constexpr const char* kMountFailed = "Request failed.";
inline constexpr const char* kDeviceChangeCaption = "Device Change";
inline constexpr const char* kSensorDisconnected = "Sensor Disconnected";

}  // namespace rivulet
