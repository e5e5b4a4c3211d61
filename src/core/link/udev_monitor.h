#pragma once
// Arrival and removal of hidraw nodes, from libudev's netlink monitor.
#include <optional>
#include <string>
#include <vector>

#include "link/device.h"

struct udev;
struct udev_monitor;

namespace rivulet {

// Listens to udevd's events (sent once the node has its permissions), or to the kernel's own
// events where udevd does not run or its monitor can't be made. Without either, fd() is -1 and
// the program goes on without hot-plug events.
// The event a udev action on a hidraw node means: "add" an arrival, "remove" a completed removal;
// nothing for other actions or without a node.
std::optional<DeviceEvent> device_event_from_udev(const char* action, const char* node);

class UdevMonitor : public DeviceMonitor {
public:
    UdevMonitor();
    ~UdevMonitor() override;
    UdevMonitor(const UdevMonitor&) = delete;
    UdevMonitor& operator=(const UdevMonitor&) = delete;

    int fd() const override { return fd_; }
    // Every event waiting now, without blocking: "add" as kDeviceArrival and "remove" as
    // kDeviceRemoveComplete, with the node's path (/dev/hidrawN). Other actions are dropped.
    std::vector<DeviceEvent> take_events() override;
    // "udev", "kernel", or empty when there is no monitor.
    const std::string& source() const { return source_; }

private:
    bool start(const char* source);

    struct udev* udev_ = nullptr;
    struct udev_monitor* monitor_ = nullptr;
    int fd_ = -1;
    std::string source_;
};

}  // namespace rivulet
