// rivulet-cli list and info.
#include <ostream>

#include "cli/text_out.h"
#include "link/hidraw.h"
#include "sensors.h"
#include "shell/connect.h"
#include "util/format.h"

namespace rivulet::cli {

namespace {

// An unknown word is reported before a device-option error; --device is refused afterwards because
// the listing covers every sensor.
int run_list(const std::vector<std::string>& args, Context& ctx) {
    bool csv = false;
    DeviceOptions o = parse_device_options(args);
    for (const auto& a : o.rest) {
        if (a == "--csv") {
            csv = true;
        } else {
            ctx.err << "rivulet-cli list: unknown option '" << a << "'\nusage: rivulet-cli list [--demo] [--csv]\n";
            return 2;
        }
    }
    if (!o.error.empty() || o.device) {
        ctx.err << "usage: rivulet-cli list [--demo] [--csv]\n";
        return 2;
    }
    Sensors sensors(o.demo);
    HidLink link(sensors.provider());
    // refresh_sensor_list fills both the rows and their entries; entry_of maps each row back to
    // its device path.
    const ConnectListing listing = refresh_sensor_list(link);
    // Finding no sensor is a failure (status 1), not an empty listing.
    if (listing.rows.empty()) {
        ctx.err << "rivulet-cli list: no sensor found (plug one in, check the udev rule, or use --demo)\n";
        return 1;
    }
    // The header's five names match the five cells written for each row, each cell passed through
    // csv_cell.
    if (csv) ctx.out << "Name,Serial Number,State,Type,Path\n";
    for (const auto& row : listing.rows) {
        const std::string& path = listing.entry_of(row).path;
        if (csv)
            ctx.out << csv_cell(row.name) << ',' << csv_cell(row.serial) << ',' << csv_cell(row.state) << ','
                    << csv_cell(row.type) << ',' << csv_cell(path) << '\n';
        else
            ctx.out << format("%-20s %-8s %-16s %-36s %s\n", row.name.c_str(), row.serial.c_str(), row.state.c_str(),
                              row.type.c_str(), path.c_str());
    }
    return 0;
}

int run_info(const std::vector<std::string>& args, Context& ctx) {
    DeviceOptions o = parse_device_options(args);
    // info takes only the device options; any other word is a usage error.
    if (!o.error.empty() || !o.rest.empty()) {
        ctx.err << "usage: rivulet-cli info [--device PATH | --demo]\n";
        return 2;
    }
    Sensors sensors(o.demo);
    const auto path = sensors.choose(o.device, ctx);
    if (!path) return 1;
    HidLink link(sensors.provider());
    if (!link.open(*path, kConnectWaitMs)) {
        ctx.err << "rivulet-cli info: cannot open " << *path << " (absent, in use, or no permission)\n";
        return 1;
    }
    IdentityRecord id;
    DeviceInfo info;
    // Both the identity and the device info are required. If either fails the command ends with
    // status 1, showing the identity's status when that one failed and otherwise the device
    // info's.
    const CommandStatus id_status = get_identity(link, id);
    const CommandStatus info_status = get_device_info(link, info);
    if (id_status != status::kOk || info_status != status::kOk) {
        ctx.err << format("rivulet-cli info: %s does not answer (status=%d)\n", path->c_str(),
                          id_status != status::kOk ? id_status : info_status);
        return 1;
    }
    ctx.out << "Path: " << *path << "\n";
    ctx.out << "Sensor Name: " << id.name_text() << "\n";
    ctx.out << format("Sensor Serial Number: %u\n", id.sensor_serial);
    ctx.out << format("Processing Board Serial Number: %u\n", id.board_serial);
    ctx.out << format("Device Type: %s (%u)\n", device_type_name(info.device_type).c_str(), info.device_type);
    ctx.out << "Running Program: " << (info.running_program == kRunningBootloader ? "Bootloader" : "Firmware") << "\n";
    ctx.out << format("Bootloader Version: %u\n", info.bootloader_version);
    FirmwareVersion version;
    // The firmware version is optional: a failure prints "unavailable" with its status, and the
    // command still succeeds.
    const CommandStatus fw = get_firmware_version(link, version);
    ctx.out << "Firmware Version: "
            << (fw == status::kOk ? version.text() : format("unavailable (status=%d)", fw)) << "\n";
    StatusSnapshot st;
    const CommandStatus s = get_status(link, st);
    if (s == status::kOk) {
        // Millivolts and thousandths of a degree are shown to two places, so supply_mv 3300 prints
        // "3.30 V".
        ctx.out << format("Supply Voltage: %.2f V\n", st.supply_mv / 1000.0);
        ctx.out << format("Temperature: %.2f degC\n", st.temperature_mdeg / 1000.0);
    } else {
        // A failed status request marks both values unavailable with the same status code, and the
        // exit status stays 0.
        ctx.out << format("Supply Voltage: unavailable (status=%d)\nTemperature: unavailable (status=%d)\n", s, s);
    }
    return 0;
}

// Registered as two subcommands, each with its own usage line, since list and info take different
// options.
const bool registered_list = register_subcommand(
    {"list", "list [--demo] [--csv]", "sensors found: name, serial number, state, type and path", &run_list});
const bool registered_info = register_subcommand(
    {"info", "info [--device PATH | --demo]", "identity, device type, firmware, supply voltage and temperature", &run_info});

}  // namespace

}  // namespace rivulet::cli
