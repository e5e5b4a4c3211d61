/*
 * Carries the sensor's RS232 and RS485 configuration blocks between the device and their dialogs.
 * The get/set wrappers send the catalogue commands, the name lookups turn stored codes into
 * display text, and the fill and read functions convert a block to the combo values and edit texts
 * a dialog holds, and back again. A dialog opens with a load, is edited through choose_platform
 * and the red check, and ends with a save. The save writes the block, reads it back with the
 * matching get, and refills the controls from what the sensor returned, so the dialog shows the
 * stored settings rather than the typed ones.
 */
#include "settings/serial.h"

#include "link/catalogue.h"
#include "link/command.h"
#include "settings/save_outcome.h"
#include "util/format.h"
#include "util/integer_entry.h"

namespace rivulet {

CommandStatus get_rs232_config(HidLink& link, Rs232Config& out) { return command_get(link, GET_RS232_CONFIG, out); }

CommandStatus set_rs232_config(HidLink& link, const Rs232Config& config) {
    return command_set(link, SET_RS232_CONFIG, config);
}

CommandStatus get_rs485_config(HidLink& link, Rs485Config& out) { return command_get(link, GET_RS485_CONFIG, out); }

CommandStatus set_rs485_config(HidLink& link, const Rs485Config& config) {
    return command_set(link, SET_RS485_CONFIG, config);
}

// ---- Names ---------------------------------------------------------------------------------

namespace {

// Pairs a stored protocol code with its display name. The codes have gaps, so a name is found by
// searching the table rather than by indexing it.
struct ProtocolName {
    uint32_t code;
    const char* name;
};

constexpr std::array<ProtocolName, 10> kRs232Protocols{{{0, "None"},
                                                        {1, "Seaglider"},
                                                        {2, "Storm Logger"},
                                                        {4, "Slocum Glider"},
                                                        {5, "BRIDGES Glider"},
                                                        {9, "ESM2 Logger"},
                                                        {11, "CMEP Hub"},
                                                        {12, "Generic Polled"},
                                                        {13, "Generic Streaming"},
                                                        {14, "F250 Thermometer"}}};
constexpr std::array<ProtocolName, 3> kRs485Protocols{{{0, "None"}, {1, "SenseOCEAN Hub"}, {2, "Storm Logger"}}};

// Linear search over a name table where the first entry with the code wins. A code absent from the
// table, such as 3 in the RS232 list, gives nullopt instead of a name.
template <std::size_t N>
std::optional<const char*> name_of(const std::array<ProtocolName, N>& names, uint32_t code) {
    for (const auto& n : names)
        if (n.code == code) return n.name;
    return std::nullopt;
}

}  // namespace

// Searches the combo list rather than indexing by value, because kParityChoices is in display
// order (None first) and not in parity-code order.
std::optional<const char*> parity_name(uint8_t parity) {
    for (const auto& c : kParityChoices)
        if (c.value == parity) return c.text;
    return std::nullopt;
}

std::optional<const char*> rs232_protocol_name(uint32_t protocol) { return name_of(kRs232Protocols, protocol); }
std::optional<const char*> rs485_protocol_name(uint32_t protocol) { return name_of(kRs485Protocols, protocol); }

// ---- The two dialogs -----------------------------------------------------------------------

std::size_t choice_index(std::span<const SerialChoice> choices, uint32_t value) {
    // A value missing from the list falls back to index 0, so the first entry is selected. For
    // example, a stored baud of 300 shows as 1200 on RS232 and as 9600 on RS485.
    for (std::size_t i = 0; i < choices.size(); ++i)
        if (choices[i].value == value) return i;
    return 0;
}

// Every combo value goes through choice_value, so a stored value the list lacks is replaced by the
// list's first value. Saving without touching that combo then writes the replacement, not what the
// sensor held.
Rs232Controls rs232_fill_controls(const Rs232Config& c) {
    return {choice_value(kRs232BaudChoices, c.baud), choice_value(kDataBitsChoices, c.data_bits),
            choice_value(kStopBitsChoices, c.stop_bits), choice_value(kParityChoices, c.parity),
            choice_value(kRs232PlatformChoices, c.protocol)};
}

// The slave address and poll rate become decimal text for the two edit boxes; for example, an
// address of 64 and a poll rate of 300 give "64" and "300".
Rs485Controls rs485_fill_controls(const Rs485Config& c) {
    return {choice_value(kRs485BaudChoices, c.baud),
            choice_value(kDataBitsChoices, c.data_bits),
            choice_value(kStopBitsChoices, c.stop_bits),
            choice_value(kParityChoices, c.parity),
            choice_value(kRs485PlatformChoices, c.protocol),
            format("%u", static_cast<unsigned>(c.slave_address)),
            format("%u", static_cast<unsigned>(c.poll_rate_s))};
}

Rs232Config rs232_read_controls(const Rs232Controls& c) {
    Rs232Config out;
    // The reserved byte is zeroed and the mode is forced to Normal, because the controls carry
    // neither of them. Every other value comes from a combo, so this conversion has no failure
    // path.
    out.reserved0 = 0;
    out.baud = c.baud;
    out.parity = static_cast<uint8_t>(c.parity);
    out.data_bits = static_cast<uint8_t>(c.data_bits);
    out.stop_bits = static_cast<uint8_t>(c.stop_bits);
    out.protocol = c.platform;
    out.mode = Rs232Config::kModeNormal;
    return out;
}

std::optional<Rs485Config> rs485_read_controls(const Rs485Controls& c, std::string& problem) {
    // The address is parsed against 255 and the poll rate against the 32-bit maximum, so the
    // narrowing casts below cannot wrap. The address is checked first, so when both entries are
    // bad only the address problem is reported.
    const auto address = parse_unsigned_entry(c.slave_address, UINT8_MAX);
    if (!address) {
        // The result of unsigned_entry_problem is dereferenced unchecked. This relies on it
        // returning a text whenever parse_unsigned_entry refused the same entry with the same
        // limit.
        problem = *unsigned_entry_problem("Slave Address", c.slave_address, UINT8_MAX);
        return std::nullopt;
    }
    const auto poll = parse_unsigned_entry(c.poll_rate, UINT32_MAX);
    if (!poll) {
        problem = *unsigned_entry_problem("Poll Rate (s)", c.poll_rate, UINT32_MAX);
        return std::nullopt;
    }
    Rs485Config out;
    out.reserved0 = 0;
    out.baud = c.baud;
    out.parity = static_cast<uint8_t>(c.parity);
    out.data_bits = static_cast<uint8_t>(c.data_bits);
    out.stop_bits = static_cast<uint8_t>(c.stop_bits);
    out.protocol = c.platform;
    out.slave_address = static_cast<uint8_t>(*address);
    out.poll_rate_s = static_cast<uint32_t>(*poll);
    return out;
}

Rs232Controls rs232_choose_platform(Rs232Controls c, uint32_t platform) {
    c.platform = platform;
    c.baud = 9600;
    c.data_bits = 8;
    c.stop_bits = 1;
    c.parity = kParityNone;
    return c;
}

Rs485Controls rs485_choose_platform(Rs485Controls c, uint32_t platform) {
    // Only the hub gets its own defaults; None and Storm Logger both take the 9600, None, 0, 0
    // set. Every field of the controls is overwritten, so nothing of the incoming values survives.
    const bool hub = platform == kRs485ProtocolHub;
    c.platform = platform;
    c.baud = hub ? 19200 : 9600;
    c.data_bits = 8;
    c.stop_bits = 1;
    c.parity = hub ? kParityEven : kParityNone;
    c.slave_address = hub ? "64" : "0";
    c.poll_rate = hub ? "300" : "0";
    return c;
}

bool rs485_address_red(const Rs485Controls& c) {
    if (c.platform != kRs485ProtocolHub) return false;
    // A text that is no address is not one of the hub's either.
    const auto address = parse_unsigned_entry(c.slave_address, UINT64_MAX);
    // Parsing up to the 64-bit limit lets any typed whole number reach the range test. With the
    // hub selected, "70" is not red while "72" and "300" are; with any other platform nothing is
    // red.
    return !address || *address < 64 || *address > 71;
}

std::optional<Rs232Config> rs232_load(HidLink& link, UserMessages& ui) {
    Rs232Config c;
    // Any status other than kOk counts as a failure. The message is shown here, so a caller only
    // has to close the dialog on nullopt.
    if (get_rs232_config(link, c) != status::kOk) {
        ui.show("RS232 Configuration", "Unable to retrieve RS232 settings from device");
        return std::nullopt;
    }
    return c;
}

std::optional<Rs485Config> rs485_load(HidLink& link, UserMessages& ui) {
    Rs485Config c;
    if (get_rs485_config(link, c) != status::kOk) {
        ui.show("RS485 Configuration", "Unable to retrieve RS485 settings from device");
        return std::nullopt;
    }
    return c;
}

std::optional<Rs232Controls> rs232_save(HidLink& link, UserMessages& ui, const Rs232Controls& c) {
    Rs232Config back;
    // The && stops after a failed write, so the read-back is attempted only when the write
    // succeeded. The outcome message is shown for both results before the function returns.
    const bool saved = set_rs232_config(link, rs232_read_controls(c)) == status::kOk &&
                       get_rs232_config(link, back) == status::kOk;
    show_save_outcome(ui, saved);
    if (!saved) return std::nullopt;
    // Refilling from the read-back rather than from c makes the dialog show what the sensor
    // actually stored, including any value the sensor changed.
    return rs232_fill_controls(back);
}

std::optional<Rs485Controls> rs485_save(HidLink& link, UserMessages& ui, const Rs485Controls& c) {
    std::string problem;
    const auto config = rs485_read_controls(c, problem);
    // A bad entry is refused before any command is sent, so the sensor is left untouched.
    if (!config) {
        show_entry_refused(ui, problem);
        return std::nullopt;
    }
    Rs485Config back;
    const bool saved =
        set_rs485_config(link, *config) == status::kOk && get_rs485_config(link, back) == status::kOk;
    show_save_outcome(ui, saved);
    if (!saved) return std::nullopt;
    return rs485_fill_controls(back);
}

}  // namespace rivulet
