#pragma once
// Watching an open sensor for the command-line tool: the live poller asks for the live record
// twice a second and keeps each record once in its ring, which is read by bookmark after every
// tick; with the processed stream a stream reader reads the sensor's processed records back to
// back. Each record is handed to the caller as it arrives, until the time is up, an interrupt
// descriptor becomes readable, the caller has had enough, or the sensor is removed.
//
// The calling thread sleeps in poll() on the threads' wake-up, the interrupt descriptor and the
// providers' device events; nothing waits by spinning.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "link/device.h"
#include "link/hid_link.h"
#include "monitor/processed_record.h"
#include "monitor/raw_record.h"

namespace rivulet::cli {

enum class WatchStream { raw, processed };

struct WatchOptions {
    WatchStream stream = WatchStream::raw;
    std::optional<std::chrono::milliseconds> duration;  // none: no time limit
    int interrupt_fd = -1;                               // readable: end the watch (a signalfd)
    std::chrono::milliseconds stream_period{1000};       // between bursts of the processed stream
};

// Called on the watch's threads, one call at a time, never after watch_sensor has returned.
// Returning false ends the watch. Only the function of the watched stream is called.
struct WatchFeed {
    std::function<bool(const RawRecord&)> raw;
    std::function<bool(const ProcessedRecord&)> processed;
};

enum class WatchEnd {
    time_up,
    interrupted,
    fed_enough,      // the feed returned false
    removed,         // the device left: a removal event for its path, or failed exchanges while
                     // the provider no longer lists it
    stream_refused,  // the sensor would not open its processed output stream
};

// Watches the sensor open on `link` (its provider is `provider`) and closes nothing: the caller
// closes the link. The threads are stopped before it returns.
WatchEnd watch_sensor(const std::shared_ptr<HidLink>& link, DeviceProvider& provider, const WatchOptions& options,
                      WatchFeed feed);

}  // namespace rivulet::cli
