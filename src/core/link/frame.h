#pragma once
// The 129-byte report of every request and reply, and the status values the application knows.
#include <array>
#include <cstdint>
#include <span>

#include "link/device.h"
#include "util/le.h"

namespace rivulet {

inline constexpr std::size_t kPayloadOffset = 6;
inline constexpr std::size_t kPayloadMax = 123;

struct CommandFrame {
    std::array<uint8_t, kReportSize> bytes{};

    uint8_t report_id() const { return bytes[0]; }
    uint16_t code() const { return le::u16(&bytes[1]); }
    void set_code(uint16_t code) { le::put_u16(&bytes[1], code); }
    uint8_t sequence() const { return bytes[3]; }
    uint8_t status() const { return bytes[4]; }
    uint8_t payload_length() const { return bytes[5]; }
    void set_payload_length(uint8_t n) { bytes[5] = n; }
    uint8_t* payload() { return bytes.data() + kPayloadOffset; }
    const uint8_t* payload() const { return bytes.data() + kPayloadOffset; }

    // A fresh request: code, payload length and payload; everything else 0.
    static CommandFrame request(uint16_t code, std::span<const uint8_t> payload = {});
};

// The status byte of a reply, and what command functions return.
using CommandStatus = int;
namespace status {
inline constexpr CommandStatus kOk = 0;
inline constexpr CommandStatus kBadLength = 4;        // block length not accepted
inline constexpr CommandStatus kVoltageTooLow = 6;    // supply too low (start), no record (live)
inline constexpr CommandStatus kUnknownForm = 8;      // firmware does not know this command form
inline constexpr CommandStatus kLegacyIdentity = 9;   // firmware knows only the older identity commands
inline constexpr CommandStatus kTransportFailed = 14;  // produced by the client, never by the sensor
}  // namespace status

// The result of one exchange on the transport (the numbers are those the system gives them).
enum class TransportResult : int {
    Ok = 0,
    BusyOrStale = 1,  // request lock not obtained, or the stored reply was stale
    Timeout = 5,      // no reply within the wait; I/O cancelled, input flushed
    NotOpen = 15,
};
namespace transport {
inline constexpr TransportResult kOk = TransportResult::Ok;
inline constexpr TransportResult kBusyOrStale = TransportResult::BusyOrStale;
inline constexpr TransportResult kTimeout = TransportResult::Timeout;
inline constexpr TransportResult kNotOpen = TransportResult::NotOpen;
}  // namespace transport

}  // namespace rivulet
