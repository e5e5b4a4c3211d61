#pragma once
// The one-request-at-a-time transport to an open sensor. An I/O thread does the writing and
// reading, so that a requester that gives up after its wait can cancel the blocked read.
//
// Each HidLink is independent; the program keeps one (made in main() and handed down), tests
// make as many as they like.
#include <memory>
#include <mutex>
#include <string>

#include "link/device.h"
#include "link/frame.h"
#include "util/worker.h"

namespace rivulet {

class HidLink {
public:
    // The provider must outlive the link; with the shared form the link keeps it alive itself,
    // as threads that hold the link need.
    explicit HidLink(DeviceProvider& provider);
    explicit HidLink(std::shared_ptr<DeviceProvider> provider);
    ~HidLink();
    HidLink(const HidLink&) = delete;
    HidLink& operator=(const HidLink&) = delete;

    // False when the device is absent or busy, or a device is already open on this link.
    [[nodiscard]] bool open(const std::string& path, int wait_ms);
    // Stops the I/O thread and releases the device. Harmless when nothing is open.
    void close();
    // One exchange: Ok with the reply in `frame`; on failure `frame` is left as it was.
    TransportResult transact(CommandFrame& frame);

    bool is_open() const;
    std::string path() const;
    int wait_ms() const;
    uint8_t report_id() const;
    DeviceProvider& provider() { return provider_; }

private:
    struct Session;
    std::shared_ptr<Session> session() const;

    std::shared_ptr<DeviceProvider> owned_provider_;
    DeviceProvider& provider_;
    mutable std::mutex mutex_;  // guards session_ and the fields below
    std::shared_ptr<Session> session_;
    std::unique_ptr<BackgroundTask> io_;  // the I/O thread of the open session
    std::string path_;
    uint8_t report_id_ = 0;  // kept from the last open whose capabilities could be read
};

// Per-purpose waits.
inline constexpr int kProbeWaitMs = 500;
inline constexpr int kConnectWaitMs = 3000;
inline constexpr int kMaintenanceWaitMs = 5000;

}  // namespace rivulet
