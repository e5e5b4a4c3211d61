#include "serial/port_list.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string_view>
#include <tuple>

namespace rivulet {

namespace fs = std::filesystem;

namespace {

// Position of the kind in the list and the port's number, or nullopt for other terminals.
std::optional<std::pair<int, unsigned long>> port_kind(std::string_view name) {
    static constexpr std::string_view kPrefixes[] = {"ttyUSB", "ttyACM", "ttyS"};
    for (int kind = 0; kind < 3; ++kind) {
        const std::string_view prefix = kPrefixes[kind];
        if (!name.starts_with(prefix) || name.size() == prefix.size()) continue;
        unsigned long number = 0;
        const char* last = name.data() + name.size();
        const auto [end, ec] = std::from_chars(name.data() + prefix.size(), last, number, 10);
        if (ec == std::errc() && end == last) return std::make_pair(kind, number);
    }
    return std::nullopt;
}

std::optional<long> read_number(const fs::path& path) {
    std::ifstream in(path);
    long value = 0;
    if (!(in >> value)) return std::nullopt;
    return value;
}

std::string link_name(const fs::path& link) {
    std::error_code ec;
    const fs::path target = fs::read_symlink(link, ec);
    return ec ? std::string() : target.filename().string();
}

// Whether a UART stands behind a ttyS port. The kernel shows the type TIOCGSERIAL would give
// in sysfs (0 is "unknown": no UART answered at that address).
bool has_uart(const fs::path& class_entry) {
    if (const auto type = read_number(class_entry / "type")) return *type != 0;
    // Without the attribute, the driver tells. Newer kernels put a "serial-base" port device
    // between the terminal and the hardware; the hardware's driver is what counts.
    std::error_code ec;
    fs::path device = fs::canonical(class_entry / "device", ec);
    if (ec) return false;
    while (link_name(device / "subsystem") == "serial-base" && device.has_relative_path())
        device = device.parent_path();
    const std::string driver = link_name(device / "driver");
    return !driver.empty() && driver != "serial8250";
}

}  // namespace

std::vector<SerialPortInfo> serial_list_ports(const std::string& sysfs_root, const std::string& dev_root) {
    std::error_code ec;
    const fs::path class_dir = fs::path(sysfs_root) / "class" / "tty";
    std::vector<std::tuple<int, unsigned long, std::string>> found;
    for (fs::directory_iterator it(class_dir, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path entry = it->path();
        std::string name = entry.filename().string();
        const auto kind = port_kind(name);
        if (!kind) continue;
        std::error_code e;
        // Virtual terminals and the like have no device behind them.
        if (!fs::exists(entry / "device", e)) continue;
        if (!fs::exists(fs::path(dev_root) / name, e)) continue;
        if (kind->first == 2 && !has_uart(entry)) continue;
        found.emplace_back(kind->first, kind->second, std::move(name));
    }
    std::sort(found.begin(), found.end());

    // The by-id links, by the node they lead to.
    std::map<fs::path, std::vector<std::string>> aliases;
    const fs::path by_id = fs::path(dev_root) / "serial" / "by-id";
    for (fs::directory_iterator it(by_id, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code e;
        const fs::path target = fs::canonical(it->path(), e);
        if (!e) aliases[target].push_back(it->path().string());
    }

    std::vector<SerialPortInfo> ports;
    for (auto& [kind, number, name] : found) {
        SerialPortInfo info;
        info.path = (fs::path(dev_root) / name).string();
        info.name = std::move(name);
        std::error_code e;
        const fs::path node = fs::canonical(info.path, e);
        if (auto a = aliases.find(node); !e && a != aliases.end()) {
            info.by_id = a->second;
            std::sort(info.by_id.begin(), info.by_id.end());
        }
        ports.push_back(std::move(info));
    }
    return ports;
}

std::string serial_port_label(const SerialPortInfo& port) {
    if (port.by_id.empty()) return port.path;
    std::string label = port.path + " (";
    for (std::size_t i = 0; i < port.by_id.size(); ++i) {
        if (i) label += ", ";
        label += fs::path(port.by_id[i]).filename().string();
    }
    return label + ")";
}

}  // namespace rivulet
