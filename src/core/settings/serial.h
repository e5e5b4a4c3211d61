#pragma once
// The sensor's two serial interfaces to its platform: line settings and the protocol spoken.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "link/frame.h"
#include "link/hid_link.h"
#include "util/messages.h"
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

// ---- Names ---------------------------------------------------------------------------------

// "None", "Even", "Odd", "Space", "Mark"; nullopt for a value that is no parity.
std::optional<const char*> parity_name(uint8_t parity);
// The platform protocols the sensor knows on each interface, by code ("Seaglider", "Storm Logger",
// ...); nullopt for a code that names none (an unknown or obsolete protocol).
std::optional<const char*> rs232_protocol_name(uint32_t protocol);
std::optional<const char*> rs485_protocol_name(uint32_t protocol);

inline constexpr uint32_t kRs232ProtocolNone = 0;
inline constexpr uint32_t kRs232ProtocolGenericPolled = 12;
inline constexpr uint32_t kRs232ProtocolGenericStreaming = 13;
inline constexpr uint32_t kRs485ProtocolNone = 0;
inline constexpr uint32_t kRs485ProtocolHub = 1;
inline constexpr uint32_t kRs485ProtocolStormLogger = 2;

// ---- The two dialogs -----------------------------------------------------------------------

namespace serial_text {
inline constexpr const char* kRs232Title = "Configure RS232";
inline constexpr const char* kRs485Title = "Configure RS485";
inline constexpr const char* kSlaveAddressTip = "Sensor slave address on RS485 bus";
}  // namespace serial_text

// One entry of a combo box: the value stored in the block and the text shown.
struct SerialChoice {
    uint32_t value;
    const char* text;
};

// The combo lists in display order.
inline constexpr std::array<SerialChoice, 9> kRs232BaudChoices{{{1200, "1200"},
                                                                 {2400, "2400"},
                                                                 {4800, "4800"},
                                                                 {9600, "9600"},
                                                                 {14400, "14400"},
                                                                 {19200, "19200"},
                                                                 {38400, "38400"},
                                                                 {57600, "57600"},
                                                                 {115200, "115200"}}};
inline constexpr std::array<SerialChoice, 6> kRs485BaudChoices{
    {{9600, "9600"}, {14400, "14400"}, {19200, "19200"}, {38400, "38400"}, {57600, "57600"}, {115200, "115200"}}};
inline constexpr std::array<SerialChoice, 4> kDataBitsChoices{{{5, "5"}, {6, "6"}, {7, "7"}, {8, "8"}}};
inline constexpr std::array<SerialChoice, 2> kStopBitsChoices{{{1, "1"}, {2, "2"}}};
inline constexpr std::array<SerialChoice, 5> kParityChoices{{{kParityNone, "None"},
                                                              {kParityEven, "Even"},
                                                              {kParityOdd, "Odd"},
                                                              {kParitySpace, "Space"},
                                                              {kParityMark, "Mark"}}};
inline constexpr std::array<SerialChoice, 3> kRs232PlatformChoices{{{kRs232ProtocolNone, "None"},
                                                                     {kRs232ProtocolGenericPolled, "Generic Polled"},
                                                                     {kRs232ProtocolGenericStreaming,
                                                                      "Generic Streaming"}}};
inline constexpr std::array<SerialChoice, 3> kRs485PlatformChoices{{{kRs485ProtocolNone, "None"},
                                                                     {kRs485ProtocolHub, "SenseOCEAN Hub"},
                                                                     {kRs485ProtocolStormLogger, "Storm Logger"}}};

// The entry a stored value selects: the one with that value, or the first when none has it.
std::size_t choice_index(std::span<const SerialChoice> choices, uint32_t value);
// The value the list shows for a stored value (the first entry's when none matches).
inline uint32_t choice_value(std::span<const SerialChoice> choices, uint32_t value) {
    return choices[choice_index(choices, value)].value;
}

// The RS232 dialog's controls as the values their combos select.
struct Rs232Controls {
    uint32_t baud = 9600;
    uint32_t data_bits = 8;
    uint32_t stop_bits = 1;
    uint32_t parity = kParityNone;
    uint32_t platform = kRs232ProtocolNone;
    bool operator==(const Rs232Controls&) const = default;
};

// The RS485 dialog's controls: the combos' values and the two number edits as typed.
struct Rs485Controls {
    uint32_t baud = 9600;
    uint32_t data_bits = 8;
    uint32_t stop_bits = 1;
    uint32_t parity = kParityNone;
    uint32_t platform = kRs485ProtocolNone;
    std::string slave_address = "0";
    std::string poll_rate = "0";
    bool operator==(const Rs485Controls&) const = default;
};

// Each combo selects the stored value's entry, or its first entry; numbers as unsigned decimals.
Rs232Controls rs232_fill_controls(const Rs232Config& c);
Rs485Controls rs485_fill_controls(const Rs485Config& c);
// The block the controls describe, cleared first. The dialog has no control for the RS232 mode, so
// a save always writes 0 (Normal): a sensor left in Debug mode is switched back.
Rs232Config rs232_read_controls(const Rs232Controls& c);
// nullopt, with `problem` saying which field and why, when the slave address (0..255) or the poll
// rate (unsigned 32-bit) is not a whole number of its range: writing 0 or a wrapped value in its
// place would configure the sensor's bus wrongly without a word.
std::optional<Rs485Config> rs485_read_controls(const Rs485Controls& c, std::string& problem);

// Choosing a platform resets the line settings to the platform's: 9600 baud, 8 data bits, 1 stop
// bit, no parity on RS232; on RS485 19200, 8, 1, Even, slave address 64 and a 300 s poll rate for
// the hub, else 9600, 8, 1, None, 0 and 0.
Rs232Controls rs232_choose_platform(Rs232Controls c, uint32_t platform);
Rs485Controls rs485_choose_platform(Rs485Controls c, uint32_t platform);

// The hub's sensors answer on addresses 64..71: any other address typed while the hub is selected
// is drawn red (and still saved as typed).
bool rs485_address_red(const Rs485Controls& c);

// Opening: the block, or nullopt after "Unable to retrieve RS232 settings from device" (caption
// "RS232 Configuration"), and the RS485 counterpart; the dialog then closes.
std::optional<Rs232Config> rs232_load(HidLink& link, UserMessages& ui);
std::optional<Rs485Config> rs485_load(HidLink& link, UserMessages& ui);
// "Save": writes the controls, reads the block back and shows "Settings saved" or "Failed to save
// settings" (caption "Save"). Returns the controls refilled from the sensor when both commands
// succeeded; nullopt otherwise, and the dialog keeps what the user entered. An RS485 entry that is
// not a number is refused with its problem before anything is written.
std::optional<Rs232Controls> rs232_save(HidLink& link, UserMessages& ui, const Rs232Controls& c);
std::optional<Rs485Controls> rs485_save(HidLink& link, UserMessages& ui, const Rs485Controls& c);

}  // namespace rivulet
