#pragma once
// Virtual sensors as HID devices: paths "virtual:NAME", exclusive open, latency and faults per
// sensor, and arrival and removal events when a sensor restarts between bootloader and
// application or is unplugged and plugged by a test.
#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "emulator/sim_clock.h"
#include "emulator/virtual_device.h"
#include "emulator/virtual_sensor.h"
#include "link/device.h"

namespace rivulet {

class VirtualProvider : public DeviceProvider {
public:
    static constexpr std::string_view kPathPrefix = "virtual:";
    static constexpr std::string_view kHardwareId = "HID\\VID_04D8&PID_EABC&REV_0100";
    static std::string path_for(std::string_view name);

    explicit VirtualProvider(std::shared_ptr<const SimClock> clock = std::make_shared<SystemClock>());
    ~VirtualProvider() override;
    VirtualProvider(const VirtualProvider&) = delete;
    VirtualProvider& operator=(const VirtualProvider&) = delete;

    // Adds a sensor at path_for(name); a name already taken returns nullptr. Without a signal model
    // the sensor uses the default one.
    std::shared_ptr<VirtualSensor> add_sensor(const std::string& name, const SensorProfile& profile,
                                              std::shared_ptr<const SignalModel> signal_model = nullptr);
    std::shared_ptr<VirtualSensor> sensor(const std::string& name) const;
    const std::shared_ptr<const SimClock>& clock() const { return clock_; }

    std::vector<HidDeviceDescriptor> enumerate() override;
    bool handles(const std::string& path) const override;
    std::unique_ptr<HidDevice> open(const std::string& path) override;
    DeviceMonitor* monitor() override;

    // Link conditions of one sensor; unknown names are ignored.
    void set_latency(const std::string& name, std::chrono::microseconds per_report);
    void set_latency(const std::string& name, std::chrono::microseconds write, std::chrono::microseconds read);
    void set_uses_report_id_1(const std::string& name, bool numbered);
    void drop_replies(const std::string& name, int count);
    void stale_reply(const std::string& name);
    void delay_reply(const std::string& name, std::chrono::milliseconds delay);
    // LinkConditions::fault_at and requests for one sensor (requests() is 0 for an unknown name).
    void fault_at(const std::string& name, uint64_t index, LinkConditions::Kind kind,
                  std::chrono::milliseconds delay = std::chrono::milliseconds(0));
    void clear_armed_fault(const std::string& name);
    uint64_t requests(const std::string& name) const;
    // LinkConditions::refuse for one sensor.
    void refuse(const std::string& name, uint16_t code, int after, uint8_t status);
    // The open device fails from now on (the link is dead); closing and opening again works.
    void disconnect(const std::string& name);
    // Removal: the open device fails, the sensor is no longer listed or openable.
    void unplug(const std::string& name);
    void plug(const std::string& name);
    bool is_open(const std::string& name) const;
    bool is_present(const std::string& name) const;

    // How long a restarting sensor stays away before its arrival event (0: at once).
    void set_arrival_delay(std::chrono::milliseconds delay);

    struct Core;

private:
    std::shared_ptr<const SimClock> clock_;
    std::shared_ptr<Core> core_;
};

// The four sensors of demo mode: "virtual:nitrate" (current firmware), "virtual:ph",
// "virtual:legacy" (a phosphate sensor with older firmware) and "virtual:bootloader" (waits in its
// bootloader). Each exchange takes 1 ms per report direction, as on a full-speed USB link.
std::unique_ptr<VirtualProvider> make_demo_provider(
    std::shared_ptr<const SimClock> clock = std::make_shared<SystemClock>(),
    std::chrono::milliseconds arrival_delay = std::chrono::milliseconds(1500));

}  // namespace rivulet
