#pragma once
// Line settings of a serial port: what the caller asks for, checked, and turned into the flag
// words of the kernel's terminal settings. Pure functions, so that every combination is tested
// without a port.
#include <cstdint>
#include <optional>
#include <string>

namespace rivulet {

// Parity codes of a port's line as the simulator's settings hold them (the sensor's own
// interface settings number them differently: settings/serial.h).
enum class LineParity : uint8_t { None = 0, Odd = 1, Even = 2, Mark = 3, Space = 4 };

struct SerialSettings {
    uint32_t baud = 9600;
    uint32_t parity = 0;     // LineParity; only the low byte counts
    uint32_t data_bits = 8;  // 5..8; only the low byte counts
    uint32_t stop_bits = 0;  // 0 = one stop bit, 2 = two; only the low byte counts
    // Total time a call may wait. 0 waits without limit (until done, cancelled or closed).
    // serial_read_until waits its own 500 ms per byte and does not use read_timeout_ms.
    uint32_t read_timeout_ms = 500;
    uint32_t write_timeout_ms = 500;
};

// The four flag words of the kernel's terminal settings, with the <termios.h> meanings.
struct LineFlags {
    uint32_t iflag = 0;
    uint32_t oflag = 0;
    uint32_t cflag = 0;
    uint32_t lflag = 0;
};

// Why the settings can't be applied ("5 data bits" and the like are allowed; "4 data bits" is
// not), or nullopt when they can.
std::optional<std::string> serial_settings_problem(const SerialSettings& settings);

// Sets the character format (data bits, parity, stop bits) and a raw line: no echo, no line
// editing or signals, no translation of CR or NL either way, no software flow control, receiver
// on, modem status lines ignored. Hardware flow control and the speed bits are left as they are.
// Call only with settings that serial_settings_problem accepts.
void apply_serial_settings(LineFlags& flags, const SerialSettings& settings);

// The baud rate code of <termios.h> (B9600...) for a standard rate, or nullopt for a rate that
// needs the kernel's free speed setting.
std::optional<uint32_t> standard_baud_code(uint32_t baud);

}  // namespace rivulet
