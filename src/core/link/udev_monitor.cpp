/*
 * Turns libudev events on hidraw nodes into DeviceEvents. The constructor builds a netlink
 * monitor, preferring udevd's "udev" source when udevd's control socket exists and falling back to
 * the kernel's source. take_events drains everything pending from that monitor's socket.
 */
#include "link/udev_monitor.h"

#include <libudev.h>
#include <unistd.h>

#include <cstring>

namespace rivulet {

std::optional<DeviceEvent> device_event_from_udev(const char* action, const char* node) {
    // An empty node path is refused as well as a missing one.
    if (!action || !node || !*node) return std::nullopt;
    if (std::strcmp(action, "add") == 0) return DeviceEvent{kDeviceArrival, node, true};
    if (std::strcmp(action, "remove") == 0) return DeviceEvent{kDeviceRemoveComplete, node, true};
    return std::nullopt;
}

UdevMonitor::UdevMonitor() {
    udev_ = udev_new();
    // Without a udev context no monitor is made, so fd_ stays -1 and source_ stays empty.
    if (!udev_) return;
    // libudev hands out a "udev" monitor even when udevd is not running; it then stays silent.
    const bool udevd_running = ::access("/run/udev/control", F_OK) == 0;
    // The kernel source is also tried when udevd runs but its monitor could not be started.
    if (udevd_running && start("udev")) return;
    start("kernel");
}

UdevMonitor::~UdevMonitor() {
    if (monitor_) udev_monitor_unref(monitor_);
    if (udev_) udev_unref(udev_);
}

bool UdevMonitor::start(const char* source) {
    udev_monitor* m = udev_monitor_new_from_netlink(udev_, source);
    if (!m) return false;
    // On any failure the new monitor is released before the members are set, so the fallback call
    // starts clean.
    if (udev_monitor_filter_add_match_subsystem_devtype(m, "hidraw", nullptr) < 0 ||
        udev_monitor_enable_receiving(m) < 0 || udev_monitor_get_fd(m) < 0) {
        udev_monitor_unref(m);
        return false;
    }
    monitor_ = m;
    fd_ = udev_monitor_get_fd(m);
    source_ = source;
    return true;
}

std::vector<DeviceEvent> UdevMonitor::take_events() {
    std::vector<DeviceEvent> events;
    if (!monitor_) return events;
    // The monitor's socket is non-blocking: this returns nullptr once nothing is left.
    while (udev_device* device = udev_monitor_receive_device(monitor_)) {
        if (auto e = device_event_from_udev(udev_device_get_action(device), udev_device_get_devnode(device)))
            events.push_back(std::move(*e));
        // Every received device is released, including those whose action was dropped.
        udev_device_unref(device);
    }
    return events;
}

}  // namespace rivulet
