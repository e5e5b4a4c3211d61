/*
 * Opens a terminal device as a raw serial line held by this program alone, and runs blocking reads
 * and writes on it that a cancel or a close from another thread can interrupt. Every wait goes
 * through wait_for, which polls the device together with an eventfd that cancel_io and close write
 * to, so a blocked thread wakes as soon as either stands. Each public call enters the port through
 * a Use guard that counts it in users_. close marks the port closing, wakes the waiters, waits
 * until users_ drops to zero and only then closes both descriptors. Failures are recorded per
 * thread in t_last_error, and a call that fully succeeds clears it.
 */
#include "serial/serial_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>

#include "serial/kernel_termios.h"

namespace rivulet {

namespace {

using Clock = std::chrono::steady_clock;

// There is one text per thread, so a failure in one thread's call never overwrites what another
// thread reads back through serial_last_error.
thread_local std::string t_last_error;

void set_error(std::string text) { t_last_error = std::move(text); }

std::string errno_text(int error) { return std::strerror(error); }

// Closing the last descriptor ends the terminal's exclusive mode on most drivers; saying so
// first costs nothing and covers the rest.
void release_fd(int fd) {
    ::ioctl(fd, TIOCNXCL);
    ::close(fd);
}

// A zero time-out means no limit: nullopt makes wait_for pass -1 to poll, which then waits
// indefinitely.
std::optional<Clock::time_point> deadline_after(uint32_t timeout_ms) {
    if (timeout_ms == 0) return std::nullopt;
    return Clock::now() + std::chrono::milliseconds(timeout_ms);
}

// Unix98 pseudo-terminal slaves (majors 136 to 143) keep 8 data bits without parity whatever
// they are told, having no line to put bits on.
bool is_pseudo_terminal(int fd) {
    struct stat st {};
    // A failed fstat, or anything but a character device, counts as not a pseudo-terminal, so the
    // full format check applies.
    if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return false;
    const unsigned m = major(st.st_rdev);
    return m >= 136 && m <= 143;
}

char parity_letter(uint8_t parity) {
    static constexpr char kLetters[] = {'N', 'O', 'E', 'M', 'S'};
    // Indexes 0 to 4 map to N, O, E, M and S for the format in error messages; any other value
    // prints '?' instead of reading past the table.
    return parity < sizeof kLetters ? kLetters[parity] : '?';
}

// The speed a driver reports may be the nearest it can make; within 2 % a UART still frames.
bool speed_close_enough(uint32_t wanted, uint32_t got) {
    const uint64_t diff = wanted > got ? wanted - got : got - wanted;
    // This tests diff/wanted ≤ 1/50 without a division, and the 64-bit diff keeps diff * 50 from
    // overflowing. With 115200 wanted and 115384 reported, diff 184 gives 9200, far under 115200,
    // so it passes; a reported 117600 gives diff 2400 and 120000, which fails.
    return diff * 50 <= wanted;
}

}  // namespace

const std::string& serial_last_error() { return t_last_error; }

// One call inside the port: close waits for it to leave before it closes the descriptors.
class SerialPort::Use {
public:
    // The count and the closing_ test happen under mutex_, the same lock close takes to set
    // closing_. A call is therefore either counted before close starts waiting, or it sees
    // closing_ and stays out.
    explicit Use(SerialPort& port) : port_(port) {
        std::lock_guard lock(port_.mutex_);
        entered_ = !port_.closing_;
        if (entered_) ++port_.users_;
    }
    ~Use() {
        if (!entered_) return;
        std::lock_guard lock(port_.mutex_);
        // The last call to leave wakes close, which waits on idle_ for users_ to reach zero.
        if (--port_.users_ == 0) port_.idle_.notify_all();
    }
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;
    // This is false when the port was already closing; the caller must then fail without touching
    // fd_ or wake_fd_.
    explicit operator bool() const { return entered_; }

private:
    SerialPort& port_;
    bool entered_ = false;
};

SerialPort::SerialPort(std::string path, SerialSettings settings, int fd, int wake_fd)
    : path_(std::move(path)), settings_(settings), fd_(fd), wake_fd_(wake_fd) {}

// close returns at once here when an earlier close has finished, since closed_ is then set.
SerialPort::~SerialPort() { close(); }

SerialHandle SerialPort::open(const std::string& name, const SerialSettings& settings) {
    if (name.empty()) {
        set_error("No serial port was given");
        return nullptr;
    }
    // A bare name such as ttyUSB0 becomes /dev/ttyUSB0; anything holding a slash is used as given.
    const std::string path = name.find('/') == std::string::npos ? "/dev/" + name : name;
    if (const auto problem = serial_settings_problem(settings)) {
        set_error(format("%s: %s", path.c_str(), problem->c_str()));
        return nullptr;
    }
    // Non-blocking, so that the open does not wait for a carrier; every wait is a poll().
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        set_error(format("%s: %s", path.c_str(), errno_text(errno).c_str()));
        return nullptr;
    }
    // Every failure after the open goes through here, so the descriptor is released and the error
    // names the path.
    auto fail = [&](std::string text) {
        release_fd(fd);
        set_error(format("%s: %s", path.c_str(), text.c_str()));
        return nullptr;
    };
    if (!::isatty(fd)) return fail("not a serial port");
    // The kernel's exclusive mode keeps other openers out, but not the superuser; the lock keeps
    // out every program that asks for it, whoever runs it.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        return fail(error == EWOULDBLOCK ? std::string("in use by another program") : errno_text(error));
    }
    ::ioctl(fd, TIOCEXCL);

    LineState state;
    if (!read_line_state(fd, state)) return fail("can't read the line settings: " + errno_text(errno));
    apply_serial_settings(state.flags, settings);
    state.baud = settings.baud;
    if (!write_line_state(fd, state)) return fail("can't set the line settings: " + errno_text(errno));

    // A driver takes what it can of the settings and says nothing of the rest: read them back.
    LineState taken;
    if (!read_line_state(fd, taken)) return fail("can't read the line settings: " + errno_text(errno));
    if (!speed_close_enough(settings.baud, taken.baud))
        return fail(format("the port does not run at %u baud (its driver made it %u)", settings.baud, taken.baud));
    // Only the character format is compared: data size, parity on or off, and stop bits. Parity
    // sense and mark/space parity are added only when parity was asked for, since with parity off
    // they do not change the framing.
    uint32_t format_bits = CSIZE | PARENB | CSTOPB;
    if (state.flags.cflag & PARENB) format_bits |= PARODD | CMSPAR;
    // This replaces the mask rather than adding to it, so on a pseudo-terminal only the stop-bit
    // setting is compared. Its fixed data size and parity then cause no rejection.
    if (is_pseudo_terminal(fd)) format_bits = CSTOPB;
    if ((state.flags.cflag & format_bits) != (taken.flags.cflag & format_bits))
        return fail(format("the port does not take the character format %u%c%u",
                           static_cast<uint8_t>(settings.data_bits),
                           parity_letter(static_cast<uint8_t>(settings.parity)),
                           static_cast<uint8_t>(settings.stop_bits) == 2 ? 2u : 1u));

    // The eventfd is created last, so any earlier failure has only the terminal descriptor to
    // release; a failure here releases it through fail too.
    const int wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_fd < 0) return fail(errno_text(errno));
    // Success clears any error left by an earlier failed call on this thread.
    t_last_error.clear();
    return SerialHandle(new SerialPort(path, settings, fd, wake_fd));
}

void SerialPort::close() {
    std::unique_lock lock(mutex_);
    // A second close, including the destructor's, waits until the first has closed the
    // descriptors, so no caller returns while they are still open.
    if (closing_) {
        idle_.wait(lock, [&] { return closed_; });
        return;
    }
    closing_ = true;
    const uint64_t one = 1;
    // The eventfd becomes readable, which wakes every thread blocked in wait_for; they see
    // closing_ and return kClosed.
    [[maybe_unused]] const ssize_t n = ::write(wake_fd_, &one, sizeof one);
    // The wait releases mutex_, so Use destructors can take it and decrement users_.
    idle_.wait(lock, [&] { return users_ == 0; });
    // This is reached only with no call inside, so no thread can be using fd_ when it is closed or
    // after its number is reused.
    release_fd(fd_);
    ::close(wake_fd_);
    fd_ = -1;
    wake_fd_ = -1;
    closed_ = true;
    idle_.notify_all();
}

SerialPort::Wait SerialPort::wait_for(short events, std::optional<std::chrono::steady_clock::time_point> deadline) {
    for (;;) {
        // The flags are checked before each poll, so a cancel or close that stood before the call
        // began ends it without waiting.
        if (closing_) return Wait::kClosed;
        if (cancelled_) return Wait::kCancelled;
        int timeout_ms = -1;
        if (deadline) {
            // The remaining time is rounded up, so 1.2 ms left becomes 2 ms rather than 1. A
            // deadline that has passed gives 0, which makes poll return at once.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
            timeout_ms = left > 0 ? static_cast<int>(left) : 0;
        }
        // The wake eventfd is polled beside the device so that cancel_io and close can end the
        // wait from another thread.
        pollfd fds[2] = {{fd_, events, 0}, {wake_fd_, POLLIN, 0}};
        const int n = ::poll(fds, 2, timeout_ms);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Any poll error other than an interrupting signal is reported as the device being
            // gone.
            return Wait::kGone;
        }
        // The wake descriptor is examined before the device's result, so a standing cancel or
        // close wins even when data is ready at the same moment.
        if (fds[1].revents & POLLIN) {
            if (closing_) return Wait::kClosed;
            if (cancelled_) return Wait::kCancelled;
            // What woke us was withdrawn (serial_clear_cancel): take the wake-up back, unless a
            // new cancel or close came in meanwhile.
            uint64_t count = 0;
            // The eventfd is non-blocking, so this read returns at once even when another thread
            // has already drained the counter.
            [[maybe_unused]] const ssize_t r = ::read(wake_fd_, &count, sizeof count);
            continue;
        }
        if (fds[0].revents & events) return Wait::kReady;
        // An error or hang-up without the requested events ends the wait. It is checked after
        // readiness, so bytes that arrived before a hang-up are still read.
        if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) return Wait::kGone;
        // A poll that ran out with a positive time-out loops once more. Once the deadline has
        // passed, the recomputed time-out is 0 and this test reports the time-out.
        if (n == 0 && timeout_ms == 0) return Wait::kTimedOut;
    }
}

// kReady sets no error, so callers may pass any wait result.
void SerialPort::fail(Wait wait, const char* doing) {
    switch (wait) {
        case Wait::kReady: break;
        case Wait::kTimedOut: set_error(format("%s: %s timed out", path_.c_str(), doing)); break;
        case Wait::kCancelled: set_error(format("%s: %s cancelled", path_.c_str(), doing)); break;
        case Wait::kClosed: set_error(format("%s: the port is closed", path_.c_str())); break;
        case Wait::kGone: set_error(format("%s: the device hung up or is gone", path_.c_str())); break;
    }
}

void SerialPort::fail_errno(int error) { set_error(format("%s: %s", path_.c_str(), errno_text(error).c_str())); }

std::size_t SerialPort::write(const void* data, std::size_t size) {
    Use use(*this);
    if (!use) {
        fail(Wait::kClosed, "write");
        return 0;
    }
    const auto* bytes = static_cast<const uint8_t*>(data);
    // One deadline covers the whole call, not each chunk, so the write time-out bounds the total
    // time.
    const auto deadline = deadline_after(settings_.write_timeout_ms);
    std::size_t done = 0;
    while (done < size) {
        // Cancel is checked between chunks as well as inside wait_for, so it stops a write that
        // keeps succeeding without ever needing to wait.
        if (cancelled_) {
            fail(Wait::kCancelled, "write");
            break;
        }
        const ssize_t n = ::write(fd_, bytes + done, size - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // EAGAIN and a zero-byte write fall through to waiting for POLLOUT; any other error ends
        // the write with what went out so far.
        if (n < 0 && errno != EAGAIN) {
            fail_errno(errno);
            break;
        }
        const Wait wait = wait_for(POLLOUT, deadline);
        if (wait != Wait::kReady) {
            fail(wait, "write");
            break;
        }
    }
    // On a short write, the error set above stays. A zero-size write clears the error and returns
    // 0.
    if (done == size) t_last_error.clear();
    return done;
}

std::size_t SerialPort::read(void* buffer, std::size_t size) {
    Use use(*this);
    if (!use) {
        fail(Wait::kClosed, "read");
        return 0;
    }
    auto* bytes = static_cast<uint8_t*>(buffer);
    const auto deadline = deadline_after(settings_.read_timeout_ms);
    std::size_t done = 0;
    while (done < size) {
        // The wait comes before the read, so the non-blocking read normally finds data; an EAGAIN
        // after a spurious readiness loops back to waiting.
        const Wait wait = wait_for(POLLIN, deadline);
        if (wait != Wait::kReady) {
            fail(wait, "read");
            return done;
        }
        const ssize_t n = ::read(fd_, bytes + done, size - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n == 0) {
            fail(Wait::kGone, "read");
            return done;
        } else if (errno != EINTR && errno != EAGAIN) {
            fail_errno(errno);
            return done;
        }
    }
    t_last_error.clear();
    return done;
}

int SerialPort::read_until(std::string_view pattern, std::span<char, kSerialReplyBufferSize> buffer) {
    // An empty pattern succeeds without entering the port, so it returns 0 with an empty string
    // even on a closed port.
    if (pattern.empty()) {
        buffer[0] = '\0';
        t_last_error.clear();
        return 0;
    }
    Use use(*this);
    if (!use) {
        fail(Wait::kClosed, "read");
        // Here and on every failure below, the buffer keeps the bytes stored so far with no NUL
        // after them.
        return 1;
    }
    std::size_t stored = 0;
    std::size_t matched = 0;
    for (;;) {
        // The limit is checked before reading, so a byte that could not be stored stays unread.
        if (stored == kSerialReplyLimit) {
            set_error(format("%s: no end of reply within %zu bytes", path_.c_str(), kSerialReplyLimit));
            return 1;
        }
        // Each byte gets a fresh deadline, so the whole reply may take far longer than
        // kSerialByteTimeoutMs as long as no gap between bytes does.
        const auto deadline = Clock::now() + std::chrono::milliseconds(kSerialByteTimeoutMs);
        char byte = 0;
        for (;;) {
            const Wait wait = wait_for(POLLIN, deadline);
            if (wait != Wait::kReady) {
                fail(wait, "read");
                return 1;
            }
            const ssize_t n = ::read(fd_, &byte, 1);
            if (n == 1) break;
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (n == 0) {
                fail(Wait::kGone, "read");
            } else {
                fail_errno(errno);
            }
            return 1;
        }
        // stored is below kSerialReplyLimit here because of the test above, so after the increment
        // it is at most 99, and the NUL written below lands at index 99 at the latest, the last of
        // the 100.
        buffer[stored++] = byte;
        // With pattern "ok" and input "ook", the first 'o' sets matched to 1. The second 'o'
        // differs from 'k' and resets it, then 'k' differs from 'o', so nothing matches.
        if (byte == pattern[matched]) {
            if (++matched == pattern.size()) {
                buffer[stored] = '\0';
                t_last_error.clear();
                return 0;
            }
        } else {
            matched = 0;  // the byte that broke the match is not tried as the start of a new one
        }
    }
}

void SerialPort::purge_input() {
    Use use(*this);
    if (!use) {
        fail(Wait::kClosed, "purge");
        return;
    }
    // Only the received side is discarded; bytes queued for sending stay.
    if (::tcflush(fd_, TCIFLUSH) != 0) fail_errno(errno);
}

void SerialPort::cancel_io() {
    Use use(*this);
    if (!use) return;  // closing wakes everyone anyway
    // The flag is set before the eventfd write, so a thread woken by that write always sees it.
    cancelled_ = true;
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wake_fd_, &one, sizeof one);
}

void SerialPort::clear_cancel() {
    Use use(*this);
    if (!use) return;
    // The flag is cleared before the eventfd is drained, so a waiter that wakes on the old count
    // finds neither flag set and drains the count itself.
    cancelled_ = false;
    uint64_t count = 0;
    // Reading resets the eventfd counter to zero, however many cancels were written.
    [[maybe_unused]] const ssize_t r = ::read(wake_fd_, &count, sizeof count);
    // A close that began meanwhile must still find its wake-up.
    if (closing_) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(wake_fd_, &one, sizeof one);
    }
}

// --- the procedural interface --------------------------------------------------------------------

SerialHandle serial_open(const std::string& name, const SerialSettings& settings) {
    return SerialPort::open(name, settings);
}

void serial_close(const SerialHandle& port) {
    // A null handle is ignored, so the result of a failed open can be passed here.
    if (port) port->close();
}

std::size_t serial_write(SerialPort& port, const void* data, std::size_t size) { return port.write(data, size); }
std::size_t serial_read(SerialPort& port, void* buffer, std::size_t size) { return port.read(buffer, size); }

int serial_printf(SerialPort& port, const char* fmt, ...) {
    // The extra byte beyond the limit holds the NUL that vsnprintf always writes.
    char text[kSerialCommandLimit + 1];
    va_list args;
    va_start(args, fmt);
    // vsnprintf returns the full formatted length even when it cut the text, and that is how an
    // over-long command is caught below: a 300-character command returns 300 with only 255
    // characters stored.
    const int length = std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    if (length < 0) {
        set_error(format("%s: the command could not be formatted", port.path().c_str()));
        return 0;
    }
    // A cut command would be a different command: send none.
    if (static_cast<std::size_t>(length) > kSerialCommandLimit) {
        set_error(format("%s: a command of %d characters is longer than %zu", port.path().c_str(), length,
                         kSerialCommandLimit));
        return 0;
    }
    const std::size_t written = port.write(text, static_cast<std::size_t>(length));
    if (written != static_cast<std::size_t>(length)) {
        // The count is appended to the error that write left behind, so the text names both the
        // reason and how far the write got.
        t_last_error += format(" (%zu of %d bytes written)", written, length);
        return 0;
    }
    return length;
}

int serial_read_until(SerialPort& port, std::string_view pattern, std::span<char, kSerialReplyBufferSize> buffer) {
    return port.read_until(pattern, buffer);
}

void serial_purge_input(SerialPort& port) { port.purge_input(); }
void serial_cancel_io(SerialPort& port) { port.cancel_io(); }
void serial_clear_cancel(SerialPort& port) { port.clear_cancel(); }

}  // namespace rivulet
