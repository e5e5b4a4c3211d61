#pragma once
// Serial port access for the platform simulator: open a port with given line settings, write
// formatted commands, read replies up to a terminator, discard input, and cancel a blocked call
// from another thread.
//
// Ownership: serial_open hands out a shared pointer. Each thread that uses the port holds a copy;
// the one that opened it closes it with serial_close, from any thread and at any time. Close
// fails the calls in progress at once (they return as if cancelled), waits for them to leave
// the port (they do so at once), then closes the device, so a thread still inside a read never
// reads a closed or reused descriptor. Every later call on the closed port fails. The object
// itself lives until its last holder lets it go.
//
// Failures leave a text in serial_last_error() of the calling thread, naming the port and the
// reason ("/dev/ttyUSB0: Input/output error").
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "serial/line_settings.h"
#include "util/format.h"

namespace rivulet {

// serial_read_until's buffer: 99 bytes of reply and the NUL after them.
inline constexpr std::size_t kSerialReplyBufferSize = 100;
inline constexpr std::size_t kSerialReplyLimit = kSerialReplyBufferSize - 1;
// How long serial_read_until waits for each byte.
inline constexpr int kSerialByteTimeoutMs = 500;
// serial_printf's commands are at most this long.
inline constexpr std::size_t kSerialCommandLimit = 255;

class SerialPort;
using SerialHandle = std::shared_ptr<SerialPort>;

// The last failure of a serial call on this thread, or empty.
const std::string& serial_last_error();

// Opens `name` (a path, or a name under /dev such as "ttyUSB0") for reading and writing, for
// this program alone (an advisory lock that other careful programs take too, and the terminal's
// exclusive mode against other openers), with a raw line and the given settings; the settings
// are read back and a port that did not take them (a speed or format its driver lacks) is not
// opened. nullptr on failure.
SerialHandle serial_open(const std::string& name, const SerialSettings& settings);

// Closes the port if there is one; see the ownership rule above. Safe to call twice.
void serial_close(const SerialHandle& port);

// Writes all `size` bytes within the write time-out; returns how many went out (fewer on
// time-out, cancel, close or a failure of the device).
std::size_t serial_write(SerialPort& port, const void* data, std::size_t size);

// Reads up to `size` bytes: returns when they are all there or when the read time-out has
// passed since the call began, with how many arrived (fewer on time-out, cancel, close or a
// failure of the device).
std::size_t serial_read(SerialPort& port, void* buffer, std::size_t size);

// Formats the command and writes it whole; returns its length, or 0 when it was not written
// whole (too long for kSerialCommandLimit, time-out, cancel, failure).
int serial_printf(SerialPort& port, const char* fmt, ...) RIVULET_PRINTF(2, 3);

// Reads one byte at a time into `buffer` until `pattern` has been seen: returns 0 with the
// reply, pattern included, followed by a NUL; 1 when a byte takes longer than 500 ms, the reply
// reaches 99 bytes without the pattern, or the call is cancelled or fails, with what was read
// left in the buffer unterminated. The pattern is matched without backtracking: a byte that
// breaks a partial match starts the search afresh after it, so "ok" is not found in "ook". An
// empty pattern succeeds at once without reading.
int serial_read_until(SerialPort& port, std::string_view pattern, std::span<char, kSerialReplyBufferSize> buffer);

// Discards everything received and not yet read. It does not abort a read in progress in
// another thread (serial_cancel_io does).
void serial_purge_input(SerialPort& port);

// Makes every blocking read and write on the port, pending or later, fail at once until
// serial_clear_cancel: a stop request reaches every thread using the port, including one that
// is only about to start its read.
void serial_cancel_io(SerialPort& port);
void serial_clear_cancel(SerialPort& port);

// The open port behind a SerialHandle; the serial_* functions above are its interface.
class SerialPort {
public:
    ~SerialPort();
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    const std::string& path() const { return path_; }
    const SerialSettings& settings() const { return settings_; }

    static SerialHandle open(const std::string& name, const SerialSettings& settings);
    void close();
    std::size_t write(const void* data, std::size_t size);
    std::size_t read(void* buffer, std::size_t size);
    int read_until(std::string_view pattern, std::span<char, kSerialReplyBufferSize> buffer);
    void purge_input();
    void cancel_io();
    void clear_cancel();

private:
    class Use;
    enum class Wait { kReady, kTimedOut, kCancelled, kClosed, kGone };

    SerialPort(std::string path, SerialSettings settings, int fd, int wake_fd);
    // Waits until the port reports `events`, the deadline passes (none: no limit), or a
    // cancel or close stands.
    Wait wait_for(short events, std::optional<std::chrono::steady_clock::time_point> deadline);
    // Sets the thread's error for a wait that did not end ready.
    void fail(Wait wait, const char* doing);
    void fail_errno(int error);

    const std::string path_;
    const SerialSettings settings_;
    int fd_ = -1;
    int wake_fd_ = -1;  // an eventfd, readable while a cancel or a close stands
    std::atomic<bool> cancelled_{false};
    std::atomic<bool> closing_{false};
    std::mutex mutex_;
    std::condition_variable idle_;
    int users_ = 0;        // calls inside the port
    bool closed_ = false;  // fd_ and wake_fd_ are closed
};

}  // namespace rivulet
