/*
 * Decides which main-window commands are enabled under the connection flags, and formats the
 * window title, the status-bar fields and the About box lines. Their inputs are the sensor's
 * identity, device information, firmware version and status snapshot. Each function reads only its
 * arguments and returns a boolean or a string.
 */
#include "shell/menu.h"

#include "firmware/version.h"
#include "monitor/sensor_control.h"
#include "util/format.h"

namespace rivulet {

bool menu_command_enabled(MenuCommand command, uint32_t flags) {
    const bool connected = flags & kFlagConnected;
    const bool running = flags & kFlagRunning;
    switch (command) {
        // Available whenever a sensor is connected.
        case kCmdDisconnect:
        case kCmdLogConfiguration:
        case kCmdRawText:
        case kCmdRawGraph:
        case kCmdProcessedText:
        case kCmdProcessedGraph:
        case kCmdDiagnostics:
        case kCmdCompatibility:
            // Commands listed in neither group fall to default and stay enabled even with no
            // sensor connected. These include exit, about, port pins, the processing commands and
            // the simulator.
            return connected;
        // The sensor's configuration is not changed while its state machine runs.
        case kCmdMountAsDrive:
        case kCmdIdentification:
        case kCmdClock:
        case kCmdOptics:
        case kCmdRs232:
        case kCmdRs485:
        case kCmdStateMachine:
        case kCmdStartStates:
        case kCmdChemistry:
        case kCmdPlatformDefaults:
        case kCmdThermistors:
        case kCmdSchedule:
            return connected && !running;
        default:
            return true;
    }
}

std::string connected_title(const IdentityRecord& identity, const DeviceInfo& info) {
    // The type is looked up from info.device_type, and 55 is passed to format_limited as the
    // bound.
    return format_limited(55, "%s (%s)", identity.name_text().c_str(), device_type_name(info.device_type).c_str());
}

std::string connected_status_text(const IdentityRecord& identity) {
    return format("\t%s connected", identity.name_text().c_str());
}

std::string supply_status_text(const StatusSnapshot& s) {
    // Values are divided by 1000 and printed with one decimal, so 12345 mV and 21560 thousandths
    // give "12.3V/21.6" followed by the unit. The literal is split so the hex escape ends before
    // C; written as one literal, C would be read as part of the escape.
    return format("\t%.1fV/%.1f\xB0" "C", s.supply_mv / 1000.0, s.temperature_mdeg / 1000.0);
}

std::string about_device_line(const DeviceInfo* info) {
    // A null pointer yields an empty string, which lets the About box drop the line before the
    // information has been read.
    return info ? format("Device: %s", device_type_name(info->device_type).c_str()) : std::string();
}

std::string about_firmware_line(const FirmwareVersion* version) {
    // As with the device line, a null version gives an empty string.
    return version ? format("Firmware Version: %s", version->text().c_str()) : std::string();
}

std::string about_gui_line() { return format("GUI Version: %s", kGuiVersion); }

const char* const kPortPinsText =
    "Communication Port\n\n  PIN 1: 12-16 VDC\n  PIN 2: GND\n  PIN 3: USB VBus/5V\n  PIN 4: NC\n"
    "  PIN 5: USB DP\n  PIN 6: USB DM\n  PIN 7: RS232 SENSOR-RX\n  PIN 8: RS232 SENSOR-TX\n\n"
    "Mating plug type: SubConn MCIL8F\nwith MCDLS-F locking sleeve\n";

}  // namespace rivulet
