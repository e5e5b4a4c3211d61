/*
 * Gathers every device the tool may talk to behind one CompositeProvider: hidraw devices always,
 * and the virtual demo sensors with --demo. choose picks the sensor a command works on, and
 * parse_device_options separates --demo and --device from a command's other arguments.
 */
#include "sensors.h"

#include <ostream>

#include "emulator/virtual_provider.h"
#include "link/discovery.h"
#include "link/hidraw.h"

namespace rivulet::cli {

struct Sensors::Impl {
    // Held by shared_ptr so links can share the same provider through shared_provider.
    std::shared_ptr<CompositeProvider> all = std::make_shared<CompositeProvider>();
};

Sensors::Sensors(bool demo) : impl_(std::make_unique<Impl>()) {
    impl_->all->add(std::make_shared<HidrawProvider>());
    if (demo) {
        // No simulated USB latency and no restart delay: scripts want answers at once.
        std::shared_ptr<VirtualProvider> sensors =
            make_demo_provider(std::make_shared<SystemClock>(), std::chrono::milliseconds(0));
        // Each of these named demo sensors is given zero latency.
        for (const char* name : {"nitrate", "ph", "legacy", "bootloader"}) sensors->set_latency(name, std::chrono::microseconds(0));
        impl_->all->add(sensors);
    }
}

Sensors::~Sensors() = default;

DeviceProvider& Sensors::provider() { return *impl_->all; }

std::shared_ptr<DeviceProvider> Sensors::shared_provider() { return impl_->all; }

std::optional<std::string> Sensors::choose(const std::optional<std::string>& device, Context& ctx) {
    // A path given with --device is returned unchecked; opening it reports any problem.
    if (device) return device;
    SensorDeviceList list;
    hid_enumerate_sensors(provider(), list);
    if (list.entries.empty()) {
        ctx.err << "rivulet-cli: no sensor found (plug one in, check the udev rule, or use --demo)\n";
        return std::nullopt;
    }
    // With several sensors the paths are listed and nothing is chosen, rather than guessing.
    if (list.entries.size() > 1) {
        ctx.err << "rivulet-cli: " << list.entries.size() << " sensors found; choose one with --device PATH:\n";
        for (const auto& e : list.entries) ctx.err << "  " << e.path << "\n";
        return std::nullopt;
    }
    return list.entries.front().path;
}

// For {"--device","/dev/hidraw3","-n","5"} this gives device "/dev/hidraw3" and rest {"-n","5"}. A
// --device with no path sets `error` and returns at once, so `rest` holds only the arguments
// before it.
DeviceOptions parse_device_options(const std::vector<std::string>& args) {
    DeviceOptions o;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--demo") {
            o.demo = true;
        } else if (args[i] == "--device") {
            if (i + 1 >= args.size()) {
                o.error = "--device needs a path";
                return o;
            }
            o.device = args[++i];
        } else if (args[i].rfind("--device=", 0) == 0) {
            // substr(9) skips the nine characters of "--device=".
            o.device = args[i].substr(9);
        } else {
            o.rest.push_back(args[i]);
        }
    }
    return o;
}

}  // namespace rivulet::cli
