#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "kernel_speed.h"
#include "serial/serial_port.h"

using namespace rivulet;
using namespace std::chrono_literals;

namespace {

using Reply = std::array<char, kSerialReplyBufferSize>;

// A pseudo-terminal pair: the port under test opens the slave; the test plays the device on the
// master, whose terminal calls also reach the slave's settings.
class Pty {
public:
    Pty() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) throw std::runtime_error("pty");
        slave_path_ = ::ptsname(master_);
    }
    ~Pty() { close_master(); }
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    const std::string& slave_path() const { return slave_path_; }
    int master() const { return master_; }
    void close_master() {
        if (master_ >= 0) ::close(master_);
        master_ = -1;
    }

    void send(std::string_view bytes) const {
        while (!bytes.empty()) {
            const ssize_t n = ::write(master_, bytes.data(), bytes.size());
            if (n <= 0) throw std::runtime_error("pty write");
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
    }
    // Everything the port wrote that arrives within `quiet` of the last byte.
    std::string received(std::chrono::milliseconds quiet = 200ms) const {
        std::string text;
        char buf[4096];
        pollfd p{master_, POLLIN, 0};
        while (::poll(&p, 1, static_cast<int>(quiet.count())) > 0 && (p.revents & POLLIN)) {
            const ssize_t n = ::read(master_, buf, sizeof buf);
            if (n <= 0) break;
            text.append(buf, static_cast<std::size_t>(n));
        }
        return text;
    }

private:
    int master_ = -1;
    std::string slave_path_;
};

SerialHandle open_port(const Pty& pty, SerialSettings settings = {}) {
    auto port = serial_open(pty.slave_path(), settings);
    if (!port) ADD_FAILURE() << serial_last_error();
    return port;
}

std::string text_of(const Reply& reply, std::size_t length) { return std::string(reply.data(), length); }

// Sends one byte every 50 ms until stopped: keeps a read busy without ever ending it.
class Trickle {
public:
    explicit Trickle(const Pty& pty)
        : thread_([&pty, this] {
              while (!stop_) {
                  pty.send("x");
                  std::this_thread::sleep_for(50ms);
              }
          }) {}
    ~Trickle() {
        stop_ = true;
        thread_.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace

TEST(SerialPort, LineSettingsAreAppliedAsTheTerminalReadsThemBack) {
    struct Case {
        SerialSettings settings;
        speed_t code;  // what <termios.h> reports, B0 where only a free speed exists
    };
    const Case cases[] = {
        {{.baud = 9600, .parity = 0, .data_bits = 8, .stop_bits = 0}, B9600},
        {{.baud = 14400, .parity = 4, .data_bits = 8, .stop_bits = 2}, B0},
        {{.baud = 19200, .parity = 2, .data_bits = 7, .stop_bits = 0}, B19200},
        {{.baud = 57600, .parity = 3, .data_bits = 8, .stop_bits = 2}, B57600},
        {{.baud = 115200, .parity = 1, .data_bits = 8, .stop_bits = 0}, B115200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.settings.baud);
        Pty pty;
        termios before{};
        ASSERT_EQ(::tcgetattr(pty.master(), &before), 0);
        auto port = open_port(pty, c.settings);
        ASSERT_TRUE(port);

        termios t{};
        ASSERT_EQ(::tcgetattr(pty.master(), &t), 0);
        EXPECT_EQ(kernel_output_speed(pty.master()), c.settings.baud);
        if (c.code != B0) {
            EXPECT_EQ(::cfgetospeed(&t), c.code);
        }
        // A pseudo-terminal keeps these of the format (it has no wire for data bits and parity).
        EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.settings.stop_bits == 2);
        EXPECT_EQ((t.c_cflag & CMSPAR) != 0, c.settings.parity >= 3);
        EXPECT_EQ((t.c_cflag & PARODD) != 0, c.settings.parity == 1 || c.settings.parity == 3);
        // A raw line: CR comes through as CR, nothing is echoed or edited.
        EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
        EXPECT_EQ(t.c_iflag & (ICRNL | INLCR | IGNCR | IXON | ISTRIP), 0u);
        EXPECT_EQ(t.c_oflag & OPOST, 0u);
        EXPECT_EQ(t.c_cflag & (CREAD | CLOCAL), static_cast<tcflag_t>(CREAD | CLOCAL));
        // Hardware flow control stays as the port had it.
        EXPECT_EQ(t.c_cflag & CRTSCTS, before.c_cflag & CRTSCTS);
        EXPECT_EQ(port->path(), pty.slave_path());
    }
}

TEST(SerialPort, OpenFailuresNameThePortAndTheReason) {
    Pty pty;
    auto held = open_port(pty);
    ASSERT_TRUE(held);
    const std::string file = (std::filesystem::temp_directory_path() / "rivulet-serial-not-a-tty").string();
    std::ofstream(file) << "x";
    struct Case {
        std::string name;
        SerialSettings settings;
        std::string says;
    };
    const Case cases[] = {
        {"/dev/rivulet-no-such-port", {}, std::strerror(ENOENT)},
        {file, {}, "not a serial port"},
        {pty.slave_path(), {}, "in use by another program"},
        {pty.slave_path(), {.stop_bits = 1}, "stop bit code 1"},
        {"", {}, "No serial port"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(serial_open(c.name, c.settings), nullptr) << c.name;
        EXPECT_TRUE(contains(serial_last_error(), c.name)) << serial_last_error();
        EXPECT_TRUE(contains(serial_last_error(), c.says)) << serial_last_error();
    }
    std::filesystem::remove(file);

    serial_close(held);
    EXPECT_TRUE(open_port(pty)) << "closing gives the port back";
}

TEST(SerialPort, ReadUntilMatchesWithoutBacktracking) {
    struct Case {
        const char* input;
        const char* pattern;
        const char* reply;  // what the read returns, pattern included
    };
    const Case cases[] = {
        {"OK\r\n", "\r\n", "OK\r\n"},
        // The second o is used up trying to match k: "ok" is only found at the end.
        {"ookok", "ok", "ookok"},
        // The second CR breaks CR LF and is not taken as the start of a new one.
        {"a\r\r\nb\r\n", "\r\n", "a\r\r\nb\r\n"},
        {"SC>1,1234,-1500,0,25\rnext", "\r", "SC>1,1234,-1500,0,25\r"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        Pty pty;
        auto port = open_port(pty);
        ASSERT_TRUE(port);
        pty.send(c.input);
        Reply reply;
        reply.fill('#');
        ASSERT_EQ(serial_read_until(*port, c.pattern, reply), 0) << serial_last_error();
        const std::size_t n = std::strlen(c.reply);
        EXPECT_EQ(text_of(reply, n), c.reply);
        EXPECT_EQ(reply[n], '\0');
    }
}

TEST(SerialPort, ReadUntilPatternNotSeenIsAFailureThatKeepsWhatWasRead) {
    Pty pty;
    auto port = open_port(pty);
    ASSERT_TRUE(port);
    Reply reply;
    reply.fill('#');
    pty.send("ook");
    EXPECT_EQ(serial_read_until(*port, "ok", reply), 1);
    EXPECT_EQ(text_of(reply, 4), "ook#");  // unterminated
    EXPECT_TRUE(contains(serial_last_error(), "timed out")) << serial_last_error();
    EXPECT_TRUE(contains(serial_last_error(), pty.slave_path())) << serial_last_error();

    // An empty pattern succeeds without reading: the byte waiting stays for the next read.
    pty.send("z");
    EXPECT_EQ(serial_read_until(*port, "", reply), 0);
    EXPECT_EQ(reply[0], '\0');
    ASSERT_EQ(serial_read_until(*port, "z", reply), 0);
    EXPECT_EQ(std::string(reply.data()), "z");
}

TEST(SerialPort, ReadUntilTimesOutPerByteNotPerReply) {
    Pty pty;
    auto port = open_port(pty);
    ASSERT_TRUE(port);
    // Four bytes 200 ms apart: longer in all than one byte's 500 ms, never silent that long.
    std::thread device([&] {
        for (const char* part : {"O", "K", "\r", "\n"}) {
            std::this_thread::sleep_for(200ms);
            pty.send(part);
        }
    });
    Reply reply;
    EXPECT_EQ(serial_read_until(*port, "\r\n", reply), 0) << serial_last_error();
    device.join();
    EXPECT_EQ(std::string(reply.data()), "OK\r\n");
}

TEST(SerialPort, ReplyLimitIs99Bytes) {
    struct Case {
        std::size_t before_terminator;
        int result;
    };
    // 98 bytes and CR fit; 99 bytes and CR do not, and the read stops after 99 bytes (a device
    // sending 150 bytes without CR fails the same way).
    const Case cases[] = {{98, 0}, {99, 1}, {150, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before_terminator);
        Pty pty;
        auto port = open_port(pty);
        ASSERT_TRUE(port);
        pty.send(std::string(c.before_terminator, 'A') + "\rB\r");
        Reply reply;
        reply.fill('#');
        ASSERT_EQ(serial_read_until(*port, "\r", reply), c.result) << serial_last_error();
        EXPECT_EQ(text_of(reply, 99), std::string(std::min<std::size_t>(c.before_terminator, 99), 'A') +
                                          (c.before_terminator < 99 ? "\r" : ""));
        EXPECT_EQ(reply[99], c.result == 0 ? '\0' : '#');
        if (c.result != 0) {
            EXPECT_TRUE(contains(serial_last_error(), "99 bytes")) << serial_last_error();
            // The bytes that did not fit are left for the next read.
            ASSERT_EQ(serial_read_until(*port, "\r", reply), 0) << serial_last_error();
            EXPECT_EQ(std::string(reply.data()), std::string(c.before_terminator - 99, 'A') + "\r");
        }
    }
}

TEST(SerialPort, PurgeDiscardsWhatWasReceived) {
    Pty pty;
    auto port = open_port(pty);
    ASSERT_TRUE(port);
    pty.send("first\r\nstale\r\n");
    Reply reply;
    // Once the first line is read the rest of the same write has reached the port too.
    ASSERT_EQ(serial_read_until(*port, "\r\n", reply), 0) << serial_last_error();
    serial_purge_input(*port);
    pty.send("fresh\r\n");
    ASSERT_EQ(serial_read_until(*port, "\r\n", reply), 0) << serial_last_error();
    EXPECT_EQ(std::string(reply.data()), "fresh\r\n");
}

TEST(SerialPort, PrintfWritesTheWholeCommandOrNothing) {
    Pty pty;
    auto port = open_port(pty);
    ASSERT_TRUE(port);
    EXPECT_EQ(serial_printf(*port, "status=%c,%.2f,%d,%d,%d\r", 'a', 10.0, 1, -2, 3), 22);
    EXPECT_EQ(pty.received(), "status=a,10.00,1,-2,3\r");

    const std::string longest(kSerialCommandLimit, 'c');
    EXPECT_EQ(serial_printf(*port, "%s", longest.c_str()), 255);
    EXPECT_EQ(pty.received(), longest);
    // One more would have been cut short: a different command. None is sent.
    EXPECT_EQ(serial_printf(*port, "%s!", longest.c_str()), 0);
    EXPECT_TRUE(contains(serial_last_error(), "256 characters")) << serial_last_error();
    EXPECT_EQ(pty.received(), "");
}

TEST(SerialPort, WriteStopsAtItsTimeOutWhenNothingDrains) {
    Pty pty;
    auto port = open_port(pty, {.write_timeout_ms = 200});
    ASSERT_TRUE(port);
    // Nobody reads the master: the pseudo-terminal's buffers fill and the write can't finish.
    const std::string lots(4 << 20, 'w');
    const std::size_t written = serial_write(*port, lots.data(), lots.size());
    EXPECT_LT(written, lots.size());
    EXPECT_TRUE(contains(serial_last_error(), "write timed out")) << serial_last_error();
}

TEST(SerialPort, ReadReturnsAFullBufferAtOnceOrWhatCameWithinItsTimeOut) {
    Pty pty;
    auto port = open_port(pty, {.read_timeout_ms = 200});
    ASSERT_TRUE(port);
    char buf[8] = {};
    pty.send("0123456789");
    ASSERT_EQ(serial_read(*port, buf, 8), 8u) << serial_last_error();
    EXPECT_EQ(std::string(buf, 8), "01234567");
    // Two bytes are left: the read waits out its time-out for the other six.
    EXPECT_EQ(serial_read(*port, buf, 8), 2u);
    EXPECT_EQ(std::string(buf, 2), "89");
    EXPECT_TRUE(contains(serial_last_error(), "read timed out")) << serial_last_error();
}

TEST(SerialPort, CancelWakesABlockedReadAtOnceAndHoldsUntilCleared) {
    Pty pty;
    auto port = open_port(pty);
    ASSERT_TRUE(port);
    std::optional<Trickle> trickle(std::in_place, pty);  // the read never times out by itself
    auto read = std::async(std::launch::async, [port] {
        Reply reply;
        const int result = serial_read_until(*port, "\n", reply);
        return std::make_pair(result, serial_last_error());
    });
    ASSERT_EQ(read.wait_for(300ms), std::future_status::timeout);  // really reading
    serial_cancel_io(*port);
    ASSERT_EQ(read.wait_for(2s), std::future_status::ready);
    const auto [result, error] = read.get();
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(contains(error, "read cancelled")) << error;
    trickle.reset();

    // Until cleared, a read or write that starts later fails at once as well.
    Reply reply;
    EXPECT_EQ(serial_read_until(*port, "x", reply), 1);
    EXPECT_EQ(serial_printf(*port, "sample\r"), 0);
    EXPECT_TRUE(contains(serial_last_error(), "cancelled")) << serial_last_error();

    serial_clear_cancel(*port);
    serial_purge_input(*port);
    pty.send("OK\r");
    EXPECT_EQ(serial_read_until(*port, "\r", reply), 0) << serial_last_error();
    EXPECT_EQ(serial_printf(*port, "sample\r"), 7);
}

TEST(SerialPort, CloseWhileAnotherThreadReadsAndIsBeingCancelled) {
    Pty pty;
    auto port = open_port(pty);
    ASSERT_TRUE(port);
    std::optional<Trickle> trickle(std::in_place, pty);
    // The reading thread holds its own copy of the port, as every user of it does.
    auto read = std::async(std::launch::async, [port] {
        Reply reply;
        return serial_read_until(*port, "\n", reply);
    });
    ASSERT_EQ(read.wait_for(300ms), std::future_status::timeout);
    std::thread canceller([port] { serial_cancel_io(*port); });
    serial_close(port);
    canceller.join();
    ASSERT_EQ(read.wait_for(2s), std::future_status::ready);
    EXPECT_EQ(read.get(), 1);
    trickle.reset();

    Reply reply;
    EXPECT_EQ(serial_read_until(*port, "x", reply), 1);
    EXPECT_TRUE(contains(serial_last_error(), "closed")) << serial_last_error();
    EXPECT_EQ(serial_printf(*port, "x"), 0);
    serial_cancel_io(*port);
    serial_close(port);  // twice is harmless
    // The device itself was let go.
    EXPECT_TRUE(open_port(pty));
}

TEST(SerialPort, VanishedDeviceFailsEveryCallWithTheReason) {
    Pty pty;
    auto port = open_port(pty);
    ASSERT_TRUE(port);
    auto read = std::async(std::launch::async, [port] {
        Reply reply;
        const int result = serial_read_until(*port, "\n", reply);
        return std::make_pair(result, serial_last_error());
    });
    ASSERT_EQ(read.wait_for(100ms), std::future_status::timeout);
    pty.close_master();  // the device is unplugged
    ASSERT_EQ(read.wait_for(2s), std::future_status::ready);
    const auto [result, error] = read.get();
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(contains(error, pty.slave_path())) << error;
    EXPECT_FALSE(contains(error, "timed out")) << error;

    EXPECT_EQ(serial_printf(*port, "status\r"), 0);
    EXPECT_TRUE(contains(serial_last_error(), pty.slave_path())) << serial_last_error();
    serial_purge_input(*port);
    serial_close(port);
}
