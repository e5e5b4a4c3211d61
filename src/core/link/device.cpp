/*
 * Joins several device providers behind one provider interface. Enumeration concatenates each
 * provider's descriptors in the order the providers were added, and open goes to the first
 * provider whose handles() accepts the path. The providers' monitors are wrapped on demand in one
 * combined monitor, which is rebuilt after each add.
 */
#include "link/device.h"

namespace rivulet {

// The monitors of the composite's providers as one.
class CompositeProvider::Monitors : public DeviceMonitor {
public:
    explicit Monitors(std::vector<DeviceMonitor*> monitors) : monitors_(std::move(monitors)) {}
    // Gives only the first descriptor of the first monitor that has one; a watcher of several
    // sources needs fds().
    int fd() const override {
        const auto all = fds();
        return all.empty() ? -1 : all.front();
    }
    std::vector<int> fds() const override {
        std::vector<int> all;
        for (const DeviceMonitor* m : monitors_) {
            const auto some = m->fds();
            all.insert(all.end(), some.begin(), some.end());
        }
        return all;
    }
    std::vector<DeviceEvent> take_events() override {
        std::vector<DeviceEvent> all;
        for (DeviceMonitor* m : monitors_) {
            auto some = m->take_events();
            all.insert(all.end(), std::make_move_iterator(some.begin()), std::make_move_iterator(some.end()));
        }
        return all;
    }

private:
    std::vector<DeviceMonitor*> monitors_;  // owned by the providers, which the composite owns
};

CompositeProvider::CompositeProvider() = default;
CompositeProvider::~CompositeProvider() = default;

// Discards the combined monitor; the next monitor() call builds a new one that includes this
// provider's monitor.
void CompositeProvider::add(std::shared_ptr<DeviceProvider> provider) {
    providers_.push_back(std::move(provider));
    monitors_.reset();  // made again, with the new provider's, when asked for
}

std::vector<HidDeviceDescriptor> CompositeProvider::enumerate() {
    std::vector<HidDeviceDescriptor> all;
    for (const auto& p : providers_) {
        auto some = p->enumerate();
        all.insert(all.end(), std::make_move_iterator(some.begin()), std::make_move_iterator(some.end()));
    }
    return all;
}

bool CompositeProvider::handles(const std::string& path) const {
    for (const auto& p : providers_)
        if (p->handles(path)) return true;
    return false;
}

std::unique_ptr<HidDevice> CompositeProvider::open(const std::string& path) {
    // The first provider that claims the path decides. If its open fails, the result is nullptr
    // even when a later provider also claims the path.
    for (const auto& p : providers_)
        if (p->handles(path)) return p->open(path);
    return nullptr;
}

DeviceMonitor* CompositeProvider::monitor() {
    if (!monitors_) {
        std::vector<DeviceMonitor*> monitors;
        for (const auto& p : providers_)
            if (DeviceMonitor* m = p->monitor()) monitors.push_back(m);
        // Nothing is cached when no provider has a monitor, so every later call asks each provider
        // again.
        if (monitors.empty()) return nullptr;
        monitors_ = std::make_unique<Monitors>(std::move(monitors));
    }
    return monitors_.get();
}

}  // namespace rivulet
