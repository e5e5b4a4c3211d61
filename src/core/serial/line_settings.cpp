/*
 * Checks the requested settings and turns them into termios flag words and baud codes, without any
 * port. serial_settings_problem must accept the settings before apply_serial_settings runs,
 * because that function indexes by data bits and switches on parity without checking them. Only
 * the low byte of each field counts, in both functions alike.
 */
#include "serial/line_settings.h"

#include <termios.h>

#include <utility>

#include "util/format.h"

namespace rivulet {

std::optional<std::string> serial_settings_problem(const SerialSettings& s) {
    // Only the low byte is checked, so data_bits 0x108 passes here as 8, the same value that
    // apply_serial_settings uses.
    const auto data_bits = static_cast<uint8_t>(s.data_bits);
    const auto parity = static_cast<uint8_t>(s.parity);
    const auto stop_bits = static_cast<uint8_t>(s.stop_bits);
    // A speed of 0 would hang up the line (drop DTR) rather than set a rate.
    if (s.baud == 0) return std::string("a baud rate of 0 is not a speed");
    if (data_bits < 5 || data_bits > 8) return format("%u data bits are not possible (5 to 8)", data_bits);
    if (parity > static_cast<uint8_t>(LineParity::Space)) return format("parity code %u is unknown", parity);
    // Code 1 is one and a half stop bits elsewhere; Linux has no such setting.
    if (stop_bits != 0 && stop_bits != 2) return format("stop bit code %u is not possible (0 or 2)", stop_bits);
    return std::nullopt;
}

void apply_serial_settings(LineFlags& f, const SerialSettings& s) {
    // This gives raw input: no break or parity marking, no stripping to seven bits, no CR/NL
    // translation and no XON/XOFF.
    f.iflag &= ~static_cast<uint32_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IUCLC | IXON |
                                      IXOFF | IXANY | INPCK);
    f.oflag &= ~static_cast<uint32_t>(OPOST);
    f.lflag &= ~static_cast<uint32_t>(ECHO | ECHOE | ECHOK | ECHONL | ICANON | ISIG | IEXTEN);

    // The whole character format is cleared first so that an earlier size, parity or stop bit
    // setting can't survive next to the new one.
    f.cflag &= ~static_cast<uint32_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB);
    f.cflag |= CREAD | CLOCAL;
    static constexpr uint32_t kSizes[] = {CS5, CS6, CS7, CS8};
    // For example, 7 data bits pick kSizes[2], which is CS7; values below 5 would index before the
    // array.
    f.cflag |= kSizes[static_cast<uint8_t>(s.data_bits) - 5];
    // The switch has no default; a code above Space matches no case and leaves parity off.
    switch (static_cast<LineParity>(static_cast<uint8_t>(s.parity))) {
        case LineParity::None: break;
        case LineParity::Odd: f.cflag |= PARENB | PARODD; break;
        case LineParity::Even: f.cflag |= PARENB; break;
        // With CMSPAR the parity bit is fixed: PARODD makes it 1 (mark), else 0 (space).
        case LineParity::Mark: f.cflag |= PARENB | CMSPAR | PARODD; break;
        case LineParity::Space: f.cflag |= PARENB | CMSPAR; break;
    }
    // Code 0 leaves CSTOPB cleared, which means one stop bit.
    if (static_cast<uint8_t>(s.stop_bits) == 2) f.cflag |= CSTOPB;
}

std::optional<uint32_t> standard_baud_code(uint32_t baud) {
    static constexpr std::pair<uint32_t, uint32_t> kRates[] = {
        {50, B50},         {75, B75},          {110, B110},         {134, B134},         {150, B150},
        {200, B200},       {300, B300},        {600, B600},         {1200, B1200},       {1800, B1800},
        {2400, B2400},     {4800, B4800},      {9600, B9600},       {19200, B19200},     {38400, B38400},
        {57600, B57600},   {115200, B115200},  {230400, B230400},   {460800, B460800},   {500000, B500000},
        {576000, B576000}, {921600, B921600},  {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
        {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
    };
    // Only an exact match counts; 250000 gives nullopt and goes through the free speed path.
    for (const auto& [rate, code] : kRates)
        if (rate == baud) return code;
    return std::nullopt;
}

}  // namespace rivulet
