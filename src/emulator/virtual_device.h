#pragma once
// An in-process HID device in front of a virtual sensor: each written request goes to the sensor
// and its reply is queued as the next input report, with a latency per report direction and the
// faults the test or demo asked for.
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "emulator/virtual_sensor.h"
#include "emulator/queued_device.h"

namespace rivulet {

// How the link to one sensor behaves: the latency of each report direction and one-shot faults
// for the next replies. Shared between the provider (which sets it) and the open device.
class LinkConditions {
public:
    struct Fault {
        bool drop = false;
        bool stale = false;  // the reply carries the request's sequence number minus one
        std::chrono::milliseconds delay{0};
        bool remove = false;  // the device is removed while the request waits for its reply
    };
    // A fault armed for one request to come (fault_at), for the tests that sweep a fault over every
    // exchange of an operation.
    enum class Kind { Drop, Stale, Delay, Remove };

    void set_latency(std::chrono::microseconds write, std::chrono::microseconds read);
    std::chrono::microseconds write_latency() const;
    std::chrono::microseconds read_latency() const;

    void drop_replies(int count);
    void stale_reply();
    void delay_reply(std::chrono::milliseconds delay);
    // After the next `after` requests with `code`, the sensor answers every later one with `status`
    // and does not act on it, as a sensor whose memory for that command has failed. Status 0 ends it.
    void refuse(uint16_t code, int after, uint8_t status);
    // The status a request with `code` is refused with now (counting it), or nullopt.
    std::optional<uint8_t> refusal(uint16_t code);
    // Arms `kind` for the request `index` requests from now (0: the next one), replacing a fault
    // armed before; `delay` is the delay of a Delay. The sensor acts on the request either way:
    // only its reply is lost, late or stale, or the device goes while the requester waits for it.
    void fault_at(uint64_t index, Kind kind, std::chrono::milliseconds delay = std::chrono::milliseconds(0));
    void clear_armed_fault();
    // Requests the sensor has received over this link so far (every device opened on it counts).
    uint64_t requests() const;
    // The fault for the reply being made now; consumes it. Counts the request.
    Fault take_fault();

private:
    mutable std::mutex mutex_;
    std::chrono::microseconds write_latency_{0};
    std::chrono::microseconds read_latency_{0};
    int drops_ = 0;
    bool stale_ = false;
    std::chrono::milliseconds delay_{0};
    uint16_t refused_code_ = 0;
    int refuse_after_ = 0;
    uint8_t refusal_status_ = 0;
    uint64_t requests_ = 0;
    std::optional<uint64_t> armed_at_;  // the request number the armed fault hits
    Kind armed_kind_ = Kind::Drop;
    std::chrono::milliseconds armed_delay_{0};
};

class VirtualDevice : public QueuedHidDevice {
public:
    // `on_restart` runs once the reply that made the sensor restart has been read (or lost);
    // `on_destroy` when the device is closed; `on_remove` when an armed removal hits a request
    // (without it the device only disconnects).
    VirtualDevice(std::shared_ptr<VirtualSensor> sensor, std::shared_ptr<LinkConditions> conditions,
                  bool numbered_reports, std::function<void(VirtualDevice*)> on_restart = {},
                  std::function<void(VirtualDevice*)> on_destroy = {},
                  std::function<void(VirtualDevice*)> on_remove = {});
    ~VirtualDevice() override;

    bool write_report(const uint8_t* report) override;
    bool read_report(uint8_t* report) override;
    // Drops every queued reply, also one still on its way: the sensor abandons the reply of a
    // request whose I/O was cancelled, so a late reply never meets the next request.
    void flush_input() override;
    std::optional<bool> uses_report_id_1() override { return numbered_; }

private:
    void restart_if_pending();

    std::shared_ptr<VirtualSensor> sensor_;
    std::shared_ptr<LinkConditions> conditions_;
    const bool numbered_;
    std::function<void(VirtualDevice*)> on_restart_;
    std::function<void(VirtualDevice*)> on_destroy_;
    std::function<void(VirtualDevice*)> on_remove_;
    std::atomic<bool> restart_pending_{false};
};

}  // namespace rivulet
