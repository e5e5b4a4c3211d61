#include <gtest/gtest.h>

#include <termios.h>

#include "serial/line_settings.h"

using namespace rivulet;

TEST(SerialLineSettings, CharacterFormatForEveryDataBitsParityAndStopBits) {
    struct Case {
        uint32_t data_bits, parity, stop_bits;
        uint32_t cflag;  // the format bits expected among CSIZE, PARENB, PARODD, CMSPAR, CSTOPB
    };
    const Case cases[] = {
        {8, 0, 0, CS8},
        {7, 1, 0, CS7 | PARENB | PARODD},           // odd
        {7, 2, 2, CS7 | PARENB | CSTOPB},           // even, two stop bits
        {6, 3, 0, CS6 | PARENB | CMSPAR | PARODD},  // mark: the parity bit always 1
        {5, 4, 2, CS5 | PARENB | CMSPAR | CSTOPB},  // space: always 0
        {0x108, 0x100, 0x200, CS8},                 // only the low byte of each counts
    };
    constexpr uint32_t kFormat = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB;
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.data_bits << " bits, parity " << c.parity << ", stop " << c.stop_bits);
        SerialSettings s;
        s.data_bits = c.data_bits;
        s.parity = c.parity;
        s.stop_bits = c.stop_bits;
        ASSERT_EQ(serial_settings_problem(s), std::nullopt);
        // Start from a line that had every format bit set: each must end as the case says.
        LineFlags f{0, 0, kFormat | B38400 | CRTSCTS | HUPCL, 0};
        apply_serial_settings(f, s);
        EXPECT_EQ(f.cflag & kFormat, c.cflag);
        EXPECT_EQ(f.cflag & (CBAUD | CRTSCTS | HUPCL), static_cast<uint32_t>(B38400 | CRTSCTS | HUPCL));
        EXPECT_EQ(f.cflag & (CREAD | CLOCAL), static_cast<uint32_t>(CREAD | CLOCAL));
    }
}

TEST(SerialLineSettings, RawLineLeavesCarriageReturnsAndControlBytesAlone) {
    // A fresh terminal's defaults: line editing, echo, CR to NL, XON/XOFF, output processing.
    LineFlags f{ICRNL | IXON | IXOFF | BRKINT | ISTRIP | INPCK, OPOST | ONLCR, CS8 | CREAD,
                ICANON | ECHO | ECHOE | ISIG | IEXTEN};
    apply_serial_settings(f, SerialSettings{});
    EXPECT_EQ(f.iflag, 0u);
    EXPECT_EQ(f.oflag & OPOST, 0u);
    EXPECT_EQ(f.lflag, 0u);
}

TEST(SerialLineSettings, ImpossibleSettingsAreNamed) {
    struct Case {
        SerialSettings settings;
        const char* says;
    };
    const Case cases[] = {
        {{.baud = 0}, "baud rate of 0"},
        {{.data_bits = 4}, "4 data bits"},
        {{.data_bits = 9}, "9 data bits"},
        {{.parity = 5}, "parity code 5"},
        {{.stop_bits = 1}, "stop bit code 1"},
    };
    for (const auto& c : cases) {
        const auto problem = serial_settings_problem(c.settings);
        ASSERT_TRUE(problem.has_value()) << c.says;
        EXPECT_NE(problem->find(c.says), std::string::npos) << *problem;
    }
    for (uint32_t baud : {9600u, 14400u, 19200u, 38400u, 57600u, 115200u})
        EXPECT_EQ(serial_settings_problem({.baud = baud}), std::nullopt) << baud;
    EXPECT_EQ(standard_baud_code(115200), static_cast<uint32_t>(B115200));
    EXPECT_EQ(standard_baud_code(14400), std::nullopt);  // no code: set as a free speed
}
