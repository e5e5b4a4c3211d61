#pragma once
// The device seam below the transport. Three providers stand behind it: Linux hidraw (production),
// virtual sensors (demo and tests) and a scripted fake (tests).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace rivulet {

inline constexpr std::size_t kReportSize = 129;

// One open HID device. Reports are always 129 bytes with byte 0 the report ID.
class HidDevice {
public:
    virtual ~HidDevice() = default;
    // Blocking; false on failure or when cancelled.
    virtual bool write_report(const uint8_t* report) = 0;
    // Blocking until a report arrives; false on failure, removal or cancel.
    virtual bool read_report(uint8_t* report) = 0;
    // Wakes a blocked read or write from another thread. The cancel stays pending until the
    // blocked call has seen it or clear_cancel() is called.
    virtual void cancel_io() = 0;
    virtual void clear_cancel() = 0;
    // Drops every input report that has arrived and not been read.
    virtual void flush_input() = 0;
    // Whether the device's input reports use report ID 1; nullopt when its capabilities can't be read.
    virtual std::optional<bool> uses_report_id_1() = 0;
};

struct HidDeviceDescriptor {
    std::string path;
    std::vector<std::string> hardware_ids;  // only the first one is searched by discovery
};

// Device-change event codes as the platform names them; device_change_kind maps them to 1..6.
inline constexpr int kDeviceArrival = 0x8000;
inline constexpr int kDeviceQueryRemove = 0x8001;
inline constexpr int kDeviceQueryRemoveFailed = 0x8002;
inline constexpr int kDeviceRemovePending = 0x8003;
inline constexpr int kDeviceRemoveComplete = 0x8004;
inline constexpr int kDeviceTypeSpecific = 0x8005;

struct DeviceEvent {
    int event_code = kDeviceArrival;
    std::string path;
    bool is_device_interface = true;
};

// A source of arrival and removal events. Its descriptors become readable while events are waiting
// (so a GUI can watch them with socket notifiers); take_events() returns and clears them.
class DeviceMonitor {
public:
    virtual ~DeviceMonitor() = default;
    // The descriptor to watch, or -1 when there is none.
    virtual int fd() const = 0;
    // Every descriptor to watch (a monitor of several sources has one each).
    virtual std::vector<int> fds() const {
        const int d = fd();
        return d >= 0 ? std::vector<int>{d} : std::vector<int>{};
    }
    virtual std::vector<DeviceEvent> take_events() = 0;
};

class DeviceProvider {
public:
    virtual ~DeviceProvider() = default;
    virtual std::vector<HidDeviceDescriptor> enumerate() = 0;
    virtual bool handles(const std::string& path) const = 0;
    // Exclusive open; nullptr when the device can't be opened (absent, busy, no permission).
    virtual std::unique_ptr<HidDevice> open(const std::string& path) = 0;
    // Arrival and removal events of this provider's devices; nullptr when it has none.
    virtual DeviceMonitor* monitor() { return nullptr; }
};

// Several providers seen as one: enumeration in order, open by the provider that handles the path,
// and one monitor over theirs. It owns them, so that a link that keeps it alive keeps them alive too.
class CompositeProvider : public DeviceProvider {
public:
    CompositeProvider();
    ~CompositeProvider() override;
    void add(std::shared_ptr<DeviceProvider> provider);
    std::vector<HidDeviceDescriptor> enumerate() override;
    bool handles(const std::string& path) const override;
    std::unique_ptr<HidDevice> open(const std::string& path) override;
    // The events of every provider's monitor, in the order the providers were added; nullptr when
    // none of them has a monitor.
    DeviceMonitor* monitor() override;

private:
    class Monitors;
    std::vector<std::shared_ptr<DeviceProvider>> providers_;
    std::unique_ptr<Monitors> monitors_;
};

}  // namespace rivulet
