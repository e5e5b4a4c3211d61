/*
 * Lists the attached sensors and connects to one of them. The refresh opens each enumerated device
 * briefly, asks for its identity and device info, records the running program in the entry's mode,
 * and closes it again. connect_buttons and connect_to_sensor then rely on that mode, with 0
 * marking a device that did not answer.
 */
#include "shell/connect.h"

#include "link/catalogue.h"
#include "link/command.h"
#include "util/format.h"

namespace rivulet {

namespace {
template <class Read>
CommandStatus twice(Read read) {
    // Gives one retry: a failed read is repeated once, and the second status is returned as it is.
    const CommandStatus st = read();
    return st == status::kOk ? st : read();
}
}  // namespace

ConnectListing refresh_sensor_list(HidLink& link, std::stop_token stop) {
    ConnectListing listing;
    link.close();
    hid_enumerate_sensors(link.provider(), listing.devices);
    // A stop request ends the probing early, and the rows then cover only the devices reached so
    // far.
    for (std::size_t i = 0; i < listing.devices.entries.size() && !stop.stop_requested(); ++i) {
        SensorDeviceEntry& entry = listing.devices.entries[i];
        // A device that cannot be opened gets no row, so rows and entries can differ in number;
        // row.entry keeps the index of the row's entry.
        if (!link.open(entry.path, kProbeWaitMs)) continue;
        IdentityRecord id;
        DeviceInfo info;
        ConnectRow row;
        row.entry = i;
        const bool ok = twice([&] { return get_identity(link, id); }) == status::kOk &&
                        twice([&] { return get_device_info(link, info); }) == status::kOk;
        if (ok) {
            entry.mode = info.running_program;
            row.answered = true;
            row.name = id.name_text();
            row.serial = format("%u", id.sensor_serial);
            row.state = info.running_program == kRunningBootloader ? format("Bootloader (v%u)", info.bootloader_version)
                                                                   : std::string("Firmware");
            row.type = device_type_name(info.device_type);
        } else {
            entry.mode = 0;
            row.name = "Unknown device";
        }
        listing.rows.push_back(std::move(row));
        link.close();
    }
    return listing;
}

ConnectButtons connect_buttons(const SensorDeviceEntry* selected) {
    ConnectButtons b;
    if (!selected) return b;
    b.connect = b.factory = selected->mode != 0;
    b.upgrade = selected->mode == kRunningBootloader;
    return b;
}

std::optional<std::size_t> reselect_row(const ConnectListing& listing, const std::string& name) {
    std::optional<std::size_t> found;
    // The loop does not stop at a match, so when names are duplicated the last matching row wins.
    for (std::size_t r = 0; r < listing.rows.size(); ++r)
        if (listing.rows[r].name == name) found = r;
    return found;
}

ConnectOutcome connect_to_sensor(HidLink& link, const SensorDeviceEntry& entry, UserMessages& ui) {
    link.close();
    if (!link.open(entry.path, kConnectWaitMs)) {
        ui.show(kConnectCaption, "Failed to connect");
        return ConnectOutcome::Failed;
    }
    // A bootloader entry is asked to start its application and is reported as AwaitingApplication
    // rather than Connected.
    if (entry.mode == kRunningBootloader) {
        if (command_exchange(link, START_APPLICATION) == status::kOk) return ConnectOutcome::AwaitingApplication;
        ui.show(kConnectCaption, "Failed to start firmware");
        return ConnectOutcome::StartFailed;
    }
    return ConnectOutcome::Connected;
}

}  // namespace rivulet
