#pragma once
// The Linux provider: HID devices through the kernel's hidraw nodes.
//
// Discovery reads sysfs and dresses each device in the hardware-ID strings the discovery rule
// searches ("HID\VID_04D8&PID_EABC&REV_0100", then "HID\VID_04D8&PID_EABC"), so that the rule
// needs no Linux-specific form.
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "link/device.h"

namespace rivulet {

class UdevMonitor;

// One open hidraw node (or anything that keeps report boundaries the same way, such as one end of
// a SOCK_SEQPACKET socket pair). Reads wait in poll() on the node and an eventfd, so cancel_io()
// is a write to the eventfd; a call that sees the cancel consumes it.
class HidrawDevice : public HidDevice {
public:
    // Takes ownership of `fd` and makes it non-blocking. `numbered_input`: whether the device's
    // input reports begin with a report-ID byte (hidraw passes them on as the device sent them).
    // Throws std::system_error (after closing `fd`) when no eventfd can be made.
    HidrawDevice(int fd, bool numbered_input, std::optional<bool> report_id_1);
    ~HidrawDevice() override;
    HidrawDevice(const HidrawDevice&) = delete;
    HidrawDevice& operator=(const HidrawDevice&) = delete;

    // All 129 bytes, byte 0 the report ID; hidraw leaves out a 0 report ID on the wire.
    bool write_report(const uint8_t* report) override;
    // Always 129 bytes with byte 0 the report ID (0 for unnumbered input); a shorter report is
    // padded with zeros. False when cancelled or when the device is gone.
    bool read_report(uint8_t* report) override;
    void cancel_io() override;
    void clear_cancel() override;
    void flush_input() override;
    std::optional<bool> uses_report_id_1() override { return report_id_1_; }

private:
    enum class Wait { kReady, kCancelled, kGone };
    Wait wait_for(short events);
    bool take_cancel();

    int fd_ = -1;
    int cancel_fd_ = -1;
    bool numbered_input_ = false;
    bool is_socket_ = false;  // writes then go through send(MSG_NOSIGNAL): a closed peer is no signal
    std::optional<bool> report_id_1_;
};

class HidrawProvider : public DeviceProvider {
public:
    // The roots are parameters so that tests can point discovery at a fake tree.
    explicit HidrawProvider(std::string sysfs_root = "/sys", std::string dev_root = "/dev");
    ~HidrawProvider() override;

    // <sysfs>/class/hidraw/hidrawN in numeric order; entries without a readable HID_ID are left out.
    std::vector<HidDeviceDescriptor> enumerate() override;
    // Paths under the dev root.
    bool handles(const std::string& path) const override;
    // Read-write, and exclusive among programs that take the same flock (a plain second open of
    // the node is not stopped by the kernel). nullptr when absent, busy or not permitted.
    std::unique_ptr<HidDevice> open(const std::string& path) override;
    // Created on first use; its fd() is -1 where no udev monitor can be made.
    DeviceMonitor* monitor() override;

private:
    std::string sysfs_root_;
    std::string dev_root_;
    std::mutex monitor_mutex_;
    std::unique_ptr<UdevMonitor> monitor_;
};

}  // namespace rivulet
