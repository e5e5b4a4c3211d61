#include "link/hidraw.h"

#include <fcntl.h>
#include <linux/hidraw.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <utility>

#include "link/report_descriptor.h"
#include "link/udev_monitor.h"
#include "util/format.h"

namespace rivulet {

namespace fs = std::filesystem;

// --- the open device -----------------------------------------------------------------------------

HidrawDevice::HidrawDevice(int fd, bool numbered_input, std::optional<bool> report_id_1)
    : fd_(fd), numbered_input_(numbered_input), report_id_1_(report_id_1) {
    cancel_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (cancel_fd_ < 0) {
        const int error = errno;
        ::close(fd_);
        throw std::system_error(error, std::generic_category(), "eventfd");
    }
    // flush_input() must never block, and a read after poll() may still find nothing.
    const int flags = ::fcntl(fd_, F_GETFL);
    if (flags >= 0) ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
    struct stat st {};
    is_socket_ = ::fstat(fd_, &st) == 0 && S_ISSOCK(st.st_mode);
}

HidrawDevice::~HidrawDevice() {
    ::close(cancel_fd_);
    ::close(fd_);
}

bool HidrawDevice::take_cancel() {
    uint64_t count = 0;
    return ::read(cancel_fd_, &count, sizeof count) == static_cast<ssize_t>(sizeof count);
}

HidrawDevice::Wait HidrawDevice::wait_for(short events) {
    for (;;) {
        pollfd fds[2] = {{fd_, events, 0}, {cancel_fd_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return Wait::kGone;
        }
        // A cancel wins over a report that arrived at the same moment: its requester has gone.
        if ((fds[1].revents & POLLIN) && take_cancel()) return Wait::kCancelled;
        if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) return Wait::kGone;
        if (fds[0].revents & events) return Wait::kReady;
    }
}

bool HidrawDevice::write_report(const uint8_t* report) {
    for (;;) {
        if (wait_for(POLLOUT) != Wait::kReady) return false;
        // hidraw's write returns once the transfer is done or the USB time-out has passed; a
        // cancel can only stop a write that has not started.
        const ssize_t n = is_socket_ ? ::send(fd_, report, kReportSize, MSG_NOSIGNAL)
                                     : ::write(fd_, report, kReportSize);
        if (n == static_cast<ssize_t>(kReportSize)) return true;
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        return false;
    }
}

bool HidrawDevice::read_report(uint8_t* report) {
    // hidraw hands over input reports as the device sent them: without the ID byte when the
    // device's input reports are unnumbered.
    uint8_t* const data = numbered_input_ ? report : report + 1;
    const std::size_t capacity = numbered_input_ ? kReportSize : kReportSize - 1;
    for (;;) {
        if (wait_for(POLLIN) != Wait::kReady) return false;
        const ssize_t n = ::read(fd_, data, capacity);
        if (n > 0) {
            if (!numbered_input_) report[0] = 0;
            std::fill(data + n, report + kReportSize, uint8_t{0});
            return true;
        }
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        return false;  // 0 bytes: the other end is closed; ENODEV, EIO: the device is gone
    }
}

void HidrawDevice::cancel_io() {
    const uint64_t one = 1;
    const ssize_t n = ::write(cancel_fd_, &one, sizeof one);
    (void)n;  // only fails when the counter is already near its maximum: cancelled anyway
}

void HidrawDevice::clear_cancel() { take_cancel(); }

void HidrawDevice::flush_input() {
    // hidraw queues at most 64 reports; the bound keeps a device that streams without pause from
    // holding the caller here.
    uint8_t scratch[kReportSize];
    for (int i = 0; i < 1024; ++i) {
        const ssize_t n = ::read(fd_, scratch, sizeof scratch);
        if (n > 0) continue;
        if (n < 0 && errno == EINTR) continue;
        break;
    }
}

// --- discovery -----------------------------------------------------------------------------------

namespace {

constexpr uint32_t kBusUsb = 0x0003;

std::optional<std::string> read_small_file(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string text;
    char buf[1024];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        text.append(buf, static_cast<std::size_t>(n));
        if (text.size() > 65536) break;  // sysfs attributes are at most a page
    }
    ::close(fd);
    return text;
}

std::optional<uint32_t> parse_hex(std::string_view s) {
    uint32_t value = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, 16);
    if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return value;
}

std::optional<uint32_t> read_hex_file(const fs::path& path) {
    auto text = read_small_file(path);
    if (!text) return std::nullopt;
    std::string_view s = *text;
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.remove_suffix(1);
    return parse_hex(s);
}

struct HidId {
    uint32_t bus = 0;
    uint32_t vendor = 0;
    uint32_t product = 0;
};

// HID_ID=0003:000004D8:0000EABC (bus, vendor, product in hex) from a HID device's uevent.
std::optional<HidId> parse_hid_id(std::string_view uevent) {
    constexpr std::string_view key = "HID_ID=";
    while (!uevent.empty()) {
        const auto eol = uevent.find('\n');
        std::string_view line = uevent.substr(0, eol);
        uevent = eol == std::string_view::npos ? std::string_view{} : uevent.substr(eol + 1);
        if (!line.starts_with(key)) continue;
        line.remove_prefix(key.size());
        const auto c1 = line.find(':');
        const auto c2 = c1 == std::string_view::npos ? c1 : line.find(':', c1 + 1);
        if (c2 == std::string_view::npos) return std::nullopt;
        const auto bus = parse_hex(line.substr(0, c1));
        const auto vendor = parse_hex(line.substr(c1 + 1, c2 - c1 - 1));
        const auto product = parse_hex(line.substr(c2 + 1));
        if (!bus || !vendor || !product) return std::nullopt;
        return HidId{*bus, *vendor, *product};
    }
    return std::nullopt;
}

bool strictly_inside(const fs::path& p, const fs::path& root) {
    auto [r, q] = std::mismatch(root.begin(), root.end(), p.begin(), p.end());
    return r == root.end() && q != p.end();
}

// bcdDevice of the USB device the HID interface belongs to: the nearest ancestor that names a
// vendor, and only when that is the HID device's own vendor and product (a Bluetooth device
// below a USB adapter must not take the adapter's revision).
std::optional<uint32_t> usb_revision(const fs::path& hid_dir, const fs::path& root, const HidId& id) {
    for (fs::path p = hid_dir.parent_path(); strictly_inside(p, root); p = p.parent_path()) {
        const auto vendor = read_hex_file(p / "idVendor");
        if (!vendor) continue;
        if (*vendor != id.vendor || read_hex_file(p / "idProduct") != id.product) return std::nullopt;
        return read_hex_file(p / "bcdDevice");
    }
    return std::nullopt;
}

std::optional<unsigned long> hidraw_number(std::string_view name) {
    constexpr std::string_view prefix = "hidraw";
    if (!name.starts_with(prefix) || name.size() == prefix.size()) return std::nullopt;
    unsigned long n = 0;
    const char* first = name.data() + prefix.size();
    const char* last = name.data() + name.size();
    const auto [end, ec] = std::from_chars(first, last, n, 10);
    if (ec != std::errc() || end != last) return std::nullopt;
    return n;
}

std::optional<InputReportIds> read_report_descriptor(int fd) {
    int size = 0;
    if (::ioctl(fd, HIDIOCGRDESCSIZE, &size) < 0 || size < 0 || size > HID_MAX_DESCRIPTOR_SIZE)
        return std::nullopt;
    auto descriptor = std::make_unique<hidraw_report_descriptor>();
    descriptor->size = static_cast<uint32_t>(size);
    if (::ioctl(fd, HIDIOCGRDESC, descriptor.get()) < 0) return std::nullopt;
    return scan_input_report_ids(std::span<const uint8_t>(descriptor->value, static_cast<std::size_t>(size)));
}

}  // namespace

HidrawProvider::HidrawProvider(std::string sysfs_root, std::string dev_root)
    : sysfs_root_(std::move(sysfs_root)), dev_root_(std::move(dev_root)) {
    while (dev_root_.size() > 1 && dev_root_.back() == '/') dev_root_.pop_back();
}

HidrawProvider::~HidrawProvider() = default;

std::vector<HidDeviceDescriptor> HidrawProvider::enumerate() {
    std::error_code ec;
    const fs::path class_dir = fs::path(sysfs_root_) / "class" / "hidraw";
    std::vector<std::pair<unsigned long, std::string>> nodes;
    for (fs::directory_iterator it(class_dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (auto n = hidraw_number(name)) nodes.emplace_back(*n, std::move(name));
    }
    std::sort(nodes.begin(), nodes.end());

    fs::path root = fs::canonical(sysfs_root_, ec);
    if (ec) root.clear();
    std::vector<HidDeviceDescriptor> found;
    for (const auto& [number, name] : nodes) {
        const fs::path device = class_dir / name / "device";
        const auto uevent = read_small_file(device / "uevent");
        if (!uevent) continue;
        const auto id = parse_hid_id(*uevent);
        if (!id) continue;

        std::optional<uint32_t> revision;
        if (id->bus == kBusUsb && !root.empty()) {
            const fs::path hid_dir = fs::canonical(device, ec);
            if (!ec) revision = usb_revision(hid_dir, root, *id);
        }
        std::string base = format("HID\\VID_%04X&PID_%04X", id->vendor, id->product);
        HidDeviceDescriptor d;
        d.path = dev_root_ + "/" + name;
        if (revision) d.hardware_ids.push_back(base + format("&REV_%04X", *revision));
        d.hardware_ids.push_back(std::move(base));
        found.push_back(std::move(d));
    }
    return found;
}

bool HidrawProvider::handles(const std::string& path) const {
    const std::string prefix = dev_root_ == "/" ? "/" : dev_root_ + "/";
    if (!path.starts_with(prefix) || path.size() == prefix.size()) return false;
    const fs::path rest(path.substr(prefix.size()));
    return std::none_of(rest.begin(), rest.end(), [](const fs::path& part) { return part == ".."; });
}

std::unique_ptr<HidDevice> HidrawProvider::open(const std::string& path) {
    if (!handles(path)) return nullptr;
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return nullptr;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return nullptr;
    }
    // Without a descriptor the input reports are taken as unnumbered, which is what a report ID
    // of 0 on the way out (the link's choice before any descriptor was read) also assumes.
    const auto ids = read_report_descriptor(fd);
    try {
        return std::make_unique<HidrawDevice>(fd, ids && ids->numbered,
                                              ids ? std::optional<bool>(ids->report_id_1) : std::nullopt);
    } catch (const std::system_error&) {
        return nullptr;  // the device closed the fd
    }
}

DeviceMonitor* HidrawProvider::monitor() {
    std::lock_guard lock(monitor_mutex_);
    if (!monitor_) monitor_ = std::make_unique<UdevMonitor>();
    return monitor_.get();
}

}  // namespace rivulet
