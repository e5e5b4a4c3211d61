/*
 * Keeps a set of named virtual sensors, each in a Slot with its own link conditions. It hands out
 * at most one open VirtualDevice per slot. The provider owns the shared Core; devices and
 * delayed-arrival jobs hold only weak pointers to it, so a callback that outlives the provider
 * just disconnects its device or does nothing. Plugging, unplugging and sensor restarts post
 * arrival and removal events to an eventfd-backed monitor that a poll loop can wait on. Setters
 * keyed by name do nothing for an unknown name.
 */
#include "emulator/virtual_provider.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <functional>
#include <mutex>
#include <utility>

#include "util/worker.h"

namespace rivulet {

namespace {

// Events wait in a list; the eventfd is readable exactly while the list is not empty.
class VirtualMonitor : public DeviceMonitor {
public:
    // Non-blocking, so the read in take_events returns at once when the counter is already zero;
    // if eventfd fails, fd_ is negative and the destructor skips the close.
    VirtualMonitor() : fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
    ~VirtualMonitor() override {
        if (fd_ >= 0) ::close(fd_);
    }
    VirtualMonitor(const VirtualMonitor&) = delete;
    VirtualMonitor& operator=(const VirtualMonitor&) = delete;

    int fd() const override { return fd_; }

    std::vector<DeviceEvent> take_events() override {
        std::lock_guard lock(mutex_);
        uint64_t count = 0;
        // Reading an eventfd returns the summed count and resets it to zero; doing it under the
        // mutex that post also takes keeps the fd readable exactly while events wait.
        [[maybe_unused]] const auto n = ::read(fd_, &count, sizeof count);  // resets the counter
        return std::exchange(events_, {});
    }

    void post(int event_code, const std::string& path) {
        std::lock_guard lock(mutex_);
        events_.push_back(DeviceEvent{event_code, path, true});
        const uint64_t one = 1;
        // Each event adds one to the counter, so the fd stays readable until take_events runs.
        [[maybe_unused]] const auto n = ::write(fd_, &one, sizeof one);
    }

private:
    std::mutex mutex_;
    std::vector<DeviceEvent> events_;
    int fd_;
};

}  // namespace

// Derives from enable_shared_from_this so restart can hand its delayed job a weak pointer to the
// core.
struct VirtualProvider::Core : std::enable_shared_from_this<VirtualProvider::Core> {
    struct Slot {
        std::string name;
        std::string path;
        std::shared_ptr<VirtualSensor> sensor;
        std::shared_ptr<LinkConditions> conditions = std::make_shared<LinkConditions>();
        bool numbered = false;
        bool present = true;
        uint64_t plugged = 0;             // bumped by every removal: a pending arrival of an older one is void
        VirtualDevice* device = nullptr;  // the open device, if any
    };

    mutable std::mutex mutex;
    std::vector<std::shared_ptr<Slot>> slots;
    VirtualMonitor monitor;
    std::chrono::milliseconds arrival_delay{0};
    JobTimer arrivals;  // delayed arrivals; a job finds the core through a weak pointer

    // Names are unique because add_sensor refuses duplicates, and each path is built from its
    // name, so each lookup finds at most one slot.
    std::shared_ptr<Slot> by_name(const std::string& name) const {
        for (const auto& s : slots)
            if (s->name == name) return s;
        return nullptr;
    }
    std::shared_ptr<Slot> by_path(const std::string& path) const {
        for (const auto& s : slots)
            if (s->path == path) return s;
        return nullptr;
    }

    // Needs the caller to hold the mutex; forgetting the device lets the path be opened again
    // after the next arrival.
    void remove(Slot& slot) {
        slot.present = false;
        ++slot.plugged;
        if (slot.device) slot.device->disconnect();
        slot.device = nullptr;
        monitor.post(kDeviceRemoveComplete, slot.path);
    }

    void arrive(Slot& slot) {
        slot.present = true;
        monitor.post(kDeviceArrival, slot.path);
    }

    // The sensor behind `device` restarted into its other program: it leaves the bus and comes back.
    void restart(const std::shared_ptr<Slot>& slot, VirtualDevice* device) {
        // Called from a device callback that does not hold the mutex.
        std::lock_guard lock(mutex);
        // The device is disconnected even when the slot has already moved on to another device.
        device->disconnect();
        if (slot->device != device) return;  // already unplugged meanwhile
        remove(*slot);
        // With no arrival delay, the removal and the arrival events are posted back to back.
        if (arrival_delay.count() == 0) {
            arrive(*slot);
            return;
        }
        // If the slot's plugged counter is 3 after this removal, an unplug before the job runs
        // makes it 4 and voids the job; a plug in between sets present, so the job skips its
        // arrival as well.
        const uint64_t plugged = slot->plugged;
        arrivals.after(arrival_delay, [core = weak_from_this(), slot, plugged] {
            const auto self = core.lock();
            if (!self) return;
            std::lock_guard later(self->mutex);
            if (slot->plugged == plugged && !slot->present) self->arrive(*slot);
        });
    }
};

std::string VirtualProvider::path_for(std::string_view name) {
    std::string path(kPathPrefix);
    path += name;
    return path;
}

VirtualProvider::VirtualProvider(std::shared_ptr<const SimClock> clock)
    : clock_(std::move(clock)), core_(std::make_shared<Core>()) {}

VirtualProvider::~VirtualProvider() = default;

std::shared_ptr<VirtualSensor> VirtualProvider::add_sensor(const std::string& name, const SensorProfile& profile,
                                                           std::shared_ptr<const SignalModel> signal_model) {
    std::lock_guard lock(core_->mutex);
    // A duplicate name returns nullptr and adds no slot.
    if (core_->by_name(name)) return nullptr;
    auto slot = std::make_shared<Core::Slot>();
    slot->name = name;
    slot->path = path_for(name);
    slot->sensor = std::make_shared<VirtualSensor>(profile, clock_, std::move(signal_model));
    core_->slots.push_back(slot);
    return slot->sensor;
}

std::shared_ptr<VirtualSensor> VirtualProvider::sensor(const std::string& name) const {
    std::lock_guard lock(core_->mutex);
    auto slot = core_->by_name(name);
    return slot ? slot->sensor : nullptr;
}

std::vector<HidDeviceDescriptor> VirtualProvider::enumerate() {
    std::lock_guard lock(core_->mutex);
    std::vector<HidDeviceDescriptor> list;
    for (const auto& s : core_->slots)
        if (s->present) list.push_back(HidDeviceDescriptor{s->path, {std::string(kHardwareId)}});
    return list;
}

// Only the prefix is checked; whether a slot exists is decided by open.
bool VirtualProvider::handles(const std::string& path) const { return path.starts_with(kPathPrefix); }

std::unique_ptr<HidDevice> VirtualProvider::open(const std::string& path) {
    std::lock_guard lock(core_->mutex);
    auto slot = core_->by_path(path);
    // Fails for an unknown path, an absent sensor, or a slot whose device is still open.
    if (!slot || !slot->present || slot->device) return nullptr;
    std::weak_ptr<Core> weak = core_;
    // If the provider is gone, the device only disconnects.
    auto on_restart = [weak, slot](VirtualDevice* d) {
        if (auto core = weak.lock())
            core->restart(slot, d);
        else
            d->disconnect();
    };
    // After a removal and a reopen, the slot may point at a newer device, which must not be
    // forgotten here.
    auto on_destroy = [weak, slot](VirtualDevice* d) {
        if (auto core = weak.lock()) {
            std::lock_guard later(core->mutex);
            if (slot->device == d) slot->device = nullptr;
        }
    };
    // An armed removal: the sensor is unplugged as unplug() does it.
    auto on_remove = [weak, slot](VirtualDevice* d) {
        if (auto core = weak.lock()) {
            std::lock_guard later(core->mutex);
            // The sensor is removed only if this device is still the slot's open one and the
            // sensor is present; otherwise this device only disconnects.
            if (slot->device == d && slot->present) {
                core->remove(*slot);
                return;
            }
        }
        d->disconnect();
    };
    auto device = std::make_unique<VirtualDevice>(slot->sensor, slot->conditions, slot->numbered, on_restart,
                                                  on_destroy, on_remove);
    // This pointer is not owned by the slot; on_destroy clears it when the device goes.
    slot->device = device.get();
    return device;
}

DeviceMonitor* VirtualProvider::monitor() { return &core_->monitor; }

// Gives both report directions the same latency.
void VirtualProvider::set_latency(const std::string& name, std::chrono::microseconds per_report) {
    set_latency(name, per_report, per_report);
}

void VirtualProvider::set_latency(const std::string& name, std::chrono::microseconds write,
                                  std::chrono::microseconds read) {
    std::lock_guard lock(core_->mutex);
    if (auto s = core_->by_name(name)) s->conditions->set_latency(write, read);
}

void VirtualProvider::set_uses_report_id_1(const std::string& name, bool numbered) {
    std::lock_guard lock(core_->mutex);
    // The flag is read in open, so only devices opened later use it.
    if (auto s = core_->by_name(name)) s->numbered = numbered;
}

void VirtualProvider::drop_replies(const std::string& name, int count) {
    std::lock_guard lock(core_->mutex);
    if (auto s = core_->by_name(name)) s->conditions->drop_replies(count);
}

void VirtualProvider::stale_reply(const std::string& name) {
    std::lock_guard lock(core_->mutex);
    if (auto s = core_->by_name(name)) s->conditions->stale_reply();
}

void VirtualProvider::delay_reply(const std::string& name, std::chrono::milliseconds delay) {
    std::lock_guard lock(core_->mutex);
    if (auto s = core_->by_name(name)) s->conditions->delay_reply(delay);
}

void VirtualProvider::fault_at(const std::string& name, uint64_t index, LinkConditions::Kind kind,
                               std::chrono::milliseconds delay) {
    std::lock_guard lock(core_->mutex);
    if (auto s = core_->by_name(name)) s->conditions->fault_at(index, kind, delay);
}

void VirtualProvider::clear_armed_fault(const std::string& name) {
    std::lock_guard lock(core_->mutex);
    if (auto s = core_->by_name(name)) s->conditions->clear_armed_fault();
}

uint64_t VirtualProvider::requests(const std::string& name) const {
    std::lock_guard lock(core_->mutex);
    auto s = core_->by_name(name);
    // An unknown name gives 0.
    return s ? s->conditions->requests() : 0;
}

void VirtualProvider::refuse(const std::string& name, uint16_t code, int after, uint8_t status) {
    std::lock_guard lock(core_->mutex);
    if (auto s = core_->by_name(name)) s->conditions->refuse(code, after, status);
}

void VirtualProvider::disconnect(const std::string& name) {
    std::lock_guard lock(core_->mutex);
    // Unlike unplug, the slot stays present and no event is posted.
    if (auto s = core_->by_name(name); s && s->device) s->device->disconnect();
}

void VirtualProvider::unplug(const std::string& name) {
    std::lock_guard lock(core_->mutex);
    if (auto s = core_->by_name(name); s && s->present) core_->remove(*s);
}

void VirtualProvider::plug(const std::string& name) {
    std::lock_guard lock(core_->mutex);
    if (auto s = core_->by_name(name); s && !s->present) core_->arrive(*s);
}

bool VirtualProvider::is_open(const std::string& name) const {
    std::lock_guard lock(core_->mutex);
    auto s = core_->by_name(name);
    return s && s->device != nullptr;
}

bool VirtualProvider::is_present(const std::string& name) const {
    std::lock_guard lock(core_->mutex);
    auto s = core_->by_name(name);
    return s && s->present;
}

void VirtualProvider::set_arrival_delay(std::chrono::milliseconds delay) {
    std::lock_guard lock(core_->mutex);
    // A negative delay clamps to zero, which makes restarts reappear at once.
    core_->arrival_delay = std::max(delay, std::chrono::milliseconds(0));
}

std::unique_ptr<VirtualProvider> make_demo_provider(std::shared_ptr<const SimClock> clock,
                                                    std::chrono::milliseconds arrival_delay) {
    auto provider = std::make_unique<VirtualProvider>(std::move(clock));
    provider->set_arrival_delay(arrival_delay);

    SensorProfile nitrate = SensorProfile::current(kChemNitrate);
    nitrate.restart_history = SensorProfile::deployment_restarts();
    nitrate.name = "Nitrate Demo";
    nitrate.serial = 1042;
    nitrate.board_serial = 311;
    nitrate.driver_board_serial = 52;

    SensorProfile ph = SensorProfile::current(kChemPh);
    ph.restart_history = SensorProfile::deployment_restarts();
    ph.name = "pH Demo";
    ph.serial = 2077;
    ph.board_serial = 318;
    ph.hardware_variant = 2;  // no driver board NVRAM

    SensorProfile legacy = SensorProfile::older_firmware(kChemPhosphate);
    legacy.restart_history = SensorProfile::deployment_restarts();
    legacy.name = "Phosphate Legacy";
    legacy.serial = 615;
    legacy.board_serial = 122;

    // No restart history is set for this profile, so it keeps the one in_bootloader gives.
    SensorProfile spare = SensorProfile::in_bootloader(kChemNitrate);
    spare.name = "Nitrate Spare";
    spare.serial = 1107;
    spare.board_serial = 330;
    spare.driver_board_serial = 61;

    const std::pair<const char*, const SensorProfile*> sensors[] = {
        {"nitrate", &nitrate}, {"ph", &ph}, {"legacy", &legacy}, {"bootloader", &spare}};
    for (const auto& [name, profile] : sensors) {
        // The four names differ, so each add_sensor call succeeds.
        provider->add_sensor(name, *profile);
        // Both report directions get 1 ms of latency.
        provider->set_latency(name, std::chrono::milliseconds(1));
    }
    return provider;
}

}  // namespace rivulet
