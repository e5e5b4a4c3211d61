// The hidraw provider against the kernel's own HID core and hidraw driver. Runs inside the
// kernel case's virtual machine (run_vm.sh), as root, where /dev/uhid lets the virtual sensor
// appear to the kernel as a HID device (UhidBridge). No udevd runs there: the device monitor has
// the kernel's uevents only.
//
// Prints one line a check, "CHECK <name> ok" or "CHECK <name> FAILED: <why>", then
// "SUMMARY passed=<n> failed=<m>". Exits 0 only when every check passed.
//
//   kernel_check --cli /bin/rivulet-cli
#include <fcntl.h>
#include <linux/hidraw.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <future>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "emulator/sim_clock.h"
#include "emulator/uhid_bridge.h"
#include "emulator/virtual_sensor.h"
#include "link/catalogue.h"
#include "link/discovery.h"
#include "link/hid_link.h"
#include "link/hidraw.h"
#include "link/identity.h"
#include "link/report_descriptor.h"
#include "link/udev_monitor.h"
#include "statemachine/transfer.h"
#include "util/format.h"

using namespace rivulet;
using Clock = std::chrono::steady_clock;

namespace {

// Run as the CLI's argv[0] and passed to execv, which does not search PATH, so it must be a full
// path; `--cli` in main replaces it.
std::string cli_path = "/bin/rivulet-cli";
// Tallies kept by check(); the SUMMARY line and main's exit status are read from them.
int passed = 0;
int failed = 0;

// Runs one check: an empty string back is a pass, anything else says why it failed.
void check(const char* name, const std::function<std::string()>& body) {
    // An empty result is a pass. A thrown exception becomes the failure text, so one throwing
    // check does not end the run before the later checks and the SUMMARY line.
    std::string why;
    try {
        why = body();
    } catch (const std::exception& e) {
        why = std::string("exception: ") + e.what();
    }
    if (why.empty()) {
        ++passed;
        std::printf("CHECK %s ok\n", name);
    } else {
        ++failed;
        std::printf("CHECK %s FAILED: %s\n", name, why.c_str());
    }
    // Flushed after each line, so every finished check is in the log even if a later check hangs
    // and the machine is stopped.
    std::fflush(stdout);
}

void note(const std::string& text) {
    std::printf("NOTE %s\n", text.c_str());
    std::fflush(stdout);
}

// Negative for a time point still ahead. The waits below negate it to get the time left: a
// deadline 300 ms away gives -300, so poll is given 300.
long ms_since(Clock::time_point t) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
}

// The ID a HID device with no sensor ID is expected to carry, e.g. 0x1209 and 0x0001 give
// `HID\VID_1209&PID_0001`.
std::string hardware_id(uint16_t vendor, uint16_t product) {
    return format("HID\\VID_%04X&PID_%04X", vendor, product);
}

// Comma-separated for failure messages; "(none)" stands for an empty list, so the message never
// ends in a blank.
std::string join(const std::vector<std::string>& items) {
    std::string s;
    for (const auto& i : items) s += (s.empty() ? "" : ", ") + i;
    return s.empty() ? "(none)" : s;
}

// Every node the provider enumerates, sensor or not, taken as a snapshot before a device is
// created so the new node can be found by difference.
std::set<std::string> present_paths(HidrawProvider& provider) {
    std::set<std::string> paths;
    for (const auto& d : provider.enumerate()) paths.insert(d.path);
    return paths;
}

// The node of a device just created: the one path listed now that was not listed `before`. The
// kernel adds the device from a work queue, so it may take a moment; bounded at 5 s.
std::optional<std::string> wait_for_new_node(HidrawProvider& provider, const std::set<std::string>& before) {
    // Looked at every millisecond. The node must also exist in /dev, not only be enumerated,
    // before it counts; with several new paths the first in set order is returned.
    const auto until = Clock::now() + std::chrono::seconds(5);
    while (Clock::now() < until) {
        for (const auto& path : present_paths(provider))
            if (!before.contains(path) && ::access(path.c_str(), F_OK) == 0) return path;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return std::nullopt;
}

// Only the nodes hid_enumerate_sensors keeps, in its order; discovery-first-id-rule compares this
// order exactly.
std::vector<std::string> sensor_paths(HidrawProvider& provider) {
    SensorDeviceList list;
    hid_enumerate_sensors(provider, list);
    std::vector<std::string> paths;
    for (const auto& e : list.entries) paths.push_back(e.path);
    return paths;
}

bool contains(const std::vector<std::string>& v, const std::string& s) {
    return std::find(v.begin(), v.end(), s) != v.end();
}

// Exit status and combined output of one CLI run, filled by run_cli.
struct Run {
    int status = -1;  // exit status, or -1 when killed or not started
    std::string output;  // stdout and stderr together
};

// rivulet-cli with `args`, its output captured; killed after 30 s.
Run run_cli(const std::vector<std::string>& args) {
    Run r;
    int pipe_fds[2];
    // O_CLOEXEC keeps the read end out of the CLI; dup2 clears the flag on the copies at
    // descriptors 1 and 2, so only the write end is inherited.
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return r;
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(pipe_fds[0]);
        ::close(pipe_fds[1]);
        return r;
    }
    // Child: stdout and stderr share the pipe, so output keeps the order it was written in.
    if (pid == 0) {
        ::dup2(pipe_fds[1], 1);
        ::dup2(pipe_fds[1], 2);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(cli_path.c_str()));
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(cli_path.c_str(), argv.data());
        // Reached only when execv fails. _exit skips the parent's stdio buffers and destructors
        // copied by fork, and 127 is the status the check then sees.
        std::fprintf(stderr, "cannot run %s: %s\n", cli_path.c_str(), std::strerror(errno));
        ::_exit(127);
    }
    ::close(pipe_fds[1]);
    // One deadline for the whole run, not per read. Each poll waits only for the time left, and a
    // poll that times out kills the CLI.
    const auto until = Clock::now() + std::chrono::seconds(30);
    bool killed = false;
    for (;;) {
        pollfd p{pipe_fds[0], POLLIN, 0};
        const int left = static_cast<int>(std::max<long>(0, -ms_since(until)));
        const int n = ::poll(&p, 1, left);
        if (n == 0) {
            ::kill(pid, SIGKILL);
            killed = true;
            break;
        }
        // A signal interrupting poll is not a timeout; the same deadline is polled again.
        if (n < 0 && errno == EINTR) continue;
        char buf[4096];
        const ssize_t got = ::read(pipe_fds[0], buf, sizeof buf);
        // End of file comes once every holder of the write end has closed it. The parent closed
        // its own copy above, so this happens when the CLI exits.
        if (got <= 0) break;
        r.output.append(buf, static_cast<std::size_t>(got));
    }
    ::close(pipe_fds[0]);
    // Reaps the child in both cases, so a killed CLI leaves no zombie.
    int status = 0;
    ::waitpid(pid, &status, 0);
    // -1 also covers a CLI ended by a signal, so only a normal exit gives a status a check can
    // compare.
    r.status = !killed && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (killed) r.output += "\n(killed after 30 s)";
    return r;
}

// Keeps captured output inside a single CHECK line.
std::string one_line(std::string s) {
    std::replace(s.begin(), s.end(), '\n', '|');
    return s;
}

// The report descriptor as the kernel hands it back on an open node.
std::optional<std::vector<uint8_t>> kernel_descriptor(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    int size = 0;
    // On the heap, since the struct holds a buffer of HID_MAX_DESCRIPTOR_SIZE bytes.
    auto d = std::make_unique<hidraw_report_descriptor>();
    std::optional<std::vector<uint8_t>> bytes;
    // The size is bounded before use, so the copy out of `value` never reads past the buffer.
    if (::ioctl(fd, HIDIOCGRDESCSIZE, &size) == 0 && size >= 0 && size <= HID_MAX_DESCRIPTOR_SIZE) {
        d->size = static_cast<uint32_t>(size);
        if (::ioctl(fd, HIDIOCGRDESC, d.get()) == 0) bytes.emplace(d->value, d->value + size);
    }
    ::close(fd);
    return bytes;
}

// Report-ID detection on a node: the provider's answer, and the descriptor the kernel holds.
std::string check_report_ids(HidrawProvider& provider, const std::string& path, bool report_id_1) {
    const auto descriptor = kernel_descriptor(path);
    if (!descriptor) return "HIDIOCGRDESC failed on " + path;
    if (*descriptor != UhidBridge::report_descriptor(report_id_1))
        return format("the kernel's descriptor (%zu bytes) is not the one the device was created with",
                      descriptor->size());
    const auto ids = scan_input_report_ids(*descriptor);
    if (!ids) return "the kernel's descriptor does not scan";
    if (ids->numbered != report_id_1 || ids->report_id_1 != report_id_1)
        return format("descriptor scan: numbered=%d report_id_1=%d", ids->numbered, ids->report_id_1);
    auto device = provider.open(path);
    if (!device) return "cannot open " + path;
    const auto uses = device->uses_report_id_1();
    if (!uses) return "the provider could not read the descriptor";
    if (*uses != report_id_1) return format("uses_report_id_1() is %d", *uses);
    // Released before the link opens, because nodes open exclusively (see exclusive-open) and the
    // link's open would be refused.
    device.reset();
    // An exchange through the kernel in this numbering: the request goes out with the report ID
    // the link chose from the descriptor and the reply comes back through hidraw's read.
    HidLink link(provider);
    if (!link.open(path, kConnectWaitMs)) return "the link cannot open " + path;
    // 1 for a device with report ID 1, 0 for unnumbered reports.
    if (link.report_id() != (report_id_1 ? 1 : 0)) return format("the link's report ID is %u", link.report_id());
    IdentityRecord id;
    const CommandStatus s = get_identity(link, id);
    if (s != status::kOk) return format("GET_IDENTITY through the kernel: status %d", s);
    return {};
}

// Waits on the monitor's descriptors (bounded) for an event of `code` at `path`.
std::string wait_for_event(DeviceMonitor& monitor, int code, const std::string& path, std::chrono::milliseconds bound) {
    const auto until = Clock::now() + bound;
    std::vector<std::string> seen;
    while (Clock::now() < until) {
        std::vector<pollfd> fds;
        for (int fd : monitor.fds()) fds.push_back({fd, POLLIN, 0});
        if (fds.empty()) return "the monitor has no descriptor";
        // At least 1 ms, so the last pass still waits briefly instead of polling with no wait.
        const int left = static_cast<int>(std::max<long>(1, -ms_since(until)));
        if (::poll(fds.data(), fds.size(), left) < 0 && errno != EINTR) return "poll on the monitor failed";
        for (const auto& e : monitor.take_events()) {
            if (e.event_code == code && e.path == path && e.is_device_interface) return {};
            seen.push_back(format("0x%04X %s", e.event_code, e.path.c_str()));
        }
    }
    return format("no event 0x%04X for %s within %lld ms (seen: %s)", code, path.c_str(),
                  static_cast<long long>(bound.count()), join(seen).c_str());
}

// 255 states whose fields differ from state to state, so a shifted, swapped or truncated state
// fails the comparison. default_next chains each state to the next and 254 wraps to 0. valves_open
// = i*257 sets both bytes to i, e.g. i=3 gives 0x0303. mode cycles 0, 1, 2.
std::vector<StateRecord> full_table() {
    std::vector<StateRecord> states;
    for (int i = 0; i < 255; ++i) {
        StateRecord r;
        r.default_next = static_cast<uint8_t>((i + 1) % 255);
        r.delay_s = 100u + static_cast<uint32_t>(i) * 7u;
        r.valves_open = static_cast<uint16_t>(i * 257);
        r.step_count = 0x01000000u + static_cast<uint32_t>(i);
        r.mode = static_cast<uint8_t>(i % 3);
        states.push_back(r);
    }
    return states;
}

}  // namespace

int main(int argc, char** argv) {
    // `--cli` as the last argument, with no value after it, is ignored.
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--cli") == 0) cli_path = argv[++i];
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const auto started = Clock::now();

    // One clock shared by every virtual sensor in the run.
    auto clock = std::make_shared<SystemClock>();
    HidrawProvider provider;

    // Two sensors, one with unnumbered reports and one with report ID 1, and a HID device that is
    // not a sensor.
    SensorProfile plain_profile = SensorProfile::current(kChemNitrate);
    plain_profile.name = "Kernel Plain";
    plain_profile.serial = 2101;
    SensorProfile numbered_profile = SensorProfile::current(kChemPhosphate);
    numbered_profile.name = "Kernel Numbered";
    numbered_profile.serial = 2102;
    auto plain_sensor = std::make_shared<VirtualSensor>(plain_profile, clock);
    auto numbered_sensor = std::make_shared<VirtualSensor>(numbered_profile, clock);

    UhidBridge plain(plain_sensor, {});
    UhidBridge::Options numbered_options;
    numbered_options.report_id_1 = true;
    UhidBridge numbered(numbered_sensor, numbered_options);
    UhidBridge::Options other_options;
    other_options.vendor = 0x1209;
    other_options.product = 0x0001;
    other_options.name = "Some Other HID Device";
    // Vendor 0x1209, product 0x0001: a HID device the sensor discovery must leave out.
    UhidBridge other(std::make_shared<VirtualSensor>(SensorProfile::current(kChemNitrate), clock), other_options);

    std::string plain_path, numbered_path, other_path;
    // One device at a time: the snapshot is taken before create, so the single new path is this
    // bridge's node.
    const auto add = [&](UhidBridge& bridge, std::string& path) -> std::string {
        const auto before = present_paths(provider);
        const auto t = Clock::now();
        std::string error;
        if (!bridge.create(error)) return error;
        const auto node = wait_for_new_node(provider, before);
        if (!node) return "no new hidraw node within 5 s";
        path = *node;
        note(format("%s after %ld ms", path.c_str(), ms_since(t)));
        return {};
    };

    // Stops at the first failure, so later bridges are not created.
    check("uhid-create", [&] {
        std::string why = add(plain, plain_path);
        if (why.empty()) why = add(numbered, numbered_path);
        if (why.empty()) why = add(other, other_path);
        return why;
    });
    // The remaining checks all need the three nodes, so the run ends here with exit 1.
    if (plain_path.empty() || numbered_path.empty() || other_path.empty()) {
        std::printf("SUMMARY passed=%d failed=%d (no devices: the other checks were not run)\n", passed, failed + 1);
        return 1;
    }

    // The sensor must carry exactly one hardware ID, "HID\" followed by the first sensor ID, and
    // nothing else.
    check("discovery-hardware-id", [&]() -> std::string {
        const std::string expected = "HID\\" + std::string(kSensorHardwareIds[0]);
        for (const auto& d : provider.enumerate()) {
            if (d.path != plain_path) continue;
            if (d.hardware_ids != std::vector<std::string>{expected})
                return "hardware IDs of " + d.path + ": " + join(d.hardware_ids) + ", expected " + expected;
            return {};
        }
        return plain_path + " is not enumerated";
    });

    // The other device's first ID is the VID/PID form. The sensor list must be exactly the two
    // sensors, in creation order, without it.
    check("discovery-first-id-rule", [&]() -> std::string {
        std::string other_id;
        for (const auto& d : provider.enumerate())
            if (d.path == other_path && !d.hardware_ids.empty()) other_id = d.hardware_ids.front();
        if (other_id != hardware_id(0x1209, 0x0001)) return "the other device's first ID is '" + other_id + "'";
        const auto sensors = sensor_paths(provider);
        if (sensors != std::vector<std::string>{plain_path, numbered_path})
            return "sensors listed: " + join(sensors) + "; expected " + plain_path + ", " + numbered_path;
        return {};
    });

    // While one handle is held, the provider, a link and the CLI are all refused. After release
    // the node opens again, which shows the refusal came from the held handle.
    check("exclusive-open", [&]() -> std::string {
        auto first = provider.open(plain_path);
        if (!first) return "the first open of " + plain_path + " failed";
        if (provider.open(plain_path)) return "a second open of " + plain_path + " succeeded";
        HidLink link(provider);
        if (link.open(plain_path, kProbeWaitMs)) return "a link opened " + plain_path + " while it was open";
        const Run busy = run_cli({"info", "--device", plain_path});
        const std::string refusal = "rivulet-cli info: cannot open " + plain_path + " (absent, in use, or no permission)";
        // The CLI must both exit with 1 and print this exact refusal; either alone fails the
        // check.
        if (busy.status != 1 || busy.output.find(refusal) == std::string::npos)
            return format("rivulet-cli info on the open node: status %d, output '%s'", busy.status,
                          one_line(busy.output).c_str());
        first.reset();
        if (!provider.open(plain_path)) return "the node could not be opened again after it was closed";
        return {};
    });

    check("report-id-unnumbered", [&] { return check_report_ids(provider, plain_path, false); });
    check("report-id-1", [&] { return check_report_ids(provider, numbered_path, true); });

    // A header and exactly two rows, so the non-sensor device must not appear.
    check("cli-list", [&]() -> std::string {
        const Run r = run_cli({"list", "--csv"});
        if (r.status != 0) return format("status %d, output '%s'", r.status, one_line(r.output).c_str());
        std::istringstream lines(r.output);
        std::vector<std::string> rows;
        for (std::string line; std::getline(lines, line);) rows.push_back(line);
        if (rows.size() != 3 || rows[0] != "Name,Serial Number,State,Type,Path")
            return "unexpected output '" + one_line(r.output) + "'";
        // Matches a row by its name and serial prefix and its path suffix; the State and Type
        // columns are not checked.
        const auto row_for = [&](const std::string& name, const std::string& serial, const std::string& path) {
            for (const auto& row : rows)
                if (row.starts_with(name + "," + serial + ",") && row.ends_with("," + path)) return true;
            return false;
        };
        if (!row_for("Kernel Plain", "2101", plain_path) || !row_for("Kernel Numbered", "2102", numbered_path))
            return "rows do not name both sensors at their nodes: '" + one_line(r.output) + "'";
        return {};
    });

    check("cli-info", [&]() -> std::string {
        const Run r = run_cli({"info", "--device", numbered_path});
        if (r.status != 0) return format("status %d, output '%s'", r.status, one_line(r.output).c_str());
        // Each expected line must end in a newline, so a value with extra text after it fails.
        for (const std::string& line : {"Path: " + numbered_path, std::string("Sensor Name: Kernel Numbered"),
                                        std::string("Sensor Serial Number: 2102"),
                                        std::string("Running Program: Firmware"),
                                        "Firmware Version: " + numbered_profile.firmware_version,
                                        std::string("Supply Voltage: 12.00 V")})
            if (r.output.find(line + "\n") == std::string::npos)
                return "no line '" + line + "' in '" + one_line(r.output) + "'";
        return {};
    });

    // The full 255-state table goes through the kernel's hidraw both ways and is compared state by
    // state with StateRecord's ==.
    check("state-table-255", [&]() -> std::string {
        HidLink link(provider);
        if (!link.open(plain_path, kMaintenanceWaitMs)) return "cannot open " + plain_path;
        const auto table = full_table();
        const auto t = Clock::now();
        const SensorTableWrite w = write_sensor_table(link, table);
        if (!w.ok || w.written != 255) return format("write: ok=%d written=%d of %d", w.ok, w.written, w.total);
        const SensorTableRead r = read_sensor_table(link);
        if (!r.ok) return "read failed";
        if (r.states.size() != table.size()) return format("read %zu states", r.states.size());
        for (std::size_t i = 0; i < table.size(); ++i)
            if (!(r.states[i] == table[i])) return format("state %zu differs after the round trip", i);
        note(format("255 states written and read back (511 exchanges) in %ld ms", ms_since(t)));
        return {};
    });

    check("timeout-leaves-link-usable", [&]() -> std::string {
        // A reply that never comes: the request ends by its wait, its read on the node is
        // cancelled, and the next request is answered.
        HidLink link(provider);
        if (!link.open(numbered_path, kProbeWaitMs)) return "cannot open " + numbered_path;
        // The bridge keeps the next reply, so the transact below can end only by the link's wait.
        numbered.hold_next_reply();
        CommandFrame frame = CommandFrame::request(GET_IDENTITY);
        const TransportResult result = link.transact(frame);
        if (result != transport::kTimeout) return format("the unanswered request ended with %d", static_cast<int>(result));
        // Zero wait: the request must already have reached the device by the time the timeout was
        // reported.
        if (!numbered.wait_for_held_request(std::chrono::seconds(0))) return "the request never reached the device";
        IdentityRecord id;
        const CommandStatus s = get_identity(link, id);
        // The name shows the answer belongs to this device and this request.
        if (s != status::kOk || id.name_text() != "Kernel Numbered")
            return format("the next request: status %d, name '%s'", s, id.name_text().c_str());
        return {};
    });

    // The monitor must exist before the events it is to report.
    DeviceMonitor* monitor = provider.monitor();
    // No udevd runs here, so the monitor is expected on the kernel's uevent source. Queued events
    // are drained so the later waits see only new ones.
    check("monitor-kernel-source", [&]() -> std::string {
        auto* udev = dynamic_cast<UdevMonitor*>(monitor);
        if (!udev) return "the provider's monitor is not a UdevMonitor";
        if (udev->source() != "kernel" || udev->fd() < 0)
            return "source '" + udev->source() + "', fd " + std::to_string(udev->fd()) + "; expected the kernel's";
        udev->take_events();
        return {};
    });

    check("removal-while-waiting", [&]() -> std::string {
        // A long wait, so that a request that ends only by its wait is told apart from one ended
        // by the removal.
        constexpr int kWaitMs = 20000;
        // Shared with the async task, which calls transact on another thread.
        auto link = std::make_shared<HidLink>(provider);
        if (!link->open(plain_path, kWaitMs)) return "cannot open " + plain_path;
        plain.hold_next_reply();
        auto request = std::async(std::launch::async, [link] {
            CommandFrame frame = CommandFrame::request(GET_IDENTITY);
            return link->transact(frame);
        });
        // On an early return the link is closed before the request is waited for.
        struct CloseFirst {
            std::shared_ptr<HidLink> link;
            ~CloseFirst() { link->close(); }
        } close_first{link};
        if (!plain.wait_for_held_request(std::chrono::seconds(5))) return "the request did not reach the device";
        // Removal while the request is held on the device.
        plain.destroy();
        const auto removed_at = Clock::now();
        if (auto why = wait_for_event(*monitor, kDeviceRemoveComplete, plain_path, std::chrono::seconds(10)); !why.empty())
            return why;
        const long event_ms = ms_since(removed_at);
        // What the session does on its sensor's removal: it closes the link.
        link->close();
        // Watchdog, not a timing requirement: a request still waiting for its 20 s has hung.
        if (request.wait_for(std::chrono::seconds(5)) != std::future_status::ready)
            return "the waiting request did not end when the link closed";
        const TransportResult result = request.get();
        // The request is expected to end with kTimeout once the link closes, well before its 20 s.
        if (result != transport::kTimeout) return format("the waiting request ended with %d", static_cast<int>(result));
        // After removal the node is neither listed as a sensor nor present in /dev.
        if (contains(sensor_paths(provider), plain_path)) return plain_path + " is still listed";
        if (::access(plain_path.c_str(), F_OK) == 0) return plain_path + " still exists";
        note(format("removal event %ld ms after UHID_DESTROY; the request ended with %d after %ld ms", event_ms,
                    static_cast<int>(result), ms_since(removed_at)));
        return {};
    });

    check("arrival", [&]() -> std::string {
        // Drains events left over from the removal, so the wait below sees only this arrival.
        monitor->take_events();
        SensorProfile p = SensorProfile::current(kChemSilicate);
        p.name = "Kernel Arrival";
        p.serial = 2103;
        UhidBridge arriving(std::make_shared<VirtualSensor>(p, clock), {});
        const auto before = present_paths(provider);
        std::string error;
        if (!arriving.create(error)) return error;
        const auto node = wait_for_new_node(provider, before);
        if (!node) return "no new hidraw node within 5 s";
        if (auto why = wait_for_event(*monitor, kDeviceArrival, *node, std::chrono::seconds(10)); !why.empty()) return why;
        const auto sensors = sensor_paths(provider);
        // The numbered sensor is still expected; plain was removed above.
        if (!contains(sensors, *node) || !contains(sensors, numbered_path))
            return "sensors listed after the arrival: " + join(sensors);
        HidLink link(provider);
        if (!link.open(*node, kConnectWaitMs)) return "cannot open the new node " + *node;
        IdentityRecord id;
        if (get_identity(link, id) != status::kOk || id.name_text() != "Kernel Arrival")
            return "the new sensor does not answer as itself";
        // Closed before provider.open below, since nodes open exclusively.
        link.close();

        // A read blocked on the node when its device goes: the driver's EIO and POLLHUP end it
        // with a failure, without a cancel.
        std::shared_ptr<HidDevice> device = provider.open(*node);
        if (!device) return "cannot open " + *node + " for the blocked read";
        // The device is shared with the task, so it stays alive while the read blocks.
        auto read = std::async(std::launch::async, [device] {
            uint8_t report[kReportSize];
            return device->read_report(report);
        });
        arriving.destroy();
        // Watchdog: a read still blocked after 5 s is woken by a cancel and the check fails.
        if (read.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
            // Wakes the blocked read, so the future's destructor does not block forever on return.
            device->cancel_io();
            return "a read on the removed node did not end";
        }
        // Any report returned here is a failure; the read must end empty.
        if (read.get()) return "a read on the removed node returned a report";
        uint8_t report[kReportSize] = {};
        if (device->write_report(report)) return "a write to the removed node succeeded";
        return {};
    });

    // Printed after every check has run, with the total time since start.
    std::printf("SUMMARY passed=%d failed=%d in %ld ms\n", passed, failed, ms_since(started));
    std::fflush(stdout);
    return failed == 0 ? 0 : 1;
}
