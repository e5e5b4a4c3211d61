#pragma once
// The sensor's two serial interfaces to its platform: line settings and the protocol spoken.
#include <array>
#include <cstdint>

#include "link/frame.h"
#include "link/hid_link.h"
#include "util/record_layout.h"

namespace rivulet {

enum SerialParity : uint8_t {
    kParityEven = 0,
    kParityOdd = 1,
    kParitySpace = 2,
    kParityMark = 3,
    kParityNone = 4,
};

// GET_RS232_CONFIG reply / SET_RS232_CONFIG request, 13 bytes.
struct Rs232Config {
    static constexpr std::size_t kSize = 13;
    static constexpr uint8_t kModeNormal = 0;
    static constexpr uint8_t kModeDebug = 1;
    uint8_t reserved0 = 0;
    uint32_t baud = 9600;
    uint8_t parity = kParityNone;
    uint8_t data_bits = 8;
    uint8_t stop_bits = 1;
    uint32_t protocol = 0;
    uint8_t mode = kModeNormal;

    static constexpr auto kFields = std::make_tuple(
        layout::field(&Rs232Config::reserved0, 0), layout::field(&Rs232Config::baud, 1),
        layout::field(&Rs232Config::parity, 5), layout::field(&Rs232Config::data_bits, 6),
        layout::field(&Rs232Config::stop_bits, 7), layout::field(&Rs232Config::protocol, 8),
        layout::field(&Rs232Config::mode, 12));

    std::array<uint8_t, kSize> to_bytes() const { return layout::encode(*this); }
    static Rs232Config from_bytes(const uint8_t* p) { return layout::decode<Rs232Config>(p); }
    bool operator==(const Rs232Config&) const = default;
};

// GET_RS485_CONFIG reply / SET_RS485_CONFIG request, 17 bytes.
struct Rs485Config {
    static constexpr std::size_t kSize = 17;
    uint8_t reserved0 = 0;
    uint32_t baud = 9600;
    uint8_t parity = kParityNone;
    uint8_t data_bits = 8;
    uint8_t stop_bits = 1;
    uint32_t protocol = 0;
    uint8_t slave_address = 0;
    uint32_t poll_rate_s = 0;

    static constexpr auto kFields = std::make_tuple(
        layout::field(&Rs485Config::reserved0, 0), layout::field(&Rs485Config::baud, 1),
        layout::field(&Rs485Config::parity, 5), layout::field(&Rs485Config::data_bits, 6),
        layout::field(&Rs485Config::stop_bits, 7), layout::field(&Rs485Config::protocol, 8),
        layout::field(&Rs485Config::slave_address, 12), layout::field(&Rs485Config::poll_rate_s, 13));

    std::array<uint8_t, kSize> to_bytes() const { return layout::encode(*this); }
    static Rs485Config from_bytes(const uint8_t* p) { return layout::decode<Rs485Config>(p); }
    bool operator==(const Rs485Config&) const = default;
};

CommandStatus get_rs232_config(HidLink& link, Rs232Config& out);
CommandStatus set_rs232_config(HidLink& link, const Rs232Config& config);
CommandStatus get_rs485_config(HidLink& link, Rs485Config& out);
CommandStatus set_rs485_config(HidLink& link, const Rs485Config& config);

}  // namespace rivulet
