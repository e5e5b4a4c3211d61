#pragma once
// A virtual sensor handed to the Linux kernel through /dev/uhid. The kernel's HID core and hidraw
// driver then stand between the sensor and the program as they do for a sensor on USB: the
// program finds it in sysfs, opens its /dev/hidrawN, reads its report descriptor and exchanges
// reports with it, and udev (or the kernel's own uevents) announce its arrival and removal.
//
// Linux only. The device is vendor-defined, with 128-byte input and output reports, numbered
// with report ID 1 or unnumbered. A thread answers each output report the kernel passes on with
// the sensor's reply as an input report; the functions below are called from one thread.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "emulator/virtual_sensor.h"
#include "link/discovery.h"

namespace rivulet {

class BackgroundTask;

namespace uhid_detail {
// The four hex digits after `key` in a hardware ID ("VID_7A3D&PID_B4BA", "PID_" -> 0xB4BA).
constexpr uint16_t hex_after(std::string_view id, std::string_view key) {
    const auto at = id.find(key) + key.size();
    uint16_t value = 0;
    for (std::size_t i = at; i < at + 4; ++i) {
        const char c = id[i];
        value = static_cast<uint16_t>(value * 16 + (c <= '9' ? c - '0' : c - 'A' + 10));
    }
    return value;
}
}  // namespace uhid_detail

class UhidBridge {
public:
    static constexpr uint16_t kSensorVendor = uhid_detail::hex_after(kSensorHardwareIds[0], "VID_");
    static constexpr uint16_t kSensorProduct = uhid_detail::hex_after(kSensorHardwareIds[0], "PID_");

    struct Options {
        // Input and output reports numbered with report ID 1; unnumbered otherwise.
        bool report_id_1 = false;
        // The USB vendor and product the kernel is told; those of the first sensor hardware ID.
        uint16_t vendor = kSensorVendor;
        uint16_t product = kSensorProduct;
        uint16_t version = 0x0100;
        std::string name = "Rivulet Virtual Sensor";
        std::string uhid_path = "/dev/uhid";
    };

    UhidBridge(std::shared_ptr<VirtualSensor> sensor, Options options);
    // Destroys the device if it still exists.
    ~UhidBridge();
    UhidBridge(const UhidBridge&) = delete;
    UhidBridge& operator=(const UhidBridge&) = delete;

    // Opens uhid, creates the device and starts answering. False with `error` set when uhid can't
    // be opened or refuses the device, or when the device exists already. The kernel makes the
    // hidraw node a moment later.
    bool create(std::string& error);
    // Removes the device from the kernel (UHID_DESTROY) and stops answering. Harmless when the
    // device does not exist.
    void destroy();
    bool exists() const;

    // The reply to the next request is never sent, as from a sensor unplugged while it works on
    // the request; later requests are answered again.
    void hold_next_reply();
    // Waits up to `bound` for the request whose reply is held back; true once it has come.
    bool wait_for_held_request(std::chrono::milliseconds bound);

    // The report descriptor the kernel is given.
    static std::vector<uint8_t> report_descriptor(bool report_id_1);

    struct State;

private:
    std::shared_ptr<VirtualSensor> sensor_;
    Options options_;
    std::shared_ptr<State> state_;
    std::unique_ptr<BackgroundTask> task_;  // the loop that answers the kernel
};

}  // namespace rivulet
